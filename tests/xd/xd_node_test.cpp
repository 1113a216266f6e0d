// The ifs.xd table and its nodes as scripts use them, and the properties of
// the transforms that hold whatever their formulas: rotations keep length,
// random sources ignore their input, counts from C stay sound.
#include "xd/ifs_xd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "host/lua/rand15.h"
#include "lauxlib.h"
#include "lua.h"
#include "tests/support/test_host.h"
#include "tests/xd/xd_test_support.h"
#include "xd/xd_290_304.h"

namespace olm {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using namespace xdtest;

TEST(XdRand15, FirstDrawsOfAThread) {
  std::vector<int> draws;
  std::thread([&] {
    for (int i = 0; i < 5; ++i) draws.push_back(rand15());
  }).join();
  EXPECT_EQ(draws, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(XdRand15, ThreadsKeepTheirOwnState) {
  set_rand15_state(99);
  rand15();
  const uint32_t mine = rand15_state();
  uint32_t other = 0;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) rand15();
    other = rand15_state();
  }).join();
  EXPECT_EQ(rand15_state(), mine);
  EXPECT_NE(other, mine);
  set_rand15_state(seed_for_draw(32767, 1));
  EXPECT_EQ(rand15(), 32767);
  set_rand15_state(seed_for_draw(32767, 1));
  EXPECT_EQ(draw(), 1.0);  // u reaches 1 exactly
}

