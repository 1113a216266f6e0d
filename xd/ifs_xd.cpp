// The ifs_xd node, the factory table and the ifs.xd constructors.
#include "xd/ifs_xd.h"

#include <array>
#include <cmath>

#include "host/ifs_lua.h"
#include "host/ifs_module.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm {
namespace {

constexpr std::array<int, 202> kNumbers = [] {
  std::array<int, 202> a{};
  size_t n = 0;
  auto range = [&](int from, int to) {
    for (int v = from; v <= to; ++v) a[n++] = v;
  };
  range(0, 90), range(105, 109), range(111, 111), range(113, 114), range(119, 121);
  range(123, 127), range(131, 132), range(134, 135), range(139, 143), range(148, 156);
  range(165, 170), range(173, 176), range(178, 178), range(182, 183), range(185, 186);
  range(188, 188), range(190, 195), range(199, 201), range(203, 227), range(231, 231);
  range(237, 243), range(250, 250), range(253, 257), range(290, 293), range(296, 304);
  return a;
}();

const xd_table& factories() {
  static const xd_table table = [] {
    xd_table t{};
    fill_xd_0_55(t);
    fill_xd_56_90(t);
    fill_xd_105_156(t);
    fill_xd_165_212(t);
    fill_xd_213_257(t);
    fill_xd_290_304(t);
    t[250] = t[243];  // 250 is the same transform as 243
    return t;
  }();
  return table;
}

// ifs.xd[n](...): the closure's upvalue is the number.
int xd_new(lua_State* L) {
  const int number = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
  check_param_count(L, 3);
  return push_formula_node(new ifs_xd(number), L);
}

void open_xd(lua_State* L) {
  lua_newtable(L);
  for (int number : kNumbers) {
    if (!factories()[static_cast<size_t>(number)]) continue;  // a hole in the table stays nil
    lua_pushinteger(L, number);
    lua_pushcclosure(L, xd_new, 1);
    lua_rawseti(L, -2, number);
  }
  lua_setfield(L, -2, "xd");
}

}  // namespace

void xd_ctx::set_params(double a, double b, double c) {
  A = 0.01 * a;
  B = 0.1 * b;
  C = c;
  abs_A = std::abs(A), abs_B = std::abs(B), abs_C = std::abs(C);
  one_minus_A = 1 - A;
  one_minus_abs_A = 1 - abs_A;
  inv_B = 1 / B;
}

std::span<const int> xd_numbers() { return kNumbers; }

std::unique_ptr<xd_ctx> ifs_xd::create_xd(int number) {
  if (number < 0 || number >= kXdNumberLimit) return nullptr;
  const xd_factory make = factories()[static_cast<size_t>(number)];
  return make ? make() : nullptr;
}

ifs_xd::ifs_xd(int n) : ifs_formula(3, 6), number(n), transform(create_xd(n)) {}

bool ifs_xd::prepare() {
  double p[3] = {0, 0, 0};
  const std::vector<double> given = params_copy();
  for (size_t i = 0; i < 3 && i < given.size(); ++i) p[i] = given[i];
  if (transform) transform->set_params(p[0], p[1], p[2]);
  return true;
}

bool ifs_xd::apply(double* out, const double* in, point_state&) const {
  return transform && transform->apply(out, in);
}

void register_xd() { set_ifs_opener(ifs_opener_slot::xd, open_xd); }

}  // namespace olm
