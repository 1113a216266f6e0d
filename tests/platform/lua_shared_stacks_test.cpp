// One Lua state shared between threads: a collection run by one thread must
// not move the stack of another, whether that one reads its stack without the
// lock in a C function or waits for the lock at a jump of its Lua loop; and
// reading a table's length must not race with another thread resizing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "platform/lua_lock.h"
#include "tests/platform/lua_testing.h"

namespace olm::platform {
namespace {

// deep(n) recurses n levels, so it grows the stack of the Lua thread that
// calls it; after it returns that stack is many times larger than its use,
// which is what a collection shrinks.
constexpr const char* kDeep =
    "function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end";

class LuaSharedStacks : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(testing::run_chunk(L, kDeep), "");
  }
  void TearDown() override { close_lua_state(L); }

  lua_State* new_thread() {
    lua_State* T = lua_newthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);
    return T;
  }
  size_t bytes_in_use() const {
    return static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
  }
  static void call_deep(lua_State* T, int n) {
    lua_getglobal(T, "deep");
    lua_pushinteger(T, n);
    lua_call(T, 1, 1);
  }

  lua_State* L = nullptr;
};

TEST_F(LuaSharedStacks, CollectionShrinksOnlyTheStackOfTheThreadRunningIt) {
  lua_State* grower = new_thread();
  lua_State* other = new_thread();
  lua_gc(L, LUA_GCCOLLECT, 0);
  const size_t before = bytes_in_use();
  call_deep(grower, 5000);
  EXPECT_EQ(lua_tointeger(grower, -1), 5000);
  lua_settop(grower, 0);
  const size_t grown = bytes_in_use();
  ASSERT_GT(grown, before + 100000);  // the stack and its call records grew
  // Nothing became garbage, so another thread's collection frees nothing.
  lua_gc(other, LUA_GCCOLLECT, 0);
  EXPECT_EQ(bytes_in_use(), grown);
  // The grower's own collection still gives its oversized stack back.
  lua_gc(grower, LUA_GCCOLLECT, 0);
  EXPECT_LT(bytes_in_use(), grown - (grown - before) / 4);
}

// The thread that collects holds the lock while the reader, between computing
// a stack address and locking (lua_tolstring converting a number in place),
// waits for it.
TEST_F(LuaSharedStacks, CFunctionReadsItsStackWhileAnotherThreadCollects) {
  lua_State* reader_L = new_thread();
  std::atomic<bool> grown{false}, go{false};
  std::string text;
  int top = 0;
  std::thread reader([&] {
    call_deep(reader_L, 3000);
    grown = true;
    while (!go) std::this_thread::yield();
    size_t len = 0;
    const char* s = lua_tolstring(reader_L, -1, &len);
    text.assign(s, len);
    top = lua_gettop(reader_L);
  });
  while (!grown) std::this_thread::yield();
  lua_lock_acquire();
  go = true;
  while (!lua_lock_contended()) std::this_thread::yield();
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_lock_release();
  reader.join();
  EXPECT_EQ(text, "3000");
  EXPECT_EQ(top, 1);
}

// A script spins in a Lua loop on a grown stack; each round another thread
// takes the lock at one of the loop's jumps and collects.
TEST_F(LuaSharedStacks, ScriptLoopSurvivesCollectionsAtItsJumps) {
  ASSERT_EQ(testing::run_chunk(L,
                               "function spin(rounds)\n"
                               "  local sum = 0\n"
                               "  for round = 1, rounds do\n"
                               "    sum = sum + deep(2000)\n"
                               "    phase = round\n"
                               "    local waited = 0\n"
                               "    while ack ~= round do waited = waited + 1 end\n"
                               "    sum = sum + round\n"
                               "  end\n"
                               "  return sum\n"
                               "end"),
            "");
  constexpr int kRounds = 20;
  lua_State* script_L = new_thread();
  lua_Integer sum = 0;
  std::string error;
  std::atomic<bool> finished{false};
  std::thread script([&] {
    lua_getglobal(script_L, "spin");
    lua_pushinteger(script_L, kRounds);
    if (lua_pcall(script_L, 1, 1, 0) != 0)
      error = lua_tostring(script_L, -1);
    else
      sum = lua_tointeger(script_L, -1);
    lua_settop(script_L, 0);
    finished = true;
  });
  for (int round = 1; round <= kRounds && !finished; ++round) {
    for (;;) {
      lua_getglobal(L, "phase");
      const lua_Integer phase = lua_tointeger(L, -1);
      lua_pop(L, 1);
      if (phase == round || finished) break;
      std::this_thread::yield();
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_pushinteger(L, round);
    lua_setglobal(L, "ack");
  }
  script.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(sum, kRounds * 2000 + kRounds * (kRounds + 1) / 2);
}

// A C function (table.insert, unpack, our bindings) reads a table's length
// while a Lua loop on another thread keeps growing and shrinking that table.
TEST_F(LuaSharedStacks, TableLengthReadWhileAnotherThreadResizesTheTable) {
  ASSERT_EQ(testing::run_chunk(L,
                               "shared = {}\n"
                               "function churn(rounds)\n"
                               "  for r = 1, rounds do\n"
                               "    for i = 1, 64 do shared[i] = i end\n"
                               "    for i = 64, 1, -1 do shared[i] = nil end\n"
                               "    shared.k = r  -- rehashes: the array part goes\n"
                               "    shared.k = nil\n"
                               "  end\n"
                               "end"),
            "");
  lua_State* churn_L = new_thread();
  lua_State* reader_L = new_thread();
  std::atomic<bool> done{false};
  std::thread churn([&] {
    lua_getglobal(churn_L, "churn");
    lua_pushinteger(churn_L, 1000);
    lua_call(churn_L, 1, 0);
    done = true;
  });
  lua_getglobal(reader_L, "shared");
  size_t longest = 0;
  do longest = std::max(longest, lua_objlen(reader_L, -1));
  while (!done);
  churn.join();
  EXPECT_LE(longest, 64u);
}

}  // namespace
}  // namespace olm::platform
