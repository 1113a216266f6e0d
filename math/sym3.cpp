// Eigen-decomposition of symmetric 3x3 matrices.
//
// sym3_eigen works on the matrix divided by its largest entry, so that every
// tolerance compares quantities of the same scale whatever the units, and
// shifts it by the mean of its diagonal before solving the characteristic
// cubic in trigonometric form. Of the two extreme eigenvalues, the one farther
// from the middle one is always well separated (its gap is at least half the
// spread); its eigenvector comes from the longest cross product of two rows of
// S − λI. The other two are solved as a 2x2 problem in the plane
// perpendicular to it, which keeps them accurate and orthogonal even when they
// nearly coincide, where the cubic loses half its digits.
#include "math/sym3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace olm {
namespace {

constexpr double kDiagonalTolerance = 1e-14;  // × largest entry: off-diagonals that count as 0
constexpr double kRepeatedTolerance = 1e-12;  // × largest entry: eigenvalue gap that counts as 0

// The longest of the three pairwise cross products of the rows of B − βI,
// normalised: for a simple eigenvalue β it spans the eigenvector.
vec3 null_direction(const mat3& b, double beta) {
  const vec3 r0{b[0] - beta, b[1], b[2]};
  const vec3 r1{b[3], b[4] - beta, b[5]};
  const vec3 r2{b[6], b[7], b[8] - beta};
  const vec3 c[3] = {cross(r0, r1), cross(r0, r2), cross(r1, r2)};
  int best = 0;
  double best_len = length_squared(c[0]);
  for (int i = 1; i < 3; ++i) {
    const double len = length_squared(c[i]);
    if (len > best_len) {
      best = i;
      best_len = len;
    }
  }
  return normalized_or_zero(c[best]);
}

// A unit vector perpendicular to the unit vector n.
vec3 any_perpendicular(const vec3& n) {
  if (std::fabs(n[0]) > std::fabs(n[1])) {
    const double k = 1 / std::sqrt(n[0] * n[0] + n[2] * n[2]);
    return {-n[2] * k, 0, n[0] * k};
  }
  const double k = 1 / std::sqrt(n[1] * n[1] + n[2] * n[2]);
  return {0, n[2] * k, -n[1] * k};
}

void diagonal_eigen(const mat3& s, vec3& values, mat3* vectors) {
  const vec3 diag{s[0], s[4], s[8]};
  const std::array<int, 3> order = descending_order3(diag);
  values = vec3{diag[order[0]], diag[order[1]], diag[order[2]]};
  if (vectors) {
    mat3& v = *vectors;
    v.fill(0);
    for (int k = 0; k < 3; ++k) v[3 * order[k] + k] = 1;
  }
}

}  // namespace

void sym3_eigen(const mat3& s, vec3& values, mat3* vectors) {
  double d = 0;
  for (const double x : {s[0], s[1], s[2], s[4], s[5], s[8]}) d = std::max(d, std::fabs(x));
  const double eps = d * kDiagonalTolerance;
  if (std::fabs(s[1]) <= eps && std::fabs(s[2]) <= eps && std::fabs(s[5]) <= eps) {
    diagonal_eigen(s, values, vectors);
    return;
  }

  // A = S/d; m and p centre and scale it: B = (A − mI)/p has trace 0 and
  // tr(B²) = 6, so its eigenvalues are 2cos(φ + 2πj/3) with cos 3φ = det(B)/2.
  // p > 0 here since some off-diagonal entry of A exceeds 1e-14.
  const double k = 1 / d;
  const double a00 = s[0] * k, a11 = s[4] * k, a22 = s[8] * k;
  const double a01 = s[1] * k, a02 = s[2] * k, a12 = s[5] * k;
  const double m = (a00 + a11 + a22) / 3;
  const double b00 = a00 - m, b11 = a11 - m, b22 = a22 - m;
  const double p =
      std::sqrt((b00 * b00 + b11 * b11 + b22 * b22 + 2 * (a01 * a01 + a02 * a02 + a12 * a12)) / 6);
  const double ip = 1 / p;
  const mat3 b{b00 * ip, a01 * ip, a02 * ip, a01 * ip, b11 * ip, a12 * ip, a02 * ip, a12 * ip, b22 * ip};
  const double det = b[0] * (b[4] * b[8] - b[5] * b[7]) - b[1] * (b[3] * b[8] - b[5] * b[6]) +
                     b[2] * (b[3] * b[7] - b[4] * b[6]);
  const double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;

  // cos 3φ ≥ 0 exactly when the largest root is the one farther from the middle.
  const bool top_isolated = det >= 0;
  const double beta_iso = top_isolated ? 2 * std::cos(phi) : 2 * std::cos(phi + 2 * std::numbers::pi / 3);
  const vec3 e_iso = null_direction(b, beta_iso);

  // The other two roots: B restricted to the plane spanned by u and w.
  const vec3 u = any_perpendicular(e_iso);
  const vec3 w = cross(e_iso, u);
  const vec3 bu = mat3_apply(b, u);
  const vec3 bw = mat3_apply(b, w);
  const double m00 = dot(u, bu), m01 = dot(u, bw), m11 = dot(w, bw);
  const double h = (m00 - m11) / 2;
  const double centre = -beta_iso / 2;  // tr B = 0
  const double half_gap = std::hypot(h, m01);
  const bool repeated = 2 * half_gap * p <= kRepeatedTolerance;  // gap in units of d
  const double rad = repeated ? 0 : half_gap;

  const vec3 beta = top_isolated ? vec3{beta_iso, centre + rad, centre - rad}
                                 : vec3{centre + rad, centre - rad, beta_iso};
  for (int i = 0; i < 3; ++i) values[i] = d * (m + p * beta[i]);
  if (!vectors) return;

  vec3 e0{}, e2{};
  if (top_isolated) {
    e0 = e_iso;
  } else {
    e2 = e_iso;
  }
  if (!repeated) {
    // Eigenvector of the larger 2x2 root in (u, w) coordinates, from whichever
    // row of the 2x2 matrix minus that root is better conditioned.
    const vec3 hi = h >= 0 ? vec3{h + rad, m01, 0} : vec3{m01, rad - h, 0};
    const double len = std::hypot(hi[0], hi[1]);
    const double x = hi[0] / len, y = hi[1] / len;
    if (top_isolated) {
      e2 = add(scale(u, -y), scale(w, x));
    } else {
      e0 = add(scale(u, x), scale(w, y));
    }
  }
  const vec3 e1 = cross(e0, e2);
  mat3& v = *vectors;
  mat3_set_column(v, 0, e0);
  mat3_set_column(v, 1, e1);
  mat3_set_column(v, 2, e2);
}

