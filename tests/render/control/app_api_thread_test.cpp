// The application API called on the script thread during a run: what the
// window must do reaches the window's thread, Stop is only asked for (its
// dialog waits for the very run that asks), and element callbacks run on the
// thread that made the element.
#include <gtest/gtest.h>

#include <string>

#include "platform/iup_lua.h"
#include "render/control/design_context.h"
#include "tests/host/app/fake_shell.h"
#include "tests/support/render_host.h"

namespace olm {
namespace {

class ScriptThreadApiTest : public testing::RenderHostTest {
 protected:
  void SetUp() override {
    RenderHostTest::SetUp();
    host->set_shell(&shell);
    // Like the stop dialog: ask, then serve the window's queue until the run
    // has ended.
    shell.on_stop = [this] {
      if (!dc->run_active()) return;
      const int before = finished;
      dc->request_stop();
      const int64_t start = platform::monotonic_ms();
      while (finished == before && platform::monotonic_ms() - start < 20000) main_queue.step(true, 20);
    };
  }
  void TearDown() override {
    host->set_shell(nullptr);
    RenderHostTest::TearDown();
  }

  testing::FakeShell shell{main_queue};
};

TEST_F(ScriptThreadApiTest, StopFromTheScriptThreadEndsTheRunWithoutWaitingForIt) {
  ASSERT_TRUE(run_scene("ifs.system.stop()\niup.MainLoop()\nafter_loop = true"));
  EXPECT_EQ(global("after_loop"), "true");  // the quit ended the loop
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"stop"}));
  EXPECT_EQ(shell.off_thread_calls(), 0);
  EXPECT_EQ(dc->error_text(), "");
}

TEST_F(ScriptThreadApiTest, StartDuringARunStartsNothing) {
  ASSERT_TRUE(run_scene("started = ifs.system.start('other.olm')"));
  EXPECT_EQ(global("started"), "nil");
  EXPECT_TRUE(shell.calls().empty());
}

TEST_F(ScriptThreadApiTest, WindowCallsFromTheScriptThreadRunOnTheWindowsThread) {
  shell.editor = "before";
  shell.layout_entries = {{"Window", 0, 0, 640, 480, true, false, false}};
  ASSERT_TRUE(run_scene(
      "local e = ifs.editor()\n"
      "e:ClearAll()\ne:AppendText('from the scene')\n"
      "layout = ifs.ui.get_layout()\n"
      "ifs.ui.set_layout(nil)\n"
      "local d = iup.dialog{title = 'Pane'}\nifs.iup(d, 'p')\n"
      "ifs.system.set_parent_wnd(d)\n"
      "menu_ok, menu_error = pcall(ifs.system.set_menu, {{'M', {'x', print}}})"));
  EXPECT_EQ(dc->error_text(), "");
  EXPECT_EQ(shell.editor, "from the scene");
  EXPECT_EQ(global("layout"), "{'Window',0,0,640,480,1,0,0,},\n");
  EXPECT_EQ(shell.panes.size(), 1u);
  EXPECT_EQ(shell.off_thread_calls(), 0);
  // Menus belong to the window's thread and its state.
  EXPECT_EQ(global("menu_ok"), "false");
  EXPECT_NE(global("menu_error").find("window's thread"), std::string::npos) << global("menu_error");
  EXPECT_TRUE(host->script_menus().empty());
}

TEST_F(ScriptThreadApiTest, QueuedCallsRunOnlyInARun) {
  lua_State* L = host->state();
  ASSERT_EQ(luaL_dostring(L, "ifs.system.async_call(function() outside = true end)"), 0);
  ASSERT_TRUE(run_scene(
      "ifs.system.async_call(function() inside = true end)\n"
      "while not inside do iup.LoopStepWait() end\n"
      "for i = 1, 3 do iup.LoopStep() end"));
  EXPECT_EQ(global("outside"), "nil");
  EXPECT_EQ(global("inside"), "true");
}

TEST_F(ScriptThreadApiTest, CallbacksRunOnTheThreadThatMadeTheElement) {
  // coroutine.running() is nil only on the main state, the window's.
  bool fired = false;
  ASSERT_TRUE(run_scene(
      "button = iup.button{title = 'Go'}\n"
      "function button:action(a, b) where = coroutine.running() and 'script' or 'window'\n"
      "  got = a .. ' ' .. b return iup.CLOSE end\n"
      "iup.MainLoop()",
      [&](int64_t) {
        if (fired) return;
        lua_State* L = host->state();
        lua_getglobal(L, "button");
        auto e = platform::iup::to_element(L, -1);
        lua_pop(L, 1);
        if (!e) return;
        fired = true;
        platform::iup::call_callback(e, "action", {1.0, std::string("two")});
      }));
  EXPECT_EQ(global("where"), "script");
  EXPECT_EQ(global("got"), "1 two");  // and iup.CLOSE ended the loop

  // Between runs the script thread takes no callbacks: fired then, they are
  // dropped, not kept for the next run.
  const int64_t start = platform::monotonic_ms();
  while (dc->run_active() && platform::monotonic_ms() - start < 20000) main_queue.step(true, 5);
  lua_State* L = host->state();
  lua_getglobal(L, "button");
  auto e = platform::iup::to_element(L, -1);
  lua_pop(L, 1);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(luaL_dostring(L, "got = nil"), 0);
  platform::iup::call_callback(e, "action", {3.0, std::string("four")});
  ASSERT_TRUE(run_scene("for i = 1, 5 do iup.LoopStep() end"));
  EXPECT_EQ(global("got"), "nil");
}

}  // namespace
}  // namespace olm
