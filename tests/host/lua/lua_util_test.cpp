/*
 * Checks the helpers that move values between Lua and C++: number readers, print, the traceback
 * handler and error texts. The fixture opens a new Lua state for each test, and the tests work
 * directly on its stack, so absolute indices such as 1 hold only while nothing else has been left
 * there. Tests that capture output install a console sink and remove it again before their local
 * string goes away.
 */
#include "host/lua/lua_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "host/lua/console.h"
#include "host/lua/lua_context.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm {
namespace {

class LuaUtil : public ::testing::Test {
 protected:
  void SetUp() override { ctx.open_state(); }
  lua_State* L() { return ctx.state(); }
  // Evaluates an expression and leaves its value on top.
  void push(const char* expr) {
    // The added "return " makes the expression a chunk whose value stays on the stack. A failed
    // ASSERT here leaves this helper, not the calling test.
    ASSERT_EQ(luaL_dostring(L(), (std::string("return ") + expr).c_str()), 0);
  }
  LuaContext ctx;
};

// Runs lua_read_numbers on the top value in protected mode.
int read_numbers(lua_State* L) {
  double out[4] = {0, 0, 0, 0};
  const int n = lua_read_numbers(L, out, 4);
  // The count goes first and the numbers follow, hence n + 1 results.
  lua_pushinteger(L, n);
  for (int i = 0; i < n; ++i) lua_pushnumber(L, out[i]);
  return n + 1;
}

TEST_F(LuaUtil, ReadNumbersStopsAtFirstNonNumber) {
  lua_pushcfunction(L(), read_numbers);
  // The string '2' converts, 'x' ends the reading, and 4 is never reached: the results are the
  // count 2, then 1 and 2.
  push("{1, '2', 'x', 4}");
  ASSERT_EQ(lua_pcall(L(), 1, LUA_MULTRET, 0), 0);
  ASSERT_EQ(lua_gettop(L()), 3);
  EXPECT_EQ(lua_tointeger(L(), 1), 2);
  EXPECT_EQ(lua_tonumber(L(), 2), 1);
  EXPECT_EQ(lua_tonumber(L(), 3), 2);
}

TEST_F(LuaUtil, ReadNumbersNilAndWrongType) {
  lua_pushcfunction(L(), read_numbers);
  lua_pushnil(L());
  ASSERT_EQ(lua_pcall(L(), 1, 1, 0), 0);
  EXPECT_EQ(lua_tointeger(L(), -1), 0);
  lua_settop(L(), 0);
  lua_pushcfunction(L(), read_numbers);
  lua_pushstring(L(), "abc");
  // A wrong type raises a Lua error, which is why the reader runs under lua_pcall; nil just gives
  // a count of 0.
  ASSERT_NE(lua_pcall(L(), 1, 1, 0), 0);
  EXPECT_NE(std::string(lua_tostring(L(), -1)).find("table expected, got string"),
            std::string::npos);
}

TEST_F(LuaUtil, TopEquals) {
  const struct {
    const char* expr;
    double x;
    // The nil case matters because lua_tonumber gives 0 for nil, so a plain comparison with 0
    // would wrongly succeed.
    bool equal;
  } cases[] = {{"3", 3, true}, {"'3'", 3, true}, {"'3x'", 3, false}, {"{}", 3, false},
               {"2.5", 2.5, true}, {"nil", 0, false}};
  for (const auto& c : cases) {
    push(c.expr);
    EXPECT_EQ(lua_top_equals(L(), c.x), c.equal) << c.expr;
    lua_settop(L(), 0);
  }
}

TEST_F(LuaUtil, FieldReadersTruncateAndRangeCheck) {
  push("{a = 7.9, b = '12', c = -1, d = 0/0, e = 'x', f = 1e300, [1] = 3, [2] = 0}");
  const struct {
    const char* key;
    bool stored;
    unsigned value;
  } cases[] = {{"a", true, 7}, {"b", true, 12}, {"c", false, 99}, {"d", false, 99},
               {"e", false, 99}, {"f", false, 99}, {"missing", false, 99}};
  for (const auto& c : cases) {
    // 99 lies inside the allowed range, so finding it afterwards shows that a refused value left
    // the variable alone.
    unsigned v = 99;
    EXPECT_EQ(lua_read_uint_field(L(), c.key, v, 0, 100), c.stored) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
    EXPECT_EQ(lua_gettop(L()), 1);
  }
  unsigned item = 99;
  // In the next check it is the value 0 that is refused, not the index 2.
  EXPECT_TRUE(lua_read_uint_item(L(), 1, item, 10));
  EXPECT_EQ(item, 3u);
  EXPECT_FALSE(lua_read_uint_item(L(), 2, item, 10));  // items start at 1
  int i = 5;
  EXPECT_TRUE(lua_read_int_field(L(), "c", i, -10, 10));
  EXPECT_EQ(i, -1);
  double d = 0;
  EXPECT_TRUE(lua_read_double_field(L(), "a", d, 0, 10));
  EXPECT_EQ(d, 7.9);
  EXPECT_FALSE(lua_read_double_field(L(), "d", d, 0, 10));
}

TEST_F(LuaUtil, PrintWritesPiecesWithoutSeparators) {
  std::string out;
  set_console_sink([&](std::string_view s) { out.append(s); });
  lua_pushcfunction(L(), lua_print);
  lua_setglobal(L(), "print");
  // Strings, numbers and nil print as text, other values as their type name. The end of the output
  // is "1e+20" followed by 2^53 in 14 significant digits, with the trailing zero dropped.
  ASSERT_EQ(luaL_dostring(L(), "print('a', 1.5, nil, true) print({}, print, 1e20, 2^53)"), 0);
  set_console_sink(nullptr);
  EXPECT_EQ(out, "a1.5nilbooleantablefunction1e+209.007199254741e+15");
}

TEST_F(LuaUtil, PrintKeepsThePointUnderACommaLocale) {
  const char* comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (!comma) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup makes it)";
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  std::string out;
  set_console_sink([&](std::string_view s) { out.append(s); });
  lua_pushcfunction(L(), lua_print);
  lua_setglobal(L(), "print");
  ASSERT_EQ(luaL_dostring(L(), "print(0.5)"), 0);
  set_console_sink(nullptr);
  // The locale belongs to the whole process, so it must not leak into later tests.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(out, "0.5");
}

TEST_F(LuaUtil, TracebackSurvivesScriptsRemovingDebug) {
  ASSERT_EQ(luaL_dostring(L(), "debug = nil"), 0);
  // The handler has to sit below the function it guards; its index h is what lua_pcall takes.
  const int h = push_traceback(L());
  luaL_loadstring(L(), "error('boom')");
  ASSERT_NE(lua_pcall(L(), 0, 0, h), 0);
  const std::string msg = lua_tostring(L(), -1);
  EXPECT_NE(msg.find("boom"), std::string::npos);
  EXPECT_NE(msg.find("stack traceback"), std::string::npos);
}

TEST_F(LuaUtil, ErrorTextOfEachKind) {
  lua_pushstring(L(), "text");
  lua_pushnumber(L(), 12);
  lua_newtable(L());
  EXPECT_EQ(error_text(L(), 1), "text");
  EXPECT_EQ(error_text(L(), 2), "12");
  EXPECT_EQ(error_text(L(), 3), "(error object is a table value)");
}

}  // namespace
}  // namespace olm
