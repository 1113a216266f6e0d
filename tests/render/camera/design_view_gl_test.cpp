// The start-up script's design view: a scene run on the script thread draws
// its active camera on the view's GL canvas, offscreen: first the preview,
// then the finished picture, read back from the canvas's frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "host/scene/ifs_lua.h"
#include "platform/iup_element.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"
#include "tests/host/app/fake_shell.h"
#include "tests/support/render_host.h"
#include "tests/support/scene_texts.h"

namespace olm {
namespace {

// Without OLM_SOURCE_DIR the path starts at the current directory. A file that can't be opened
// yields an empty string, which SetUp turns into a clear failure.
std::string startup_script() {
  const char* src = std::getenv("OLM_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/app/orbiloom.lua");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Captured {
  platform::iup::Frame frame;
  bool after_target;  // drawn once the camera had finished its picture
};

// Runs scenes on top of the start-up script with a fake shell as the window. The shell hands over
// the view's dialog, whose only child is the canvas, and a listener there copies each frame into a
// list. The mutex guards that list because drawing happens on the script thread while a test may
// be polling.
class DesignViewGlTest : public testing::RenderHostTest {
 protected:
  DesignViewGlTest() : RenderHostTest(startup_script()) {}
  void SetUp() override {
    ASSERT_NE(startup_script().find("ifs.UpdateImage"), std::string::npos)
        << "app/orbiloom.lua not found under OLM_SOURCE_DIR";
    RenderHostTest::SetUp();
    shell.view_width = 64;
    shell.view_height = 48;
    // Set before the host gets the shell, so the listener is in place when the dialog arrives.
    shell.on_view_host = [this](const std::shared_ptr<platform::iup::Element>& dialog) {
      ASSERT_EQ(dialog->children().size(), 1u);
      dialog->children()[0]->set_frame_listener([this](const platform::iup::Frame& f) {
        std::lock_guard<std::mutex> lock(mutex);
        // The count is read as the frame arrives, so the mark tells whether a picture had been
        // finished by then, not at the time of checking.
        frames.push_back({f, dc->target_pictures.load() > 0});
      });
    };
    host->set_shell(&shell);
  }
  void TearDown() override {
    // The shell belongs to this fixture, so the host lets go of it before the base class tears
    // down.
    host->set_shell(nullptr);
    RenderHostTest::TearDown();
  }
  // Looks only at the newest frame; no frames yet counts as not finished.
  bool finished_frame() {
    std::lock_guard<std::mutex> lock(mutex);
    return !frames.empty() && frames.back().after_target;
  }

  testing::FakeShell shell{main_queue};
  std::mutex mutex;
  std::vector<Captured> frames;
};

using Rgb = std::array<uint8_t, 3>;

Rgb at(const platform::iup::Frame& f, int x, int y) {
  // Rows are packed with four bytes to a pixel, and alpha is dropped. In a frame 64 wide, pixel
  // (1, 2) starts at byte (2 * 64 + 1) * 4 = 516.
  const uint8_t* p = &f.rgba[(size_t(y) * size_t(f.width) + size_t(x)) * 4];
  return {p[0], p[1], p[2]};
}

TEST_F(DesignViewGlTest, TheCanvasShowsThePreviewThenTheFinishedPicture) {
  // The main loop at the end keeps the scene running, so the stop has to come from the callback
  // below.
  const std::string scene =
      "ifs.system.update_settings{number_of_threads = 1}\n" + std::string(testing::kTetrahedronLua) +
      "camera = ifs.camera{type = {'image', oversampling = 1}, size = {32, 24}, mode = 'grayscale',\n"
      "                    location = {2.2, -3.4, 1.6}, look_at = {0, 0, -0.1}, sky = {0, 0, 1}}\n"
      "ifs.worker.set_ifs{camera, t}\n"
      "ifs.worker.set_ifs(camera)\n"
      "camera:set_quality(0.2)\n"
      "ifs.worker.start()\n"
      "iup.MainLoop()\n";
  bool stopped = false;
  ASSERT_TRUE(run_scene(scene, [&](int64_t) {
    // The flag makes the stop request happen once, and later proves that the finished picture was
    // seen.
    if (!stopped && finished_frame()) {
      stopped = true;
      dc->request_stop();
    }
  }));
  ASSERT_EQ(dc->error_text(), "");
  ASSERT_TRUE(stopped) << "no frame showed the finished picture";
  ASSERT_GE(frames.size(), 2u);

  // The preview: the camera's three axes in their colours on the view's grey.
  const platform::iup::Frame& preview = frames.front().frame;
  ASSERT_FALSE(frames.front().after_target);
  ASSERT_EQ(preview.width, 64);
  ASSERT_EQ(preview.height, 48);
  int grey = 0, axis[3] = {};
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const Rgb c = at(preview, x, y);
      // Colours must match exactly, so a pixel blended at the edge of a line counts neither as
      // grey nor as an axis.
      grey += c == Rgb{83, 83, 83};
      for (int a = 0; a < 3; ++a) {
        Rgb pure{0, 0, 0};
        pure[size_t(a)] = 255;
        axis[a] += c == pure;
      }
    }
  // More than 1536 of the 3072 pixels must be plain background.
  EXPECT_GT(grey, 64 * 48 / 2);
  for (int a = 0; a < 3; ++a) EXPECT_GT(axis[a], 3) << "axis " << a;

  // The finished picture: the camera's own image, centred, in a grey frame.
  lua_State* L = host->state();
  // The scene left its camera in a global, so it can still be fetched from the Lua state after the
  // run.
  lua_getglobal(L, "camera");
  auto* cam = dynamic_cast<ifs_camera*>(node_of_table(L, -1));
  lua_pop(L, 1);
  ASSERT_NE(cam, nullptr);
  auto* out = dynamic_cast<subcam2d*>(cam->output().get());
  ASSERT_NE(out, nullptr);
  std::shared_ptr<platform::Image> img = out->picture();
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width(), 32);
  ASSERT_EQ(img->height(), 24);
  const platform::iup::Frame& last = frames.back().frame;
  // Centring leaves (64 - 32) / 2 = 16 columns and (48 - 24) / 2 = 12 rows on each side.
  const int x0 = 16, y0 = 12;
  int lit = 0;
  for (int row = 0; row < 24; ++row)
    for (int col = 0; col < 32; ++col) {
      Rgb expected;
      // A picture of depth 1 has a single plane, whose value serves for red, green and blue alike.
      for (int p = 0; p < 3; ++p)
        expected[size_t(p)] = img->plane_as<uint8_t>(img->depth() == 1 ? 0 : p)[row * 32 + col];
      // Counting pixels that aren't black keeps an all-black picture from passing just because
      // both sides agree.
      lit += expected != Rgb{0, 0, 0};
      EXPECT_EQ(at(last, x0 + col, y0 + row), expected) << "at " << col << ", " << row;
    }
  EXPECT_GT(lit, 20);  // the attractor is in the picture
  // The picture covers columns 16 to 47 and rows 12 to 35, so (15, 11) and (48, 36) lie just
  // outside opposite corners.
  EXPECT_EQ(at(last, x0 - 1, y0 - 1), (Rgb{128, 128, 128}));
  EXPECT_EQ(at(last, x0 + 32, y0 + 24), (Rgb{128, 128, 128}));
  EXPECT_EQ(shell.off_thread_calls(), 0);
}

TEST_F(DesignViewGlTest, TheViewDrawsAgainAtItsNewSize) {
  // The window gives the view a new size after it took the dialog; the
  // layout that a scene applies passes it on to the dialog.
  const auto host_dialog = shell.on_view_host;
  shell.on_view_host = [&](const std::shared_ptr<platform::iup::Element>& dialog) {
    host_dialog(dialog);
    shell.view_width = 80;
    shell.view_height = 40;
  };
  ASSERT_TRUE(run_scene(
      "camera = ifs.camera{size = {16, 16}, location = {2.2, -3.4, 1.6}, look_at = {0, 0, 0}}\n"
      "ifs.worker.set_ifs(camera)\n"
      "ifs.ui.set_layout(nil)\n"));
  ASSERT_EQ(dc->error_text(), "");
  std::lock_guard<std::mutex> lock(mutex);
  // Exactly one frame for each size: the first at 64 by 48, then one after the layout is applied.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame.width, 64);
  EXPECT_EQ(frames[0].frame.height, 48);
  EXPECT_EQ(frames[1].frame.width, 80);
  EXPECT_EQ(frames[1].frame.height, 40);
  // The last pixel of the new frame lies beyond the old width of 64, so the background must have
  // been drawn across the added area too.
  EXPECT_EQ(at(frames[1].frame, 79, 39), (Rgb{83, 83, 83}));
}

}  // namespace
}  // namespace olm