TEST(XdRnd, HalvesAwayFromZeroAndADefinedValueOutOfRange) {
  const struct {
    double v;
    int32_t want;
  } cases[] = {
      {2.5, 3},        {-2.5, -3},       {0.5, 1},          {-0.5, -1},         {0.49, 0},
      {-0.49, 0},      {0, 0},           {-0.0, 0},         {1e-300, 0},        {2147483647.0, INT32_MAX},
      {2147483647.4, INT32_MAX},         {-2147483648.0, INT32_MIN},            {-2147483648.4, INT32_MIN},
      // Beyond 32 bits, infinite or NaN: INT32_MIN, never undefined.
      {2147483647.5, INT32_MIN},         {2147483648.0, INT32_MIN},             {-2147483648.5, INT32_MIN},
      {1e300, INT32_MIN},                {-1e300, INT32_MIN},                   {inf, INT32_MIN},
      {-inf, INT32_MIN},                 {nan, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(rnd(c.v), c.want) << c.v;
}

TEST(XdFactory, EveryListedNumberHasAMember) {
  ASSERT_EQ(xd_numbers().size(), 202u);
  std::set<std::string> classes;
  for (int n : xd_numbers()) {
    const std::unique_ptr<xd_ctx> t = ifs_xd::create_xd(n);
    ASSERT_NE(t, nullptr) << n;
    classes.insert(typeid(*t).name());
  }
  EXPECT_EQ(classes.size(), 201u) << "250 reuses the class of 243";
  EXPECT_EQ(typeid(*ifs_xd::create_xd(250)), typeid(*ifs_xd::create_xd(243)));
  for (int n : {-1, 91, 104, 110, 112, 157, 202, 228, 289, 294, 305, 1000})
    EXPECT_EQ(ifs_xd::create_xd(n), nullptr) << n;
  auto t = ifs_xd::create_xd(292);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dynamic_cast<XD292_6&>(*t).branch_count, 4);
  EXPECT_EQ(dynamic_cast<XD292_6&>(*ifs_xd::create_xd(296)).branch_count, 2);
}

TEST(XdFactory, DerivedQuantities) {
  auto t = make(1, -50, 0, -3);
  EXPECT_EQ(t->A, -0.5);
  EXPECT_EQ(t->B, 0);
  EXPECT_EQ(t->C, -3);
  EXPECT_EQ(t->abs_A, 0.5);
  EXPECT_EQ(t->abs_C, 3);
  EXPECT_EQ(t->one_minus_A, 1.5);
  EXPECT_EQ(t->one_minus_abs_A, 0.5);
  EXPECT_EQ(t->inv_B, inf);  // b = 0 is no error
}

// The state is shared by the workers: it sits on a line of its own, away
// from the fields they all read at every point.
TEST(XdFactory, StateHasACacheLineOfItsOwn) {
  auto t = make(292, 1, 2, 3);
  const auto addr = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  EXPECT_EQ(addr(&t->state) % 64, 0u);
  EXPECT_NE(addr(&t->inv_B) / 64, addr(&t->state) / 64);
  EXPECT_NE(addr(&t->A) / 64, addr(&t->state) / 64);
  EXPECT_GE(sizeof(xd_ctx::shared_state), 64u);
}

// Several threads apply one stateful transform at once: the fields are
// never torn, so every value read back is one a member wrote.
TEST(XdConcurrency, SharedStateStaysWhole) {
  auto t = make(292, 30, 5, 2);
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      set_rand15_state(static_cast<uint32_t>(w * 7919 + 1));
      for (int i = 0; i < 20000; ++i) {
        const result r = apply(*t, 0.1 * w, 0.2, -0.3);
        const int32_t b = t->state.branch.load(std::memory_order_relaxed);
        const int32_t m = t->state.mode.load(std::memory_order_relaxed);
        if (b < 0 || b > 4 || (m != 0 && m != 1) || r.v[4] != 0.2) ++bad;
      }
    });
  for (auto& th : workers) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(Xd292, HoldsABranchUntilTheReleaseDraw) {
  auto t = make(292, 30, 5, 2);
  // mode 0, first draw above 0.99: the branch of the second draw is held.
  set_rand15_state(seed_for_draw(32700, 1));
  apply(*t, 0.1, 0.2, 0.3);
  EXPECT_EQ(t->state.mode.load(), 1);
  const int32_t held = t->state.branch.load();
  // While held, one draw per point, none above 0.94 here: the branch stays.
  set_rand15_state(seed_for_draw(1000, 1));
  const uint32_t before = rand15_state();
  apply(*t, 0.1, 0.2, 0.3);
  const uint32_t after = rand15_state();
  EXPECT_EQ(t->state.branch.load(), held);
  EXPECT_EQ(t->state.mode.load(), 1);
  set_rand15_state(before);
  rand15();
  EXPECT_EQ(after, rand15_state()) << "a held point takes a single draw";
  // A first draw above 0.94 releases the hold.
  set_rand15_state(seed_for_draw(31000, 1));
  apply(*t, 0.1, 0.2, 0.3);
  EXPECT_EQ(t->state.mode.load(), 0);
  EXPECT_EQ(t->state.branch.load(), held);
}

// A second draw of exactly 1 gives XD292 a fifth index with no formula:
// the point stays where it is, E1 = 0, and the rest of the member holds.
TEST(Xd292, FifthIndexLeavesThePoint) {
  auto t = make(292, 30, 5, 2);
  const double p = 0.2 * t->B, q = 0.02 * t->C;
  set_rand15_state(seed_for_draw(32767, 2));
  const result r = apply(*t, 0.25, -0.5, 0.75);
  EXPECT_EQ(t->state.branch.load(), 4);
  EXPECT_EQ(r.v[0], 0.25);
  EXPECT_DOUBLE_EQ(r.v[1], -0.5 + p / 2 - p / 2);
  EXPECT_DOUBLE_EQ(r.v[2], 0.75 + q / 2 - q / 2);
  EXPECT_EQ(r.v[3], 0);
  EXPECT_EQ(r.v[4], -0.5);
  EXPECT_EQ(r.v[5], 0.75);
  // XD296 has two branches: the same draw takes case 2, x - 2.
  auto u = make(296, 30, 5, 2);
  set_rand15_state(seed_for_draw(32767, 2));
  const result s = apply(*u, 0.25, -0.5, 0.75);
  EXPECT_EQ(u->state.branch.load(), 2);
  EXPECT_EQ(s.v[0], 0.25 - 2);
  EXPECT_EQ(s.v[3], 0.25 - 2);
}

