// Opening and closing the shared Lua state.
#include "host/lua/lua_context.h"

#include <clocale>

#include "host/lua/lua_util.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "platform/lua_lock.h"
#include "platform/lua_modules.h"

namespace olm {

LuaContext::~LuaContext() { close_state(); }

void LuaContext::open_state() {
  if (L_) return;
  // Lua formats and parses numbers through the C library: keep the point.
  std::setlocale(LC_NUMERIC, "C");
  L_ = luaL_newstate();
  luaL_openlibs(L_);
  keep_traceback(L_);
  const lua_CFunction modules[] = {platform::luaopen_iup, platform::luaopen_im,
                                   platform::luaopen_gl, platform::luaopen_glu};
  for (lua_CFunction open : modules) {
    lua_pushcfunction(L_, open);
    lua_call(L_, 0, 0);
  }
  lua_settop(L_, 0);
}

void LuaContext::close_state() {
  platform::close_lua_state(L_);
  L_ = nullptr;
}

}  // namespace olm
