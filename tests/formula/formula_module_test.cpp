// ifs.formula from scripts, and formula nodes shared by threads.
#include "formula/formula_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "host/scene/ifs_lua.h"
#include "host/scene/point_state.h"
#include "lauxlib.h"
#include "lua.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/same_on_threads.h"
#include "tests/support/test_host.h"

namespace olm {
namespace {

class FormulaModule : public ::testing::Test {
 protected:
  static testing::TestHost* make_host() {
    register_formula();
    return new testing::TestHost("");
  }
  void SetUp() override { ASSERT_TRUE(h->started) << h->startup_error; }
  std::unique_ptr<testing::TestHost> h{make_host()};
};

TEST_F(FormulaModule, ObjectsByNameAndPosition) {
  ASSERT_EQ(h->run("t = ifs.formula('f(x, y, z) = y, x, z\\ng(a) = h(a)\\nh(b) = b, b')"), "");
  EXPECT_EQ(h->eval("type(t), t.f == t[1], t.g == t[2], t.h == t[3]"), "table true true true");
  EXPECT_EQ(h->eval("t.f:dim()"), "3 3");
  EXPECT_EQ(h->eval("t.g:dim()"), "1 2");
  EXPECT_EQ(h->eval("unpack(t.f:args())"), "x y z");
  EXPECT_EQ(h->eval("type(getmetatable(t.f).dim), getmetatable(t.f).args == t.f.args"),
            "function true");
}

TEST_F(FormulaModule, ErrorsAndOtherArguments) {
  EXPECT_EQ(h->eval("ifs.formula('f(x) = (x')"), "[line 1] bracket not closed");
  EXPECT_EQ(h->eval("ifs.formula('f(x) = ln(-1)')"), "");
  EXPECT_EQ(h->eval("ifs.formula(5)"), "[line 1] identificator expected");
  EXPECT_EQ(h->eval("select('#', ifs.formula({}))"), "0");
  EXPECT_EQ(h->eval("select('#', ifs.formula())"), "0");
  // Text that is not ASCII stays a symbol the reader does not know.
  EXPECT_EQ(h->eval("ifs.formula('f(x) = \\195\\169')"), "[line 1] '' unexpected symbol");
}

// dim and args used to take any userdata for a formula object.
TEST_F(FormulaModule, MethodsCheckTheirObject) {
  ASSERT_EQ(h->run("t = ifs.formula('f(x) = x'); m = getmetatable(t.f)"), "");
  for (const char* other : {"io.stdout", "ifs.to_function(t.f())", "newproxy(true)", "{}", "1"}) {
    EXPECT_EQ(h->eval(std::string("select('#', m.dim(") + other + "))"), "0") << other;
    EXPECT_EQ(h->eval(std::string("select('#', m.args(") + other + "))"), "0") << other;
  }
}

TEST_F(FormulaModule, ParametersAreTheLastArguments) {
  ASSERT_EQ(h->run("t = ifs.formula('g(x, y, z, a, b) = x + a, y * b, z')"), "");
  EXPECT_EQ(h->eval("ifs.to_function(t.g{1, 2})(1, 2, 3)"), "2 4 3");
  EXPECT_EQ(h->eval("ifs.to_function(t.g())(1, 2, 3, 10, 20)"), "11 40 3");
  EXPECT_EQ(h->eval("ifs.to_function(t.g(2))(1, 2, 3)"), "1 0 3");
  // Components behind the node's input pass through.
  EXPECT_EQ(h->eval("ifs.to_function(t.g{1, 2})(1, 2, 3, 7)"), "2 4 3 7");
  // Parameter changes reach apply through prepare.
  ASSERT_EQ(h->run("n = t.g{1, 2}; ifs.update(n, {5, 6})"), "");
  EXPECT_EQ(h->eval("ifs.to_function(n)(1, 2, 3)"), "6 12 3");
}

TEST_F(FormulaModule, InvalidDimension) {
  ASSERT_EQ(h->run("t = ifs.formula('f(x, y) = x + y')"), "");
  auto refused = [](const std::string& r) {
    return r.rfind("error: ", 0) == 0 && r.size() > 17 && r.substr(r.size() - 17) == "invalid dimension";
  };
  EXPECT_TRUE(refused(h->eval("t.f{1, 2, 3}"))) << h->eval("t.f{1, 2, 3}");
  // 200 arguments and 57 outputs overrun the 256 doubles of the frame.
  std::string args = "x0", outs = "x0";
  for (int i = 1; i < 200; ++i) args += ", x" + std::to_string(i);
  for (int i = 1; i < 57; ++i) outs += ", x" + std::to_string(i);
  ASSERT_EQ(h->run("big = ifs.formula('f(" + args + ") = " + outs + "').f"), "");
  EXPECT_EQ(h->eval("big:dim()"), "200 57");
  EXPECT_TRUE(refused(h->eval("big()"))) << h->eval("big()");
  ASSERT_EQ(h->run("fits = ifs.formula('f(" + args + ") = x0, x1').f"), "");
  EXPECT_EQ(h->eval("select(2, ifs.to_function(fits(198))(3, 4))"), "4");
}

// Generated code makes no domain checks; the interpreter fails the map.
TEST_F(FormulaModule, DomainErrors) {
  ASSERT_EQ(h->run("t = ifs.formula('f(x) = ln(x), 1\\ng(x) = x + ln(2 ^ 3 - 9)')"), "");
  EXPECT_EQ(h->eval("ifs.to_function(t.f())(1)"), "0 1");
  EXPECT_EQ(h->eval("ifs.to_function(t.f())(0)"), "-inf 1");
  formula::set_code_generation(false);
  const std::string interpreted = h->eval("ifs.to_function(ifs.formula('f(x) = ln(x)').f())(0)");
  formula::set_code_generation(true);
  EXPECT_EQ(interpreted, "");
  // Folding the constant fails when the node is made: no node.
  EXPECT_EQ(h->eval("select('#', t.g())"), "0");
}

TEST_F(FormulaModule, SameMapAsTheAffineOne) {
  ASSERT_EQ(h->run("t = ifs.formula[[\n"
                   "  f(x, y, z, a, b, c) = 0.5 * x + a, 0.5 * y + b, 0.5 * z + c\n"
                   "]]\n"
                   "F = ifs.to_function{t.f{1, -1, 2}, t.f{0.5, 0.5, 0.5}}\n"
                   "A = ifs.to_function{ifs.affine3d.translate{1, -1, 2},\n"
                   "    ifs.affine3d.scale{0.5}, ifs.affine3d.translate{0.5, 0.5, 0.5},\n"
                   "    ifs.affine3d.scale{0.5}}"),
            "");
  for (const char* p : {"0, 0, 0", "1, 2, 3", "-0.75, 1e3, 7.25", "1e-9, -3, 0.1"})
    EXPECT_EQ(h->eval(std::string("F(") + p + ")"), h->eval(std::string("A(") + p + ")")) << p;
}

// The parser lives while a node needs it, after its formula objects went.
TEST_F(FormulaModule, NodesKeepTheirDefinition) {
  ASSERT_EQ(h->run("local t = ifs.formula('f(x, k) = x * k + sin(x)')\n"
                   "n1, n2 = t.f{2}, t.f{3}\n"
                   "t = nil; collectgarbage(); collectgarbage()"),
            "");
  EXPECT_EQ(h->eval("ifs.to_function(n1)(0.5), ifs.to_function(n2)(0.5)"),
            h->eval("0.5 * 2 + math.sin(0.5), 0.5 * 3 + math.sin(0.5)"));
}

// Memory that runs out at any allocation of the parse makes ifs.formula
// return "not enough memory" as it returns a parse error; running out while
// a node is made and compiled raises that error. Either way the state stays
// usable and the next attempt can succeed.
TEST_F(FormulaModule, RunningOutOfMemoryIsAnErrorNotACrash) {
  lua_State* L = h->L();
  // Calls what is below the n arguments with allocations failing after the
  // first `after`; true when one was refused.
  auto call_failing = [L](int n, size_t after, int& status) {
    testing::allocation_failure fail(after);
    status = lua_pcall(L, n, 1, 0);
    return fail.refused();
  };
  size_t after = 0;
  for (bool done = false; !done; ++after) {
    lua_getglobal(L, "ifs");
    lua_getfield(L, -1, "formula");
    lua_pushstring(L, "f(x, y) = g(x), a\na = x * y + sin(x)\ng(p) = p, p + 1\nh(q) = f(q, q)");
    int status = 0;
    const bool refused = call_failing(1, after, status);
    ASSERT_EQ(status, 0) << after << ": " << lua_tostring(L, -1);
    if (lua_type(L, -1) == LUA_TSTRING) {
      EXPECT_TRUE(refused) << after;
      EXPECT_STREQ(lua_tostring(L, -1), "not enough memory") << after;
    } else {
      ASSERT_EQ(lua_type(L, -1), LUA_TTABLE) << after;
      lua_setglobal(L, "t");
      done = true;
    }
    lua_settop(L, 0);
  }
  EXPECT_GT(after, 10u);  // the parse allocates: the loop saw it fail
  after = 0;
  for (bool done = false; !done; ++after) {
    lua_getglobal(L, "t");
    lua_getfield(L, -1, "h");
    int status = 0;
    call_failing(0, after, status);
    if (status != 0) {
      EXPECT_STREQ(lua_tostring(L, -1), "not enough memory") << after;
    } else {
      lua_setglobal(L, "node");
      done = true;
    }
    lua_settop(L, 0);
  }
  EXPECT_EQ(h->eval("ifs.to_function(node)(0.5)"), h->eval("0.5, 1.5, 0.25 + math.sin(0.5)"));
}

// Workers apply one node at once: each call keeps its values apart.
class FormulaThreads : public FormulaModule {};

TEST_F(FormulaThreads, EightThreadsEvaluatingOneNode) {
  ASSERT_EQ(h->run("n = ifs.formula[[\n"
                   "  f(x, y, k) = s * c + k, s - c * k, (x > y ? s : c) + rnd() * 0.001\n"
                   "  s = sin(x * 3 + y) ^ 2\n"
                   "  c = cos(x - y * k) % 0.7\n"
                   "]].f{0.25}"),
            "");
  lua_getglobal(h->L(), "n");
  auto* node = dynamic_cast<formula::ifs_compiler*>(node_of_table(h->L(), -1));
  lua_pop(h->L(), 1);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->in_dim, 2);
  constexpr int kPoints = 20000;
  // Every thread starts its draws at the same state, so all see one sequence.
  auto run = [node](std::vector<double>& out) {
    out.resize(kPoints * 3);
    for (int i = 0; i < kPoints; ++i) {
      const double in[2] = {std::sin(i * 0.37), std::cos(i * 0.11)};
      point_state ps(2);
      if (!node->apply(&out[static_cast<size_t>(i) * 3], in, ps)) out[i * 3] = -99;
    }
  };
  testing::expect_same_on_threads<std::vector<double>>(run);
}

}  // namespace
}  // namespace olm