// Draws of exactly 1 reach the last index: XD56 and XD83 take face 5, XD75
// side 3.
TEST(XdDraws, ADrawOfOneTakesTheLastFace) {
  auto t56 = make(56, 40, 10, 0);
  set_rand15_state(seed_for_draw(32767, 3));
  const uint32_t s = rand15_state();
  const double u1 = draw(), u2 = draw();
  set_rand15_state(s);
  const result r = apply(*t56, 1, 2, 3);
  const double k = t56->B * t56->abs_A, P = 1 - t56->abs_A;
  EXPECT_DOUBLE_EQ(r.v[0], P * 1 + (2 * u1 - 1) * k);
  EXPECT_DOUBLE_EQ(r.v[1], P * 2 + (2 * u2 - 1) * k);
  EXPECT_DOUBLE_EQ(r.v[2], P * 3 - k);

  auto t83 = make(83, 0, 10, 0);
  set_rand15_state(seed_for_draw(32767, 3));
  const result f = apply(*t83, 0, 0, 0);
  EXPECT_DOUBLE_EQ(f.v[2], -t83->abs_B);  // (w·e, w·f, −w·g), g = 1
  EXPECT_DOUBLE_EQ(f.v[3], -(2 * u1 - 1));

  auto t75 = make(75, 50, 10, 0);
  set_rand15_state(seed_for_draw(32767, 1));
  const uint32_t s75 = rand15_state();
  draw();
  const double v2 = draw(), v3 = draw();
  set_rand15_state(s75);
  const result g = apply(*t75, 0, 0, 0);
  EXPECT_DOUBLE_EQ(g.v[1], t75->B * (1 - 1.5 * v2));  // side 3: c = 1 − (2 − |A|)·u2
  EXPECT_DOUBLE_EQ(g.v[0], t75->B * (1 - 0.5 * v3));
}

TEST(XdDraws, RandomSourcesIgnoreTheirInput) {
  for (int n : {75, 82, 83, 84, 90, 141, 142, 143, 148, 165, 169, 173, 174, 178, 185, 186, 200, 208,
                237, 238, 239, 240, 241, 242, 290, 291, 298})
    for (double b : {10.0, -10.0})
      for (double a : {30.0, -30.0}) {
        auto t = make(n, a, b, 3);
        set_rand15_state(777);
        const result p = apply(*t, 1, 2, 3);
        const uint32_t after = rand15_state();
        set_rand15_state(777);
        const result q = apply(*t, -50, nan, 1e9);
        EXPECT_EQ(rand15_state(), after) << n;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(p.v[i], q.v[i]) << "XD" << n << " a " << a << " b " << b;
      }
}

// Turns about an axis, and the spin of XD53, keep the distance from the
// origin, whatever the angle.
TEST(XdInvariants, RotationsKeepLength) {
  std::mt19937 gen(5489);
  std::uniform_real_distribution<double> coord(-3, 3), param(-100, 100);
  for (int n : {53, 54, 79, 80, 81})
    for (int i = 0; i < 200; ++i) {
      const double a = param(gen), b = param(gen), c = n == 53 ? 0 : param(gen);
      auto t = make(n, a, b, c);
      const double x = coord(gen), y = coord(gen), z = coord(gen);
      const result r = apply(*t, x, y, z);
      const double before = std::sqrt(x * x + y * y + z * z);
      const double after = std::sqrt(r.v[0] * r.v[0] + r.v[1] * r.v[1] + r.v[2] * r.v[2]);
      EXPECT_NEAR(after, before, 1e-12 * (1 + before)) << "XD" << n << " " << a << " " << b << " " << c;
    }
}

