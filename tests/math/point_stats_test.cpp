#include "math/point_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/sphere.h"
#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using testing::max_abs_diff;
using testing::random_source;

TEST(SphereMerge, Cases) {
  struct Case {
    std::string name;
    sphere s;
    vec3 c;
    double r;
    bool grows;
    sphere expected;
  };
  const Case cases[] = {
      {"point inside", {{0, 0, 0}, 2}, {1, 0, 0}, 0, false, {{0, 0, 0}, 2}},
      {"identical", {{1, 2, 3}, 2}, {1, 2, 3}, 2, false, {{1, 2, 3}, 2}},
      {"inner tangent", {{0, 0, 0}, 2}, {1, 0, 0}, 1, false, {{0, 0, 0}, 2}},
      {"swallowed by larger", {{1, 0, 0}, 1}, {0, 0, 0}, 3, true, {{0, 0, 0}, 3}},
      {"point outside", {{0, 0, 0}, 1}, {3, 0, 0}, 0, true, {{1, 0, 0}, 2}},
      {"disjoint", {{0, 0, 0}, 1}, {0, 5, 0}, 2, true, {{0, 3, 0}, 4}},
      {"overlapping", {{0, 0, 0}, 2}, {0, 0, 2}, 1, true, {{0, 0, 0.5}, 2.5}},
      {"point sphere grows", {{0, 0, 0}, 0}, {0, 0, -4}, 0, true, {{0, 0, -2}, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sphere s = c.s;
    EXPECT_EQ(sphere_merge(s, c.c, c.r), c.grows);
    EXPECT_LT(max_abs_diff(s.centre, c.expected.centre), 1e-15);
    EXPECT_NEAR(s.radius, c.expected.radius, 1e-15);
  }
}

TEST(SphereMerge, RandomMergesContainBoth) {
  random_source rnd(41);
  for (int i = 0; i < 500; ++i) {
    const sphere a{rnd.in_cube(5), rnd.uniform(0, 3)};
    const vec3 c = rnd.in_cube(5);
    const double r = rnd.uniform(0, 3);
    sphere s = a;
    sphere_merge(s, c, r);
    const double slack = 1e-12 * (1 + s.radius);
    EXPECT_LE(length(sub(a.centre, s.centre)) + a.radius, s.radius + slack) << "draw " << i;
    EXPECT_LE(length(sub(c, s.centre)) + r, s.radius + slack) << "draw " << i;
    // No larger than needed: the bigger one, or the sphere spanning both.
    const double tight = std::max({a.radius, r, (a.radius + r + length(sub(c, a.centre))) / 2});
    EXPECT_LE(s.radius, tight + slack) << "draw " << i;
  }
}

// Checks the accumulator's invariants and returns its extreme points by direction.
std::array<vec3, 6> checked_extremes(const moment_sums& m) {
  int total = 0;
  std::uint32_t in_use = 0;
  for (const moment_sums::slot& s : m.slots) {
    EXPECT_GE(s.uses, 0);
    total += s.uses;
    in_use += s.uses != 0;
  }
  EXPECT_EQ(total, 6);
  EXPECT_EQ(in_use, m.used);
  std::array<vec3, 6> out;
  for (int e = 0; e < 6; ++e) {
    EXPECT_TRUE(m.ref[e] >= 0 && m.ref[e] < 6 && m.slots[m.ref[e]].uses > 0) << "extreme " << e;
    out[e] = m.slots[m.ref[e]].p;
  }
  return out;
}

TEST(MomentSums, MatchesBruteForceOnRandomClouds) {
  random_source rnd(42);
  for (int cloud = 0; cloud < 20; ++cloud) {
    SCOPED_TRACE(cloud);
    // Integer grids force ties between candidate extremes.
    const bool grid = cloud % 2 == 0;
    const vec3 offset = rnd.in_cube(100);
    moment_sums m;
    std::vector<vec3> points;
    for (int i = 0; i < 300; ++i) {
      vec3 p = grid ? vec3{double(rnd.integer(-3, 3)), double(rnd.integer(-3, 3)), double(rnd.integer(-3, 3))}
                    : rnd.in_cube(4);
      p = add(p, offset);
      // Brute force: an extreme is the first point attaining it.
      bool expected_new = points.empty();
      for (int e = 0; e < 6 && !points.empty(); ++e) {
        const int axis = e / 2;
        double best = points[0][axis];
        for (const vec3& q : points) best = (e & 1) ? std::max(best, q[axis]) : std::min(best, q[axis]);
        if ((e & 1) ? p[axis] > best : p[axis] < best) expected_new = true;
      }
      points.push_back(p);
      ASSERT_EQ(m.add(p), expected_new) << "point " << i;

      const std::array<vec3, 6> extremes = checked_extremes(m);
      for (int e = 0; e < 6; ++e) {
        const int axis = e / 2;
        const vec3* first = &points[0];
        for (const vec3& q : points) {
          if ((e & 1) ? q[axis] > (*first)[axis] : q[axis] < (*first)[axis]) first = &q;
        }
        ASSERT_EQ(extremes[e], *first) << "point " << i << " extreme " << e;
      }
      for (const vec3& q : points) {
        ASSERT_LE(length(sub(q, m.running.centre)), m.running.radius * (1 + 1e-12) + 1e-12);
      }
    }
    point_sums expected;
    for (const vec3& q : points) expected.add(q);
    EXPECT_EQ(m.sums.n, 300u);
    const double tol = 1e-9 * expected.sxx;
    EXPECT_NEAR(m.sums.sx, expected.sx, tol);
    EXPECT_NEAR(m.sums.sxy, expected.sxy, tol);
    EXPECT_NEAR(m.sums.syz, expected.syz, tol);
    EXPECT_NEAR(m.sums.szz, expected.szz, tol);
    double sx = 0, sxz = 0;
    for (const vec3& q : points) {
      sx += q[0];
      sxz += q[0] * q[2];
    }
    EXPECT_NEAR(m.sums.sx, sx, tol);
    EXPECT_NEAR(m.sums.sxz, sxz, tol);
  }
}

TEST(MomentSums, PointExtremeInTwoDirectionsFillsOneSlot) {
  moment_sums m;
  EXPECT_TRUE(m.add({0, 0, 0}));
  EXPECT_EQ(m.used, 1u);
  EXPECT_TRUE(m.add({-1, -1, 0}));  // least x and least y at once
  EXPECT_EQ(m.used, 2u);
  EXPECT_EQ(m.ref[moment_sums::least_x], m.ref[moment_sums::least_y]);
  EXPECT_EQ(m.slots[m.ref[moment_sums::least_x]].uses, 2);
  EXPECT_EQ(m.extreme_point(0), (vec3{0, 0, 0}));
  EXPECT_EQ(m.extreme_point(1), (vec3{-1, -1, 0}));
}

TEST(MomentSums, InnerOrEqualPointReturnsFalseButCounts) {
  moment_sums m;
  m.add({0, 0, 0});
  m.add({2, 0, 0});
  m.add({0, 2, 0});
  const sphere before = m.running;
  EXPECT_FALSE(m.add({1, 0.5, 0}));  // inside
  EXPECT_EQ(m.running.radius, before.radius);
  // Ties the greatest x and y: the old points stay. It lies outside the
  // running sphere, which grows.
  EXPECT_FALSE(m.add({2, 2, 0}));
  EXPECT_EQ(m.slots[m.ref[moment_sums::greatest_x]].p, (vec3{2, 0, 0}));
  EXPECT_EQ(m.slots[m.ref[moment_sums::greatest_y]].p, (vec3{0, 2, 0}));
  EXPECT_GT(m.running.radius, before.radius);
  EXPECT_EQ(m.sums.n, 5u);
  EXPECT_EQ(m.sums.sx, 5);
  EXPECT_EQ(m.sums.syy, 8.25);
}

TEST(PrincipalAxes, RecoversTheCloudsFrame) {
  random_source rnd(43);
  const mat3 r = rnd.rotation();
  const vec3 centre{10, -4, 7};
  const vec3 spread{3, 1, 0.2};
  std::vector<vec3> points;
  point_sums sums;
  for (int i = 0; i < 5000; ++i) {
    const vec3 local{spread[0] * rnd.normal(), spread[1] * rnd.normal(), spread[2] * rnd.normal()};
    const vec3 p = add(centre, mat3_apply(r, local));
    points.push_back(p);
    sums.add(p);
  }
  affine_map t;
  vec3 s;
  ASSERT_TRUE(principal_axes(sums, t, s));
  EXPECT_LT(testing::orthonormality_error(t.m), 1e-12);
  EXPECT_TRUE(s[0] >= s[1] && s[1] >= s[2]);

  // In the frame the cloud has mean 0 and covariance diag(s²), by brute force.
  vec3 mean{0, 0, 0};
  mat3 cov{};
  for (const vec3& p : points) mean = add(mean, affine_apply(t, p));
  mean = scale(mean, 1.0 / points.size());
  for (const vec3& p : points) {
    const vec3 q = affine_apply(t, p);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) cov[3 * i + j] += q[i] * q[j] / points.size();
  }
  EXPECT_LT(length(mean), 1e-9);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::sqrt(cov[4 * i]), s[i], 1e-9 * s[0]);
    for (int j = 0; j < 3; ++j) {
      if (i != j) {
        EXPECT_NEAR(cov[3 * i + j], 0, 1e-9 * s[0] * s[0]);
      }
    }
  }
  // And it resembles the generating spread.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], spread[i], 0.05 * spread[i]);
}

TEST(PrincipalAxes, PlanarCloudHasNoThirdDeviation) {
  random_source rnd(44);
  const mat3 r = rnd.rotation();
  moment_sums m;
  for (int i = 0; i < 1000; ++i) m.add(add({1, 2, 3}, mat3_apply(r, {rnd.uniform(-2, 2), rnd.uniform(-1, 1), 0})));
  affine_map t;
  vec3 s;
  ASSERT_TRUE(principal_axes(m, t, s));
  EXPECT_GE(s[2], 0);
  EXPECT_LT(s[2], 1e-6 * s[0]);
  // The third row is the plane's normal.
  EXPECT_NEAR(std::fabs(dot({t.m[6], t.m[7], t.m[8]}, mat3_column(r, 2))), 1, 1e-9);
}

TEST(PrincipalAxes, SinglePointHasZeroDeviations) {
  point_sums sums;
  sums.add({3, 4, 5});
  affine_map t;
  vec3 s;
  ASSERT_TRUE(principal_axes(sums, t, s));
  EXPECT_EQ(s, (vec3{0, 0, 0}));
  EXPECT_LT(length(affine_apply(t, {3, 4, 5})), 1e-14);
}

}  // namespace
}  // namespace olm
