// The process-wide Lua lock: one recursive ticket lock shared by every Lua
// state. The interpreter takes it on every API call and hands it over at its
// yield points; our own code never takes it around Lua calls.
#ifndef OLM_PLATFORM_LUA_LOCK_H
#define OLM_PLATFORM_LUA_LOCK_H

struct lua_State;

namespace olm::platform {

void lua_lock_acquire() noexcept;
void lua_lock_release() noexcept;
// True when another thread waits for the lock.
bool lua_lock_contended() noexcept;
// True when the calling thread holds the lock.
bool lua_lock_held() noexcept;

// lua_close takes the lock and never gives it back; this closes the state and
// returns that one level, so later states on other threads still run.
void close_lua_state(lua_State* L);

}  // namespace olm::platform

#endif
