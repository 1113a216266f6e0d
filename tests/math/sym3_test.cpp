#include "math/sym3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using testing::max_abs;
using testing::orthonormality_error;
using testing::random_source;
using testing::with_spectrum;

// A fixed rotation that couples all three axes.
mat3 tilted() {
  mat3 r;
  random_source rnd(3);
  r = rnd.rotation();
  return r;
}

mat3 scaled(mat3 m, double k) {
  for (double& x : m) x *= k;
  return m;
}

// Largest |S·v − λ·v| over the non-zero columns, relative to the largest entry of S.
double residual(const mat3& s, const vec3& values, const mat3& v) {
  double r = 0;
  for (int k = 0; k < 3; ++k) {
    const vec3 e = mat3_column(v, k);
    if (length_squared(e) == 0) continue;
    r = std::max(r, length(sub(mat3_apply(s, e), scale(e, values[k]))));
  }
  return r / max_abs(s);
}

struct SpectrumCase {
  std::string name;
  mat3 s;
  vec3 expected;  // descending
};

TEST(Sym3Eigen, KnownSpectraToRelativePrecision) {
  const mat3 r = tilted();
  const vec3 general{3.08, 1.43, 0.99};
  const SpectrumCase cases[] = {
      {"diagonal", {1, 0, 0, 0, 3, 0, 0, 0, 2}, {3, 2, 1}},
      {"decoupled 2+1 block", {2, 1, 0, 1, 2, 0, 0, 0, 0.5}, {3, 1, 0.5}},
      {"general", with_spectrum(r, general), general},
      {"general scaled 1e-8", scaled(with_spectrum(r, general), 1e-8), scale(general, 1e-8)},
      {"general scaled 1e8", scaled(with_spectrum(r, general), 1e8), scale(general, 1e8)},
      {"general scaled 1e-150", scaled(with_spectrum(r, general), 1e-150), scale(general, 1e-150)},
      {"general scaled 1e150", scaled(with_spectrum(r, general), 1e150), scale(general, 1e150)},
      {"indefinite", with_spectrum(r, {5, -1, -2}), {5, -1, -2}},
      {"negative definite", with_spectrum(r, {-0.5, -2, -7}), {-0.5, -2, -7}},
      {"close pair", with_spectrum(r, {3, 1 + 1e-9, 1}), {3, 1 + 1e-9, 1}},
      {"close pair on top", with_spectrum(r, {2, 2 - 1e-9, 0.25}), {2, 2 - 1e-9, 0.25}},
      {"near multiple of identity", with_spectrum(r, {1 + 3e-6, 1 + 1e-6, 1}), {1 + 3e-6, 1 + 1e-6, 1}},
  };
  for (const SpectrumCase& c : cases) {
    SCOPED_TRACE(c.name);
    vec3 values;
    mat3 v;
    sym3_eigen(c.s, values, &v);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(std::fabs(values[k] - c.expected[k]), 1e-10 * std::fabs(c.expected[k]))
          << "eigenvalue " << k << ": " << values[k] << " vs " << c.expected[k];
    }
    EXPECT_LT(orthonormality_error(v), 1e-12);
    EXPECT_LT(residual(c.s, values, v), 1e-12);
    vec3 values_only;
    sym3_eigen(c.s, values_only, nullptr);
    EXPECT_EQ(values_only, values);
  }
}

TEST(Sym3Eigen, DiagonalMatrixGivesAxesInValueOrder) {
  vec3 values;
  mat3 v;
  sym3_eigen({1, 0, 0, 0, 3, 0, 0, 0, 2}, values, &v);
  EXPECT_EQ(values, (vec3{3, 2, 1}));
  EXPECT_EQ(v, (mat3{0, 0, 1, 1, 0, 0, 0, 1, 0}));  // columns (0,1,0), (0,0,1), (1,0,0)
}

TEST(Sym3Eigen, DecoupledBlockGetsEigenvectorsFromAllRows) {
  // Rows 0 and 1 of S − 3I are parallel; only row 2 pins the eigenvector down.
  vec3 values;
  mat3 v;
  sym3_eigen({2, 1, 0, 1, 2, 0, 0, 0, 0.5}, values, &v);
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(std::fabs(dot(mat3_column(v, 0), {h, h, 0})), 1, 1e-14);
  EXPECT_NEAR(std::fabs(dot(mat3_column(v, 1), {h, -h, 0})), 1, 1e-14);
  EXPECT_NEAR(std::fabs(dot(mat3_column(v, 2), {0, 0, 1})), 1, 1e-14);
}

TEST(Sym3Eigen, AllOnesLeavesRepeatedEigenvectorsZero) {
  vec3 values;
  mat3 v;
  sym3_eigen({1, 1, 1, 1, 1, 1, 1, 1, 1}, values, &v);
  EXPECT_NEAR(values[0], 3, 1e-15);
  EXPECT_NEAR(values[1], 0, 1e-15);
  EXPECT_NEAR(values[2], 0, 1e-15);
  const double k = 1 / std::sqrt(3.0);
  EXPECT_NEAR(std::fabs(dot(mat3_column(v, 0), {k, k, k})), 1, 1e-15);
  EXPECT_EQ(mat3_column(v, 1), (vec3{0, 0, 0}));
  EXPECT_EQ(mat3_column(v, 2), (vec3{0, 0, 0}));
}

