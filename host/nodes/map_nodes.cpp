// Affine, Möbius, noise and trace nodes and their Lua constructors.
#include "host/nodes/map_nodes.h"

#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "platform/relaxed.h"

namespace olm {
namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr int kAffineParams[affine_kind_count] = {6, 12, 9, 3, 1, 3, 1, 3, 4, 6, 1, 3, 4, 6, 6};
constexpr int kMobiusParams[mobius_kind_count] = {3, 4, 4};
constexpr const char* kAffineNames[affine_kind_count] = {
    "affine2d", "affine",   "matrix",   "translate", "scale",    "scale3",   "rotate1", "rotate",
    "rotate4",  "rotate6",  "rotated1", "rotated",   "rotated4", "rotated6", "vrotate"};
constexpr const char* kMobiusNames[mobius_kind_count] = {"stretch", "stretch4", "inverse"};

// Constructors are closures over their kind number.
int new_affine(lua_State* L) {
  const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
  check_param_count(L, kAffineParams[kind]);
  return push_formula_node(new ifs_affine(kind), L);
}

int new_mobius(lua_State* L) {
  const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
  check_param_count(L, kMobiusParams[kind]);
  return push_formula_node(new ifs_mobius(kind), L);
}

void open_kinds(lua_State* L, const char* table, const char* const* names, int count,
                lua_CFunction make) {
  lua_newtable(L);
  for (int kind = 0; kind < count; ++kind) {
    lua_pushinteger(L, kind);
    lua_pushcclosure(L, make, 1);
    lua_setfield(L, -2, names[kind]);
  }
  lua_setfield(L, -2, table);
}

// The argument of a noise constructor: exactly one integer within [lo, hi].
int noise_argument(lua_State* L, int lo, int hi) {
  if (lua_gettop(L) != 1) arg_count_error(L, kNodeArgCount);
  // Range-checked as a number first: no integer cut may bring 2^32 + 2 or
  // a NaN into range.
  const double v = luaL_checknumber(L, 1);
  if (!(v >= lo && v < hi + 1.0)) luaL_error(L, "Invalid argument");
  lua_settop(L, 0);
  return static_cast<int>(v);
}

// ifs.noise.perlin and .simplex: one node of the family per dimension.
template <template <int> class Eval>
int new_noise_of_dimension(lua_State* L) {
  switch (noise_argument(L, 1, 4)) {
    case 1: return push_formula_node(new noise_node<Eval<1>>, L);
    case 2: return push_formula_node(new noise_node<Eval<2>>, L);
    case 3: return push_formula_node(new noise_node<Eval<3>>, L);
    default: return push_formula_node(new noise_node<Eval<4>>, L);
  }
}

int new_worley(lua_State* L) {
  const int metric = noise_argument(L, 0, worley_metric_count - 1);
  return push_formula_node(new WorleyNoise(worley_noise_eval{static_cast<worley_metric>(metric)}),
                           L);
}

int new_trace(lua_State* L) {
  lua_settop(L, 0);
  push_node(L, new ifs_trace);
  return 1;
}

vec3 param3(const std::vector<double>& p, size_t first) { return {p[first], p[first + 1], p[first + 2]}; }

}  // namespace

int ifs_affine::param_count() const { return kAffineParams[kind]; }

