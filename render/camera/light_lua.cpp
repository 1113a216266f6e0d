// The light table reader and ifs.light.
//
// One row per field of a light's table: how it is read, and whether a
// change restarts the light's shadow data or only updates its parameters.
// An update is published at once; a restart waits for the next rendezvous,
// where prepare() takes the stored parameters whole.
#include <algorithm>
#include <string>

#include "host/lua/lua_util.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "render/camera/ifs_light.h"

namespace olm {
namespace {

// Exact comparison in which a NaN always differs.
bool same(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// Up to three numbers of the list on top into to; the count read. what
// names the list in errors.
int read_three(lua_State* L, double* to, const char* what) {
  double v[3];
  const int n = lua_read_numbers(L, v, 3, what);
  std::copy(v, v + n, to);
  return n;
}

void copy3(const double* from, double* to) { std::copy(from, from + 3, to); }

enum class light_change : uint8_t {
  restart,               // the shadow data start again
  update,                // the parameters are published at once
  update_or_restart,     // an update, and a restart when shadows are on
};

struct light_field {
  const char* name;
  light_change change;
  // Reads the field's value (not nil) on top of the stack into w; what
  // names it in errors ("light location").
  void (*read)(lua_State* L, light_params& w, const char* what);
  // Whether a and b differ in the field; null: giving the field is a change.
  bool (*differs)(const light_params& a, const light_params& b);
  // Copies the field into a published set (updates only).
  void (*publish)(const light_params& from, light_params& to);
};

constexpr light_field kLightFields[] = {
    {"type", light_change::restart,
     [](lua_State* L, light_params& w, const char*) {
       if (!lua_isstring(L, -1)) value_type_error(L, -1, "string");
       // Another string leaves the kind as it was.
       light_kind_of_name(lua_tostring(L, -1), w.type);
     },
     nullptr, nullptr},
    {"shadows", light_change::restart,
     [](lua_State* L, light_params& w, const char*) {
       if (is_numeric(L, -1)) w.shadows = lua_top_equals(L, 1);
     },
     [](const light_params& a, const light_params& b) { return a.shadows != b.shadows; }, nullptr},
    {"location", light_change::update_or_restart,
     [](lua_State* L, light_params& w, const char* what) { read_three(L, w.location, what); },
     [](const light_params& a, const light_params& b) { return !same(a.location, b.location, 3); },
     [](const light_params& from, light_params& to) { copy3(from.location, to.location); }},
    {"direction", light_change::update,
     [](lua_State* L, light_params& w, const char* what) { read_three(L, w.direction, what); },
     [](const light_params& a, const light_params& b) { return !same(a.direction, b.direction, 3); },
     [](const light_params& from, light_params& to) { copy3(from.direction, to.direction); }},
    {"attenuation", light_change::update,
     [](lua_State* L, light_params& w, const char* what) { read_three(L, w.attenuation, what); },
     [](const light_params& a, const light_params& b) { return !same(a.attenuation, b.attenuation, 3); },
     [](const light_params& from, light_params& to) { copy3(from.attenuation, to.attenuation); }},
    {"color", light_change::update,
     [](lua_State* L, light_params& w, const char* what) {
       double v[4];
       const int n = lua_read_numbers(L, v, 4, what);
       if (n < 3) return;
       std::copy(v, v + 3, w.color);
       w.intensity = n >= 4 ? v[3] : 1;
     },
     [](const light_params& a, const light_params& b) {
       return !same(a.color, b.color, 3) || !(a.intensity == b.intensity);
     },
     [](const light_params& from, light_params& to) {
       copy3(from.color, to.color);
       to.intensity = from.intensity;
     }},
    {"cone", light_change::update,
     [](lua_State* L, light_params& w, const char* what) {
       double v[3];
       if (lua_read_numbers(L, v, 3, what) == 3) std::copy(v, v + 3, w.cone);
     },
     [](const light_params& a, const light_params& b) { return !same(a.cone, b.cone, 3); },
     [](const light_params& from, light_params& to) { copy3(from.cone, to.cone); }},
};

int read_light_table(lua_State* L) {
  static_cast<ifs_light*>(static_cast<ifs_base*>(lua_touserdata(L, lua_upvalueindex(1))))->update_from_lua(L);
  return 0;
}

int new_light(lua_State* L) {
  push_node_read_args(L, new ifs_light, guarded<read_light_table>);
  return 1;
}

}  // namespace

bool ifs_light::update_from_lua(lua_State* L) {
  if (lua_gettop(L) != 1) return arg_count_error(L, 1) != 0;
  if (!lua_istable(L, 1)) return value_type_error(L, 1, "table") != 0;
  light_params w = stored();
  const light_params old = w;
  bool given_change = false;
  for (const light_field& f : kLightFields) {
    lua_getfield(L, 1, f.name);
    if (!lua_isnil(L, -1)) {
      f.read(L, w, (std::string("light ") + f.name).c_str());
      if (!f.differs) given_change = true;
    }
    lua_pop(L, 1);
  }
  normalise_direction(w.direction);

  bool restart = given_change, update = false;
  for (const light_field& f : kLightFields) {
    if (!f.differs || !f.differs(w, old)) continue;
    switch (f.change) {
      case light_change::restart: restart = true; break;
      case light_change::update: update = true; break;
      case light_change::update_or_restart:
        update = true;
        if (w.shadows) restart = true;
        break;
    }
  }
  // The parsed type is kept: spot and directional lights shade as such.
  store(w);
  if (restart) return true;
  if (update) {
    // Only what needs no restart changed: the shadows switch and the type
    // stay as prepared, so the cube and the published set agree.
    light_params p = parameters();
    for (const light_field& f : kLightFields)
      if (f.publish) f.publish(w, p);
    publish(p);
    tell_cameras();
  }
  return false;
}

void open_light(lua_State* L) {
  lua_pushcfunction(L, guarded<new_light>);
  lua_setfield(L, -2, "light");
}

}  // namespace olm
