// Generated code against the interpreter, its documented divergences, the
// executable memory it lives in, and workers sharing it.
#include "formula/jit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formula/formula_def.h"
#include "formula/formula_module.h"
#include "formula/limits.h"
#include "host/lua/thread_context.h"
#include "host/scene/point_state.h"
#include "tests/formula/formula_testing.h"
#include "tests/support/same_on_threads.h"

namespace olm::formula {
namespace {

using testing::parsed;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The outputs of the definition's generated function.
std::vector<double> run_code(const formula_def& def, const std::vector<double>& args) {
  std::vector<double> frame(256, -12345.0);
  std::copy(args.begin(), args.end(), frame.begin());
  def.value_code(frame.data());
  return std::vector<double>(frame.begin() + def.argument_count,
                             frame.begin() + def.argument_count + def.output_count);
}

bool agree(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

std::string show(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (double d : v) s << d << ' ';
  return s.str();
}

// Every node kind and power form, at points that reach their branches.
TEST(FormulaCode, EveryKindAgreesWithTheInterpreter) {
  const char* texts[] = {
      "f(x, y, z) = x + y + z + 1.25, x - y",
      "f(x, y, z) = x * y * z * 3, -x, -(x * y)",
      "f(x, y, z) = x % y, x % y % z, x % 0.75",
      "f(x, y, z) = x && y, x && y && z, x || y, x || y || z, (x && 0) || z",
      "f(x, y, z) = x > y, x < y, x == y, x != y, x >= y, x <= y",
      "f(x, y, z) = x ? y : z, (x > y ? y * 2 : z + 1) * 3",
      "f(x, y, z) = x ^ 0, x ^ 1, x ^ 2, x ^ 3, x ^ 4, x ^ 5, x ^ 6, x ^ 7, x ^ 12",
      "f(x, y, z) = x ^ -1, x ^ -2, x ^ -3, x ^ -4, x ^ -5, x ^ -6, x ^ -7",
      "f(x, y, z) = y ^ 0.5, y ^ -0.5, y ^ 1.5, y ^ -1.5, y ^ 2.5, y ^ -3.5, y ^ 2.7",
      // Integers too large for 32 bits, and past 2^63, go to pow.
      "f(x, y, z) = y ^ 4294967296, y ^ 1e19, y ^ -1e300, y ^ 40.25, y ^ z, y ^ 3 ^ z",
      "f(x, y, z) = arg(x, y), arg(y, x), exp(x), ln(y), sin(x), cos(y), tan(z)",
      "f(x, y, z) = asin(z / 4), acos(z / 4), atan(x * y)",
      // A power first, then conditions and a select reading its value again.
      "f(x, y, z) = (x ^ 3 > y) + (x ^ 3 <= z) * 2 + (x ^ 3 ? y : z) + (x ^ 3 && y)",
      // Outputs that are all arguments or constants: the body computes nothing.
      "f(x, y, z) = z, 2, x, 1 + 2 * 3",
  };
  const std::vector<std::vector<double>> points = {
      {0.3, 1.7, 2.5}, {-1.25, 0.5, -2}, {0, 3, 0}, {2, 2, -3.5}, {-0.5, 0.125, 3.75}, {7, 1e-3, 1}};
  for (const char* text : texts) {
    parsed r(text);
    ASSERT_TRUE(r.ok) << text << ": " << r.error;
    formula_def& def = *r.def();
    ASSERT_TRUE(def.compile()) << text;
    ASSERT_NE(def.value_code, nullptr) << text;
    for (const auto& p : points) {
      bool failed = false;
      const std::vector<double> want = testing::evaluate(def, p, &failed);
      if (failed) continue;  // a domain error: generated code checks none
      const std::vector<double> got = run_code(def, p);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(agree(got[i], want[i]))
            << text << " at " << show(p) << "output " << i << ": " << got[i] << " vs " << want[i];
    }
  }
}

// Where generated code and the interpreter part by design.
TEST(FormulaCode, DocumentedDivergences) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    std::vector<double> args;
    std::vector<double> code;
  } cases[] = {
      // NaN tests as zero in conditions, and as unordered in comparisons.
      {"f(x) = (x > 1) + (x <= 2)", {kNaN}, {1}},
      {"f(x) = x > 1, x >= 1, x == 1, x < 1, x <= 1, x != 1", {kNaN}, {1, 1, 1, 0, 0, 0}},
      {"f(x) = x && 1, x || 0, x ? 2 : 3", {kNaN}, {0, 0, 3}},
      // Three arguments: each step compares the previous 0 or 1.
      {"f(x, y, z) = x < y < z", {5, 3, 2}, {1}},
      // No domain checks.
      {"f(x) = ln(x), asin(x + 2), x ^ -2", {0}, {-inf, kNaN, inf}},
      // A negative base with a fractional exponent goes to pow.
      {"f(x, y) = x ^ y, x ^ 2.5", {-8, 1 / 3.0}, {kNaN, kNaN}},
  };
  for (const auto& c : cases) {
    parsed r(c.text);
    ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
    ASSERT_TRUE(r.def()->compile()) << c.text;
    ASSERT_NE(r.def()->value_code, nullptr) << c.text;
    const std::vector<double> got = run_code(*r.def(), c.args);
    ASSERT_EQ(got.size(), c.code.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(agree(got[i], c.code[i])) << c.text << " output " << i << ": " << got[i];
  }
}

// A refused mapping or protection leaves the interpreter in charge.
TEST(FormulaCode, FallsBackToTheInterpreter) {
  const char* text = "f(x, y) = sin(x) * y + x ^ 3, x > y";
  const std::vector<double> p{0.75, -2};
  for (jit_fault fault : {jit_fault::map, jit_fault::protect}) {
    set_jit_fault(fault);
    auto owner = std::make_shared<parser>();
    const bool parsed_ok = owner->parse(testing::widen(text));
    formula_def* def = parsed_ok ? owner->definitions().at(0).get() : nullptr;
    const bool compiled = def && def->compile();
    set_jit_fault(jit_fault::none);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(def->value_code, nullptr);
    EXPECT_EQ(def->code.data(), nullptr);
    ifs_compiler node(owner, def);
    ASSERT_TRUE(node.prepare({}));
    double out[2] = {0, 0};
    point_state ps(2);
    ASSERT_TRUE(node.apply(out, p.data(), ps));
    EXPECT_DOUBLE_EQ(out[0], std::sin(0.75) * -2 + 0.75 * 0.75 * 0.75);
    EXPECT_EQ(out[1], 1);
  }
  // Scratch slots past the limit would not fit a worker's stack.
  std::string big = "f(x) = 0";
  for (uint32_t i = 0; i < kMaxCodeSlots / 2 + 1; ++i) big += " + sin(x * " + std::to_string(i + 2) + ")";
  parsed large(big);
  ASSERT_TRUE(large.ok) << large.error;
  ASSERT_TRUE(large.def()->compile());
  EXPECT_GT(large.def()->stop_order, kMaxCodeSlots);
  EXPECT_EQ(large.def()->value_code, nullptr);
  ASSERT_EQ(testing::evaluate(*large.def(), {0.5}).size(), 1u);
  EXPECT_NEAR(testing::evaluate(*large.def(), {0.5})[0], [] {
    double sum = 0;
    for (uint32_t i = 0; i < kMaxCodeSlots / 2 + 1; ++i) sum += std::sin(0.5 * (i + 2));
    return sum;
  }(), 1e-9);

  set_code_generation(false);
  parsed r(text);
  const bool compiled = r.ok && r.def()->compile();
  set_code_generation(true);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(r.def()->value_code, nullptr);
}

// Lines of /proc/self/maps that overlap [p, p + n).
std::vector<std::string> mappings_of(const void* p, size_t n) {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> found;
  const auto lo = reinterpret_cast<uintptr_t>(p), hi = lo + n;
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) != 2) continue;
    if (start < hi && lo < end) found.push_back(line);
  }
  return found;
}

