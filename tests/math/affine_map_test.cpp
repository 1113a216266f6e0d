/*
 * Checks affine maps and the rotations built from an axis, from Euler angles or from two
 * directions. Hand-computed points fix the conventions, such as handedness and order; random
 * inputs with fixed seeds then test properties that hold for every rotation, like orthonormal
 * columns and determinant 1. The Euler test rebuilds its expected matrix with the axis rotation
 * and composition tested before it, so a fault there shows up in both places.
 */
#include "math/affine_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using std::numbers::pi;
using testing::determinant;
using testing::max_abs_diff;
using testing::orthonormality_error;
using testing::random_source;

TEST(AffineAxisRotation, MapsPointsAsDescribed) {
  struct Case {
    std::string name;
    vec3 axis;
    double angle, along, across;
    vec3 p, expected;
  };
  // In the reflection row the part of (1, 0, 0) along the axis is (½, ½, 0); taking it away twice
  // gives (0, -1, 0). In the zero-axis row 2 · cos 60° = 1, so the point stays put and the 7 has
  // no effect.
  const Case cases[] = {
      {"quarter turn about z", {0, 0, 1}, pi / 2, 1, 1, {1, 0, 0}, {0, 1, 0}},
      {"scale along the axis", {0, 0, 1}, pi / 2, 2, 1, {0, 0, 1}, {0, 0, 2}},
      {"axis is normalised", {0, 0, 5}, pi / 2, 1, 1, {1, 0, 0}, {0, 1, 0}},
      {"right-handed about x", {1, 0, 0}, pi / 2, 1, 1, {0, 1, 0}, {0, 0, 1}},
      {"scale across the axis", {0, 0, 1}, 0, 1, 3, {1, 1, 1}, {3, 3, 1}},
      {"reflection", {1, 1, 0}, 0, -1, 1, {1, 0, 0}, {0, -1, 0}},
      {"zero axis scales by across·cos", {0, 0, 0}, pi / 3, 7, 2, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    affine_map a;
    // Filled with nonzero values first, so the check below proves that the translation is written
    // and not just left alone.
    a.t = {9, 9, 9};
    affine_axis_rotation(a, c.axis, c.angle, c.along, c.across);
    EXPECT_EQ(a.t, (vec3{0, 0, 0}));
    EXPECT_LT(max_abs_diff(affine_apply(a, c.p), c.expected), 1e-15);
  }
}

TEST(AffineAxisRotation, RotationIsProperAndReflectionIsHouseholder) {
  random_source rnd(21);
  for (int i = 0; i < 50; ++i) {
    const vec3 n = rnd.unit_vector();
    affine_map rot;
    // The axis gets a random length, which must not influence the result.
    affine_axis_rotation(rot, scale(n, rnd.uniform(0.1, 10)), rnd.uniform(-pi, pi), 1, 1);
    EXPECT_LT(orthonormality_error(rot.m), 1e-14);
    EXPECT_NEAR(determinant(rot.m), 1, 1e-14);
    EXPECT_LT(max_abs_diff(mat3_apply(rot.m, n), n), 1e-15);

    affine_map refl;
    affine_axis_rotation(refl, n, 0, -1, 1);
    // Scaling by -1 along n and by 1 across it is the mirror I - 2·n·nᵀ.
    mat3 householder;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) householder[3 * r + c] = (r == c) - 2 * n[r] * n[c];
    EXPECT_LT(max_abs_diff(refl.m, householder), 1e-15);
  }
}

TEST(AffineCompose, IsFirstBThenAAndResultMayBeAnOperand) {
  random_source rnd(22);
  affine_map a, b;
  a.m = rnd.matrix(2);
  a.t = rnd.in_cube(3);
  b.m = rnd.matrix(2);
  b.t = rnd.in_cube(3);
  affine_map ab;
  affine_compose(ab, a, b);
  for (int i = 0; i < 10; ++i) {
    const vec3 p = rnd.in_cube(5);
    EXPECT_LT(max_abs_diff(affine_apply(ab, p), affine_apply(a, affine_apply(b, p))), 1e-13);
  }
  affine_map left = a, right = b;
  affine_compose(left, left, b);
  affine_compose(right, a, right);
  // Compared exactly: the same arithmetic must run whether or not the result overlaps an operand.
  // Writing elements before all of them are read would break this.
  EXPECT_EQ(left.m, ab.m);
  EXPECT_EQ(left.t, ab.t);
  EXPECT_EQ(right.m, ab.m);
  EXPECT_EQ(right.t, ab.t);
}

