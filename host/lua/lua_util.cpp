// Lua helpers shared by the bindings.
#include "host/lua/lua_util.h"

#include <cmath>
#include <cstring>

#include "host/lua/console.h"
#include "host/lua/thread_context.h"
#include "host/text/text.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"

namespace olm {
namespace {

const char kTracebackKey[] = "olm.traceback";
const char kStartupChunkKey[] = "olm.startup_chunk";
// debug.traceback shows every level of a stack this deep, and the last ten
// of any stack.
constexpr int kLevelsShownWhole = 22;
constexpr int kLastLevelsShown = 10;

// A fallback when the state never had debug.traceback: the message alone.
int plain_message(lua_State* L) {
  lua_settop(L, 1);
  return 1;
}

// The value at the top as a number (numeric strings converted); false otherwise.
bool top_number(lua_State* L, double& x) {
  if (lua_type(L, -1) != LUA_TNUMBER && lua_type(L, -1) != LUA_TSTRING) return false;
  if (!lua_isnumber(L, -1)) return false;
  x = lua_tonumber(L, -1);
  return true;
}

// Truncates x toward zero and checks the range in double, so NaN and huge
// values never reach an integer conversion.
template <class T>
bool truncated_in_range(double x, T min, T max, T& out) {
  if (!(x == x)) return false;
  const double t = std::trunc(x);
  if (t < static_cast<double>(min) || t > static_cast<double>(max)) return false;
  out = static_cast<T>(t);
  return true;
}

template <class T>
bool read_top_truncated(lua_State* L, T& out, T min, T max) {
  double x;
  const bool ok = top_number(L, x) && truncated_in_range(x, min, max, out);
  lua_pop(L, 1);
  return ok;
}

// The scene's traceback: debug.traceback's text (upvalue 1) without the
// frames at the bottom of the stack that belong to the start-up script or
// are C functions and tail calls around them. An error the start-up script
// raised itself, such as the scene's syntax error, keeps its message alone.
int scene_traceback(lua_State* L) {
  if (!lua_isstring(L, 1)) return 1;  // as debug.traceback leaves it
  lua_getfield(L, LUA_REGISTRYINDEX, kStartupChunkKey);
  const std::string startup = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  lua_Debug ar;
  int levels = 0;  // level 1 raised the error
  while (lua_getstack(L, levels + 1, &ar)) ++levels;
  int internal = 0;
  for (int level = levels; level >= 1; --level) {
    lua_getstack(L, level, &ar);
    lua_getinfo(L, "S", &ar);
    const bool glue = std::strcmp(ar.what, "C") == 0 || std::strcmp(ar.what, "tail") == 0;
    if (!glue && (startup.empty() || startup != ar.source)) break;
    ++internal;
  }
  if (internal == levels) {
    lua_settop(L, 1);
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 2);  // from the function that raised, as when it is the handler
  lua_call(L, 2, 1);
  if (!lua_isstring(L, -1) || (levels > kLevelsShownWhole && internal > kLastLevelsShown)) return 1;
  std::string text = lua_tostring(L, -1);
  for (int i = 0; i < internal; ++i) {
    const size_t line = text.rfind('\n');
    if (line == std::string::npos) break;
    text.resize(line);
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

}  // namespace

void keep_startup_chunk(lua_State* L, const std::string& path) {
  const std::string chunk = "@" + path;
  lua_pushlstring(L, chunk.data(), chunk.size());
  lua_setfield(L, LUA_REGISTRYINDEX, kStartupChunkKey);
}

int push_scene_traceback(lua_State* L) {
  push_traceback(L);
  lua_pushcclosure(L, scene_traceback, 1);
  return lua_gettop(L);
}

void keep_traceback(lua_State* L) {
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
  }
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, plain_message);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, kTracebackKey);
}

int push_traceback(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kTracebackKey);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, plain_message);
  }
  return lua_gettop(L);
}

std::string error_text(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      size_t n;
      const char* s = lua_tolstring(L, index, &n);
      return std::string(s, n);
    }
    case LUA_TNUMBER:
      return format_number(lua_tonumber(L, index));
    default:
      return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
  }
}

int lua_read_numbers(lua_State* L, double* out, int n, const char* what) {
  const int top = lua_gettop(L);
  if (lua_isnil(L, -1) && top > 0) return 0;
  if (!lua_istable(L, -1)) {
    const char* got = top == 0 ? "no value" : luaL_typename(L, -1);
    if (what) return luaL_error(L, "%s: %s", what, push_type_mismatch(L, "table", got));
    return luaL_argerror(L, top, push_type_mismatch(L, "table", got));
  }
  int stored = 0;
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, -1, i);
    double x;
    const bool ok = top_number(L, x);
    lua_pop(L, 1);
    if (!ok) break;
    out[stored++] = x;
  }
  return stored;
}

bool lua_top_equals(lua_State* L, double x) {
  double v;
  return lua_gettop(L) > 0 && top_number(L, v) && v == x;
}

bool lua_read_uint_field(lua_State* L, const char* name, unsigned& out, unsigned min,
                         unsigned max) {
  lua_getfield(L, -1, name);
  return read_top_truncated(L, out, min, max);
}

bool lua_read_uint_item(lua_State* L, int i, unsigned& out, unsigned max) {
  lua_rawgeti(L, -1, i);
  return read_top_truncated(L, out, 1u, max);
}

bool lua_read_int_field(lua_State* L, const char* name, int& out, int min, int max) {
  lua_getfield(L, -1, name);
  return read_top_truncated(L, out, min, max);
}

bool lua_read_double_field(lua_State* L, const char* name, double& out, double min,
                           double max) {
  lua_getfield(L, -1, name);
  double x;
  const bool ok = top_number(L, x) && x >= min && x <= max;
  if (ok) out = x;
  lua_pop(L, 1);
  return ok;
}

void release_registry_ref(int& ref) {
  if (ref != 0 && ref != LUA_NOREF && current_lua_state)
    luaL_unref(current_lua_state, LUA_REGISTRYINDEX, ref);
  ref = 0;
}

int lua_print(lua_State* L) {
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    switch (lua_type(L, i)) {
      case LUA_TSTRING: {
        size_t len;
        const char* s = lua_tolstring(L, i, &len);
        console_write(std::string_view(s, len));
        break;
      }
      case LUA_TNUMBER:
        console_write(format_number(lua_tonumber(L, i)));
        break;
      default:
        console_write(luaL_typename(L, i));
        break;
    }
  }
  return 0;
}

}  // namespace olm