// Counts taken from C: 0 when C = 0 (no integer division anywhere), a
// single pass or tile near 1, and iterated maps capped at 1000 passes.
TEST(XdCounts, IteratedMapsMakeNoPassWhenCIsZero) {
  for (int n = 66; n <= 70; ++n) {
    auto t = make(n, 40, 7, 0);
    const result r = apply(*t, 0.3, -0.2, 0.1);
    EXPECT_EQ(r.v[0], 0.3) << n;
    EXPECT_EQ(r.v[1], -0.2) << n;
    EXPECT_EQ(r.v[2], 0.1) << n;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(r.v[i], 0) << n;
    // A NaN or infinite C makes no pass either rather than 2^31 of them.
    for (double c : {nan, inf}) {
      auto u = make(n, 40, 7, c);
      EXPECT_EQ(apply(*u, 0.3, -0.2, 0.1).v[0], 0.3) << n;
    }
  }
}

TEST(XdCounts, PassesStopAtTheCap) {
  for (int n = 66; n <= 70; ++n) {
    const result capped = apply(*make(n, 3, 2, 1e9), 0.3, -0.2, 0.1);
    const result thousand = apply(*make(n, 3, 2, 999.6), 0.3, -0.2, 0.1);  // rnd(999.1) + 1
    const result fewer = apply(*make(n, 3, 2, 998.6), 0.3, -0.2, 0.1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(capped.v[i], thousand.v[i]) << n;
    EXPECT_NE(fewer.v[0] == thousand.v[0] && fewer.v[1] == thousand.v[1], true) << n;
  }
}

TEST(XdCounts, TilesFromC) {
  // |C| = 1.2: rnd(0.7) + 1 = 2 tiles a side, both columns reached.
  for (int n : {85, 86}) {
    auto t = make(n, 10, 10, 1.2);
    set_rand15_state(1);
    bool seen[2] = {false, false};
    for (int i = 0; i < 200; ++i) {
      const result r = apply(*t, 0, 0, 0);
      ASSERT_TRUE(r.v[3] == 0 || r.v[3] == 1) << r.v[3];
      seen[static_cast<int>(r.v[3])] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]) << n;
    // |C| below 0.5 gives a single tile at the origin, the point scaled by 10·|A|.
    auto one = make(n, 10, 10, 0.3);
    const result r = apply(*one, 0.5, 0.25, 2);
    EXPECT_DOUBLE_EQ(r.v[0], 0.5 * 10 * one->abs_A) << n;
    EXPECT_DOUBLE_EQ(r.v[2], 2 * 10 * one->abs_A) << n;
    // C = 0: no tiles. The scales divide by zero in floating point.
    auto none = make(n, 10, 10, 0);
    const result z = apply(*none, 0.5, 0.25, 2);
    EXPECT_FALSE(std::isfinite(z.v[0])) << n;
    EXPECT_EQ(z.v[3], 0) << n;
  }
}

TEST(XdCases, Xd20And21WithCZeroTakeTheSquareOrAbsolute) {
  // With C = 0 E2 is y² (|y| for XD21), even where C·P is not a number.
  EXPECT_EQ(apply(*make(20, 100, 0.1, 0), 1, -3, 0).v[4], 9);
  EXPECT_EQ(apply(*make(21, 100, 0.1, 0), 1, -3, 0).v[4], 3);
  EXPECT_EQ(apply(*make(20, 100, 0.1, 0), 0, inf, 1).v[4], inf);
  EXPECT_EQ(apply(*make(21, 100, 0.1, 0), 0, -inf, 1).v[4], inf);
  // Any other C takes the sum of the sines.
  const result r = apply(*make(20, 100, 0.1, 1e-300), 1, -3, 0);
  EXPECT_NEAR(r.v[4], 0, 1e-290);
}

