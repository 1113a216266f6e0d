#include "math/mobius_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using testing::max_abs_diff;
using testing::random_source;

vec3 map(const mobius_matrix& a, const vec3& p) {
  vec3 q;
  EXPECT_TRUE(mobius_map_point(a, q, p)) << p[0] << " " << p[1] << " " << p[2];
  return q;
}

// A random similarity s·R·p + t, with R possibly a reflection.
affine_map random_similarity(random_source& rnd) {
  affine_map a;
  const double s = rnd.uniform(0.2, 3) * (rnd.integer(0, 1) ? 1 : -1);
  a.m = rnd.rotation();
  for (double& x : a.m) x *= s;
  a.t = rnd.in_cube(4);
  return a;
}

TEST(SimilarityToMobius, ZeroLinearPartFailsWithoutWriting) {
  affine_map a;
  a.m = mat3{};
  a.t = {1, 2, 3};
  mobius_matrix m;
  m.m[7] = 42;
  const mobius_matrix before = m;
  EXPECT_FALSE(similarity_to_mobius(m, a));
  EXPECT_EQ(m.m, before.m);
}

TEST(SimilarityToMobius, MapsPointsLikeTheAffineMap) {
  affine_map a;
  a.m = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  a.t = {1, 0, 0};
  mobius_matrix m;
  ASSERT_TRUE(similarity_to_mobius(m, a));
  EXPECT_LT(max_abs_diff(map(m, {1, 1, 1}), {3, 2, 2}), 1e-15);

  random_source rnd(31);
  for (int i = 0; i < 50; ++i) {
    const affine_map s = random_similarity(rnd);
    ASSERT_TRUE(similarity_to_mobius(m, s));
    const vec3 p = rnd.in_cube(5);
    EXPECT_LT(max_abs_diff(map(m, p), affine_apply(s, p)), 1e-12) << "draw " << i;
  }
}

TEST(MobiusMultiply, ProductIsCompositionAndResultMayBeAnOperand) {
  random_source rnd(32);
  mobius_matrix a, b;
  mobius_inverse(a, rnd.in_cube(1), 1.5);
  ASSERT_TRUE(similarity_to_mobius(b, random_similarity(rnd)));
  mobius_matrix ab;
  mobius_multiply(ab, a, b);
  for (int i = 0; i < 10; ++i) {
    const vec3 p = rnd.in_cube(3);
    const vec3 expected = map(a, map(b, p));
    EXPECT_LT(max_abs_diff(map(ab, p), expected), 1e-10 * (1 + length(expected)));
  }
  mobius_matrix left = a, right = b;
  mobius_multiply(left, left, b);
  mobius_multiply(right, a, right);
  EXPECT_EQ(left.m, ab.m);
  EXPECT_EQ(right.m, ab.m);
}

TEST(MobiusInverse, InvertsInTheSphere) {
  mobius_matrix m;
  const vec3 c{1, 1, 1};
  mobius_inverse(m, c, 2);
  EXPECT_LT(max_abs_diff(map(m, {2, 1, 1}), {5, 1, 1}), 1e-14);

  random_source rnd(33);
  for (int i = 0; i < 20; ++i) {
    const vec3 on_sphere = add(c, scale(rnd.unit_vector(), 2));
    EXPECT_LT(max_abs_diff(map(m, on_sphere), on_sphere), 1e-14);
    const vec3 p = rnd.in_cube(4);
    const vec3 d = sub(p, c);
    EXPECT_LT(max_abs_diff(map(m, p), add(c, scale(d, 4 / length_squared(d)))), 1e-12);
    EXPECT_LT(max_abs_diff(map(m, map(m, p)), p), 1e-12);  // an involution
  }
}

TEST(MobiusInverse, TinyRadiusGivesIdentity) {
  mobius_matrix m;
  m.m[3] = 5;
  mobius_inverse(m, {1, 2, 3}, 1e-16);
  EXPECT_EQ(m.m, mobius_matrix{}.m);
  mobius_inverse(m, {1, 2, 3}, -5e-16);
  EXPECT_EQ(m.m, mobius_matrix{}.m);
}

TEST(MobiusMapPoint, CentreOfInversionGivesFalse) {
  // Values exact in binary, so that the fourth form cancels to exactly 0.
  mobius_matrix m;
  mobius_inverse(m, {1, -2, 0.5}, 2);
  vec3 q;
  EXPECT_FALSE(mobius_map_point(m, q, {1, -2, 0.5}));
  EXPECT_TRUE(mobius_map_point(m, q, {1, -2, 0.75}));
}

TEST(MobiusStretch, FactorsThatGiveIdentity) {
  for (const double k : {1.0, -1.0, 0.0, 9e-6, -9e-6}) {
    mobius_matrix m;
    m.m[3] = 5;
    mobius_stretch(m, {0.5, 0, 0}, k);
    EXPECT_EQ(m.m, mobius_matrix{}.m) << "k = " << k;
  }
}

TEST(MobiusStretch, SendsOriginToKTimesDirectionAndKeepsUnitBall) {
  mobius_matrix m;
  mobius_stretch(m, {0.5, 0, 0}, 0.5);
  EXPECT_LT(max_abs_diff(map(m, {0, 0, 0}), {0.5, 0, 0}), 1e-15);

  random_source rnd(34);
  for (int i = 0; i < 30; ++i) {
    const vec3 v = scale(rnd.unit_vector(), rnd.uniform(0.1, 3));
    const double k = rnd.uniform(-0.95, 0.95);
    if (std::fabs(k) < 1e-5) continue;
    mobius_stretch(m, v, k);
    SCOPED_TRACE(i);
    EXPECT_LT(max_abs_diff(map(m, {0, 0, 0}), scale(normalized_or_zero(v), k)), 1e-12);
    const vec3 on_sphere = rnd.unit_vector();
    EXPECT_NEAR(length(map(m, on_sphere)), 1, 1e-12);
    const vec3 inside = scale(rnd.unit_vector(), rnd.uniform(0, 0.99));
    EXPECT_LT(length(map(m, inside)), 1);
  }
}

}  // namespace
}  // namespace olm
