// Affine, Möbius, noise and trace nodes and their Lua constructors.
#include "host/nodes/map_nodes.h"

#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/kind_table.h"
#include "platform/lua_boundary.h"
#include "platform/relaxed.h"

namespace olm {
namespace {

// Turns the numbers a script passes to a constructor into per-point maps. An affine or Möbius
// constructor finds its table row through a closure upvalue and checks the argument count;
// prepare() then has the row build the map from the node's current parameters, and apply() reads
// the result for each point. The entries they share are written and read with relaxed atomics, so
// a change of parameters needs no lock. Noise nodes fix their kernel at construction, and the
// trace node takes no parameters.
constexpr double kDegree = 0.017453292519943295;

vec3 param3(const std::vector<double>& p, size_t first) { return {p[first], p[first + 1], p[first + 2]}; }

using numbers = std::vector<double>;

// One row per kind: its constructor's name, its count of numbers, and the
// map they make (from the identity).
template <class Kind, class Map>
struct map_row {
  Kind kind;
  const char* name;
  int params;
  void (*make)(Map& m, const numbers& p);
};
using affine_row = map_row<affine_kind, affine_map>;
using mobius_row = map_row<mobius_kind, mobius_matrix>;

// Rows are indexed directly by enum value. Matrices are row-major, and a row that sets only m or
// only t leaves the other part at identity. The kinds with an axis take the angle first and the
// axis after it; the rotated kinds convert from degrees, so 90 becomes about 1.5708.
constexpr affine_row kAffineKinds[] = {
    {affine_kind::affine2d, "affine2d", 6,
     [](affine_map& a, const numbers& p) {
       // The third row and column are zero, so z is dropped: with the numbers 1, 0, 0, 1, 5, 6 the
       // point (1, 2, 9) goes to (6, 8, 0).
       a.m = {p[0], p[1], 0, p[2], p[3], 0, 0, 0, 0};
       a.t = {p[4], p[5], 0};
     }},
    {affine_kind::affine, "affine", 12,
     [](affine_map& a, const numbers& p) {
       for (int i = 0; i < 9; ++i) a.m[i] = p[i];
       a.t = param3(p, 9);
     }},
    {affine_kind::matrix, "matrix", 9,
     [](affine_map& a, const numbers& p) {
       for (int i = 0; i < 9; ++i) a.m[i] = p[i];
     }},
    {affine_kind::translate, "translate", 3, [](affine_map& a, const numbers& p) { a.t = param3(p, 0); }},
    {affine_kind::scale, "scale", 1,
     [](affine_map& a, const numbers& p) { a.m = {p[0], 0, 0, 0, p[0], 0, 0, 0, p[0]}; }},
    {affine_kind::scale3, "scale3", 3,
     [](affine_map& a, const numbers& p) { a.m = {p[0], 0, 0, 0, p[1], 0, 0, 0, p[2]}; }},
    {affine_kind::rotate1, "rotate1", 1,
     [](affine_map& a, const numbers& p) { affine_axis_rotation(a, {0, 0, 1}, p[0], 1, 1); }},
    {affine_kind::rotate, "rotate", 3, [](affine_map& a, const numbers& p) { rotation_from_euler(a.m, param3(p, 0)); }},
    {affine_kind::rotate4, "rotate4", 4,
     [](affine_map& a, const numbers& p) { affine_axis_rotation(a, param3(p, 1), p[0], 1, 1); }},
    {affine_kind::rotate6, "rotate6", 6,
     [](affine_map& a, const numbers& p) { affine_axis_rotation(a, param3(p, 1), p[0], p[4], p[5]); }},
    {affine_kind::rotated1, "rotated1", 1,
     [](affine_map& a, const numbers& p) { affine_axis_rotation(a, {0, 0, 1}, p[0] * kDegree, 1, 1); }},
    {affine_kind::rotated, "rotated", 3,
     [](affine_map& a, const numbers& p) { rotation_from_euler(a.m, scale(param3(p, 0), kDegree)); }},
    {affine_kind::rotated4, "rotated4", 4,
     [](affine_map& a, const numbers& p) { affine_axis_rotation(a, param3(p, 1), p[0] * kDegree, 1, 1); }},
    {affine_kind::rotated6, "rotated6", 6,
     [](affine_map& a, const numbers& p) { affine_axis_rotation(a, param3(p, 1), p[0] * kDegree, p[4], p[5]); }},
    {affine_kind::vrotate, "vrotate", 6,
     [](affine_map& a, const numbers& p) { rotation_from_to(a.m, param3(p, 0), param3(p, 3)); }},
};
static_assert(one_row_per_kind(kAffineKinds), "every affine_kind has its row, in order");

// stretch passes the vector's own length where stretch4 takes a number, so stretch(0, 0, 2) makes
// the same map as stretch4(0, 0, 2, 2).
constexpr mobius_row kMobiusKinds[] = {
    {mobius_kind::stretch, "stretch", 3,
     [](mobius_matrix& m, const numbers& p) { mobius_stretch(m, param3(p, 0), length(param3(p, 0))); }},
    {mobius_kind::stretch4, "stretch4", 4,
     [](mobius_matrix& m, const numbers& p) { mobius_stretch(m, param3(p, 0), p[3]); }},
    {mobius_kind::inverse, "inverse", 4,
     [](mobius_matrix& m, const numbers& p) { mobius_inverse(m, param3(p, 0), p[3]); }},
};
static_assert(one_row_per_kind(kMobiusKinds), "every mobius_kind has its row, in order");

// The enumerator count has no row, so it must not be passed here.
const affine_row& row_of(affine_kind k) { return kAffineKinds[static_cast<size_t>(k)]; }
const mobius_row& row_of(mobius_kind k) { return kMobiusKinds[static_cast<size_t>(k)]; }

// Constructors are closures over their row's index.
template <class Node, class Row, size_t N>
int new_map_of_kind(lua_State* L, const Row (&rows)[N]) {
  // open_kinds() stored this index while walking the same table, so it is in range without a
  // check.
  const Row& row = rows[static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(1)))];
  check_param_count(L, row.params);
  return push_formula_node(new Node(row.kind), L);
}

