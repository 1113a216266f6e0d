// The bound of a set as it passes through maps.
#include "math/set_bounds.h"

#include <algorithm>
#include <cmath>

#include "math/mat3.h"
#include "math/sym3.h"

namespace olm {
namespace {

double sqrt_or_zero(double x) { return x > 0 ? std::sqrt(x) : 0; }

}  // namespace

void set_bounds::reset(double r) {
  frame = mat3{r, 0, 0, 0, r, 0, 0, 0, r};
  axes = vec3{r, r, r};
  linear = mat3_identity;
  sigma = vec3{1, 1, 1};
  base_radius = r;
  map_count = 0;
}

void set_bounds::apply_linear(const mat3& a) {
  mat3 gram;
  vec3 values;

  const double r = base_radius;
  if (!keep_frame) {
    // Eigenvalues only: J's singular values, and the ellipsoid's axes while
    // the frame is still the one given before the first map.
    if (map_count == 0) linear = a;  // J was the identity
    else mat3_multiply(linear, a, linear);
    mat3_row_gram(gram, linear);
    sym3_eigen(gram, values, nullptr);
    for (int k = 0; k < 3; ++k) sigma[k] = sqrt_or_zero(values[k]);
    if (map_count == 0 && frame == mat3{r, 0, 0, 0, r, 0, 0, 0, r}) {
      for (int k = 0; k < 3; ++k) axes[k] = std::fabs(r) * sigma[k];
    } else if (map_count == 0) {
      mat3 q;
      mat3_multiply(q, a, frame);
      mat3_row_gram(gram, q);
      sym3_eigen(gram, values, nullptr);
      for (int k = 0; k < 3; ++k) axes[k] = sqrt_or_zero(values[k]);
    } else {
      axes = scale(sigma, std::fabs(r));
    }
    radius = std::min(axes[0], sigma[0] * r);
    ++map_count;
    return;
  }
  if (map_count == 0 && frame == mat3{r, 0, 0, 0, r, 0, 0, 0, r}) {
    // The first map of a plain sphere: J = a and the ellipsoid is r·a·(unit
    // ball), so one decomposition gives both J's singular values and the
    // ellipsoid's axes.
    mat3 u;
    linear = a;
    mat3_row_gram(gram, a);
    sym3_eigen(gram, values, &u);
    complete_frame(u);
    for (int k = 0; k < 3; ++k) {
      sigma[k] = sqrt_or_zero(values[k]);
      axes[k] = std::fabs(r) * sigma[k];
    }
    for (int row = 0; row < 3; ++row) {
      for (int k = 0; k < 3; ++k) frame[3 * row + k] = u[3 * row + k] * axes[k];
    }
    radius = std::min(axes[0], sigma[0] * r);
    map_count = 1;
    return;
  }

  mat3_multiply(linear, a, linear);
  mat3_row_gram(gram, linear);
  sym3_eigen(gram, values, nullptr);
  for (int k = 0; k < 3; ++k) sigma[k] = sqrt_or_zero(values[k]);

  // The image of the ellipsoid F·(unit ball) is Q·(unit ball) with Q = A·F;
  // Q·Qᵀ = U·diag(a²)·Uᵀ, so U·diag(a) spans the same ellipsoid. U must be a
  // full orthonormal frame, also when two axes are equal, or the next map
  // would lose a direction.
  mat3 q;
  mat3 u;
  mat3_multiply(q, a, frame);
  mat3_row_gram(gram, q);
  sym3_eigen(gram, values, &u);
  complete_frame(u);
  for (int k = 0; k < 3; ++k) axes[k] = sqrt_or_zero(values[k]);
  for (int row = 0; row < 3; ++row) {
    for (int k = 0; k < 3; ++k) frame[3 * row + k] = u[3 * row + k] * axes[k];
  }
  // The frame may be an ellipsoid tighter than the base sphere in some
  // directions; both hold the set, so the smaller image bound does.
  radius = std::min(axes[0], sigma[0] * base_radius);
  ++map_count;
}

double mapped_anisotropy(const set_bounds& b) {
  double e = 0;
  double largest = 0;
  for (int k = 0; k < 3; ++k) {
    e = std::max(e, std::fabs(b.sigma[k] * b.base_radius - b.axes[k]));
    largest = std::max(largest, std::fabs(b.axes[k]));
  }
  const double denom = largest + e;
  return denom > 0 ? e / denom : 0;
}

}  // namespace olm
