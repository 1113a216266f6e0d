// Members 105 to 304 beyond their golden tables: the properties that hold
// whatever the formulas (the quaternion root squares back, the cube's 24
// symmetries are distinct), the held branches, and the sound forms of the
// counts, parities and fed-back values that the formulas leave open.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "host/lua/rand15.h"
#include "tests/xd/xd_test_support.h"
#include "xd/xd_213_257.h"

namespace olm {
namespace {

using namespace xdtest;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Hamilton product: the root must square back to its argument.
std::array<double, 4> qmul(const std::array<double, 4>& p, const std::array<double, 4>& q) {
  return {p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
          p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
          p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
          p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}

TEST(XdQuatSqrt, KnownRoots) {
  const struct {
    std::array<double, 4> q, want;
  } cases[] = {
      {{-4, 0, 0, 0}, {0, 0, 2, 0}},
      {{4, 0, 0, 0}, {2, 0, 0, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 3, 0, 4}, {std::sqrt(2.5), 3 / std::sqrt(10.0), 0, 4 / std::sqrt(10.0)}},
  };
  for (const auto& c : cases) {
    const std::array<double, 4> r = quat_sqrt(c.q[0], c.q[1], c.q[2], c.q[3]);
    for (int i = 0; i < 4; ++i)
      EXPECT_DOUBLE_EQ(r[i], c.want[i]) << c.q[0] << " " << c.q[3] << " [" << i << "]";
  }
}

TEST(XdQuatSqrt, SquaresBackWithANonNegativeRealPart) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> v(-5, 5);
  for (int i = 0; i < 2000; ++i) {
    std::array<double, 4> q = {v(gen), v(gen), v(gen), v(gen)};
    if (i % 4 == 1) q[1] = q[2] = q[3] = 0;  // the real axis, both signs
    if (i % 4 == 2) q[0] = -std::fabs(q[0]) * 1e3;  // far along the negative axis
    const std::array<double, 4> r = quat_sqrt(q[0], q[1], q[2], q[3]);
    const std::array<double, 4> back = qmul(r, r);
    const double scale = std::fabs(q[0]) + std::fabs(q[1]) + std::fabs(q[2]) + std::fabs(q[3]) + 1;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back[k], q[k], 1e-12 * scale) << i << " [" << k << "]";
    EXPECT_GE(r[0], 0) << i;
  }
}

// XD213 feeds the last root's fourth component into the next point. A
// point that makes it NaN or infinite must not poison every later point.
TEST(Xd213, NonFiniteFeedbackResetsToZero) {
  auto t = make(213, 60, 7, 0);
  auto& fed = dynamic_cast<XD213&>(*t).fed;
  for (double bad : {inf, -inf, nan}) {
    set_rand15_state(1);
    apply(*t, bad, 0.5, 0.5);
    EXPECT_EQ(fed.last_w.load(), 0) << bad;
  }
  // A value stored from elsewhere is read as 0 too: the next point is the
  // one a fresh object gives.
  for (double bad : {inf, nan}) {
    fed.last_w.store(bad);
    t->state.branch.store(0), t->state.mode.store(0);
    auto fresh = make(213, 60, 7, 0);
    set_rand15_state(99);
    const result r = apply(*t, 0.3, -0.4, 0.2);
    set_rand15_state(99);
    const result s = apply(*fresh, 0.3, -0.4, 0.2);
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(std::isfinite(r.v[i])) << bad << " [" << i << "]";
      EXPECT_EQ(r.v[i], s.v[i]) << bad << " [" << i << "]";
    }
  }
}

TEST(Xd213, FeedbackHasACacheLineOfItsOwn) {
  auto t = make(213, 60, 7, 0);
  const auto& x = dynamic_cast<const XD213&>(*t);
  const auto line = [](const void* p) { return reinterpret_cast<uintptr_t>(p) / 64; };
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&x.fed) % 64, 0u);
  EXPECT_NE(line(&x.fed), line(&x.state));
  EXPECT_NE(line(&x.fed), line(&x.inv_B));
  EXPECT_TRUE(x.fed.last_w.is_lock_free());
}

