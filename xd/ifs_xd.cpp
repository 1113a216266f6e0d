// The ifs_xd node, the factory table and the ifs.xd constructors.
#include "xd/ifs_xd.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "host/scene/ifs_lua.h"
#include "host/scene/ifs_module.h"
#include "lauxlib.h"
#include "lua.h"
#include "xd/xd_213_257.h"
#include "xd/xd_290_304.h"
#include "xd/xd_members.h"

namespace olm {
namespace {

// Links member numbers to transform objects and offers them to Lua. The same member list expands
// into the number array and the factory table, so both hold the same numbers. In Lua, one closure
// per number builds an ifs_xd, whose constructor fetches its transform through the table. prepare
// then loads the parameters that apply works with.
#define OLM_XD_NUMBER(n, ...) n,
constexpr int kNumbers[] = {OLM_XD_MEMBERS(OLM_XD_NUMBER, OLM_XD_NUMBER, OLM_XD_NUMBER)};
#undef OLM_XD_NUMBER
// Each number once, in order, and inside the factory table.
static_assert(std::ranges::is_sorted(kNumbers) && std::ranges::adjacent_find(kNumbers) == std::end(kNumbers) &&
              kNumbers[0] >= 0 && std::end(kNumbers)[-1] < kXdNumberLimit);

// The table is filled on the first call and then kept; a number missing from the list keeps the
// null entry it got from xd_table t{}.
const xd_table& factories() {
  static const xd_table table = [] {
    xd_table t{};
#define OLM_XD_FACTORY(n) t[n] = make_xd<XD##n>;
#define OLM_XD_SAME(n, m) t[n] = make_xd<XD##m>;
    OLM_XD_MEMBERS(OLM_XD_FACTORY, OLM_XD_FACTORY, OLM_XD_SAME)
#undef OLM_XD_SAME
#undef OLM_XD_FACTORY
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
    lua_pushinteger(L, number);
    lua_pushcclosure(L, xd_new, 1);
    // Pops the closure, so the new table is back on top for the next round and for lua_setfield.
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
  // Tested before the cast, which would turn a negative number into a huge index.
  if (number < 0 || number >= kXdNumberLimit) return nullptr;
  const xd_factory make = factories()[static_cast<size_t>(number)];
  return make ? make() : nullptr;
}

ifs_xd::ifs_xd(int n) : ifs_formula(3, 6), number(n), transform(create_xd(n)) {}

bool ifs_xd::prepare(const app_settings&) {
  double p[3] = {0, 0, 0};
  const std::vector<double> given = params_copy();
  // Missing parameters stay 0 and a fourth is ignored: {50} gives A = 0.5, B = 0, C = 0.
  for (size_t i = 0; i < 3 && i < given.size(); ++i) p[i] = given[i];
  if (transform) transform->set_params(p[0], p[1], p[2]);
  return true;
}

bool ifs_xd::apply(double* out, const double* in, point_state&) const {
  return transform && transform->apply(out, in);
}

void register_xd() { set_ifs_opener(ifs_opener_slot::xd, open_xd); }

}  // namespace olm