TEST(FormulaCode, ExecutablePagesAreNeverWritable) {
  parsed r("f(x, y) = sin(x) + y, x * y\ng(x) = x ^ 3 - x\nh(x) = x > 0 ? ln(x) : exp(x)");
  ASSERT_TRUE(r.ok) << r.error;
  for (size_t i = 0; i < 3; ++i) {
    formula_def& def = *r.def(i);
    ASSERT_TRUE(def.compile());
    ASSERT_NE(def.value_code, nullptr);
    const std::vector<std::string> lines = mappings_of(def.code.data(), def.code.size());
    ASSERT_FALSE(lines.empty()) << def.name;
    for (const std::string& line : lines) {
      const std::string perms = line.substr(line.find(' ') + 1, 4);
      EXPECT_EQ(perms.substr(0, 3), "r-x") << line;
    }
  }
  // A released block is unmapped.
  const void* block = r.def(0)->code.data();
  const size_t size = r.def(0)->code.size();
  r.def(0)->code.reset();
  r.def(0)->value_code = nullptr;
  EXPECT_TRUE(mappings_of(block, size).empty());
}

TEST(FormulaCode, RandomDrawsFromTheThreadsGenerator) {
  parsed r("f(x) = rnd() + x * 0, rnd()");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.def()->compile());
  // A thread without a context has its own generator, seeded 5489.
  std::vector<double> fresh;
  std::thread([&] { fresh = run_code(*r.def(), {0}); }).join();
  std::mt19937 twin(kGeneratorSeed);
  const double a = twin() / 4294967295.0, b = twin() / 4294967295.0;
  EXPECT_TRUE(fresh == std::vector<double>({a, b}) || fresh == std::vector<double>({b, a}))
      << show(fresh);
  // With a published generator, the draws come from it.
  std::vector<double> own;
  std::thread([&] {
    twister g(7);
    current_random = &g;
    own = run_code(*r.def(), {0});
    current_random = nullptr;
  }).join();
  std::mt19937 seven(7);
  const double c = seven() / 4294967295.0, d = seven() / 4294967295.0;
  EXPECT_TRUE(own == std::vector<double>({c, d}) || own == std::vector<double>({d, c})) << show(own);
}