TEST(Sym3Eigen, RepeatedPairLeavesZeroColumnsThatCompleteFrameFills) {
  const mat3 r = tilted();
  struct Case {
    std::string name;
    vec3 spectrum;
    int isolated;  // column of the simple eigenvalue
  };
  const Case cases[] = {{"pair on top", {2, 2, 1}, 2},
                        {"pair below", {3, 1, 1}, 0},
                        {"pair on top, tiny", {2e-9, 2e-9, 1e-9}, 2},
                        {"pair below, negative", {1, -4, -4}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const mat3 s = with_spectrum(r, c.spectrum);
    vec3 values;
    mat3 v;
    sym3_eigen(s, values, &v);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(values[k], c.spectrum[k], 1e-10 * std::fabs(c.spectrum[k]));
    const vec3 expected_axis = mat3_column(r, c.isolated);
    EXPECT_NEAR(std::fabs(dot(mat3_column(v, c.isolated), expected_axis)), 1, 1e-12);
    for (int k = 0; k < 3; ++k) {
      if (k != c.isolated) {
        EXPECT_EQ(mat3_column(v, k), (vec3{0, 0, 0})) << "column " << k;
      }
    }
    complete_frame(v);
    EXPECT_LT(orthonormality_error(v), 1e-14);
    EXPECT_NEAR(std::fabs(dot(mat3_column(v, c.isolated), expected_axis)), 1, 1e-12);
    EXPECT_LT(residual(s, values, v), 1e-12);
  }
}

TEST(CompleteFrame, KeepsSetColumnsAndFillsTheRest) {
  const double k = std::sqrt(0.5);
  const mat3 cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {k, 0, 0, k, 0, 0, 0, 0, 0},     // only column 0
      {0, 0, 0, 0, 0, k, 0, 0, -k},    // only column 2
      {0, 1, 0, 0, 0, 0, 0, 0, 0},     // only column 1
      {1, 0, 0, 0, 0, 1, 0, 0, 0},     // columns 0 and 2
      {1, 0, 0, 0, 1, 0, 0, 0, 0},     // columns 0 and 1
  };
  for (const mat3& c : cases) {
    mat3 v = c;
    complete_frame(v);
    EXPECT_LT(orthonormality_error(v), 1e-15);
    for (int col = 0; col < 3; ++col) {
      const vec3 given = mat3_column(c, col);
      if (length_squared(given) > 0) {
        EXPECT_EQ(mat3_column(v, col), given);
      }
    }
  }
}

TEST(Sym3Eigen, RandomMatricesAgreeWithJacobi) {
  random_source rnd(17);
  for (int i = 0; i < 500; ++i) {
    const double magnitude = std::pow(10.0, rnd.uniform(-12, 12));
    mat3 s = rnd.matrix(magnitude);
    s[3] = s[1];
    s[6] = s[2];
    s[7] = s[5];
    vec3 values;
    mat3 v;
    sym3_eigen(s, values, &v);

    mat3 a = s, jv;
    vec3 jd;
    jacobi_eigen3(a, jd, jv);
    std::sort(jd.begin(), jd.end(), std::greater<>());
    const double norm = max_abs(s);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(values[k], jd[k], 1e-12 * norm) << "draw " << i << " value " << k;
    ASSERT_LT(orthonormality_error(v), 1e-12) << "draw " << i;
    ASSERT_LT(residual(s, values, v), 1e-12) << "draw " << i;
  }
}

TEST(JacobiEigen3, DiagonalMatrixReturnsAtOnce) {
  mat3 a{4, 0, 0, 0, -1, 0, 0, 0, 2};
  vec3 d;
  mat3 v;
  jacobi_eigen3(a, d, v);
  EXPECT_EQ(d, (vec3{4, -1, 2}));
  EXPECT_EQ(v, mat3_identity);
}

TEST(JacobiEigen3, RandomMatricesReconstruct) {
  random_source rnd(19);
  for (int i = 0; i < 500; ++i) {
    mat3 s = rnd.matrix(std::pow(10.0, rnd.uniform(-6, 6)));
    s[3] = s[1];
    s[6] = s[2];
    s[7] = s[5];
    mat3 a = s, v;
    vec3 d;
    jacobi_eigen3(a, d, v);
    ASSERT_LT(orthonormality_error(v), 1e-13) << "draw " << i;
    // Off-diagonal entries below 1e-12 of the diagonal are dropped by design.
    ASSERT_LT(testing::max_abs_diff(with_spectrum(v, d), s), 1e-11 * max_abs(s)) << "draw " << i;
  }
}

}  // namespace
}  // namespace olm