TEST(RotationFromEuler, ZRotationActsFirst) {
  mat3 r;
  // With x first, (1, 0, 0) would stay where it is and z would then take it to (0, 1, 0).
  rotation_from_euler(r, {pi / 2, 0, pi / 2});
  // z: (1,0,0) → (0,1,0); then x: (0,1,0) → (0,0,1).
  EXPECT_LT(max_abs_diff(mat3_apply(r, {1, 0, 0}), {0, 0, 1}), 1e-15);

  random_source rnd(23);
  for (int i = 0; i < 20; ++i) {
    const vec3 angles = rnd.in_cube(pi);
    rotation_from_euler(r, angles);
    affine_map rx, ry, rz, expected;
    affine_axis_rotation(rx, {1, 0, 0}, angles[0], 1, 1);
    affine_axis_rotation(ry, {0, 1, 0}, angles[1], 1, 1);
    affine_axis_rotation(rz, {0, 0, 1}, angles[2], 1, 1);
    // The right operand acts first, so these two calls build x after y after z.
    affine_compose(expected, ry, rz);
    affine_compose(expected, rx, expected);
    EXPECT_LT(max_abs_diff(r, expected.m), 1e-15);
  }
}

// Checks that r is a rotation taking the direction of f to that of g.
void expect_rotation_from_to(const mat3& r, const vec3& f, const vec3& g) {
  EXPECT_LT(orthonormality_error(r), 1e-12);
  EXPECT_NEAR(determinant(r), 1, 1e-12);
  EXPECT_LT(max_abs_diff(mat3_apply(r, normalized_or_zero(f)), normalized_or_zero(g)), 1e-12);
}

TEST(RotationFromTo, SameDirectionGivesIdentity) {
  for (const vec3& f : {vec3{1, 0, 0}, vec3{0.3, -2, 0.5}, vec3{0, 0, -1e-3}}) {
    mat3 r;
    rotation_from_to(r, f, scale(f, 7.5));
    EXPECT_LT(max_abs_diff(r, mat3_identity), 1e-15);
  }
}

TEST(RotationFromTo, OppositeDirectionGivesHalfTurnAboutPerpendicularAxis) {
  // Opposite directions leave the axis open, as their cross product is zero. The test therefore
  // checks properties and not one fixed matrix.
  for (const vec3& f : {vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}, vec3{0.3, -2, 0.5}, vec3{1, 1, 1}}) {
    mat3 r;
    rotation_from_to(r, f, scale(f, -3));
    expect_rotation_from_to(r, f, scale(f, -1));
    mat3 r2;
    mat3_multiply(r2, r, r);
    EXPECT_LT(max_abs_diff(r2, mat3_identity), 1e-14);  // a half turn is its own inverse
    // Needed beside the square, since the identity is its own inverse too but has trace 3.
    EXPECT_NEAR(r[0] + r[4] + r[8], -1, 1e-14);         // trace 1 + 2cos π
  }
}

TEST(RotationFromTo, GeneralAndNearlyParallelDirections) {
  random_source rnd(24);
  for (int i = 0; i < 200; ++i) {
    // For the near-parallel pairs the offset is 1e-4 of the length of f against 2 for g, an angle
    // of at most about 5e-5. Odd i gives the same direction, even i the opposite one.
    const vec3 f = scale(rnd.unit_vector(), rnd.uniform(0.1, 10));
    // Every third pair is within the nearly-parallel branch (|cos| > 0.999999).
    const vec3 g = i % 3 == 0 ? add(scale(f, i % 2 ? 2.0 : -2.0), scale(rnd.unit_vector(), 1e-4 * length(f)))
                              : rnd.in_cube(4);
    mat3 r;
    rotation_from_to(r, f, g);
    SCOPED_TRACE(i);
    expect_rotation_from_to(r, f, g);
  }
}

}  // namespace
}  // namespace olm
