// Formula texts to error messages and to values.
#include "formula/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/lua/rand15.h"
#include "tests/formula/formula_testing.h"

namespace olm::formula {
namespace {

using testing::evaluate;
using testing::parsed;

// Feeds formula texts to the parser and checks either the error message or the numbers that the
// resulting definitions compute. Every text goes through a parsed object, which holds the ok flag,
// the error and the parser itself; def() picks a definition and evaluate runs it on a list of
// arguments. Tables of cases cover the grammar, precedence, variables and domain errors, with
// expect_values checking the tables of values. The later tests bound the cost of deep nesting,
// graph growth, vector spreading and many names. Tests with random draws seed the generator first,
// since evaluation advances its state.
TEST(FormulaParser, ErrorMessages) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      // The reader.
      {"f(x) = x, y(x) = 2 * x", "[line 1] identificator expected"},
      {"1 = 2", "[line 1] identificator expected"},
      {"f(x) = x = 3", "[line 1] identificator expected"},
      {"a = 1", "[line 1] outside variable"},
      {"f(x) = a\na = 1\na = 2", "[line 3] 'a' already defined"},
      {"f(a) = a\n\na = 1", "[line 3] 'a' is argument"},
      {"f(x) = x\nf(y) = y", "[line 2] 'f' duplicate declaration"},
      {"sin(x) = x", "[line 1] 'sin' is reserved"},
      {"rnd() = 1", "[line 1] 'rnd' is reserved"},
      {"f(x) = a\na, = 1", "[line 2] '' identificator expected"},
      {"f(x) = a\na, a = 1, 2", "[line 2] 'a' variable already defined"},
      {"f(x y) = x", "[line 1] ')' or ','  expected"},
      {"f(1) = 1", "[line 1] icorrect argument name"},
      {"f(x,) = x", "[line 1] icorrect argument name"},
      {"f(x) x", "[line 1] '=' expected"},
      {"f(x)\n", "[line 1] '=' expected"},
      {"f(x) = ()", "[line 1] empty brackets"},
      {"f(x) = x + )", "[line 1] empty brackets"},
      {"f(x) = x)", "[line 1] ')' unexpected"},
      {"f(x) = x +", "[line 1] '' unexpected symbol"},
      {"f(x) = * x", "[line 1] '' unexpected symbol"},
      {"f(x) = 2e", "[line 1] '' unexpected symbol"},
      {"f(x) =\n\n", "[line 2] '' unexpected symbol"},
      {"f(x) = x ? 1 ? 2", "[line 1] error after '?'"},
      {"f(x) = x ? 1 : 2 : 3", "[line 1] error after ':'"},
      {"f(x) = (x, 1)", "[line 1] incorrect operation on vector"},
      {"f(x) = (x", "[line 1] bracket not closed"},
      {"f(x) = ((x) + 1\n\n", "[line 2] bracket not closed"},
      {"f(x) = (x /* never closed", "[line 1] bracket not closed"},
      // Resolution, on the last line of the text.
      {"f(x) = a\n\n", "[line 2] variable 'a' is undefined"},
      {"f(x) = rnd", "[line 1] variable 'rnd' is undefined"},
      {"f(x) = g(x)", "[line 1] 'g' is undefined"},
      {"f(x) = sin(x, x)", "[line 1] 'sin' invalid number of arguments"},
      {"f(x) = rnd(x)", "[line 1] 'rnd' invalid number of arguments"},
      {"f(x) = arg(x)", "[line 1] 'arg' invalid number of arguments"},
      {"f(x) = f(x)", "[line 1] recursive definition"},
      {"f(x) = g(x)\ng(x) = f(x) + 1", "[line 2] recursive definition"},
      {"f(x) = a\na = a + 1", "[line 2] recursive definition"},
      {"f(x) = a\na = b\nb = a", "[line 3] recursive definition"},
      {"f(x) = x\na = b * 2\nb = sin(a)", "[line 3] recursive definition"},
      {"g(a, b) = a, b\nf(x) = 1 + g(x, x)", "[line 2] incorrect vector substitute"},
      {"g(a, b) = a, b\nf(x) = sin(g(x, x))", "[line 2] incorrect vector substitute"},
      {"f(x) = sin(a)\na = 1, 2", "[line 2] incorrect vector substitute"},
      {"f(x) = a, b\na, b = 1", "[line 2] type mismatch"},
      {"g(a, b) = a + b\nf(x) = g(x)", "[line 2] variable 'g' number of arguments mismatch"},
      {"g(a, b) = a, b\nf(x) = g(g(x, x), x)",
       "[line 2] variable 'g' number of arguments mismatch"},
  };
  // EXPECT, not ASSERT, lets the loop go on after a mismatch, and the text is streamed into each
  // check because the line number of the check is the same for all cases.
  for (const auto& c : cases) {
    parsed r(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    // The whole message is compared, so its line number, quotes, spacing and spelling are all
    // fixed here; rewording a message in the parser means changing this table too.
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

// A conditional without its ':' used to lose a component silently.
TEST(FormulaParser, IncompleteConditionalIsAnError) {
  // Four texts have a '?' without its ':', among them one inside a call and one inside brackets;
  // the last has a ':' without a '?'.
  for (const char* text : {"f(x) = x ? 1", "f(x) = x ? 1, 2", "g(a) = a\nf(x) = g(x ? 1)",
                           "f(x) = (x ? 1)", "f(x) = x : 1"}) {
    parsed r(text);
    EXPECT_FALSE(r.ok) << text;
    // Searching for the common part accepts both "error after '?'" and "error after ':'", whatever
    // line they name.
    EXPECT_NE(r.error.find("error after"), std::string::npos) << text << ": " << r.error;
  }
}

// A call closed right after an operator or ',' used to drop what was read.
TEST(FormulaParser, CallClosedAfterAnOperatorIsAnError) {
  // g takes one argument, so if the trailing ',' were ignored, g(x,) would pass the argument count
  // check as g(x). The error therefore has to come from reading the call.
  for (const char* text : {"g(a) = a\nf(x) = g(x +)", "g(a) = a\nf(x) = g(x,)",
                           "g(a) = a\nf(x) = g(-)"}) {
    parsed r(text);
    EXPECT_EQ(r.error, std::string("[line 2] '' unexpected symbol")) << text;
  }
}

// A text without any statement parses successfully, so ok does not promise a definition; whoever
// asks for the first one must check that the list is not empty.
TEST(FormulaParser, TextsWithoutDefinitions) {
  for (const char* text : {"", "   \n\t\n", "// nothing\n/* at\nall */", ";;\n;"}) {
    parsed r(text);
    EXPECT_TRUE(r.ok) << text << ": " << r.error;
    EXPECT_TRUE(r.p->definitions().empty()) << text;
  }
}

// The constant ln(-1) is already folded while parsing, and that failure has no message. Success
// must be read from ok, since an empty error does not imply it.
TEST(FormulaParser, OptimiserDomainErrorLeavesAnEmptyText) {
  parsed r("f(x) = ln(-1)");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "");
}

TEST(FormulaParser, LinesCountCrLfOnceAndCommentsToo) {
  EXPECT_EQ(parsed("f(x) = x\r\n\r\ng(x) = a").error, "[line 3] variable 'a' is undefined");
  EXPECT_EQ(parsed("f(x) = x\n\r1").error, "[line 3] identificator expected");
  // A '(' after a name makes a call, also on the next line.
  EXPECT_EQ(parsed("f(x) = x\n (x)").error, "[line 2] 'x' is undefined");
  EXPECT_EQ(parsed("// a\n/* b\n */ 1").error, "[line 3] identificator expected");
}

// One row of a value table: args are the arguments in declaration order, want has one number per
// output component. Rows that expect a failed evaluation leave want empty.
struct value_case {
  const char* text;
  std::vector<double> args, want;
};

// ASSERT macros need a function returning void and leave only that function, so a failed row ends
// here while the caller's loop goes on to the next row.
void expect_values(const value_case& c) {
  parsed r(c.text);
  ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
  bool failed = false;
  // The definition named f, else the first one.
  formula_def* def = r.def();
  // Many rows declare helpers before f, as in "g(a, b) = a, b" followed by h and f, and their
  // first definition is not the one to evaluate. The pointer belongs to the parser in r and must
  // not outlive it.
  for (const auto& d : r.p->definitions())
    if (d->name == "f") def = d.get();
  const std::vector<double> got = evaluate(*def, c.args, &failed);
  ASSERT_FALSE(failed) << c.text;
  // Must stop on a mismatch, because the loop below indexes want by the size of got.
  ASSERT_EQ(got.size(), c.want.size()) << c.text;
  for (size_t i = 0; i < got.size(); ++i) {
    // NaN needs its own check, as no difference from it is within a tolerance. For numbers the
    // tolerance is 1e-12 up to magnitude 1 and relative above: a wanted 1021.515 admits an error
    // of about 1e-9.
    if (std::isnan(c.want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << c.text << " [" << i << "]";
    else
      EXPECT_NEAR(got[i], c.want[i], 1e-12 * std::max(1.0, std::fabs(c.want[i])))
          << c.text << " [" << i << "]";
  }
}

// Powers group from the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64. A leading minus applies after the power,
// giving -9 for -x ^ 2 at 3, but a minus after '*' binds to its operand first: 3 * -x ^ 2 at 2 is
// 3 * 4 = 12.
TEST(FormulaParser, OperatorsAndPrecedence) {
  // As a condition NaN counts as true: it selects the first branch of '?' and makes x || 0 give 1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows for x < y < z agree with testing x against both y and z. They follow neither C, where
  // (5 < 3) < 2 would be 1 and 0 is wanted, nor the mathematical chain, where 0 < 5 < 2 would be
  // false and 1 is wanted.
  const value_case cases[] = {
      {"f(x) = 2 ^ 3 ^ 2", {0}, {64}},
      {"f(x) = -x ^ 2", {3}, {-9}},
      {"f(x) = 3 * -x ^ 2", {2}, {12}},
      {"f(x) = 2 ^ -1", {0}, {0.5}},
      {"f(x) = 7 % 4 * 2", {0}, {6}},
      {"f(x) = 8 / 2 / 2", {0}, {2}},
      {"f(x) = 1 / x ^ 2 * 3", {2}, {0.75}},
      {"f(x) = 10 - 7 % 4", {0}, {7}},
      {"f(x) = 7 % 4 - 5", {0}, {-2}},
      {"f(x) = -x % 4", {7}, {-3}},
      {"f(x) = -7.5 % 2", {0}, {-1.5}},
      {"f(x) = x - -2", {1}, {3}},
      {"f(x) = +x - +2", {1}, {-1}},
      {"f(x) = 1 + 2 * 3 < 8 == 1 && 0 || 1", {0}, {1}},
      {"f(x, y, z) = x < y < z", {1, 2, 3}, {1}},
      {"f(x, y, z) = x < y < z", {0, 5, 2}, {1}},
      {"f(x, y, z) = x < y < z", {1, 2, 0.5}, {0}},
      {"f(x, y, z) = x < y < z", {5, 3, 2}, {0}},
      {"f(x, y, z) = x < y > z", {1, 2, 0}, {1}},
      {"f(x, y) = x <= y, x >= y, x > y, x == y, x != y", {2, 2}, {1, 1, 0, 1, 0}},
      // With a NaN the interpreter's equal gives 0 and every other test 1.
      {"f(x) = x == x, x != x, x < x + 1, x > 1", {nan}, {0, 1, 1, 1}},
      {"f(x, y) = x && y, x || y", {5, 3}, {1, 1}},
      {"f(x, y) = x && y, x || y", {0, 3}, {0, 1}},
      {"f(x, y) = x && y, x || y", {0, 0}, {0, 0}},
      {"f(x, y) = x && y, x || y", {nan, 0}, {0, 1}},
      {"f(x) = x ? 1 : 2, 3", {0}, {2, 3}},
      {"f(x) = x ? 1 : 2, 3", {-4}, {1, 3}},
      {"f(x) = x ? 1 : 2", {nan}, {1}},
      {"f(x) = (x > 1 ? 10 : 20) + 1", {2}, {11}},
      {"f(x) = pi, -pi, 2 * pi", {0}, {M_PI, -M_PI, 2 * M_PI}},
      {"f(pie) = pie", {4}, {4}},
      {"f(x) = .5 + 1. + 1e3 + 1.5E-2 + 2e+1", {0}, {1021.515}},
      {"f(x) = arg(x, 1), atan(x), exp(x), ln(x + 1)", {1}, {M_PI / 4, M_PI / 4, M_E, std::log(2.0)}},
      {"f(x) = sin(x), cos(x), tan(x), asin(x / 2), acos(x / 2)",
       {1},
       {std::sin(1.0), std::cos(1.0), std::tan(1.0), std::asin(0.5), std::acos(0.5)}},
      // Comments, blanks and statements without separators.
      {"f(x) = /* a\n b */ x // c */ + 1\n  * 2", {3}, {6}},
      {"f(x) = x /* ends here: **/ + 1", {1}, {2}},
      {"f(x, y) = x\n\t+ (y)", {2, 3}, {5}},
  };
  for (const value_case& c : cases) expect_values(c);
}

// A name that cannot continue the expression starts the next statement. With a ',' in between, the
// same text is an error, because the comma asks for another component of f.
TEST(FormulaParser, TwoStatementsWithoutSeparator) {
  parsed r("f(x) = x y(x) = 2 * x");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.p->definitions().size(), 2u);
  // Definitions keep the order of the text, so index 1 is y, and y(4) = 2 * 4.
  EXPECT_EQ(evaluate(*r.def(1), {4}), std::vector<double>{8});
}

// A record that begins with an argument's name is refused, as ErrorMessages shows; here the name
// stands second, in "q, y = 5, 7", and y keeps the argument's value 2 instead of becoming 7.
TEST(FormulaParser, VariablesAndCalls) {
  // Two rows traced: with x = 2, a = 20 and b = 21, so f is 21. In g(v, x) with v = x, 1 and x =
  // 4, v spreads into two arguments, so a = 4, b = 1, c = 4 and the result is 4 + 1 * 4 = 8.
  const value_case cases[] = {
      {"f(x) = a * 2\na = x + 1", {3}, {8}},
      {"f(x) = a\na = x, 2 * x", {3}, {3, 6}},
      {"f(x) = a, b\na, b = 1, 2", {0}, {1, 2}},
      // Variables may stand after their use; later records win.
      {"f(x) = b\nb = a + 1\na = x * 10", {2}, {21}},
      // A further name equal to an argument keeps meaning the argument.
      {"f(x, y) = y, q\nq, y = 5, 7", {1, 2}, {2, 5}},
      // Calls, also of later definitions, and vectors spread into calls.
      {"f(x) = g(x) + 1\ng(a) = a * a", {3}, {10}},
      {"g(a, b) = a, b\nh(p, q) = p * q\nf(x) = h(g(x, x))", {3}, {9}},
      {"g(a, b) = b, a\nf(x, y) = g(x, y), g(g(x, y))", {1, 2}, {2, 1, 1, 2}},
      {"g(a) = a, 2 * a\nf(x) = u + v\nu, v = g(x)", {3}, {9}},
      {"g(a) = a, 2 * a\nf(x) = w\nw = g(x)", {3}, {3, 6}},
      {"g(a, b, c) = a + b * c\nf(x) = g(v, x)\nv = x, 1", {4}, {8}},
      {"f(x) = a\na = 1 + b\nb = x * 2", {1}, {3}},
  };
  for (const value_case& c : cases) expect_values(c);
}

// Calls with the same argument nodes share one instance, and with it its
// random node.
TEST(FormulaParser, IdenticalCallsShareTheirRandomNumber) {
  parsed r("g(x) = x + rnd()\nf(x) = g(x) - g(x), g(x) - g(x + 0)");
  ASSERT_TRUE(r.ok) << r.error;
  set_rand15_state(1);
  // Two separate draws could agree by chance in one round, so the check is repeated; a shared node
  // gives a difference of exactly 0 each time.
  for (int i = 0; i < 5; ++i) {
    const std::vector<double> v = evaluate(*r.def(1), {0.25});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);  // x + 0 is x again before inlining
  }
}

TEST(FormulaParser, RandomDrawsFromTheThreadsGenerator) {
  parsed r("f(x) = rnd(), rnd()");
  ASSERT_TRUE(r.ok) << r.error;
  // The draws 41 and 18467 expected below are the first two after this seed, so nothing may draw
  // between here and the evaluation.
  set_rand15_state(1);
  const std::vector<double> v = evaluate(*r.def(), {0});
  ASSERT_EQ(v.size(), 2u);
  // Two independent draws.
  const std::vector<double> first{41 / 32767.0, 18467 / 32767.0};
  // Either order is accepted, since which of the two nodes runs first is not fixed here. A single
  // shared draw would make both components equal and fail.
  EXPECT_TRUE(v == first || v == std::vector<double>(first.rbegin(), first.rend()));
}

TEST(FormulaParser, DomainErrorsFailTheEvaluation) {
  const value_case cases[] = {
      {"f(x) = ln(x)", {0}, {}},
      {"f(x) = ln(x)", {-1}, {}},
      {"f(x) = asin(x)", {1.5}, {}},
      {"f(x) = acos(x)", {-1.5}, {}},
      {"f(x, y) = x ^ y", {0, -1}, {}},
      {"f(x, y) = x ^ y", {0, -0.5}, {}},
  };
  for (const value_case& c : cases) {
    parsed r(c.text);
    // The offending value arrives as an argument, so parsing must succeed and only the evaluation
    // can fail.
    ASSERT_TRUE(r.ok) << c.text;
    bool failed = false;
    evaluate(*r.def(), c.args, &failed);
    EXPECT_TRUE(failed) << c.text << " at " << c.args[0];
  }
}

// A constant sub-expression outside a function's domain that only
// compilation folds makes compile() fail.
TEST(FormulaParser, CompileFoldsConstantsByTheInterpretersRules) {
  // 2 ^ 3 - 9 is -1, so this is ln(-1) again, but here the parser accepts the text and compile()
  // reports the failure through its result.
  parsed bad("f(x) = x + ln(2 ^ 3 - 9)");
  ASSERT_TRUE(bad.ok) << bad.error;
  EXPECT_FALSE(bad.def()->compile());
  // std::pow gives NaN for a negative base with a fractional exponent. The interpreter's rule
  // gives the real cube root -2, so f(1) = 1 - 2 = -1.
  parsed cube("f(x) = x + (-8) ^ (1 / 3)");
  ASSERT_TRUE(cube.ok) << cube.error;
  ASSERT_TRUE(cube.def()->compile());
  EXPECT_NEAR(evaluate(*cube.def(), {1})[0], -1, 1e-12);
}

TEST(FormulaParser, DeepNestingNeedsNoDeepStack) {
  // Deep enough to matter to code that recurses per level, yet below the bracket limit that
  // NestingLimitIsAnError reaches with 20000.
  const int depth = 9000;
  std::string text = "f(x) = ";
  for (int i = 0; i < depth; ++i) text += "sin(";
  text += "x";
  text += std::string(depth, ')');
  parsed r(text);
  ASSERT_TRUE(r.ok) << r.error.substr(0, 80);
  double want = 0.5;
  for (int i = 0; i < depth; ++i) want = std::sin(want);
  EXPECT_NEAR(evaluate(*r.def(), {0.5})[0], want, 1e-12);

  // Chains of variables nest without brackets.
  std::string chain = "f(x) = v0\n";
  // Each variable is defined by the next one and only the last by x, so resolving v0 has to follow
  // 100000 links. Iterated cos converges to about 0.739, so rounding errors do not pile up over
  // the steps.
  const int n = 100000;
  for (int i = 0; i < n; ++i)
    chain += "v" + std::to_string(i) + " = cos(v" + std::to_string(i + 1) + ")\n";
  chain += "v" + std::to_string(n) + " = x\n";
  parsed c(chain);
  ASSERT_TRUE(c.ok) << c.error;
  double w = 0.25;
  for (int i = 0; i < n; ++i) w = std::cos(w);
  EXPECT_NEAR(evaluate(*c.def(), {0.25})[0], w, 1e-9);
}

TEST(FormulaParser, NestingLimitIsAnError) {
  std::string text = "f(x) = " + std::string(20000, '(') + "x" + std::string(20000, ')');
  EXPECT_EQ(parsed(text).error, "[line 1] brackets nested too deeply");
}

TEST(FormulaParser, GrowthPastTheBudgetIsAnError) {
  // Each level calls the one below with two different arguments, so every
  // level doubles the inlined graph.
  std::string calls = "g0(x) = sin(x)\n";
  for (int i = 1; i <= 40; ++i)
    calls += "g" + std::to_string(i) + "(x) = g" + std::to_string(i - 1) + "(x) + g" +
             std::to_string(i - 1) + "(x + 1)\n";
  // g40 would hold 2^40 copies of the body of g0, from a text of only 41 lines. The error names
  // the last line, as resolution errors do.
  EXPECT_EQ(parsed(calls).error, "[line 41] formula too large");

  // A shared sum of a shared sum ... flattens into exponentially many terms.
  std::string sums = "f(x, y) = a40\na0 = x + y\n";
  // Each step doubles the sum below it, so a40 stands for 2^40 times x + y, or 2^41 terms once
  // flattened.
  for (int i = 1; i <= 40; ++i)
    sums += "a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + a" +
            std::to_string(i - 1) + "\n";
  EXPECT_EQ(parsed(sums).error, "[line 42] formula too large");
}

// Spreading copies one cell per component; a text whose vectors double at
// every level must end with the error at once, not after the machine's memory.
TEST(FormulaParser, SpreadingVectorsPastTheBudgetIsAnError) {
  // g0 has two components and each level doubles them, so calls(n) ends in a definition with
  // 2^(n+1) outputs: 1024 for n = 9.
  auto calls = [](int levels) {
    std::string text = "g0(a) = a, a\n";
    for (int i = 1; i <= levels; ++i)
      text += "g" + std::to_string(i) + "(a) = g" + std::to_string(i - 1) + "(a), g" +
              std::to_string(i - 1) + "(a)\n";
    return text;
  };
  // Starts from the single component v0 = x, so v(n) has 2^n components, and f takes the last one.
  auto variables = [](int levels) {
    std::string text = "f(x) = v" + std::to_string(levels) + "\nv0 = x\n";
    for (int i = 1; i <= levels; ++i)
      text += "v" + std::to_string(i) + " = v" + std::to_string(i - 1) + ", v" +
              std::to_string(i - 1) + "\n";
    return text;
  };
  // This asks for 2^27 components and the next line for 2^28. The reported lines are the last of
  // each text: 1 + 26 and 2 + 28.
  EXPECT_EQ(parsed(calls(26)).error, "[line 27] formula too large");
  EXPECT_EQ(parsed(variables(28)).error, "[line 30] formula too large");
  // A vector of each form passed as the arguments of a call, the call spread.
  EXPECT_EQ(parsed(calls(14) + "h(a) = g14(g14(a))\n").error, "[line 16] formula too large");

  // Below the budget both still spread into every component.
  parsed c(calls(9));
  ASSERT_TRUE(c.ok) << c.error;
  // Only counted, not run; the case that is evaluated stays at 128 outputs to fit the frame.
  EXPECT_EQ(c.def(9)->outputs.size(), 1024u);
  parsed v(variables(7));  // 128 outputs: within the evaluation frame
  ASSERT_TRUE(v.ok) << v.error;
  const std::vector<double> out = evaluate(*v.def(), {2.5});
  ASSERT_EQ(out.size(), 128u);
  EXPECT_EQ(out.front(), 2.5);
  EXPECT_EQ(out.back(), 2.5);
}

// Names are looked up, not compared with every earlier one: texts of many
// definitions read and resolve in time proportional to their length.
TEST(FormulaParser, ManyDefinitionsAndALateDuplicate) {
  // Definition i is fi(x) = x + i on line i + 1, which makes both values and line numbers easy to
  // predict.
  auto definitions = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "f" + std::to_string(i) + "(x)=x+" + std::to_string(i) + "\n";
    return text;
  };
  parsed all(definitions(20000) + "g(x) = f19999(x) * f0(x)");
  ASSERT_TRUE(all.ok) << all.error;
  // f19999(2) is 20001 and f0(2) is 2. The product follows all 20000 definitions, hence index
  // 20000.
  EXPECT_EQ(evaluate(*all.def(20000), {2})[0], 2 * 20001);
  EXPECT_EQ(parsed(definitions(50000) + "f12345(y) = y").error,
            "[line 50001] 'f12345' duplicate declaration");
  // Argument names too: a definition of many arguments.
  std::string args = "a0", sum = "a0";
  for (int i = 1; i < 20000; ++i) {
    args += ",a" + std::to_string(i);
    sum += "+a" + std::to_string(i);
  }
  parsed wide("f(" + args + ") = " + sum);
  ASSERT_TRUE(wide.ok) << wide.error;
  EXPECT_EQ(wide.def()->argument_count, 20000u);
  // The clash is with the last of the 20000 arguments, so the lookup has to cover the whole list.
  EXPECT_EQ(parsed("f(" + args + ") = a0\na19999 = 1").error, "[line 2] 'a19999' is argument");
}

}  // namespace
}  // namespace olm::formula
