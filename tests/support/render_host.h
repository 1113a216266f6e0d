// A Lua host with a real render control for tests: the test's thread is its
// user-interface thread and serves the main queue; the start-up script runs
// each scene from ifs.get_src.
#ifndef OLM_TESTS_SUPPORT_RENDER_HOST_H
#define OLM_TESTS_SUPPORT_RENDER_HOST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "host/lua/lua_main.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "render/control/design_context.h"
#include "tests/support/temp_dir.h"

namespace olm::testing {

inline constexpr char kRunScene[] =
    "function ifs.system.run()\n"
    "  local chunk, err = loadstring(ifs.get_src())\n"
    "  if not chunk then error(err, 0) end\n"
    "  return chunk()\n"
    "end\n";

class RenderHostTest : public ::testing::Test {
 protected:
  explicit RenderHostTest(std::string startup = kRunScene) : startup_(std::move(startup)) {}

  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    dir = dir_->path();
    dir_->write("orbiloom.lua", startup_);
    auto control = std::make_unique<DesignContext>();
    dc = control.get();
    host = std::make_unique<LuaMain>(std::move(control));
    host->set_app_folder(dir);
    host->set_user_folder(dir);
    platform::MessageQueue::bind_current(&main_queue);
    dc->set_main_queue(&main_queue);
    dc->set_run_finished_handler([this] { ++finished; });
    std::string error;
    ASSERT_TRUE(host->startup(error)) << error;
  }

  void TearDown() override {
    lua_settop(host->state(), 0);
    host->shutdown();
    host.reset();
    platform::MessageQueue::bind_current(nullptr);
    dir_.reset();
  }

  // Starts a run and serves the main queue until it ends (false after 120 s:
  // a guard against hangs, long enough for a sanitizer build on a busy machine).
  // tick gets the milliseconds since the start at every turn.
  bool run_scene(const std::string& scene, const std::function<void(int64_t)>& tick = {}) {
    const int before = finished;
    dc->set_source(scene);
    dc->request_run();
    const int64_t start = platform::monotonic_ms();
    while (finished == before) {
      main_queue.step(true, 20);
      const int64_t elapsed = platform::monotonic_ms() - start;
      if (tick) tick(elapsed);
      if (elapsed > 120000) return false;
    }
    return true;
  }

  // A global as text: "nil", "true"/"false", or its string form.
  std::string global(const char* name) {
    lua_State* L = host->state();
    lua_getglobal(L, name);
    std::string s = lua_isnil(L, -1)       ? "nil"
                    : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                    : lua_tostring(L, -1)  ? lua_tostring(L, -1)
                                           : luaL_typename(L, -1);
    lua_pop(L, 1);
    return s;
  }

  std::string dir;
  platform::MessageQueue main_queue;
  DesignContext* dc = nullptr;
  std::unique_ptr<LuaMain> host;
  int finished = 0;

 private:
  std::string startup_;
  std::unique_ptr<TempDir> dir_;
};

}  // namespace olm::testing

#endif