TEST(XdCases, CasesWithoutAStrictlyLargestValue) {
  // The origin ties all three quantities: XD37 leaves the point alone.
  const result r = apply(*make(37, 50, 10, 2), 0, 0, 0);
  EXPECT_EQ(r.v[0], 0);
  const result s = apply(*make(37, 50, 10, 2), 0.5, 0.5, 0.5);
  EXPECT_EQ(s.v[0], 0.5);
  EXPECT_EQ(s.v[1], 0.5);
  EXPECT_EQ(s.v[2], 0.5);
  const result t = apply(*make(36, 50, 10, 2), 0.5, 0.5, 0.5);
  EXPECT_EQ(t.v[3], 0);
  EXPECT_EQ(t.v[4], 0);
  // XD41: B = 0 takes the sine, e = sin 0 = 0; B > 0 the cosine.
  EXPECT_EQ(apply(*make(41, 100, 0, 0), 1, 1, 0).v[3], 1);
  EXPECT_EQ(apply(*make(41, 100, 1e-300, 0), 1, 1, 0).v[3], 2);
}

TEST(XdCases, GridHalvesGoAwayFromZero) {
  // XD24 with B = 1: 4B·x = ±2.5 gives the index ±3, v = ±3/2 − 2x.
  auto t = make(24, 100, 10, 0);
  EXPECT_EQ(apply(*t, 0.625, 0, 0).v[3], 3 / 2.0 - 1.25);
  EXPECT_EQ(apply(*t, -0.625, 0, 0).v[3], -3 / 2.0 + 1.25);
  // XD87 and XD88 with B < 0 leave the far coordinate unsnapped: a point on
  // the grid stays.
  EXPECT_EQ(apply(*make(87, 100, -10, 0), 0.25, 0.5, -0.75).v[0], 0.25);
  const result g = apply(*make(87, 100, -10, 0), 0.25, 0.5, -0.75);
  EXPECT_EQ(g.v[1], 0.5);
  EXPECT_EQ(g.v[2], -0.75);
}

// The Lua side: ifs.xd, its constructors and its parameters.
class XdLua : public ::testing::Test {
 protected:
  struct registered {
    registered() { register_xd(); }
  } reg;
  testing::TestHost h{""};
  void SetUp() override { ASSERT_TRUE(h.started) << h.startup_error; }
};

TEST_F(XdLua, TableHoldsTheBuiltNumbers) {
  EXPECT_EQ(h.eval("type(ifs.xd[0]), type(ifs.xd[90]), type(ifs.xd[292]), type(ifs.xd[296])"),
            "function function function function");
  EXPECT_EQ(h.eval("ifs.xd[91], ifs.xd[305], ifs.xd[-1], ifs.xd.x"), "nil nil nil nil");
  EXPECT_EQ(h.eval("(function() local n = 0 for _ in pairs(ifs.xd) do n = n + 1 end return n end)()"),
            "202");
}

// Every number of the table makes a node through ifs.xd[n] whose map gives
// six numbers for any point, with parameters of either sign, none, or far
// out of range (counts and indices from them must not overflow).
TEST_F(XdLua, EveryNumberMakesANodeThatMaps) {
  std::string numbers;
  for (int n : xd_numbers()) numbers += std::to_string(n) + ",";
  const std::string code =
      "local bad = {}\n"
      "for _, n in ipairs{" + numbers + "} do\n"
      "  for _, p in ipairs{{30, 5, 2}, {-45, -7, -3.3}, {0, 0, 0}, {1e12, -1e-9, 1e300}} do\n"
      "    local ok, f = pcall(function() return ifs.to_function(ifs.xd[n](p)) end)\n"
      "    if not ok then bad[#bad + 1] = n .. ': ' .. tostring(f) else\n"
      "      for _, q in ipairs{{0.3, -0.2, 0.1}, {0, 0, 0}, {-1.5, 2, 0.7}, {1/0, 0/0, -1e300}} do\n"
      "        local r = {f(q[1], q[2], q[3])}\n"
      "        local numbers = #r == 6\n"
      "        for i = 1, #r do numbers = numbers and type(r[i]) == 'number' end\n"
      "        if not numbers then bad[#bad + 1] = n .. ' gave ' .. #r .. ' values' end\n"
      "      end\n"
      "    end\n"
      "  end\n"
      "end\n"
      "return table.concat(bad, '; ')";
  EXPECT_EQ(h.eval("(function() " + code + " end)()"), "");
}