int new_affine(lua_State* L) { return new_map_of_kind<ifs_affine>(L, kAffineKinds); }
int new_mobius(lua_State* L) { return new_map_of_kind<ifs_mobius>(L, kMobiusKinds); }

// Adds a subtable of constructors to the table on top of the stack. The rows share one C function,
// and the upvalue tells it which row it serves: index 3 of kAffineKinds is translate.
template <class Row, size_t N>
void open_kinds(lua_State* L, const char* table, const Row (&rows)[N], lua_CFunction make) {
  lua_newtable(L);
  for (size_t i = 0; i < N; ++i) {
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lua_pushcclosure(L, make, 1);
    lua_setfield(L, -2, rows[i].name);
  }
  lua_setfield(L, -2, table);
}

// The argument of a noise constructor: exactly one integer within [lo, hi].
int noise_argument(lua_State* L, int lo, int hi) {
  if (lua_gettop(L) != 1) arg_count_error(L, kNodeArgCount);
  // Range-checked as a number first: no integer cut may bring 2^32 + 2 or
  // a NaN into range.
  const double v = luaL_checknumber(L, 1);
  // Testing against hi + 1 lets a fraction through, to be cut off below: with bounds 1 and 4, 4.7
  // gives 4 and 5 is refused.
  if (!(v >= lo && v < hi + 1.0)) luaL_error(L, "Invalid argument");
  // The number is used up here, so it is not left on the stack when the node is pushed.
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
    // Only 4 gets here, as noise_argument() has refused what lies outside 1 to 4.
    default: return push_formula_node(new noise_node<Eval<4>>, L);
  }
}