// Workers share XD213's branch, mode and last_w: whatever the interleaving,
// the fed-back value stays finite and the branch one the member writes.
TEST(XdConcurrency, FedBackValueStaysFinite) {
  auto t = make(213, 60, 7, 3);
  const auto& x = dynamic_cast<const XD213&>(*t);
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      set_rand15_state(static_cast<uint32_t>(w * 104729 + 3));
      for (int i = 0; i < 20000; ++i) {
        const double px = i % 97 == 0 ? nan : 0.01 * (i % 50) - 0.25 * w;
        apply(*t, px, 0.3, -0.2);
        const double lw = x.fed.last_w.load(std::memory_order_relaxed);
        const int32_t b = t->state.branch.load(std::memory_order_relaxed);
        if (!std::isfinite(lw) || b < -1 || b > 2) ++bad;
      }
    });
  for (auto& th : workers) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// The members that hold a branch: a very low first draw while mode is 0
// sets mode 2, which keeps the branch drawn with it (one draw per point)
// until a first draw above the member's release value.
TEST(XdHold, Mode2KeepsTheBranchUntilTheRelease) {
  const struct {
    int n;
    int release;  // the lowest draw (of 32767) that releases the hold
  } cases[] = {{206, 31457}, {207, 31457}, {213, 31457}, {254, 31784}};
  for (const auto& c : cases) {
    auto t = make(c.n, 30, 5, 2);
    set_rand15_state(seed_for_draw(50, 1));
    apply(*t, 0.3, -0.4, 0.2);
    ASSERT_EQ(t->state.mode.load(), 2) << c.n;
    const int32_t held = t->state.branch.load();
    for (int draw_value : {0, 20000, c.release - 1}) {
      const uint32_t before = seed_for_draw(draw_value, 1);
      set_rand15_state(before);
      apply(*t, 0.3, -0.4, 0.2);
      const uint32_t after = rand15_state();
      set_rand15_state(before);
      rand15();
      EXPECT_EQ(after, rand15_state()) << c.n << " takes one draw while held";
      EXPECT_EQ(t->state.branch.load(), held) << c.n << " " << draw_value;
      EXPECT_EQ(t->state.mode.load(), 2) << c.n << " " << draw_value;
    }
    set_rand15_state(seed_for_draw(c.release, 1));
    apply(*t, 0.3, -0.4, 0.2);
    EXPECT_EQ(t->state.mode.load(), 0) << c.n;
    EXPECT_EQ(t->state.branch.load(), held) << c.n;
  }
}

// XD211's branch 3 (a draw of exactly 1) has no formula: the point stays
// and the extras are 0, whether the branch was just drawn or is held.
TEST(Xd211, BranchThreeLeavesThePoint) {
  auto t = make(211, 30, 5, 2);
  t->state.latch.store(1);
  set_rand15_state(seed_for_draw(32767, 2));  // first draw 28699: no toggle
  const result r = apply(*t, 0.3, -0.4, 0.2);
  EXPECT_EQ(t->state.branch.load(), 3);
  const double want[6] = {0.3, -0.4, 0.2, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.v[i], want[i]) << i;
  t->state.latch.store(0);
  set_rand15_state(1);  // draws 41, 18467: latch kept at 0, no new branch
  const result s = apply(*t, -1, 2, 5);
  EXPECT_EQ(t->state.branch.load(), 3);
  EXPECT_EQ(s.v[0], -1);
  EXPECT_EQ(s.v[2], 5);
  EXPECT_EQ(s.v[3], 0);
}

