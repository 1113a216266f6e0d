// Lua-function maps, shift and resize.
#include "host/nodes/small_maps.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "host/app/render_control.h"
#include "host/lua/lua_main.h"
#include "host/lua/lua_util.h"
#include "host/lua/thread_context.h"
#include "host/scene/ifs_lua.h"
#include "host/scene/map_chain.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "platform/lua_lock.h"
#include "platform/relaxed.h"

namespace olm {
namespace {

constexpr lua_Integer kMaxDim = 255;

// The constructor that ifs.luafunc returns. Upvalues: f, n_args, n_results.
int new_luafunc_node(lua_State* L) {
  const int n_args = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  const int n_results = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
  // Each node takes its own registry reference to the function, which its destructor releases.
  lua_pushvalue(L, lua_upvalueindex(1));
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  auto* node = new ifs_luafunc(ref, n_results);
  push_formula_node(node, L);  // the object owns the node from here on
  const int n_params = static_cast<int>(node->params_copy().size());
  if (n_args < n_params) return luaL_error(L, "invalid dimension");
  // The function receives the point followed by the parameters, so luafunc(f, 5, 3) whose
  // constructor is called with two numbers gives in_dim 3.
  node->in_dim = n_args - n_params;
  node->work_params = node->params_copy();
  return 1;
}

int luafunc(lua_State* L) {
  if (lua_gettop(L) != 3 || !lua_isfunction(L, 1)) return luaL_error(L, "invalid arguments");
  const lua_Integer n_args = luaL_checkinteger(L, 2);
  const lua_Integer n_results = luaL_checkinteger(L, 3);
  // The limits are tested on lua_Integer, so the later narrowing to int cannot change a value.
  if (n_args < 0 || n_results < 0 || n_args > kMaxDim || n_results > kMaxDim)
    return luaL_error(L, "invalid arguments");
  lua_pushcclosure(L, guarded<new_luafunc_node>, 3);
  return 1;
}

int shift(lua_State* L) {
  if (lua_gettop(L) != 1) return arg_count_error(L, kConstructorArgCount);
  const lua_Integer n = luaL_checkinteger(L, 1);
  push_node(L, new ifs_shift(static_cast<long long>(n)));
  return 1;
}

int resize(lua_State* L) {
  if (lua_gettop(L) != 1) return arg_count_error(L, kConstructorArgCount);
  const lua_Integer n = luaL_checkinteger(L, 1);
  if (n < 1 || n > kMaxDim) return luaL_error(L, "Invalid argument");
  push_node(L, new ifs_resize(static_cast<int>(n)));
  return 1;
}

}  // namespace

ifs_luafunc::~ifs_luafunc() { release_registry_ref(function_ref); }

bool ifs_luafunc::prepare(const app_settings&) {
  publish_params(work_params);
  return true;
}

bool ifs_luafunc::apply(double* out, const double* in, point_state&) const {
  lua_State* L = current_lua_state;
  if (!L) return false;
  const int n_params = static_cast<int>(work_params.size());
  int top;
  {
    platform::LuaLockGuard lock;
    // Stack space for the function, its arguments and its results is requested up front, because
    // the pushes below do not check for it.
    if (!lua_checkstack(L, in_dim + n_params + out_dim + 2)) return false;
    top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, function_ref);
    for (int i = 0; i < in_dim; ++i) lua_pushnumber(L, in[i]);
    for (const double& p : work_params) lua_pushnumber(L, load_relaxed(p));
  }
  // The first guard ends before the call and a second begins after it, so this function does not
  // itself hold the lock while the script runs.
  const bool called = lua_pcall(L, in_dim + n_params, out_dim, 0) == 0;
  // A failed call drops the point; the map's first error of the run is told,
  // outside the Lua lock, so that a typo does not go unnoticed.
  RenderControl* render = nullptr;
  std::string error;
  {
    platform::LuaLockGuard lock;
    if (called) {
      // lua_pcall pads missing results with nil, which becomes 0 here like other values that are
      // not numeric.
      for (int i = 0; i < out_dim; ++i) {
        const int idx = top + 1 + i;
        const int t = lua_type(L, idx);
        out[i] = (t == LUA_TNUMBER || t == LUA_TSTRING) ? lua_tonumber(L, idx) : 0.0;
      }
    } else if (LuaMain* host = lua_main()) {
      const uint64_t run = host->render().run_serial();
      // The load spares repeated failures the write; the exchange lets just one of several workers
      // failing together make the report.
      if (reported_run_.load(std::memory_order_relaxed) != run &&
          reported_run_.exchange(run, std::memory_order_relaxed) != run) {
        render = &host->render();
        const char* text = lua_tostring(L, -1);
        // The message is copied under the lock, while the error object is still on the stack;
        // lua_settop below drops it.
        error = text ? text : "(error object is not a string)";
      }
    }
    lua_settop(L, top);
  }
  if (render) render->lua_map_failed(this, error);
  return called;
}

bool ifs_shift::apply(double* out, const double* in, point_state& ps) const {
  const uint32_t a = ps.length;
  if (a == 0) return true;
  // In 64 bits with a non-negative remainder, so no amount overflows.
  const long long b = ((amount % static_cast<long long>(a)) + a) % a;
  double tmp[kMaxVector];
  const double* src = in;
  // In place, an early write would destroy a component not yet read, so the input is copied first.
  if (in == out) {
    std::copy(in, in + std::min(a, kMaxVector), tmp);
    src = tmp;
  }
  // With length 3 and amount -1, b is 2: component 0 lands at place 2 and component 1 wraps round
  // to place 0.
  for (uint32_t i = 0; i < a && i < kMaxVector; ++i) out[(i + b) % a] = src[i];
  return true;
}

bool ifs_resize::apply(double* out, const double* in, point_state& ps) const {
  const uint32_t n = static_cast<uint32_t>(out_dim);
  // Length 2 resized to 4 gives (x, y, 0, 0); length 5 resized to 3 loses its last two components.
  const uint32_t keep = std::min(n, ps.length);
  if (out != in) std::copy(in, in + keep, out);
  std::fill(out + keep, out + n, 0.0);
  ps.length = n;
  return true;
}

void open_luafunc(lua_State* L) {
  lua_pushcfunction(L, guarded<luafunc>);
  lua_setfield(L, -2, "luafunc");
}

void open_shift(lua_State* L) {
  lua_pushcfunction(L, guarded<shift>);
  lua_setfield(L, -2, "shift");
}

void open_resize(lua_State* L) {
  lua_pushcfunction(L, guarded<resize>);
  lua_setfield(L, -2, "resize");
}

}  // namespace olm
