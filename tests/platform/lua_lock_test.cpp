// The shared-state lock under load: many threads calling into one Lua state
// while another thread spins in a Lua loop.
#include "platform/lua_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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


// Render workers call a Lua map on every point: while another thread waits,
// a lock that passes at every release makes each call wait for a thread
// switch. It must pass in turns instead.
TEST(LuaLock, PassesInTurnsNotAtEveryReleaseWhileOthersWait) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 200000;
  const void* last = nullptr;  // guarded by the lock itself
  long passes = 0;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const int me = 0;
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kCalls; ++i) {
        lua_lock_acquire();
        if (last != &me) ++passes;
        last = &me;
        lua_lock_release();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each thread takes the lock kCalls times; passes at every release would
  // be about as many.
  EXPECT_LT(passes, kThreads * kCalls / 100);
}

// A thread keeps the lock it gave up, but what it does next must not block
// a waiter: here it waits for a mutex that the waiter holds until it has
// had the lock.
TEST(LuaLock, AKeptLockGoesToAWaiterWhileItsKeeperWaitsElsewhere) {
  std::mutex m;
  std::mutex step_mutex;
  std::condition_variable step;
  int stage = 0;
  auto advance = [&](int to) {
    std::lock_guard<std::mutex> g(step_mutex);
    stage = to;
    step.notify_all();
  };
  auto await = [&](int at) {
    std::unique_lock<std::mutex> g(step_mutex);
    step.wait(g, [&] { return stage >= at; });
  };
  std::thread keeper([&] {
    lua_lock_acquire();
    lua_lock_release();
    advance(1);
    await(2);
    std::lock_guard<std::mutex> g(m);  // held by the waiter
  });
  std::thread waiter([&] {
    await(1);
    std::lock_guard<std::mutex> g(m);
    advance(2);
    lua_lock_acquire();
    EXPECT_TRUE(lua_lock_held());
    lua_lock_release();
  });
  waiter.join();
  keeper.join();
}

// A thread that takes the lock again and again, as a worker calling a Lua
// map on every point does, still lets a waiting thread in.
TEST(LuaLock, ARepeatedTakerLetsAWaiterIn) {
  std::atomic<bool> waiter_done{false};
  std::atomic<bool> started{false};
  std::thread taker([&] {
    while (!waiter_done.load()) {
      lua_lock_acquire();
      started.store(true);
      lua_lock_release();
    }
  });
  while (!started.load()) std::this_thread::yield();
  lua_lock_acquire();
  waiter_done.store(true);
  lua_lock_release();
  taker.join();
}

// The lock passes from a keeper that takes it again and again, from one
// that has left it unused, and within recursion, between threads with short
// and with long turns: no two threads are ever inside at once. Each thread
// stays inside for most of its time, for longer than a hand-over takes, so
// a hand-over that does not wait for the keeper to leave shows.
TEST(LuaLock, KeepsEveryOtherThreadOutAcrossHandOvers) {
  constexpr int kThreads = 4;
  constexpr long kPasses = 100;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  // Guarded by the lock itself.
  long counter = 0;
  long passes = 0;
  const void* last = nullptr;
  std::atomic<long> rounds{0};
  auto work = [](int n) {
    volatile unsigned x = 0;  // wraps: a signed sum would overflow
    for (int k = 0; k < n; ++k) x = x + static_cast<unsigned>(k);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (t == 0) lua_lock_prefer_long_turns();
      const int me = t;
      long mine = 0;
      for (int i = 0;; ++i) {
        lua_lock_acquire();
        if (i % 3 == 0) lua_lock_acquire();
        if (inside.exchange(1) != 0) overlaps.fetch_add(1);
        const long v = counter;
        work(200000);
        counter = v + 1;
        ++mine;
        if (last != &me) ++passes;
        last = &me;
        const bool done = passes >= kPasses;
        inside.store(0);
        if (i % 3 == 0) lua_lock_release();
        lua_lock_release();
        if (done) break;
        work(500);
        // Now and then the lock is left unused for a while.
        if (i % 256 == t) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      rounds.fetch_add(mine);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, rounds.load());
}

// Threads that end while keeping the lock: the next threads still get it,
// through records the ended threads left behind.
TEST(LuaLock, ThreadsThatEndKeepingTheLockLeaveItToOthers) {
  for (int i = 0; i < 50; ++i) {
    std::thread keeper([i] {
      if (i % 2) lua_lock_prefer_long_turns();
      lua_lock_acquire();
      lua_lock_release();
    });
    keeper.join();
    lua_lock_acquire();
    EXPECT_TRUE(lua_lock_held());
    lua_lock_release();
  }
  EXPECT_FALSE(lua_lock_held());
}

}  // namespace
}  // namespace olm::platform
