/*
 * Compares the smallest enclosing ball of a point set with a slow but simple search. The search
 * solves for the ball through each group of one to four points and keeps the smallest that holds
 * the whole set. Seeded sets include flat, collinear, cospherical and repeated points, where a
 * solver meets dependent or tied support points. A large cloud, too big for the search, is built
 * around a ball known beforehand.
 */
#include "math/miniball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using testing::random_source;

// r2 is the squared radius; brute_force uses -1 for no ball yet.
struct ball {
  vec3 centre;
  double r2;
};

// The smallest ball with all of `pts` on its boundary (centre in their affine
// hull), or none when they are affinely dependent.
std::optional<ball> circumball(const std::vector<vec3>& pts) {
  // At most 4 points fit the array. A single point gives k = 0, skips the loops and returns itself
  // with radius 0. For (0, 0, 0) and (2, 0, 0) the one equation is 8λ = 4, so λ = ½ and the centre
  // is (1, 0, 0).
  const int k = static_cast<int>(pts.size()) - 1;
  // Solve 2·(pi − p0)·x = |pi − p0|² for x = Σ λj (pj − p0), as a Gram system.
  double g[3][4] = {};
  for (int i = 0; i < k; ++i) {
    const vec3 di = sub(pts[i + 1], pts[0]);
    for (int j = 0; j < k; ++j) g[i][j] = 2 * dot(di, sub(pts[j + 1], pts[0]));
    g[i][k] = length_squared(di);
  }
  double scale_ref = 0;
  // Makes the pivot test relative, so that tiny and huge point sets are judged alike.
  for (int i = 0; i < k; ++i) scale_ref = std::max(scale_ref, std::fabs(g[i][i]));
  for (int c = 0; c < k; ++c) {
    int piv = c;
    for (int r = c + 1; r < k; ++r)
      if (std::fabs(g[r][c]) > std::fabs(g[piv][c])) piv = r;
    if (std::fabs(g[piv][c]) <= 1e-9 * scale_ref) return std::nullopt;
    for (int j = 0; j <= k; ++j) std::swap(g[c][j], g[piv][j]);
    // Clears the column above the pivot as well as below, so each unknown can later be read from
    // its own row without back substitution.
    for (int r = 0; r < k; ++r) {
      if (r == c) continue;
      const double f = g[r][c] / g[c][c];
      for (int j = 0; j <= k; ++j) g[r][j] -= f * g[c][j];
    }
  }
  vec3 x{0, 0, 0};
  for (int i = 0; i < k; ++i) x = add(x, scale(sub(pts[i + 1], pts[0]), g[i][k] / g[i][i]));
  return ball{add(pts[0], x), length_squared(x)};
}

// Brute force: the smallest circumball of 1 to 4 of the points that holds them all.
ball brute_force(const std::vector<vec3>& pts) {
  const int n = static_cast<int>(pts.size());
  ball best{{0, 0, 0}, -1};
  std::vector<int> pick;
  auto consider = [&](const std::vector<int>& idx) {
    std::vector<vec3> sub_pts;
    for (int i : idx) sub_pts.push_back(pts[i]);
    const std::optional<ball> b = circumball(sub_pts);
    // Dependent points and balls no smaller than the best are dropped before the costlier pass
    // over all points.
    if (!b || (best.r2 >= 0 && b->r2 >= best.r2)) return;
    for (const vec3& p : pts) {
      // The relative slack absorbs rounding for the points that define the ball; the absolute part
      // still works when the radius is 0.
      if (length_squared(sub(p, b->centre)) > b->r2 * (1 + 1e-9) + 1e-18) return;
    }
    best = *b;
  };
  // Four points are enough: in space the smallest ball is fixed by at most four points on its
  // boundary.
  for (int a = 0; a < n; ++a) {
    consider({a});
    for (int b = a + 1; b < n; ++b) {
      consider({a, b});
      for (int c = b + 1; c < n; ++c) {
        consider({a, b, c});
        for (int d = c + 1; d < n; ++d) consider({a, b, c, d});
      }
    }
  }
  return best;
}

