// Forced into every Lua source: wires the interpreter's lock hooks to the
// process-wide Lua lock (platform/lua_lock.cpp).
#ifndef OLM_PLATFORM_LUA_LOCK_HOOKS_H
#define OLM_PLATFORM_LUA_LOCK_HOOKS_H

namespace olm::platform {
void lua_lock_acquire() noexcept;
void lua_lock_release() noexcept;
bool lua_lock_contended() noexcept;
}  // namespace olm::platform

#define lua_lock(L) ::olm::platform::lua_lock_acquire()
#define lua_unlock(L) ::olm::platform::lua_lock_release()
// The VM calls this at every jump. Handing the lock over only when someone
// waits keeps a Lua loop cheap and still lets every waiting thread in. The
// jump reloads the VM's stack pointers afterwards (lvm.c, patched by
// cmake/lua.cmake), since another thread ran in between.
#define luai_threadyield(L)                           \
  {                                                   \
    if (::olm::platform::lua_lock_contended()) {      \
      lua_unlock(L);                                  \
      lua_lock(L);                                    \
    }                                                 \
  }

#endif