bool ifs_affine::prepare() {
  const std::vector<double> p = params_copy();
  if (static_cast<int>(p.size()) < param_count()) return true;  // a bare count: keep identity
  affine_map a;
  switch (kind) {
    case affine_2d:
      a.m = {p[0], p[1], 0, p[2], p[3], 0, 0, 0, 0};
      a.t = {p[4], p[5], 0};
      break;
    case affine_full:
      for (int i = 0; i < 9; ++i) a.m[i] = p[i];
      a.t = param3(p, 9);
      break;
    case affine_matrix:
      for (int i = 0; i < 9; ++i) a.m[i] = p[i];
      break;
    case affine_translate:
      a.t = param3(p, 0);
      break;
    case affine_scale:
      a.m = {p[0], 0, 0, 0, p[0], 0, 0, 0, p[0]};
      break;
    case affine_scale3:
      a.m = {p[0], 0, 0, 0, p[1], 0, 0, 0, p[2]};
      break;
    case affine_rotate1:
    case affine_rotated1:
      affine_axis_rotation(a, {0, 0, 1}, kind == affine_rotated1 ? p[0] * kDegree : p[0], 1, 1);
      break;
    case affine_rotate:
      rotation_from_euler(a.m, param3(p, 0));
      break;
    case affine_rotated:
      rotation_from_euler(a.m, scale(param3(p, 0), kDegree));
      break;
    case affine_rotate4:
    case affine_rotated4:
      affine_axis_rotation(a, param3(p, 1), kind == affine_rotated4 ? p[0] * kDegree : p[0], 1, 1);
      break;
    case affine_rotate6:
    case affine_rotated6:
      affine_axis_rotation(a, param3(p, 1), kind == affine_rotated6 ? p[0] * kDegree : p[0], p[4],
                           p[5]);
      break;
    case affine_vrotate:
      rotation_from_to(a.m, param3(p, 0), param3(p, 3));
      break;
  }
  store_relaxed(map.m.data(), a.m.data(), a.m.size());
  store_relaxed(map.t.data(), a.t.data(), a.t.size());
  return true;
}

bool ifs_affine::apply(double* out, const double* in, point_state&) const {
  const double x = in[0], y = in[1], z = in[2];
  auto m = [this](int i) { return load_relaxed(map.m[i]); };
  auto t = [this](int i) { return load_relaxed(map.t[i]); };
  out[0] = m(0) * x + m(1) * y + m(2) * z + t(0);
  out[1] = m(3) * x + m(4) * y + m(5) * z + t(1);
  out[2] = m(6) * x + m(7) * y + m(8) * z + t(2);
  return true;
}

int ifs_mobius::param_count() const { return kMobiusParams[kind]; }

bool ifs_mobius::prepare() {
  const std::vector<double> p = params_copy();
  if (static_cast<int>(p.size()) < param_count()) return true;
  mobius_matrix m;
  switch (kind) {
    case mobius_stretch_kind:
      mobius_stretch(m, param3(p, 0), length(param3(p, 0)));
      break;
    case mobius_stretch4:
      mobius_stretch(m, param3(p, 0), p[3]);
      break;
    case mobius_inverse_kind:
      mobius_inverse(m, param3(p, 0), p[3]);
      break;
  }
  store_relaxed(matrix.m.data(), m.m.data(), m.m.size());
  return true;
}

bool ifs_mobius::apply(double* out, const double* in, point_state&) const {
  mobius_matrix m;
  load_relaxed(m.m.data(), matrix.m.data(), m.m.size());
  vec3 r;
  mobius_map_point(m, r, {in[0], in[1], in[2]});
  out[0] = r[0], out[1] = r[1], out[2] = r[2];
  return true;
}

void open_affine3d(lua_State* L) {
  open_kinds(L, "affine3d", kAffineNames, affine_kind_count, guarded<new_affine>);
}

void open_mobius3d(lua_State* L) {
  open_kinds(L, "mobius3d", kMobiusNames, mobius_kind_count, guarded<new_mobius>);
}

void open_noise(lua_State* L) {
  const luaL_Reg kinds[] = {
      {"perlin", guarded<new_noise_of_dimension<perlin_noise_eval>>},
      {"simplex", guarded<new_noise_of_dimension<simplex_noise_eval>>},
      {"worley", guarded<new_worley>},
      {nullptr, nullptr}};
  lua_newtable(L);
  luaL_register(L, nullptr, kinds);
  lua_setfield(L, -2, "noise");
}

void open_trace(lua_State* L) {
  lua_pushcfunction(L, guarded<new_trace>);
  lua_setfield(L, -2, "trace");
}

}  // namespace olm