TEST(Miniball, EmptySingleAndDuplicatePoints) {
  miniball mb;
  EXPECT_EQ(mb.squared_radius(), -1);
  mb.build();
  EXPECT_EQ(mb.squared_radius(), -1);

  mb.add({1, 2, 3});
  mb.build();
  EXPECT_EQ(mb.squared_radius(), 0);
  EXPECT_EQ(mb.centre(), (vec3{1, 2, 3}));

  // Points added after a build join the earlier ones at the next build. The distinct points lie 2
  // apart, so the squared radius is 1.
  mb.add({1, 2, 3});
  mb.add({3, 2, 3});
  mb.add({3, 2, 3});
  mb.build();
  EXPECT_DOUBLE_EQ(mb.squared_radius(), 1);
  EXPECT_EQ(mb.centre(), (vec3{2, 2, 3}));

  mb.clear();
  EXPECT_EQ(mb.size(), 0u);
  EXPECT_EQ(mb.squared_radius(), -1);
}

TEST(Miniball, MatchesBruteForceOnSeededSets) {
  random_source rnd(51);
  for (int set = 0; set < 60; ++set) {
    // Sizes run from 2 to 25, which keeps the search over groups of four affordable.
    const int n = 2 + set % 24;
    const int shape = set % 5;
    const vec3 offset = rnd.in_cube(50);
    const mat3 r = rnd.rotation();
    std::vector<vec3> pts;
    for (int i = 0; i < n; ++i) {
      vec3 p;
      switch (shape) {
        case 0: p = rnd.in_cube(1); break;
        case 1: p = {rnd.uniform(-1, 1), rnd.uniform(-1, 1), 0}; break;  // coplanar
        case 2: p = {rnd.uniform(-1, 1), 0, 0}; break;                   // collinear
        case 3: p = rnd.unit_vector(); break;                            // cospherical
        // Grid points repeat often and give many equal distances.
        default: p = {double(rnd.integer(-1, 1)), double(rnd.integer(-1, 1)), double(rnd.integer(-1, 1))};
      }
      // The rotation and offset move flat and collinear sets off the coordinate axes, so rounding
      // leaves them only nearly degenerate.
      pts.push_back(add(offset, mat3_apply(r, scale(p, 3))));
    }
    const std::string trace = "set " + std::to_string(set) + ", n " + std::to_string(n) + ", shape " + std::to_string(shape);
    SCOPED_TRACE(trace);
    miniball mb;
    for (const vec3& p : pts) mb.add(p);
    mb.build();
    const ball expected = brute_force(pts);
    ASSERT_GE(expected.r2, 0);
    EXPECT_NEAR(mb.squared_radius(), expected.r2, 1e-9 * expected.r2 + 1e-12);
    EXPECT_LT(length(sub(mb.centre(), expected.centre)), 1e-6 * std::sqrt(expected.r2) + 1e-9);
    for (const vec3& p : pts) EXPECT_LE(length_squared(sub(p, mb.centre())), mb.squared_radius() * (1 + 1e-12) + 1e-12);
  }
}

TEST(Miniball, LargeCloudWithKnownBall) {
  // Points inside the ball of radius 2 around c, plus two antipodal points on
  // its surface: the answer is that ball.
  random_source rnd(52);
  const vec3 c{-3, 1, 4};
  miniball mb;
  mb.reserve(20002);
  // These stay strictly inside radius 2, so they cannot affect the answer. The two points added
  // next are 4 apart, and no ball of radius below 2 holds both.
  for (int i = 0; i < 20000; ++i) mb.add(add(c, scale(rnd.unit_vector(), rnd.uniform(0, 1.999))));
  const vec3 u = rnd.unit_vector();
  mb.add(add(c, scale(u, 2)));
  mb.add(sub(c, scale(u, 2)));
  mb.build();
  EXPECT_NEAR(mb.squared_radius(), 4, 1e-12);
  EXPECT_LT(length(sub(mb.centre(), c)), 1e-12);

  // A second build over the same points gives the same ball.
  const vec3 first = mb.centre();
  mb.build();
  EXPECT_LT(length(sub(mb.centre(), first)), 1e-15);
}

}  // namespace
}  // namespace olm
