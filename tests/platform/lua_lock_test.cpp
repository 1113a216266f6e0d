// The shared-state lock under load: many threads calling into one Lua state
// while another thread spins in a Lua loop.
#include "platform/lua_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace olm::platform {
namespace {

TEST(LuaLock, WorkersCallingOneFunctionAreNotStarvedBySpinningScript) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(luaL_dostring(L,
                          "count = 0\n"
                          "function inc() count = count + 1 end\n"
                          "stop = false\n"
                          "function spin() local x = 0 while not stop do x = x + 1 end return x end"),
            0);
  constexpr int kThreads = 8;
  constexpr int kCalls = 100000;
  std::vector<lua_State*> threads;
  for (int i = 0; i < kThreads + 1; ++i) {
    threads.push_back(lua_newthread(L));
    luaL_ref(L, LUA_REGISTRYINDEX);
  }
  std::thread spinner([S = threads.back()] {
    lua_getglobal(S, "spin");
    EXPECT_EQ(lua_pcall(S, 0, 1, 0), 0);
    EXPECT_GT(lua_tonumber(S, -1), 0);
    lua_settop(S, 0);
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([S = threads[t]] {
      for (int i = 0; i < kCalls; ++i) {
        lua_getglobal(S, "inc");
        lua_call(S, 0, 0);
      }
    });
  }
  for (auto& w : workers) w.join();
  lua_pushboolean(L, 1);
  lua_setglobal(L, "stop");
  spinner.join();
  lua_getglobal(L, "count");
  EXPECT_EQ(lua_tointeger(L, -1), kThreads * kCalls);
  close_lua_state(L);
  EXPECT_FALSE(lua_lock_held());
}

TEST(LuaLock, IsRecursiveForItsOwner) {
  lua_lock_acquire();
  lua_lock_acquire();
  EXPECT_TRUE(lua_lock_held());
  lua_lock_release();
  EXPECT_TRUE(lua_lock_held());
  lua_lock_release();
  EXPECT_FALSE(lua_lock_held());
  std::thread other([] {
    lua_lock_acquire();
    EXPECT_TRUE(lua_lock_held());
    lua_lock_release();
  });
  other.join();
}

}  // namespace
}  // namespace olm::platform
