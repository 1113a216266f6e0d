// Arguments of the gl and glu modules. Enumerations come as names without
// the "GL_" prefix ("DEPTH_TEST"), bit masks as names joined by commas
// ("COLOR_BUFFER_BIT,DEPTH_BUFFER_BIT"), or as plain numbers.
#ifndef OLM_PLATFORM_GL_LUA_ARGS_H
#define OLM_PLATFORM_GL_LUA_ARGS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lauxlib.h"
#include "lua.h"

namespace olm::platform {

// The value of one name, or nothing for a name the modules do not know.
std::optional<std::uint32_t> gl_enum_value(std::string_view name);

// The name of an error code of glGetError, or null for another value.
const char* gl_error_name(std::uint32_t code);

// Reads argument arg as an enumeration: a non-negative integer, or names
// separated by commas whose values are OR-ed. Raises a Lua argument error
// naming an unknown name.
std::uint32_t check_gl_enum(lua_State* L, int arg);

// Pushes a string the GL libraries return, or nil for none.
void push_gl_string(lua_State* L, const unsigned char* text);

// N number arguments from arg on, checked in order so that the first bad one
// is the one reported.
template <int N>
std::array<double, N> check_gl_numbers(lua_State* L, int arg) {
  std::array<double, N> a;
  for (int i = 0; i < N; ++i) a[i] = luaL_checknumber(L, arg + i);
  return a;
}

}  // namespace olm::platform

#endif
