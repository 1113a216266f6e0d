// Forced into every Lua source: wires the interpreter's lock hooks to the
// process-wide Lua lock (platform/lua_lock.cpp).
#ifndef OLM_PLATFORM_LUA_LOCK_HOOKS_H
#define OLM_PLATFORM_LUA_LOCK_HOOKS_H

namespace olm::platform {
void lua_lock_acquire() noexcept;
void lua_lock_release() noexcept;
void lua_lock_yield() noexcept;
}  // namespace olm::platform

#define lua_lock(L) ::olm::platform::lua_lock_acquire()
#define lua_unlock(L) ::olm::platform::lua_lock_release()
// The VM calls this at every jump: a Lua loop hands the lock over when its
// turn is over and someone waits. The jump reloads the VM's stack pointers
// afterwards (lvm.c, patched by cmake/lua.cmake), since another thread may
// have run in between.
#define luai_threadyield(L) ::olm::platform::lua_lock_yield()

#endif
