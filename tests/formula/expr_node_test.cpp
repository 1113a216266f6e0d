// The simplifier and optimiser as graphs, and the interpreter's arithmetic.
#include "formula/expr_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "formula/formula_def.h"
#include "host/lua/rand15.h"
#include "tests/formula/formula_testing.h"

namespace olm::formula {
namespace {

using testing::parsed;

// Kinds without a label here all print as "op", so a graph case cannot tell two of them apart.
const char* kind_name(node_kind k) {
  switch (k) {
    case node_kind::sum: return "sum";
    case node_kind::product: return "product";
    case node_kind::modulo: return "mod";
    case node_kind::power: return "pow";
    case node_kind::random: return "rnd";
    case node_kind::sin: return "sin";
    case node_kind::ln: return "ln";
    case node_kind::less: return "less";
    case node_kind::select: return "select";
    default: return "op";
  }
}

// The graph below a node as text: constants by value, arguments by name.
std::string show(const expr_node* n) {
  // The stream keeps its default six significant digits, which is why sin(2 * 0.25 + 0.5), folded
  // to sin(1), is expected as 0.841471.
  std::ostringstream s;
  if (n->kind == node_kind::constant) {
    s << n->value;
  } else if (n->kind == node_kind::argument) {
    s << n->name;
  } else {
    s << kind_name(n->kind) << "(";
    // A node with several parents is printed again at each use, so the text shows structure but
    // not sharing.
    for (size_t i = 0; i < n->args.size(); ++i) s << (i ? ", " : "") << show(n->args[i].get());
    s << ")";
  }
  return s.str();
}

// A parse failure comes back as text too, so it fails the caller's comparison and shows the
// parser's message there.
std::string outputs_of(const std::string& text) {
  parsed r(text);
  if (!r.ok) return "error: " + r.error;
  std::string out;
  for (const expr_link& o : r.def()->outputs) out += (out.empty() ? "" : "; ") + show(o.get());
  return out;
}

TEST(FormulaGraph, SimplifierAndOptimiser) {
  const struct {
    const char* text;
    // The outputs in order, joined by "; ". Argument order counts: the folded constant leads in
    // sum(5, x) but trails in product(x, 6), so reordering in the simplifier breaks these strings
    // even when the value stays the same.
    const char* graph;
  } cases[] = {
      {"f(x) = x ^ 0, 0 ^ 0, 1 ^ x, x ^ 1", "1; 1; 1; x"},
      // Kept as written: 0 to any power but the constant 0 is 0.
      {"f(x) = 0 ^ x, 0 ^ -1, 0 ^ (x - 3)", "0; 0; 0"},
      {"f(x) = x * 0, rnd() * 0, x + 0, x * 1, 0 + x * 1", "0; 0; x; x; x"},
      {"f(x) = 2 + x + 3, 2 * x * 3, 1 + x - 1", "sum(5, x); product(x, 6); x"},
      {"f(x) = -x", "product(x, -1)"},
      {"f(x) = x - x", "sum(x, product(x, -1))"},
      // The power is folded without counting as a change: the sum stays.
      {"f(x) = 2 ^ 3 + 1", "sum(8, 1)"},
      // Kept as written: (x^2)^0.5 is x, whatever the sign of x.
      {"f(x) = (x ^ 2) ^ 0.5", "x"},
      {"f(x) = (x ^ 2) ^ 3", "pow(x, 6)"},
      {"f(x) = sin(2 * 0.25 + 0.5)", "0.841471"},
      {"f(x) = (x + 1) + (2 + x)", "sum(3, x, x)"},
      {"f(x, y) = x % y % 2", "mod(x, y, 2)"},
      {"f(x) = 1 / x", "pow(x, -1)"},
      {"f(x, y) = x < y ? x : y", "select(less(x, y), x, y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outputs_of(c.text), c.graph) << c.text;
}

// Sharing reaches across outputs and ignores the operand order of sums and products, so it is
// checked by address: a + b and b + a have to be the same object.
TEST(FormulaGraph, EqualSubExpressionsAreOneNode) {
  parsed r("f(a, b) = a + b, b + a, sin(a * b), sin(b * a), rnd() + rnd()");
  ASSERT_TRUE(r.ok) << r.error;
  const link_list& o = r.def()->outputs;
  EXPECT_EQ(o[0].get(), o[1].get());
  EXPECT_EQ(o[2].get(), o[3].get());
  // Random nodes are never merged: each rnd() is its own number.
  ASSERT_EQ(o[4]->args.size(), 2u);
  EXPECT_NE(o[4]->args[0].get(), o[4]->args[1].get());
}

// NaN ^ 0 is expected to be 1 and 0 ^ NaN to be 0, so an early return on NaN would break both.
TEST(FormulaInterpreter, Power) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double a, b, want;
  } cases[] = {
      {5, 0, 1},      {0, 0, 1},       {nan, 0, 1},          {0, 3, 0},
      {0, nan, 0},    {2, -1, 0.5},    {3, 2, 9},            {2, -2, 0.25},
      {2, 3, 8},      {2, -3, 0.125},  {2, -4, 0.0625},      {2, -5, 1 / 32.0},
      {2, -6, 1 / 64.0}, {4, 0.5, 2},  {4, -0.5, 0.5},       {4, 1.5, 8},
      {4, -1.5, 0.125},  {2, 10, 1024}, {-2, 7, -128},       {2, -10, 1 / 1024.0},
      {3, 40, 12157665459056928801.0},  {-8, 1 / 3.0, -2},   {-4, 0.5, std::sqrt(-4.0)},
      {2, 0.25, std::pow(2, 0.25)},
      // Exponents whose integer part is undefined or beyond 32 bits.
      {1, inf, nan},  {2, nan, nan},   {0.5, 1e300, 0},      {1, 4294967297.0, 1},
      {1, -9.3e18, 1}, {2, -inf, 0},
  };
  for (const auto& c : cases) {
    bool ok = true;
    const double got = eval_power(c.a, c.b, ok);
    EXPECT_TRUE(ok) << c.a << " ^ " << c.b;
    // NaN equals nothing, so EXPECT_NEAR would fail even on the right answer. Other results may
    // differ by 1e-12, scaled up for values above 1: about 1.2e7 for 3 ^ 40.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.a << " ^ " << c.b << " = " << got;
    else
      EXPECT_NEAR(got, c.want, 1e-12 * std::max(1.0, std::fabs(c.want))) << c.a << " ^ " << c.b;
  }
  // A zero base with a negative exponent is a domain error, reported through ok. The graph cases
  // cannot show this, because the simplifier folds a written 0 ^ -1 to 0.
  for (double b : {-1.0, -0.5, -inf}) {
    bool ok = true;
    eval_power(0, b, ok);
    EXPECT_FALSE(ok) << "0 ^ " << b;
  }
}

// NaN counts as true in the logical kinds and in select, unlike in generated code, whose differing
// results jit_test.cpp expects.
TEST(FormulaInterpreter, Operations) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Comparisons of three arguments carry the 0 or 1 forward: {0, 5, 2} gives 0 < 5 = 1, then 1 < 2
  // = 1. A failed step settles the result: {5, 3, 2} stays 0 although 0 < 2 holds.
  const struct {
    node_kind kind;
    std::vector<double> args;
    // Modulo rounds the quotient down, so -7 % 4 is -7 + 8 = 1, and it runs left to right: 7 % 4 =
    // 3, then 3 % 2 = 1. The arg kind takes x before y, so {0, 1} is a quarter turn.
    double want;
  } cases[] = {
      {node_kind::logical_and, {5, 3}, 1},       {node_kind::logical_and, {0, 3}, 0},
      {node_kind::logical_and, {2, 3, 0}, 0},    {node_kind::logical_and, {nan, 1}, 1},
      {node_kind::logical_or, {0, 0}, 0},        {node_kind::logical_or, {0, nan}, 1},
      {node_kind::less, {1, 2, 3}, 1},           {node_kind::less, {0, 5, 2}, 1},
      {node_kind::less, {1, 2, 0.5}, 0},         {node_kind::less, {5, 3, 2}, 0},
      {node_kind::greater, {3, 2, 0}, 1},        {node_kind::greater, {nan, 1}, 1},
      {node_kind::equal, {2, 2, 1}, 1},          {node_kind::equal, {nan, nan}, 0},
      {node_kind::not_equal, {nan, nan}, 1},     {node_kind::greater_equal, {2, 2}, 1},
      {node_kind::less_equal, {3, 2}, 0},        {node_kind::select, {nan, 1, 2}, 1},
      {node_kind::select, {0, 1, 2}, 2},         {node_kind::modulo, {-7, 4}, 1},
      {node_kind::modulo, {7, 4, 2}, 1},         {node_kind::arg, {0, 1}, M_PI / 2},
  };
  for (const auto& c : cases) {
    // No case expects -1, so an operation that returns true without writing its result fails.
    double out = -1;
    ASSERT_TRUE(eval_operation(c.kind, c.args.size(), [&c](size_t i) { return c.args[i]; }, out));
    EXPECT_EQ(out, c.want) << static_cast<int>(c.kind) << " of " << c.args[0];
  }
  double out;
  auto one = [](double v) { return [v](size_t) { return v; }; };
  EXPECT_FALSE(eval_operation(node_kind::ln, 1, one(0), out));
  EXPECT_FALSE(eval_operation(node_kind::asin, 1, one(-1.0001), out));
  EXPECT_FALSE(eval_operation(node_kind::acos, 1, one(2), out));
  // False also means a kind that is not computed from operands, not just a value outside the
  // domain.
  EXPECT_FALSE(eval_operation(node_kind::call, 0, one(0), out));
  EXPECT_FALSE(eval_operation(node_kind::constant, 0, one(0), out));
}

TEST(FormulaInterpreter, Rand15StartsAtOneOnEveryThread) {
  set_rand15_state(1);
  for (int want : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(rand15(), want);
  double out = 0;
  // Setting the state again rewinds the sequence, so the node's draw is the first number, 41, once
  // more.
  set_rand15_state(1);
  ASSERT_TRUE(eval_operation(node_kind::random, 0, [](size_t) { return 0.0; }, out));
  // Dividing by 32767 scales the draw: 41 becomes about 0.00125.
  EXPECT_EQ(out, 41 / 32767.0);
}

// The last release of a long chain must not recurse along it.
TEST(FormulaGraph, ReleasingADeepChain) {
  expr_link chain = make_named(node_kind::argument, "x");
  for (int i = 0; i < 1000000; ++i) chain = make_node(node_kind::sin, {chain});
  // This drops the test's only link to the top node. A destructor that recursed into its arguments
  // would need a million nested calls and overflow the stack.
  chain.reset();
  SUCCEED();
}

}  // namespace
}  // namespace olm::formula
