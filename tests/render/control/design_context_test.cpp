/*
 * Runs scenes through a DesignContext and checks what comes back: error text, Lua globals, the
 * number of finished runs, and the progress and rate texts. Most tests hand a source to run_scene,
 * whose optional callback gets the elapsed milliseconds and lets the test stop the run or send it
 * updates midway. The status tests need no script: they write counters into a bare DesignContext
 * and read the result. Tests that point the pool at a local camera_counters set the pointer back
 * to null at their end, before that local dies.
 */
#include "render/control/design_context.h"

#include "tests/support/render_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/lua/console.h"
#include "host/lua/lua_main.h"
#include "lua.h"
#include "platform/threads.h"
#include "render/memory_budget.h"

namespace olm {
namespace {

// The counter stays nil until the first call, so a test can tell an update that never arrived from
// a count.
const std::string kStartup = std::string(testing::kRunScene) +
                            "function ifs.UpdateImage() updates = (updates or 0) + 1 end\n";

class RenderControlTest : public testing::RenderHostTest {
 protected:
  RenderControlTest() : RenderHostTest(kStartup) {}
};

TEST_F(RenderControlTest, RunsTheSceneOnTheScriptThreadAndReportsErrors) {
  ASSERT_TRUE(run_scene("answer = 6 * 7"));
  EXPECT_EQ(dc->error_text(), "");
  EXPECT_EQ(global("answer"), "42");
  // Globals set by a scene outlive its run and stay readable until restore_globals drops them.
  host->restore_globals();
  EXPECT_EQ(global("answer"), "nil");

  ASSERT_TRUE(run_scene("local a = 1\nlocal b = 2\nerror('boom')"));
  const std::string err = dc->error_text();
  // Searching with rfind from position 0 is a prefix test. Lua names a string chunk after its
  // first line, with dots for the rest, and the 3 is the line of the error call.
  EXPECT_EQ(err.rfind("[string \"local a = 1...\"]:3: boom", 0), 0u) << err;
  EXPECT_NE(err.find("stack traceback"), std::string::npos);
}

TEST_F(RenderControlTest, StopInterruptsASpinningScript) {
  bool stopped = false;
  ASSERT_TRUE(run_scene("while true do end", [&](int64_t elapsed) {
    if (elapsed > 100 && !stopped) {
      stopped = true;
      dc->request_stop();
      // This script never enters a message loop where it could meet the stop request, so a hook
      // has to break into it. QuitEndsTheScriptsMessageLoop gets by with the request alone.
      dc->install_interrupt_hook();
    }
  }));
  EXPECT_NE(dc->error_text().find("Interrupted"), std::string::npos) << dc->error_text();
}

TEST_F(RenderControlTest, QuitEndsTheScriptsMessageLoop) {
  bool stopped = false;
  ASSERT_TRUE(run_scene("iup.MainLoop() after_loop = true", [&](int64_t elapsed) {
    if (elapsed > 50 && !stopped) {
      stopped = true;
      dc->request_stop();
    }
  }));
  // A quit makes MainLoop return normally: the statement after it runs and no error is left.
  EXPECT_EQ(dc->error_text(), "");
  EXPECT_EQ(global("after_loop"), "true");
}

// The window's path: a camera over the memory budget ends the run by itself,
// and its reason, not the interruption of the loop, is the run's error.
TEST_F(RenderControlTest, BufferOverTheBudgetEndsTheRunWithItsReason) {
  // 1 << 20 bytes is the 1 MB of the message, which a 1024 x 1024 image would already fill at one
  // byte per pixel.
  set_memory_budget(1 << 20);
  ASSERT_TRUE(run_scene(
      "local t = ifs{} ifs.eq(t, ifs{{ifs.affine3d.scale{0.5}, t}, '+'})"
      " local c = ifs.camera{type = {'image', oversampling = 2}, size = {1024, 1024}}"
      " ifs.worker.set_ifs{c, t} ifs.worker.set_ifs(c) ifs.worker.start() iup.MainLoop()"));
  set_memory_budget(0);
  EXPECT_EQ(dc->error_text(),
            "image camera of 1024 x 1024 pixels at oversampling 2 needs 68 MB, over the memory budget of 1 MB");
  // The next run starts without it.
  ASSERT_TRUE(run_scene("answer = 1"));
  EXPECT_EQ(dc->error_text(), "");
}

TEST_F(RenderControlTest, RunWithStopAlreadySetIsSkippedButFinishes) {
  // A second Run arrives while the first still runs, then Stop: the script
  // thread wakes for the second with the stop bit set and skips it.
  bool asked = false;
  ASSERT_TRUE(run_scene("runs = (runs or 0) + 1 iup.MainLoop()", [&](int64_t elapsed) {
    if (elapsed > 50 && !asked) {
      asked = true;
      dc->request_run();
      dc->request_stop();
    }
  }));
  const int64_t start = platform::monotonic_ms();
  while (finished < 2 && platform::monotonic_ms() - start < 5000) main_queue.step(true, 20);
  // A skipped run still counts as finished, so code waiting for its end is not left hanging, while
  // runs stays at 1 because its source was not executed.
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(global("runs"), "1");
}

TEST_F(RenderControlTest, JobsOutsideARunAreDroppedUnrun) {
  camera_counters cam;
  dc->pool.active_counters = &cam;
  dc->notify_update_image();  // no run: nothing reaches the script
  std::atomic<int> ran{0};
  EXPECT_FALSE(dc->call_script(platform::make_job([&] { ++ran; }), 0));
  // Three loop steps in a later run would give anything still queued its chance, so the zero and
  // the nil show that both were dropped, not postponed.
  ASSERT_TRUE(run_scene("for i = 1, 3 do iup.LoopStep() end"));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(global("updates"), "nil");
  dc->pool.active_counters = nullptr;
}

TEST_F(RenderControlTest, ImageUpdatesReachTheScriptDuringARun) {
  camera_counters cam;
  dc->pool.active_counters = &cam;
  bool notified = false;
  ASSERT_TRUE(run_scene("while (updates or 0) < 1 do iup.LoopStepWait() end",
                        [&](int64_t) {
                          // Jobs reach the script thread only once its run
                          // is active.
                          if (!notified && dc->run_active()) {
                            // Set first, so that repeated callbacks send a single update and the
                            // count is exactly 1.
                            notified = true;
                            dc->notify_update_image();
                          }
                        }));
  EXPECT_EQ(global("updates"), "1");
  dc->pool.active_counters = nullptr;
}

TEST_F(RenderControlTest, QualityTargetHoldsUpdatesUntilReachedThenPauses) {
  camera_counters cam;
  cam.quality_target = 1000;
  cam.quality_reached = 10;
  dc->pool.active_counters = &cam;
  dc->notify_update_image();
  EXPECT_EQ(dc->requests.load() & req_pause, 0u);
  // Reaching the target exactly is enough: 1000 of 1000 raises the pause request, 10 of 1000 did
  // not, and no run has to be active for it.
  cam.quality_reached = 1000;
  dc->notify_update_image();
  EXPECT_NE(dc->requests.load() & req_pause, 0u);
  dc->pool.active_counters = nullptr;
}

TEST(RenderControlStatus, ProgressByPhaseAndTarget) {
  DesignContext dc;
  camera_counters cam;
  std::string label;
  double p = -1;
  EXPECT_FALSE(dc.get_progress(label, p));  // no camera, no levels
  dc.pool.active_counters = &cam;
  EXPECT_FALSE(dc.get_progress(label, p));  // no levels
  dc.pool.level_count = 1;
  // Without a target, progress is 2 - next / count: 100000 points with the next checkpoint at
  // 131072 give 2 - 1.31072 = 0.68928. With a target, 250 of 1000 gives 0.25. A next checkpoint of
  // 0 gives 1 even at 5 of 1000, and phase 0 still succeeds, with an empty label.
  const struct {
    int phase;
    uint64_t count, next, target;
    double progress;
    const char* label;
  } cases[] = {
      {1, 0, 65536, 0, 0.0, "Calculating:"},        // no division by zero
      {1, 65536, 131072, 0, 0.0, "Calculating:"},   // 2 - 2
      {1, 100000, 131072, 0, 2.0 - 131072.0 / 100000, "Calculating:"},
      {1, 250, 1000, 1000, 0.25, "Calculating:"},   // count / target
      {1, 5000, 1000, 1000, 1.0, "Calculating:"},   // clamped
      {1, 5, 0, 1000, 1.0, "Calculating:"},
      {0, 0, 0, 0, 0.0, ""},
  };
  for (const auto& c : cases) {
    cam.phase = c.phase;
    cam.point_count = c.count;
    cam.next_checkpoint = c.next;
    cam.quality_target = c.target;
    ASSERT_TRUE(dc.get_progress(label, p));
    EXPECT_DOUBLE_EQ(p, c.progress) << c.count << "/" << c.next;
    EXPECT_EQ(label, c.label);
  }
  // Phase 2 reports the camera's own progress value; the counts, left at zero by the last case,
  // play no part.
  cam.phase = 2;
  cam.progress = 0.4;
  ASSERT_TRUE(dc.get_progress(label, p));
  EXPECT_EQ(label, "Building:");
  EXPECT_DOUBLE_EQ(p, 0.4);
  dc.pool.active_counters = nullptr;
}

TEST(RenderControlStatus, RateText) {
  DesignContext dc;
  camera_counters cam;
  dc.pool.active_counters = &cam;
  std::string text = "unchanged";
  EXPECT_FALSE(dc.format_rate(text));  // no workers
  dc.pool.worker_count = 2;
  cam.quality_target = 5;
  EXPECT_FALSE(dc.format_rate(text));  // a target shows progress instead
  cam.quality_target = 0;
  EXPECT_TRUE(dc.format_rate(text));
  EXPECT_EQ(text, "unchanged");  // no new camera points
  dc.pool.points[0].n = 3000000;
  dc.pool.points[7].n = 1000000;
  // Growth of this count is what gets the text rewritten; the repeated call below sees the same
  // 2500000 and leaves it alone.
  cam.point_count = 2500000;
  EXPECT_TRUE(dc.format_rate(text));
  ASSERT_EQ(text.rfind("Rate:", 0), 0u) << text;
  // Only the start of the number is matched, so 2 and 2.5 would both pass.
  EXPECT_NE(text.find("Quality: 2"), std::string::npos) << text;
  EXPECT_TRUE(dc.format_rate(text));  // again with no growth: untouched
  EXPECT_NE(text.find("Quality: 2"), std::string::npos);
  // No threads stand behind the count of 2, so it is zeroed before dc is destroyed. The pointer is
  // cleared too, since cam is declared after dc and dies first.
  dc.pool.worker_count = 0;
  dc.pool.active_counters = nullptr;
}

}  // namespace
}  // namespace olm
