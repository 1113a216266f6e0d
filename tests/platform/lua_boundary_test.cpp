// The Lua boundary: exceptions that escape a binding become Lua errors.
#include "platform/lua_boundary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lualib.h"
#include "platform/lua_lock.h"
#include "tests/platform/lua_testing.h"

namespace olm {
namespace {

// Checks the Lua boundary from both sides: what a guarded binding lets out, and which stack values
// count as numeric. The small bindings here throw, raise a Lua error or return normally; the first
// test registers each through guarded and calls it from a chunk, and the second probes is_numeric
// by stack index.
int throws_bad_alloc(lua_State*) { throw std::bad_alloc(); }
int throws_runtime_error(lua_State*) { throw std::runtime_error("no such thing"); }
int raises_lua_error(lua_State* L) { return luaL_error(L, "plain %s", "error"); }
// The count returned must pass through the guard unchanged, or b would be nil in the chunk.
int returns_two(lua_State* L) {
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  return 2;
}

TEST(LuaBoundary, GuardTurnsExceptionsIntoLuaErrors) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "bad_alloc", guarded<throws_bad_alloc>);
  lua_register(L, "runtime", guarded<throws_runtime_error>);
  lua_register(L, "lua_error", guarded<raises_lua_error>);
  lua_register(L, "two", guarded<returns_two>);
  const struct {
    const char* code;
    std::string error;
  } cases[] = {
      {"bad_alloc()", "not enough memory"},
      {"runtime()", "no such thing"},
      {"lua_error()", "plain error"},
      {"local a, b = two() assert(a == 1 and b == 2)", ""},
  };
  for (const auto& c : cases) {
    const std::string e = testing::run_chunk(L, c.code);
    // An empty text needs the exact comparison, since find("") matches at 0 in any message. The
    // others match by substring because luaL_error puts the chunk's position before its text.
    if (c.error.empty())
      EXPECT_EQ(e, "") << c.code;
    else
      EXPECT_NE(e.find(c.error), std::string::npos) << c.code << ": " << e;
  }
  platform::close_lua_state(L);
}

TEST(LuaBoundary, NumericMeansANumberOrANumericString) {
  lua_State* L = luaL_newstate();
  lua_pushnumber(L, 1.5);
  lua_pushstring(L, " 0x10 ");
  // An exponent without digits does not convert, while the hexadecimal string above does, spaces
  // included.
  lua_pushstring(L, "1e");
  lua_pushboolean(L, 1);
  lua_pushnil(L);
  EXPECT_TRUE(is_numeric(L, 1));
  EXPECT_TRUE(is_numeric(L, 2));
  EXPECT_FALSE(is_numeric(L, 3));
  EXPECT_FALSE(is_numeric(L, 4));
  EXPECT_FALSE(is_numeric(L, 5));
  EXPECT_FALSE(is_numeric(L, 6));  // none
  platform::close_lua_state(L);
}

}  // namespace
}  // namespace olm
