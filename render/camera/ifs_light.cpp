// Lights: the table reader, preparation, restarts and the shadow samples.
#include "render/camera/ifs_light.h"

#include <algorithm>
#include <cmath>

#include "host/lua/console.h"
#include "host/lua/lua_main.h"
#include "host/lua/lua_util.h"
#include "host/lua/thread_context.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "render/memory_budget.h"

namespace olm {
namespace {

constexpr uint64_t kFirstLightCheckpoint = 65536;

// Exact comparison in which a NaN always differs.
bool same(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

void normalise(double v[3]) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

// Reads up to n numbers of a named list into out; the count read, 0 when
// the key is missing.
int read_list(lua_State* L, const char* name, double* out, int n) {
  lua_getfield(L, 1, name);
  const int got = lua_isnil(L, -1) ? 0 : lua_read_numbers(L, out, n, (std::string("light ") + name).c_str());
  lua_pop(L, 1);
  return got;
}

}  // namespace

bool ifs_light::update_from_lua(lua_State* L) {
  if (lua_gettop(L) != 1) return arg_count_error(L, 1) != 0;
  if (!lua_istable(L, 1))
    return value_type_error(L, 1, "table") != 0;
  light_params w = stored();
  const light_params old = w;

  bool type_given = false;
  lua_getfield(L, 1, "type");
  if (!lua_isnil(L, -1)) {
    if (!lua_isstring(L, -1)) return value_type_error(L, -1, "string") != 0;
    type_given = true;
    // Another string leaves the kind as it was.
    light_kind_of_name(lua_tostring(L, -1), w.type);
  }
  lua_pop(L, 1);

  lua_getfield(L, 1, "shadows");
  if (is_numeric(L, -1))
    w.shadows = lua_top_equals(L, 1);
  lua_pop(L, 1);

  double v[4];
  int n = read_list(L, "location", v, 3);
  std::copy(v, v + n, w.location);
  n = read_list(L, "direction", v, 3);
  std::copy(v, v + n, w.direction);
  n = read_list(L, "attenuation", v, 3);
  std::copy(v, v + n, w.attenuation);
  n = read_list(L, "color", v, 4);
  if (n >= 3) {
    std::copy(v, v + 3, w.color);
    w.intensity = n >= 4 ? v[3] : 1;
  }
  if (read_list(L, "cone", v, 3) == 3) std::copy(v, v + 3, w.cone);
  normalise(w.direction);

  const bool moved = !same(w.location, old.location, 3);
  const bool restart = type_given || w.shadows != old.shadows || (moved && w.shadows);
  const bool update = moved || !same(w.direction, old.direction, 3) ||
                      !same(w.color, old.color, 3) || !(w.intensity == old.intensity) ||
                      !same(w.attenuation, old.attenuation, 3) || !same(w.cone, old.cone, 3);
  // The parsed type is kept: spot and directional lights shade as such.
  {
    std::lock_guard<std::mutex> lock(params_mutex_);
    stored_ = w;
  }
  if (restart) return true;
  if (update) {
    // Only what needs no restart changed: the shadows switch and the type
    // stay as prepared, so the cube and the published set agree.
    light_params p = parameters();
    std::copy(w.location, w.location + 3, p.location);
    std::copy(w.direction, w.direction + 3, p.direction);
    std::copy(w.color, w.color + 3, p.color);
    p.intensity = w.intensity;
    std::copy(w.attenuation, w.attenuation + 3, p.attenuation);
    std::copy(w.cone, w.cone + 3, p.cone);
    publish(p);
    tell_cameras();
  }
  return false;
}

light_params ifs_light::stored() const {
  std::lock_guard<std::mutex> lock(params_mutex_);
  return stored_;
}

bool ifs_light::prepare() {
  light_params p = stored();
  normalise(p.direction);
  bool cube = p.shadows && light_has_position(p.type);
  cube_.position[0] = p.location[0];
  cube_.position[1] = p.location[1];
  cube_.position[2] = p.location[2];
  if (cube) {
    const LuaMain* host = current_lua_state ? LuaMain::of(current_lua_state) : nullptr;
    const int32_t size = host ? host->settings.shadow_size : app_settings{}.shadow_size;
    cube_.n = static_cast<uint32_t>(std::clamp(size, 128, 8192));
    const uint64_t need = 6 * uint64_t{cube_.n} * cube_.n * sizeof(std::atomic<double>);
    if (need > memory_budget()) {
      const std::string why =
          over_budget_message("light with shadows of " + std::to_string(cube_.n) + " pixels a face", need);
      cube_.n = 0;
      cube = false;
      if (light_observer* o = observer_.load())
        o->refused(why);
      else
        console_write("Light: " + why + "\n");
    }
  } else {
    cube_.n = 0;
  }
  cube_on_.store(cube ? 1 : 0, std::memory_order_relaxed);
  publish(p);
  tell_cameras();
  return false;
}

void ifs_light::publish(const light_params& p) {
  std::lock_guard<std::mutex> lock(params_mutex_);
  prepared_ = p;
}

light_params ifs_light::parameters() const {
  std::lock_guard<std::mutex> lock(params_mutex_);
  return prepared_;
}

void ifs_light::tell_cameras() {
  if (light_observer* o = observer_.load()) o->light_changed(this);
}

bool ifs_light::apply(double*, const double* in, point_state& ps) const {
  if (!ps.warmed || !cube_on_.load(std::memory_order_relaxed) ||
      restart_flag_.load(std::memory_order_relaxed))
    return true;
  double p[3] = {0, 0, 0};
  const uint32_t n = in ? std::min<uint32_t>(ps.length, 3) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!std::isfinite(in[i])) return false;
    p[i] = in[i];
  }
  cube_.insert(p);
  const uint64_t count = count_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (count < checkpoint_.load(std::memory_order_relaxed)) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t c = checkpoint_.load(std::memory_order_relaxed);
    if (count < c) return true;
    while (c <= count) c *= 2;
    checkpoint_.store(c, std::memory_order_relaxed);
  }
  const_cast<ifs_light*>(this)->tell_cameras();
  return true;
}

void ifs_light::request_restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  restart_flag_.store(1, std::memory_order_release);
}

void ifs_light::restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!restart_flag_.load(std::memory_order_relaxed)) return;
  count_.store(0, std::memory_order_relaxed);
  checkpoint_.store(kFirstLightCheckpoint, std::memory_order_relaxed);
  cube_.reset();
  restart_flag_.store(0, std::memory_order_release);
}

namespace {

int read_light_table(lua_State* L) {
  static_cast<ifs_light*>(static_cast<ifs_base*>(lua_touserdata(L, lua_upvalueindex(1))))->update_from_lua(L);
  return 0;
}

int new_light(lua_State* L) {
  push_node_read_args(L, new ifs_light, guarded<read_light_table>);
  return 1;
}

}  // namespace

void open_light(lua_State* L) {
  lua_pushcfunction(L, guarded<new_light>);
  lua_setfield(L, -2, "light");
}

}  // namespace olm
