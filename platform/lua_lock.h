// The process-wide Lua lock: one recursive lock shared by every Lua state.
// The interpreter takes it on every API call, releases it while a C function
// runs and offers it at its yield points (VM jumps). Waiting threads get it
// in the order they came, in turns (lua_lock.cpp): a thread keeps the lock
// it gave up until its turn is over or it leaves the lock unused while
// others wait.
//
// What keeps the threads' Lua stacks valid (cmake/lua.cmake patches the
// collector and the VM for it): a Lua thread's stack moves only through calls
// made on that Lua thread itself, so a thread may read its own stack without
// the lock (lua_gettop, lua_tonumber, ...) and the VM's cached stack pointers
// survive a hand-over.
#ifndef OLM_PLATFORM_LUA_LOCK_H
#define OLM_PLATFORM_LUA_LOCK_H

struct lua_State;

namespace olm::platform {

void lua_lock_acquire() noexcept;
void lua_lock_release() noexcept;
// At a VM jump: when the caller holds the lock once, its turn is over and
// others wait, gives the lock up and queues for it again.
void lua_lock_yield() noexcept;
// The calling thread keeps the lock for longer turns while only threads
// that asked the same wait (render workers, whose hand-overs cost cold
// caches); any other thread in line still gets it after a short turn.
void lua_lock_prefer_long_turns() noexcept;
// True when another thread waits for the lock.
bool lua_lock_contended() noexcept;
// True when the calling thread holds the lock.
bool lua_lock_held() noexcept;

// Holds the lock over a run of API calls that runs no Lua code (pushing a
// call's arguments, reading its results), so the run costs one hand-over
// instead of one per call. Never hold one across lua_call or lua_pcall: the
// called code would keep the lock through its C functions and jumps, where
// other threads are meant to get it.
class LuaLockGuard {
 public:
  LuaLockGuard() noexcept { lua_lock_acquire(); }
  ~LuaLockGuard() { lua_lock_release(); }
  LuaLockGuard(const LuaLockGuard&) = delete;
  LuaLockGuard& operator=(const LuaLockGuard&) = delete;
};

// lua_close takes the lock and never gives it back; this closes the state and
// returns that one level, so later states on other threads still run.
void close_lua_state(lua_State* L);

}  // namespace olm::platform

#endif