TEST(XdHold, LatchesOfXd211AndXd212) {
  // XD211 toggles its latch on a first draw above 0.9.
  auto t = make(211, 30, 5, 2);
  set_rand15_state(seed_for_draw(29500, 1));
  apply(*t, 0.3, -0.4, 0.2);
  EXPECT_EQ(t->state.latch.load(), 1);
  set_rand15_state(seed_for_draw(29500, 1));
  apply(*t, 0.3, -0.4, 0.2);
  EXPECT_EQ(t->state.latch.load(), 0);
  // XD212 latches above 0.98 and lets go above 0.95.
  auto u = make(212, 30, 5, 2);
  set_rand15_state(seed_for_draw(32200, 1));
  apply(*u, 0.3, -0.4, 0.2);
  ASSERT_EQ(u->state.latch.load(), 1);
  const int32_t held = u->state.branch.load();
  set_rand15_state(seed_for_draw(31000, 1));
  apply(*u, 0.3, -0.4, 0.2);
  EXPECT_EQ(u->state.latch.load(), 1);
  EXPECT_EQ(u->state.branch.load(), held);
  set_rand15_state(seed_for_draw(31200, 1));
  apply(*u, 0.3, -0.4, 0.2);
  EXPECT_EQ(u->state.latch.load(), 0);
}

// The cube members draw one of 24 symmetries (k = ⌊24·u⌋). Each keeps the
// length and the set of absolute components of the half point P, the 24 are
// distinct for a point in general position, and k = 24 (u = 1) keeps P.
TEST(XdCube, TwentyFourDistinctSymmetries) {
  for (int n : {226, 227})
    for (double b : {10.0, -10.0}) {
      auto t = make(n, 0, b, 0);  // A = 0: P = (x, y, z)/2, |B| = 1
      const double x = 0.3, y = -0.7, z = 1.1;
      std::set<std::tuple<double, double, double>> seen;
      for (int k = 0; k <= 24; ++k) {
        const int value = static_cast<int>(std::ceil(k * 32767.0 / 24));
        set_rand15_state(seed_for_draw(value, 1));
        const result r = apply(*t, x, y, z);
        EXPECT_DOUBLE_EQ(r.v[5], 0.05 * k) << n;
        const std::multiset<double> abs_in = {std::fabs(x / 2), std::fabs(y / 2), std::fabs(z / 2)};
        const std::multiset<double> abs_out = {std::fabs(r.v[0]), std::fabs(r.v[1]), std::fabs(r.v[2])};
        EXPECT_EQ(abs_out, abs_in) << "XD" << n << " b " << b << " k " << k;
        if (k < 24) {
          seen.emplace(r.v[0], r.v[1], r.v[2]);
        } else {
          EXPECT_EQ(r.v[0], x / 2) << n;
          EXPECT_EQ(r.v[1], y / 2) << n;
          EXPECT_EQ(r.v[2], z / 2) << n;
        }
      }
      EXPECT_EQ(seen.size(), 24u) << "XD" << n << " b " << b;
    }
}

// XD175 picks its case by the two lowest bits of k = i + j in two's
// complement, so negative sums take the same cases as k + 4 does.
TEST(XdParity, Xd175TakesTheLowBitsOfNegativeSums) {
  auto t = make(175, 0, 2.5, 0);  // 4|B| = 1, 1/B = 4
  const struct {
    double x, z, v_plus_half, k;
  } cases[] = {
      // b = -1.8: i = -2, fb = 0.2; a = -1.2: j = -1, fa = -0.2; k = -3, bits 01.
      {-1.8, -1.2, 0.7, -3},
      // i = -2, j = -2 (a = -2.4, fa = -0.4): k = -4, bits 00, k becomes -3.
      {-1.8, -2.4, 0.7, -3},
      // i = -1 (b = -1.2, fb = -0.2), j = -1: k = -2, bits 10, v = fa, k becomes -1.
      {-1.2, -1.2, 0.3, -1},
      // i = 1 (b = 1.2), j = 2 (a = 2.4): k = 3, bits 11, v = fa = 0.4.
      {1.2, 2.4, 0.9, 3},
  };
  for (const auto& c : cases) {
    const result r = apply(*t, c.x, 0, c.z);
    EXPECT_NEAR(r.v[4], c.v_plus_half, 1e-12) << c.x << " " << c.z;
    EXPECT_DOUBLE_EQ(r.v[5], 0.4 * c.k) << c.x << " " << c.z;
  }
}

