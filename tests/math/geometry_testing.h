// Helpers shared by the geometry tests: seeded random inputs and matrix checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math/affine_map.h"
#include "math/mat3.h"
#include "math/small_math.h"

namespace olm::testing {

class random_source {
 public:
  explicit random_source(unsigned seed) : gen_(seed) {}

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  double normal() { return std::normal_distribution<double>()(gen_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  vec3 in_cube(double h) { return {uniform(-h, h), uniform(-h, h), uniform(-h, h)}; }
  vec3 unit_vector() { return normalized_or_zero({normal(), normal(), normal()}); }
  mat3 matrix(double h) {
    mat3 m;
    for (double& x : m) x = uniform(-h, h);
    return m;
  }
  // A uniformly random rotation (determinant +1).
  mat3 rotation() {
    const vec3 a = unit_vector();
    const vec3 b = normalized_or_zero(cross(a, unit_vector()));
    const vec3 c = cross(a, b);
    return {a[0], b[0], c[0], a[1], b[1], c[1], a[2], b[2], c[2]};
  }

 private:
  std::mt19937_64 gen_;
};

// R·diag(d)·Rᵀ.
inline mat3 with_spectrum(const mat3& r, const vec3& d) {
  mat3 rd = r;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) rd[3 * i + k] *= d[k];
  mat3 rt, s;
  mat3_transpose(rt, r);
  mat3_multiply(s, rd, rt);
  // Exactly symmetric, as the solvers read only one triangle.
  s[3] = s[1];
  s[6] = s[2];
  s[7] = s[5];
  return s;
}

// The similarity x -> s x + t.
inline affine_map scaled(double s, vec3 t) {
  affine_map a;
  a.m = {s, 0, 0, 0, s, 0, 0, 0, s};
  a.t = t;
  return a;
}

inline double max_abs(const mat3& m) {
  double r = 0;
  for (const double x : m) r = std::max(r, std::fabs(x));
  return r;
}

inline double max_abs_diff(const mat3& a, const mat3& b) {
  double r = 0;
  for (int i = 0; i < 9; ++i) r = std::max(r, std::fabs(a[i] - b[i]));
  return r;
}

inline double max_abs_diff(const vec3& a, const vec3& b) {
  return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

inline double determinant(const mat3& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// How far the columns of v are from orthonormal: max |VᵀV − I|.
inline double orthonormality_error(const mat3& v) {
  mat3 vt, g;
  mat3_transpose(vt, v);
  mat3_multiply(g, vt, v);
  return max_abs_diff(g, mat3_identity);
}

}  // namespace olm::testing