int new_worley(lua_State* L) {
  // The upper bound keeps the cast below within the metrics of the enum.
  const int metric = noise_argument(L, 0, worley_metric_count - 1);
  return push_formula_node(new WorleyNoise(worley_noise_eval{static_cast<worley_metric>(metric)}),
                           L);
}

int new_trace(lua_State* L) {
  // Arguments are accepted and dropped.
  lua_settop(L, 0);
  push_node(L, new ifs_trace);
  return 1;
}

}  // namespace

int ifs_affine::param_count() const { return row_of(kind).params; }

// The map is worked out in a local that starts as the identity and is then stored entry by entry,
// so the plain writes of make() never touch what apply() reads. With too few numbers the stored
// map stays as it is, and preparation still succeeds.
bool ifs_affine::prepare(const app_settings&) {
  const std::vector<double> p = params_copy();
  if (static_cast<int>(p.size()) < param_count()) return true;  // a bare count: keep identity
  affine_map a;
  row_of(kind).make(a, p);
  store_relaxed(map.m.data(), a.m.data(), a.m.size());
  store_relaxed(map.t.data(), a.t.data(), a.t.size());
  return true;
}

bool ifs_affine::apply(double* out, const double* in, point_state&) const {
  // The input is read in full before the first write, so out and in may be the same array.
  const double x = in[0], y = in[1], z = in[2];
  auto m = [this](int i) { return load_relaxed(map.m[i]); };
  auto t = [this](int i) { return load_relaxed(map.t[i]); };
  out[0] = m(0) * x + m(1) * y + m(2) * z + t(0);
  out[1] = m(3) * x + m(4) * y + m(5) * z + t(1);
  out[2] = m(6) * x + m(7) * y + m(8) * z + t(2);
  return true;
}

int ifs_mobius::param_count() const { return row_of(kind).params; }

// Follows the same steps as the affine version: too few numbers leave the matrix untouched, and
// the new one is complete before it is stored.
bool ifs_mobius::prepare(const app_settings&) {
  const std::vector<double> p = params_copy();
  if (static_cast<int>(p.size()) < param_count()) return true;
  mobius_matrix m;
  row_of(kind).make(m, p);
  store_relaxed(matrix.m.data(), m.m.data(), m.m.size());
  return true;
}

bool ifs_mobius::apply(double* out, const double* in, point_state&) const {
  mobius_matrix m;
  // mobius_map_point() gets a plain local matrix, copied from the shared one for each point. The
  // result waits in r until the input has been read, so out may be the same array as in.
  load_relaxed(m.m.data(), matrix.m.data(), m.m.size());
  vec3 r;
  mobius_map_point(m, r, {in[0], in[1], in[2]});
  out[0] = r[0], out[1] = r[1], out[2] = r[2];
  return true;
}

void open_affine3d(lua_State* L) {
  open_kinds(L, "affine3d", kAffineKinds, guarded<new_affine>);
}

void open_mobius3d(lua_State* L) {
  open_kinds(L, "mobius3d", kMobiusKinds, guarded<new_mobius>);
}

void open_noise(lua_State* L) {
  const luaL_Reg kinds[] = {
      {"perlin", guarded<new_noise_of_dimension<perlin_noise_eval>>},
      {"simplex", guarded<new_noise_of_dimension<simplex_noise_eval>>},
      {"worley", guarded<new_worley>},
      {nullptr, nullptr}};
  lua_newtable(L);
  // With a null name luaL_register fills the table on top of the stack, so the new table has to be
  // pushed first; lua_setfield then pops it into the enclosing table.
  luaL_register(L, nullptr, kinds);
  lua_setfield(L, -2, "noise");
}

void open_trace(lua_State* L) {
  lua_pushcfunction(L, guarded<new_trace>);
  lua_setfield(L, -2, "trace");
}

}  // namespace olm
