// Running Lua chunks in the platform tests.
#ifndef OLM_TESTS_PLATFORM_LUA_TESTING_H
#define OLM_TESTS_PLATFORM_LUA_TESTING_H

#include <string>

#include "lauxlib.h"
#include "lua.h"

namespace olm::testing {

// Runs a chunk; returns its error text, or "" when it ran. Empties the stack.
inline std::string run_chunk(lua_State* L, const std::string& code) {
  std::string error;
  if (luaL_dostring(L, code.c_str()) != 0) error = lua_tostring(L, -1);
  lua_settop(L, 0);
  return error;
}

}  // namespace olm::testing

#endif
