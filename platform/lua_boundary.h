// Helpers of the Lua boundary, shared by every binding as lauxlib is shared
// by Lua's own libraries: what counts as a number, and the guard that turns
// a C++ exception escaping a binding into a Lua error with a message.
//
// Type errors use Lua's own luaL_typerror ("%s expected, got %s").
#ifndef OLM_PLATFORM_LUA_BOUNDARY_H
#define OLM_PLATFORM_LUA_BOUNDARY_H

#include <exception>
#include <new>

#include "lauxlib.h"
#include "lua.h"

namespace olm {

// A number, or a string that converts to one.
inline bool is_numeric(lua_State* L, int index) {
  const int t = lua_type(L, index);
  return (t == LUA_TNUMBER || t == LUA_TSTRING) && lua_isnumber(L, index);
}

// Lua errors are C++ exceptions of their own type (Lua is compiled as C++)
// and pass through; anything else that escapes a binding, above all a failed
// allocation, becomes a Lua error here instead of ending the process.
template <lua_CFunction F>
int guarded(lua_State* L) {
  try {
    return F(L);
  } catch (const std::bad_alloc&) {
    return luaL_error(L, "not enough memory");
  } catch (const std::exception& e) {
    return luaL_error(L, "%s", e.what());
  }
}

}  // namespace olm

#endif