void complete_frame(mat3& vectors) {
  vec3 e[3];
  bool set[3];
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    e[k] = mat3_column(vectors, k);
    set[k] = length_squared(e[k]) > 0.5;  // sym3_eigen's columns are unit or zero
    count += set[k];
  }
  if (count == 3) return;
  if (count == 0) {
    vectors = mat3_identity;
    return;
  }
  // Keep sym3_eigen's orientation: e1 = e0 × e2, hence e0 = e2 × e1 and e2 = e1 × e0.
  if (count == 1) {
    if (set[0]) {
      e[2] = any_perpendicular(e[0]);
      e[1] = cross(e[0], e[2]);
    } else if (set[2]) {
      e[0] = any_perpendicular(e[2]);
      e[1] = cross(e[0], e[2]);
    } else {
      e[0] = any_perpendicular(e[1]);
      e[2] = cross(e[1], e[0]);
    }
  } else if (!set[0]) {
    e[0] = cross(e[2], e[1]);
  } else if (!set[1]) {
    e[1] = cross(e[0], e[2]);
  } else {
    e[2] = cross(e[1], e[0]);
  }
  for (int k = 0; k < 3; ++k) mat3_set_column(vectors, k, e[k]);
}

namespace {

// One Jacobi rotation of the entries at i and j of a row-major matrix.
inline void rotate(mat3& a, int i, int j, double s, double tau) {
  const double g = a[i];
  const double h = a[j];
  a[i] = g - s * (h + g * tau);
  a[j] = h + s * (g - h * tau);
}

}  // namespace

void jacobi_eigen3(mat3& a, vec3& d, mat3& v) {
  v = mat3_identity;
  vec3 b{a[0], a[4], a[8]};
  d = b;
  vec3 z{0, 0, 0};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double sum = std::fabs(a[1]) + std::fabs(a[2]) + std::fabs(a[5]);
    if (sum == 0) return;
    // Early sweeps skip small entries; later ones drop entries that no longer
    // change the diagonal.
    const double threshold = sweep < 3 ? 0.2 * sum / 9 : 0;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        double& apq = a[3 * p + q];
        const double g = std::fabs(apq);
        if (sweep > 2 && g * 1e12 < std::fabs(d[p]) && g * 1e12 < std::fabs(d[q])) {
          apq = 0;
          continue;
        }
        if (g <= threshold) continue;
        const double theta = (d[q] - d[p]) / (2 * apq);
        double t = 1 / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        if (theta < 0) t = -t;
        const double c = 1 / std::sqrt(t * t + 1);
        const double s = t * c;
        const double tau = s / (1 + c);
        const double h = t * apq;
        z[p] -= h;
        z[q] += h;
        d[p] -= h;
        d[q] += h;
        apq = 0;
        for (int j = 0; j < p; ++j) rotate(a, 3 * j + p, 3 * j + q, s, tau);
        for (int j = p + 1; j < q; ++j) rotate(a, 3 * p + j, 3 * j + q, s, tau);
        for (int j = q + 1; j < 3; ++j) rotate(a, 3 * p + j, 3 * q + j, s, tau);
        for (int j = 0; j < 3; ++j) rotate(v, 3 * j + p, 3 * j + q, s, tau);
      }
    }
    for (int i = 0; i < 3; ++i) {
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0;
    }
  }
}

}  // namespace olm
