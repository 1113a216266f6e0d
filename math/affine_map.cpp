// Affine maps of space and the rotation builders.
#include "math/affine_map.h"

#include <cmath>

#include "math/mat3.h"

namespace olm {

// Composes affine maps and builds rotation matrices from an axis, Euler angles or a pair of
// directions. The builders write row-major matrices for column vectors, so in a product the
// right-hand factor acts first.
void affine_compose(affine_map& result, const affine_map& a, const affine_map& b) {
  // Computed before result.m is written, because result may be a and its matrix is still needed
  // here.
  const vec3 t = add(mat3_apply(a.m, b.t), a.t);
  mat3_multiply(result.m, a.m, b.m);
  result.t = t;
}

void affine_axis_rotation(affine_map& result, const vec3& axis, double angle, double along,
                          double across) {
  // A zero axis leaves n at zero, and the matrix becomes c times the identity.
  const vec3 n = normalized_or_zero(axis);
  const double c = across * std::cos(angle);
  const double s = across * std::sin(angle);
  const double k = along - c;  // along·nnᵀ + c·(I − nnᵀ) = c·I + (along − c)·nnᵀ
  result.m = mat3{
      c + k * n[0] * n[0],        k * n[0] * n[1] - s * n[2], k * n[0] * n[2] + s * n[1],
      k * n[1] * n[0] + s * n[2], c + k * n[1] * n[1],        k * n[1] * n[2] - s * n[0],
      k * n[2] * n[0] - s * n[1], k * n[2] * n[1] + s * n[0], c + k * n[2] * n[2],
  };
  result.t = vec3{0, 0, 0};
}

void rotation_from_euler(mat3& result, const vec3& angles) {
  const double cx = std::cos(angles[0]), sx = std::sin(angles[0]);
  const double cy = std::cos(angles[1]), sy = std::sin(angles[1]);
  const double cz = std::cos(angles[2]), sz = std::sin(angles[2]);
  const mat3 rx{1, 0, 0, 0, cx, -sx, 0, sx, cx};
  const mat3 ry{cy, 0, sy, 0, 1, 0, -sy, 0, cy};
  const mat3 rz{cz, -sz, 0, sz, cz, 0, 0, 0, 1};
  mat3 rxy;
  mat3_multiply(rxy, rx, ry);
  mat3_multiply(result, rxy, rz);
}

void rotation_from_to(mat3& result, const vec3& from, const vec3& to) {
  const vec3 f = normalized_or_zero(from);
  const vec3 g = normalized_or_zero(to);
  const double c = dot(f, g);
  if (std::fabs(c) <= 0.999999) {
    // c·I + [k]× + kkᵀ/(1 + c) with k = f × g.
    const vec3 k = cross(f, g);
    // The test above keeps 1 + c at 0.000001 or more, so this division stays finite.
    const double h = 1 / (1 + c);
    result = mat3{
        c + h * k[0] * k[0],        h * k[0] * k[1] - k[2], h * k[0] * k[2] + k[1],
        h * k[0] * k[1] + k[2],     c + h * k[1] * k[1],    h * k[1] * k[2] - k[0],
        h * k[0] * k[2] - k[1],     h * k[1] * k[2] + k[0], c + h * k[2] * k[2],
    };
    return;
  }
  // Nearly parallel or opposite: the formula above loses its axis, so use
  // two reflections through the coordinate axis least aligned with f.
  vec3 x{0, 0, 0};
  // For f = (0, 0, 1) the else branch picks y. Its distance from f keeps the divisors dot(u, u)
  // and dot(v, v) well away from zero.
  if (std::fabs(f[0]) < std::fabs(f[1])) {
    x[std::fabs(f[0]) < std::fabs(f[2]) ? 0 : 2] = 1;
  } else {
    x[std::fabs(f[1]) < std::fabs(f[2]) ? 1 : 2] = 1;
  }
  const vec3 u = sub(x, f);
  const vec3 v = sub(x, g);
  const double c1 = 2 / dot(u, u);
  const double c2 = 2 / dot(v, v);
  const double c3 = c1 * c2 * dot(u, v);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Expands (I - c2·vvᵀ)(I - c1·uuᵀ): the first reflection takes f to x, the second x to g.
      // Two reflections make a rotation, with determinant +1.
      result[3 * i + j] = (i == j ? 1.0 : 0.0) - c1 * u[i] * u[j] - c2 * v[i] * v[j] + c3 * v[i] * u[j];
    }
  }
}

}  // namespace olm