// XD297 negates a fold by bit 1 of n in two's complement when the sign
// parameter is not negative, and by the sign of the coordinate otherwise.
TEST(XdParity, Xd297SignsByBitOneOfNegativeIndices) {
  auto t = make(297, 1, 1, 1);  // scales 1 on every axis, A, B > 0
  const struct {
    double v, want;
  } cases[] = {
      {-1.3, -0.7},  // n = -2 (…110): bit 1 set
      {-2.3, 0.3},   // n = -3 (…101): odd, bit 1 clear
      {-0.3, -0.3},  // n = -1 (…111): odd, bit 1 set
      {1.7, 0.3},    // n = 1: odd
      {2.7, -0.7},   // n = 2: bit 1 set
  };
  for (const auto& c : cases) {
    const result r = apply(*t, c.v, c.v, 0);
    EXPECT_NEAR(r.v[3], c.want, 1e-12) << c.v;
    EXPECT_NEAR(r.v[4], c.want, 1e-12) << c.v;
  }
  // A < 0: the sign follows x itself.
  const result s = apply(*make(297, -1, 1, 1), -1.3, 0, 0);
  EXPECT_NEAR(s.v[3], -0.7, 1e-12);
  EXPECT_NEAR(apply(*make(297, -1, 1, 1), 2.7, 0, 0).v[3], 0.7, 1e-12);
}

// Counts from C that are 0 when C = 0 stay doubles: the copies divide by
// zero in floating point and give a point that is not finite, never a trap.
TEST(XdCounts, CopiesWithCZeroGiveNoFinitePoint) {
  for (int n : {108, 111, 113, 123, 124, 149, 150, 209, 210, 221, 222, 223, 225}) {
    auto t = make(n, 30, 5, 0);
    set_rand15_state(7);
    const result r = apply(*t, 0.3, -0.4, 0.2);
    EXPECT_FALSE(std::isfinite(r.v[0]) && std::isfinite(r.v[1]) && std::isfinite(r.v[2])) << "XD" << n;
  }
}

TEST(XdCounts, SideStepOfThreeForADrawOfOne) {
  // |C| = 1.2: two rows; the first draw 28699 gives row i = 1, g = 1/2; a
  // second draw of exactly 1 steps 3/2.
  for (int n : {209, 210}) {
    auto t = make(n, 0, 10, -1.2);
    set_rand15_state(seed_for_draw(32767, 2));
    const result r = apply(*t, 0, 0, 0);
    const double h = n == 209 ? r.v[0] : r.v[2];
    EXPECT_DOUBLE_EQ(std::fabs(h), 2.0) << n;
    EXPECT_EQ(r.v[3], 1) << n;
  }
}

TEST(XdCounts, IteratedMapsOfThisRangeMakeNoPassWhenCIsZero) {
  for (int n : {119, 120, 121, 126, 127}) {
    for (double c : {0.0, nan, inf}) {
      const result r = apply(*make(n, 40, 7, c), 0.3, -0.2, 0.1);
      EXPECT_DOUBLE_EQ(r.v[0], 0.3) << n << " " << c;
      EXPECT_EQ(r.v[1], -0.2) << n << " " << c;
      EXPECT_DOUBLE_EQ(r.v[2], 0.1) << n << " " << c;
      EXPECT_EQ(r.v[3], 0) << n << " " << c;
    }
    const result capped = apply(*make(n, 3, 2, 1e9), 0.3, -0.2, 0.1);
    const result thousand = apply(*make(n, 3, 2, 999.6), 0.3, -0.2, 0.1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(capped.v[i], thousand.v[i]) << n;
  }
}

// Parameters that switch a member off leave every point where it is.
TEST(XdCases, NeutralParametersKeepThePoint) {
  const struct {
    int n;
    double a, b, c;
  } cases[] = {{253, 0, 7, 2}, {253, 0, -7, -2}, {155, 0, 7, -2}, {303, 0, 0, 0}, {304, 0, 0, 0}};
  for (const auto& c : cases) {
    auto t = make(c.n, c.a, c.b, c.c);
    for (const auto& p : {std::array<double, 3>{0.3, -0.7, 1.1}, std::array<double, 3>{-2, 0, 0.25}}) {
      const result r = apply(*t, p[0], p[1], p[2]);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(r.v[i], p[i]) << "XD" << c.n << " [" << i << "]";
    }
  }
}

}  // namespace
}  // namespace olm