// Random expression texts over x, y, z. Every binary operation is bracketed,
// so comparisons take two arguments; fractional powers get a positive base.
class text_maker {
 public:
  explicit text_maker(uint32_t seed) : rng_(seed) {}

  std::string expr(int depth) {
    if (depth == 0 || pick(5) == 0) return leaf();
    const int d = depth - 1;
    static const char* binary[] = {"+", "-", "*", "/", "%", "&&", "||", ">", "<", ">=", "<=", "==", "!="};
    static const char* unary[] = {"exp", "ln", "sin", "cos", "tan", "asin", "acos", "atan", "-"};
    switch (pick(6)) {
      case 0:
      case 1:
        return "(" + expr(d) + " " + binary[pick(13)] + " " + expr(d) + ")";
      case 2:
        return std::string(unary[pick(9)]) + "(" + expr(d) + ")";
      case 3:
        return "(" + expr(d) + " ? " + expr(d) + " : " + expr(d) + ")";
      case 4:
        return "arg(" + expr(d) + ", " + expr(d) + ")";
      default:
        switch (pick(3)) {
          case 0: {
            const int n = static_cast<int>(pick(16)) - 6;
            return "(" + expr(d) + ") ^ " + (n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n));
          }
          case 1: {
            static const char* half[] = {"0.5", "(-0.5)", "1.5", "2.5", "(-2.5)", "3.5", "0.3", "2.7"};
            return "exp(" + expr(d) + ") ^ " + half[pick(8)];
          }
          default:
            return "(" + expr(d) + " * " + expr(d) + " + 0.25) ^ " + expr(d);
        }
    }
  }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  std::string leaf() {
    static const char* leaves[] = {"x", "y", "z", "x", "y", "z", "0", "1", "2", "0.5", "3.25", "-1"};
    if (pick(5) == 0) return std::to_string(static_cast<double>(pick(2000)) / 100 - 10);
    return leaves[pick(12)];
  }
  std::mt19937 rng_;
};

// Points where the interpreter's own rules part from generated code by
// design: a NaN that reaches a condition, a power whose pow call differs from
// the interpreter's rule, and a -0 that an "and" passes on. Found by walking
// the nodes with the interpreter's operations.
bool divergent_point(formula_def& def, const std::vector<double>& args) {
  walk_post_order(def.outputs, [&](expr_node& n) {
    if (n.kind == node_kind::argument) n.value = args[n.index];
  });
  for (expr_node* n : def.evaluation) {
    if (n->order > def.stop_order) break;
    const link_list& a = n->args;
    switch (n->kind) {
      case node_kind::logical_and:
        if (std::signbit(a[0]->value) && a[0]->value == 0) return true;
        [[fallthrough]];
      case node_kind::logical_or:
      case node_kind::greater:
      case node_kind::less:
      case node_kind::equal:
      case node_kind::not_equal:
      case node_kind::greater_equal:
      case node_kind::less_equal:
        for (const expr_link& v : a)
          if (std::isnan(v->value)) return true;
        break;
      case node_kind::select:
        if (std::isnan(a[0]->value)) return true;
        break;
      case node_kind::power: {
        const double b = a[0]->value, e = a[1]->value;
        const bool whole = std::isfinite(e) && e == std::trunc(e) && std::fabs(e) < 4294967296.0;
        if (b < 0 && !whole) return true;
        if (std::fabs(b) == 1 && !std::isfinite(e)) return true;
        if (b == 0 && std::isnan(e)) return true;
        break;
      }
      default:
        break;
    }
    if (!eval_node(*n)) return true;  // a domain error: the interpreter fails
  }
  return false;
}

