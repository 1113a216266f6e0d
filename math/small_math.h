// Small shared math: 3-vectors, 3x3 matrices and an ordering helper.
//
// Vectors and matrices are plain arrays of doubles passed by value or by
// reference; a 3x3 matrix is stored by rows (m00, m01, m02, m10, ...) and acts
// on column vectors. Everything here is constexpr or inline, keeps no state and
// may be used from any thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace olm {

using vec3 = std::array<double, 3>;
using mat3 = std::array<double, 9>;  // by rows

inline constexpr mat3 mat3_identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

constexpr double dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

constexpr vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

constexpr vec3 add(const vec3& a, const vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
constexpr vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
constexpr vec3 scale(const vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }

constexpr double length_squared(const vec3& a) { return dot(a, a); }
inline double length(const vec3& a) { return std::sqrt(dot(a, a)); }

// a / |a|, or a unchanged when its length is not positive (a zero vector stays zero).
inline vec3 normalized_or_zero(const vec3& a) {
  const double len = length(a);
  return len > 0 ? scale(a, 1 / len) : a;
}

// M·v.
constexpr vec3 mat3_apply(const mat3& m, const vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2],
          m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Column k of a 3x3 matrix, and its replacement.
constexpr vec3 mat3_column(const mat3& m, int k) { return {m[k], m[3 + k], m[6 + k]}; }
constexpr void mat3_set_column(mat3& m, int k, const vec3& v) {
  m[k] = v[0];
  m[3 + k] = v[1];
  m[6 + k] = v[2];
}

// Indices of v's values from largest to smallest; equal values keep index order.
constexpr std::array<int, 3> descending_order3(const vec3& v) {
  std::array<int, 3> k{0, 1, 2};
  if (v[k[1]] > v[k[0]]) std::swap(k[0], k[1]);
  if (v[k[2]] > v[k[1]]) std::swap(k[1], k[2]);
  if (v[k[1]] > v[k[0]]) std::swap(k[0], k[1]);
  return k;
}

}  // namespace olm
