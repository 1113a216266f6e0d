// Defaults of the node base classes and the parameter vector.
#include "host/scene/ifs_node.h"

#include <algorithm>
#include <cstring>

#include "host/scene/map_chain.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "platform/relaxed.h"

namespace olm {

// Supplies what a node does when its class overrides nothing, and carries numeric parameters from
// Lua to working data. read_params fills them at construction and update_from_lua changes them
// later; prepare code takes them through params_copy or publish_params. Both sides meet at
// params_mutex, so Lua tables are read before it is locked.
bool ifs_base::append_maps(map_chain&) { return false; }

bool ifs::append_maps(map_chain& chain) {
  chain.maps.emplace_back(this);
  return true;
}

bool ifs::update_from_lua(lua_State*) { return false; }
bool ifs::prepare(const app_settings&) { return false; }
bool ifs::bind(map_collector*) { return true; }
bool ifs::apply(double*, const double*, point_state&) const { return true; }

bool ifs::apply_keep_tail(double* out, const double* in, point_state& ps) const {
  // Saved first, because apply overwrites ps.length with the output length.
  const uint32_t length = ps.length;
  if (!apply(out, in, ps)) return false;
  if (vector_mode() != mode_leading) return true;
  const uint32_t in_n = static_cast<uint32_t>(in_dim);
  // With in_dim 2, out_dim 3 and length 5, the tail is 3 components, copied to out[3] onwards, and
  // the new length is 6. A short input gives 0 instead of wrapping around.
  const uint32_t tail = length > in_n ? length - in_n : 0;
  if (tail) std::memmove(out + out_dim, in + in_dim, tail * sizeof(double));
  ps.length = static_cast<uint32_t>(out_dim) + tail;
  return true;
}

std::vector<double> ifs_formula::params_copy() const {
  std::lock_guard<std::mutex> lock(params_mutex);
  return params;
}

void ifs_formula::publish_params(std::vector<double>& work) const {
  // Works from a snapshot, so the mutex is free again before the working data are written.
  const std::vector<double> p = params_copy();
  if (p.size() == work.size())
    store_relaxed(work.data(), p.data(), p.size());
  else
    work = p;
}

bool ifs_formula::read_params(lua_State* L, int index) {
  // Only a node under construction reads its parameters whole: the values
  // are gathered first and stored under the lock.
  std::vector<double> values;
  if (index == 0) {
    values.assign(static_cast<size_t>(param_count()), 0.0);
  } else if (is_numeric(L, index)) {
    const double n = lua_tonumber(L, index);
    // A count outside 0 to 256, or NaN, stores an empty vector and returns false.
    if (n >= 0 && n < 257) values.assign(static_cast<size_t>(n), 0.0);
    std::lock_guard<std::mutex> lock(params_mutex);
    params = std::move(values);
    return n >= 0 && n < 257;
  } else {
    if (!lua_istable(L, index)) luaL_typerror(L, index, "table");
    const int n = static_cast<int>(lua_objlen(L, index));
    values.assign(static_cast<size_t>(n), 0.0);
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, index, i);
      // Entries that are not numeric keep the 0 they were assigned.
      if (is_numeric(L, -1)) values[static_cast<size_t>(i - 1)] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
  }
  std::lock_guard<std::mutex> lock(params_mutex);
  params = std::move(values);
  return true;
}

bool ifs_formula::update_from_lua(lua_State* L) {
  if (!lua_istable(L, 1)) luaL_typerror(L, 1, "table");
  // Read the table first: a Lua error must not leave the mutex held.
  std::vector<double> values = params_copy();
  // Marks the slots the table really supplies, so a missing entry keeps the current parameter and
  // cannot count as a change.
  std::vector<uint8_t> given(values.size(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    lua_rawgeti(L, 1, static_cast<int>(i + 1));
    if (is_numeric(L, -1)) {
      values[i] = lua_tonumber(L, -1);
      given[i] = 1;
    }
    lua_pop(L, 1);
  }
  bool changed = false;
  std::lock_guard<std::mutex> lock(params_mutex);
  // The lock was free while the table was read, so both sizes bound the loop.
  for (size_t i = 0; i < values.size() && i < params.size(); ++i) {
    // A NaN on either side counts as a change.
    if (given[i] && !(values[i] == params[i])) {
      params[i] = values[i];
      changed = true;
    }
  }
  return changed;
}

}  // namespace olm
