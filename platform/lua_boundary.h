// Helpers of the Lua boundary, shared by every binding as lauxlib is shared
// by Lua's own libraries: what counts as a number, the texts of argument
// errors, and the guard that turns a C++ exception escaping a binding into a
// Lua error with a message.
//
// Type errors of arguments use Lua's own luaL_typerror ("%s expected, got
// %s"); those of other values (a field, an element) use value_type_error.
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

// "<expected> expected, got <got>", pushed: luaL_typerror's text.
inline const char* push_type_mismatch(lua_State* L, const char* expected, const char* got) {
  return lua_pushfstring(L, "%s expected, got %s", expected, got);
}

// luaL_typerror's text for a value that is no argument (a table's field or
// element), raised without an argument position.
inline int value_type_error(lua_State* L, int index, const char* expected) {
  return luaL_error(L, "%s", push_type_mismatch(L, expected, luaL_typename(L, index)));
}

// A wrong argument count. Each family of bindings keeps the wording its
// scripts have always seen: the node functions of ifs, the scene
// constructors, and the render and application tables, which name the count.
inline constexpr char kNodeArgCount[] = "number of arguments";
inline constexpr char kConstructorArgCount[] = "Number of arguments";
inline int arg_count_error(lua_State* L, const char* text) { return luaL_error(L, "%s", text); }
inline int arg_count_error(lua_State* L, int expected) {
  return luaL_error(L, "expected %d arguments", expected);
}
inline int arg_count_error(lua_State* L, int min, int max) {
  return luaL_error(L, "expected %d-%d arguments", min, max);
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