// The outputs by the interpreter's operations, except that each power which
// generated code leaves to pow, or to the root of a power, is rounded by pow.
// Where these part from the interpreter's beyond the tolerance, the formula
// magnifies the last bit of such a power and the point tells nothing.
std::vector<double> with_pow_rounding(formula_def& def, const std::vector<double>& args) {
  walk_post_order(def.outputs, [&](expr_node& n) {
    if (n.kind == node_kind::argument) n.value = args[n.index];
  });
  for (expr_node* n : def.evaluation) {
    if (n->order > def.stop_order) break;
    if (n->kind == node_kind::power) {
      const expr_node& e = *n->args[1].get();
      const double m = std::fabs(e.value);
      const bool own_form = e.slot && m < 4294967296.0 &&
                            (m == std::trunc(m) || m == 0.5 || m == 1.5);
      if (!own_form) {
        n->value = std::pow(n->args[0]->value, e.value);
        continue;
      }
    }
    eval_node(*n);
  }
  std::vector<double> out;
  for (uint32_t i = 0; i < def.output_count; ++i) out.push_back(def.outputs[i]->value);
  return out;
}

TEST(FormulaCode, RandomFormulasAgreeWithTheInterpreter) {
  text_maker make(20261217);
  std::mt19937 points(99);
  std::uniform_real_distribution<double> coord(-3, 3);
  int formulas = 0, compared = 0, magnified = 0;
  for (int t = 0; t < 800; ++t) {
    const std::string text = "f(x, y, z) = " + make.expr(5) + ", " + make.expr(4);
    parsed r(text);
    ASSERT_TRUE(r.ok || r.error.empty()) << text << ": " << r.error;
    // A constant part that folds to a domain error fails the text or its compilation.
    if (!r.ok || !r.def()->compile()) continue;
    formula_def& def = *r.def();
    ASSERT_NE(def.value_code, nullptr) << text;
    ++formulas;
    for (int k = 0; k < 30; ++k) {
      std::vector<double> p{coord(points), coord(points), coord(points)};
      if (k < 4) p[k % 3] = k < 3 ? 0.0 : 1.0;
      bool failed = false;
      const std::vector<double> want = testing::evaluate(def, p, &failed);
      if (failed || divergent_point(def, p)) continue;
      const std::vector<double> rounded = with_pow_rounding(def, p);
      bool sensitive = false;
      for (size_t i = 0; i < want.size(); ++i) sensitive = sensitive || !agree(rounded[i], want[i]);
      if (sensitive) {
        ++magnified;
        continue;
      }
      const std::vector<double> got = run_code(def, p);
      ++compared;
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(agree(got[i], want[i]))
            << text << "\nat " << show(p) << "output " << i << ": " << got[i] << " vs " << want[i];
    }
  }
  // The generator must keep producing comparable cases, or the test proves little.
  EXPECT_GT(formulas, 600);
  EXPECT_GT(compared, formulas * 10);
  EXPECT_LT(magnified, compared / 20);
}

// Eight workers call one block at once and each gets what one thread alone gets.
TEST(FormulaCodeThreads, EightWorkersShareOneBlock) {
  auto owner = std::make_shared<parser>();
  ASSERT_TRUE(owner->parse(testing::widen(
      "f(x, y, k) = s * c + k, s - c * k, (x > y ? s : c) + rnd() * 0.001, x ^ 3 ^ y\n"
      "  s = sin(x * 3 + y) ^ 2\n"
      "  c = cos(x - y * k) % 0.7")));
  formula_def* def = owner->definitions().at(0).get();
  ASSERT_TRUE(def->compile());
  ASSERT_NE(def->value_code, nullptr);
  ifs_compiler node(owner, def);
  node.in_dim = 2;
  node.params = {0.25};
  ASSERT_TRUE(node.prepare({}));
  constexpr int kPoints = 20000;
  auto run = [&node](std::vector<double>& out) {
    out.resize(kPoints * 4);
    for (int i = 0; i < kPoints; ++i) {
      const double in[2] = {std::sin(i * 0.37) + 1.5, std::cos(i * 0.11)};
      point_state ps(2);
      if (!node.apply(&out[static_cast<size_t>(i) * 4], in, ps)) out[static_cast<size_t>(i) * 4] = -99;
    }
  };
  olm::testing::expect_same_on_threads<std::vector<double>>(run);
}

}  // namespace
}  // namespace olm::formula
