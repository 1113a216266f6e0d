/*
 * Runs the batch program through the shell with its console output redirected into files, reads
 * those back as a Result, and loads pictures as interleaved pixels. OLM_BIN_DIR and OLM_SOURCE_DIR
 * must be set, as a std::string cannot be built from null.
 */
#include "tests/support/batch_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/image.h"

namespace olm::testing {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(f), {});
}

Result run_batch_args(const std::string& dir, const std::string& args) {
  const std::string bin = std::string(std::getenv("OLM_BIN_DIR")) + "/orbiloom-batch";
  const std::string cmd = "cd " + dir + " && " + bin + " " + args + " >out 2>err";
  Result r;
  const int raw = std::system(cmd.c_str());
  // Exit statuses run from 0 to 255, so -1 stands apart as no normal exit.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir + "/out");
  r.err = slurp(dir + "/err");
  return r;
}

Result run_batch(const std::string& scene_text, const std::string& args) {
  TempDir dir;
  dir.write("scene.olm", scene_text);
  return run_batch_args(dir.path(), args + " scene.olm");
}

std::string example_scene(const char* name) {
  return std::string(std::getenv("OLM_SOURCE_DIR")) + "/app/scenes/" + name;
}

Picture load_picture(const std::string& path) {
  Picture p;
  const platform::ImageResult loaded = platform::load_image(path);
  if (!loaded.image) {
    ADD_FAILURE() << path << ": " << loaded.error;
    return p;
  }
  const platform::Image& img = *loaded.image;
  EXPECT_EQ(img.color_space(), platform::ColorSpace::rgb);
  EXPECT_TRUE(img.has_alpha());
  // The loop reads four planes of bytes; another layout gives an empty 0 x 0 picture.
  if (img.data_type() != platform::DataType::byte || img.plane_count() != 4) return p;
  p.width = img.width();
  p.height = img.height();
  for (size_t i = 0; i < img.pixel_count(); ++i)
    p.px.push_back({img.plane_as<uint8_t>(0)[i], img.plane_as<uint8_t>(1)[i],
                    img.plane_as<uint8_t>(2)[i], img.plane_as<uint8_t>(3)[i]});
  return p;
}

}  // namespace olm::testing