TEST_F(XdLua, ConstructorsCheckTheirArgument) {
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"ifs.xd[1](4)", "number of arguments"},     {"ifs.xd[1](2)", "number of arguments"},
      {"ifs.xd[1]{1, 2}", "number of arguments"},  {"ifs.xd[1]{1, 2, 3, 4}", "number of arguments"},
      {"ifs.xd[1](257)", "Invalid argument"},      {"ifs.xd[1](-1)", "Invalid argument"},
      {"ifs.xd[1](true)", "Invalid argument"},     {"ifs.xd[1]('x')", "Invalid argument"},
  };
  for (const auto& c : cases) {
    const std::string err = h.run(c.code);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.code << " gave: " << err;
  }
}

TEST_F(XdLua, ParametersReachTheTransform) {
  const struct {
    const char* node;
    const char* point;
    const char* want;
  } cases[] = {
      // No argument or a count: a, b, c = 0, so d = 0/0.01 + 1 = 1.
      {"ifs.xd[1]()", "1, 2, 3", "1 2 3 0 1 3"},
      {"ifs.xd[1](3)", "1, 2, 3", "1 2 3 0 1 3"},
      // A = 0.5, B = 1: s = 2, d = 0.5/2.01 + 0.5.
      {"ifs.xd[1]{50, 10, 0}", "1, 0, 0",
       "0.74875621890547 0 0 2 0.74875621890547 0"},
      // An element that is no number stays 0: B = 0, d = 0.5/0.01 + 0.5.
      {"ifs.xd[1]{50, true, 0}", "1, 0, 0", "50.5 0 0 0 50.5 0"},
      {"ifs.xd[0]{7, 8, 9}", "1, 2, 3", "1 2 3 1 2 3"},
      // Components behind the first three pass on behind the six.
      {"ifs.xd[0]{0, 0, 0}", "1, 2, 3, 4, 5", "1 2 3 1 2 3 4 5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.eval(std::string("ifs.to_function(") + c.node + ")(" + c.point + ")"), c.want)
        << c.node;
}

TEST_F(XdLua, UpdatePreparesAgainAndKeepsTheState) {
  ASSERT_EQ(h.run("n = ifs.xd[1]{50, 10, 0}; ifs.update(n, {0, 10, 0})"), "");
  EXPECT_EQ(h.eval("ifs.to_function(n)(1, 0, 0)"), "1 0 0 2 1 0");
  // The same node in C++: prepare recomputes the parameters, not the state.
  ifs_xd node(292);
  node.params = {30, 5, 2};
  node.prepare({});
  node.transform->state.branch.store(3);
  node.transform->state.mode.store(1);
  node.params = {10, 5, 2};
  node.prepare({});
  EXPECT_EQ(node.transform->A, 0.1);
  EXPECT_EQ(node.transform->state.branch.load(), 3);
  EXPECT_EQ(node.transform->state.mode.load(), 1);
}

TEST_F(XdLua, SameNumberSameResults) {
  // Two nodes of one number with the same parameters agree point by point.
  EXPECT_EQ(h.eval("ifs.to_function(ifs.xd[36]{50, 10, 2})(0.3, -0.1, 0.7)"),
            h.eval("ifs.to_function(ifs.xd[36]{50, 10, 2})(0.3, -0.1, 0.7)"));
  // 250 is the transform of 243 under another number.
  const std::string r243 = h.eval("ifs.to_function(ifs.xd[243]{-40, 6, 30})(0.3, -0.1, 0.7)");
  EXPECT_EQ(h.eval("ifs.to_function(ifs.xd[250]{-40, 6, 30})(0.3, -0.1, 0.7)"), r243);
}

}  // namespace
}  // namespace olm
