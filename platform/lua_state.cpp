// Closing a shared Lua state without keeping the lock that lua_close takes.
#include "platform/lua_lock.h"

#include "lua.h"

namespace olm::platform {

void close_lua_state(lua_State* L) {
  if (!L) return;
  lua_close(L);
  lua_lock_release();
}

}  // namespace olm::platform
