#include "math/set_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "math/affine_map.h"
#include "math/sym3.h"
#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using testing::max_abs_diff;
using testing::orthonormality_error;
using testing::random_source;

// Singular values of m, largest first, by an independent route (Jacobi on mᵀm).
vec3 singular_values(const mat3& m) {
  mat3 mt, g, v;
  mat3_transpose(mt, m);
  mat3_multiply(g, mt, m);
  vec3 d;
  jacobi_eigen3(g, d, v);
  vec3 s = d;
  std::sort(s.begin(), s.end(), std::greater<>());
  for (double& x : s) x = x > 0 ? std::sqrt(x) : 0;
  return s;
}

mat3 axis_map(const vec3& axis, double angle, double along, double across) {
  affine_map a;
  affine_axis_rotation(a, axis, angle, along, across);
  return a.m;
}

set_bounds fresh(double r) {
  set_bounds b;
  b.centre = {1, 2, 3};
  b.radius = r;
  b.valid = 1;
  b.reset(r);
  return b;
}

struct ChainCase {
  std::string name;
  std::vector<mat3> maps;  // applied in order
};

std::vector<ChainCase> chains() {
  random_source rnd(61);
  const mat3 r = rnd.rotation();
  const mat3 general = rnd.matrix(1);
  return {
      {"rotation", {r}},
      {"uniform scale", {{0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}}},
      {"reflection", {axis_map({1, 2, 3}, 0, -1, 1)}},
      {"general", {general}},
      {"projection", {{1, 0, 0, 0, 1, 0, 0, 0, 0}}},
      // Two equal singular values, then a map that tells the equal axes apart:
      // an incomplete frame after the first map would lose a direction.
      {"repeated pair then shear", {axis_map({1, 1, 0}, 0.7, 0.3, 0.8), {1, 0.9, 0, 0, 1, 0.4, 0.2, 0, 1}}},
      {"repeated pair then rotation", {axis_map({0, 1, 1}, 0.2, 2, 0.5), r}},
      {"several", {general, axis_map({1, 0, 1}, 1.1, 0.5, 0.5), r, axis_map({2, -1, 0}, 0.4, 0.6, 0.9), general}},
  };
}

TEST(SetBounds, ResetGivesTheSphere) {
  set_bounds b = fresh(2.5);
  b.map_count = 7;
  b.reset(2.5);
  EXPECT_EQ(b.frame, (mat3{2.5, 0, 0, 0, 2.5, 0, 0, 0, 2.5}));
  EXPECT_EQ(b.axes, (vec3{2.5, 2.5, 2.5}));
  EXPECT_EQ(b.linear, mat3_identity);
  EXPECT_EQ(b.sigma, (vec3{1, 1, 1}));
  EXPECT_EQ(b.base_radius, 2.5);
  EXPECT_EQ(b.map_count, 0);
}

TEST(SetBounds, ApplyLinearTracksTheMappedSphere) {
  for (const ChainCase& c : chains()) {
    SCOPED_TRACE(c.name);
    const double r0 = 1.5;
    set_bounds b = fresh(r0);
    mat3 j = mat3_identity;
    for (const mat3& a : c.maps) {
      b.apply_linear(a);
      mat3_multiply(j, a, j);
    }
    const vec3 expected = singular_values(j);
    const double scale_ref = expected[0];
    EXPECT_LT(max_abs_diff(b.linear, j), 1e-14 * testing::max_abs(j));
    EXPECT_LT(max_abs_diff(b.sigma, expected), 1e-7 * scale_ref);  // √ of eigenvalues near 0 loses digits
    EXPECT_LT(max_abs_diff(b.axes, scale(expected, r0)), 1e-7 * r0 * scale_ref);
    EXPECT_DOUBLE_EQ(b.radius, b.axes[0]);
    EXPECT_EQ(b.map_count, static_cast<int>(c.maps.size()));
    EXPECT_EQ(b.centre, (vec3{1, 2, 3}));
    EXPECT_EQ(b.valid, 1);
    EXPECT_EQ(b.base_radius, r0);

    // The frame spans the image of the sphere: F·Fᵀ = r0²·J·Jᵀ.
    mat3 ff, jj;
    mat3_row_gram(ff, b.frame);
    mat3_row_gram(jj, j);
    for (double& x : jj) x *= r0 * r0;
    EXPECT_LT(max_abs_diff(ff, jj), 1e-12 * testing::max_abs(jj));
  }
}

// Without its frame a bound keeps J's singular values and, after the first
// map, the radius the frame gives (from a sphere or from a given ellipsoid);
// later it bounds the image of the sphere by J alone, never tighter.
TEST(SetBounds, WithoutTheFrameTheRadiusStaysABound) {
  for (const ChainCase& c : chains()) {
    SCOPED_TRACE(c.name);
    for (bool ellipsoid : {false, true}) {
      set_bounds with = fresh(1.5), without = fresh(1.5);
      if (ellipsoid) with.frame = without.frame = mat3{1.5, 0, 0, 0, 0.5, 0, 0, 0, 0.25};
      without.keep_frame = false;
      for (size_t k = 0; k < c.maps.size(); ++k) {
        with.apply_linear(c.maps[k]);
        without.apply_linear(c.maps[k]);
        EXPECT_EQ(without.linear, with.linear) << k;
        EXPECT_LT(max_abs_diff(without.sigma, with.sigma), 1e-12 * (with.sigma[0] + 1)) << k;
        if (k == 0) EXPECT_NEAR(without.radius, with.radius, 1e-12 * (with.radius + 1));
        else EXPECT_GE(without.radius, with.radius * (1 - 1e-12)) << k;
        EXPECT_LE(without.radius, with.sigma[0] * 1.5 * (1 + 1e-12)) << k;
      }
    }
  }
}

TEST(MappedAnisotropy, ZeroAfterAnyChainOfMaps) {
  for (const ChainCase& c : chains()) {
    set_bounds b = fresh(0.75);
    for (const mat3& a : c.maps) b.apply_linear(a);
    EXPECT_LT(mapped_anisotropy(b), 1e-7) << c.name;
  }
}

TEST(MappedAnisotropy, MeasuresDepartureFromScaledBase) {
  set_bounds b = fresh(1);
  b.sigma = {2, 1, 0.5};
  b.axes = {2, 1, 0.5};
  EXPECT_EQ(mapped_anisotropy(b), 0);
  b.axes = {2, 1.5, 0.5};  // e = 0.5, largest axis 2
  EXPECT_DOUBLE_EQ(mapped_anisotropy(b), 0.5 / 2.5);
  // A point bound stays a point: no anisotropy, not 0/0.
  set_bounds point = fresh(0);
  point.apply_linear({2, 1, 0, 0, 1, 0, 0, 0, 3});
  EXPECT_EQ(mapped_anisotropy(point), 0);
}

}  // namespace
}  // namespace olm
