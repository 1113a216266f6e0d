// Running orbiloom-batch from tests: a scene in, console, files and exit
// status out.
#ifndef OLM_TESTS_BATCH_TESTING_H
#define OLM_TESTS_BATCH_TESTING_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/image.h"

namespace olm::testing {


struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A folder of its own for each run, removed afterwards.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/olm-batch-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// Runs orbiloom-batch with the arguments (the scene among them) in dir.
inline Result run_batch_args(const std::string& dir, const std::string& args) {
  const std::string bin = std::string(std::getenv("OLM_BIN_DIR")) + "/orbiloom-batch";
  const std::string cmd = "cd " + dir + " && " + bin + " " + args + " >out 2>err";
  Result r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir + "/out");
  r.err = slurp(dir + "/err");
  return r;
}

// Runs orbiloom-batch with the arguments on a scene of the given text.
inline Result run_batch(const std::string& scene_text, const std::string& args = "") {
  TempDir dir;
  std::ofstream(dir.path + "/scene.olm") << scene_text;
  return run_batch_args(dir.path, args + " scene.olm");
}

inline std::string example_scene(const char* name) {
  return std::string(std::getenv("OLM_SOURCE_DIR")) + "/app/scenes/" + name;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 4>> px;
};

inline Picture load_picture(const std::string& path) {
  Picture p;
  const olm::platform::ImageResult loaded = olm::platform::load_image(path);
  if (!loaded.image) {
    ADD_FAILURE() << path << ": " << loaded.error;
    return p;
  }
  const olm::platform::Image& img = *loaded.image;
  EXPECT_EQ(img.color_space(), olm::platform::ColorSpace::rgb);
  EXPECT_TRUE(img.has_alpha());
  if (img.data_type() != olm::platform::DataType::byte || img.plane_count() != 4) return p;
  p.width = img.width();
  p.height = img.height();
  for (size_t i = 0; i < img.pixel_count(); ++i)
    p.px.push_back({img.plane_as<uint8_t>(0)[i], img.plane_as<uint8_t>(1)[i],
                    img.plane_as<uint8_t>(2)[i], img.plane_as<uint8_t>(3)[i]});
  return p;
}

}  // namespace olm::testing

#endif
