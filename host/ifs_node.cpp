// Defaults of the node base classes and the parameter vector.
#include "host/ifs_node.h"

#include <algorithm>
#include <cstring>

#include "host/map_chain.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm {

// Gives the node base classes their default behaviour and fills the parameter vector of
// ifs_formula. An ifs joins a map chain as a single link, while a bare ifs_base refuses; the
// default apply succeeds and leaves the point alone. read_params sets the size of the vector from
// a Lua argument, and update_from_lua later overwrites entries in place without changing that
// size.
bool ifs_base::append_maps(map_chain&) { return false; }

bool ifs::append_maps(map_chain& chain) {
  chain.maps.emplace_back(this);
  return true;
}

bool ifs::update_from_lua(lua_State*) { return false; }
bool ifs::prepare() { return false; }
bool ifs::bind(map_collector*) { return true; }
int ifs::vector_mode() const { return mode_leading; }
bool ifs::apply(double*, const double*, point_state&) const { return true; }

bool ifs::apply_keep_tail(double* out, const double* in, point_state& ps) const {
  // Taken before the call, since apply may change ps.length.
  const uint32_t length = ps.length;
  if (!apply(out, in, ps)) return false;
  // In other modes the length and output that apply left stand as they are.
  if (vector_mode() != mode_leading) return true;
  const uint32_t in_n = static_cast<uint32_t>(in_dim);
  // The coordinates past in_dim follow the output: with length 5, in_dim 3 and out_dim 2, in[3]
  // and in[4] move to out[2] and out[3] and the length becomes 4. The comparison keeps the
  // unsigned subtraction from wrapping.
  const uint32_t tail = length > in_n ? length - in_n : 0;
  if (tail) std::memmove(out + out_dim, in + in_dim, tail * sizeof(double));
  ps.length = static_cast<uint32_t>(out_dim) + tail;
  return true;
}

namespace {
// A number, or a string that converts to one.
bool is_numeric(lua_State* L, int index) {
  const int t = lua_type(L, index);
  return (t == LUA_TNUMBER || t == LUA_TSTRING) && lua_isnumber(L, index);
}

[[noreturn]] void type_error(lua_State* L, int index, const char* expected) {
  const char* got = lua_type(L, index) == LUA_TNONE ? "no value" : luaL_typename(L, index);
  luaL_argerror(L, index, lua_pushfstring(L, "%s expected, got %s", expected, got));
  __builtin_unreachable();
}
}  // namespace

bool ifs_formula::read_params(lua_State* L, int index) {
  if (index == 0) {
    params.assign(static_cast<size_t>(param_count()), 0.0);
    return true;
  }
  if (is_numeric(L, index)) {
    const double n = lua_tonumber(L, index);
    // Written as a negated range so that NaN is refused too. A fraction is cut off: 2.9 gives two
    // parameters.
    if (!(n >= 0 && n < 257)) {
      params.clear();
      return false;
    }
    params.assign(static_cast<size_t>(n), 0.0);
    return true;
  }
  if (!lua_istable(L, index)) type_error(L, index, "table");
  const int n = static_cast<int>(lua_objlen(L, index));
  params.assign(static_cast<size_t>(n), 0.0);
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, i);
    // An element that is not numeric keeps the 0 from assign, so later parameters stay at their
    // own index.
    if (is_numeric(L, -1)) params[static_cast<size_t>(i - 1)] = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  return true;
}

bool ifs_formula::update_from_lua(lua_State* L) {
  if (!lua_istable(L, 1)) type_error(L, 1, "table");
  bool changed = false;
  // Elements past the vector's size are ignored, and a missing or non-numeric one keeps the old
  // value.
  for (size_t i = 0; i < params.size(); ++i) {
    lua_rawgeti(L, 1, static_cast<int>(i + 1));
    if (is_numeric(L, -1)) {
      const double v = lua_tonumber(L, -1);
      // A NaN on either side counts as a change.
      if (!(v == params[i])) {
        params[i] = v;
        changed = true;
      }
    }
    lua_pop(L, 1);
  }
  return changed;
}

}  // namespace olm
