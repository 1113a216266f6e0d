// Möbius maps of space as 5x5 matrices.
#include "math/mobius_matrix.h"

#include <cmath>
#include <utility>

namespace olm {
namespace {

// The inversion in the unit sphere, p ↦ p/|p|²: rows 3 and 4 of the identity exchanged.
mobius_matrix unit_inversion() {
  // Row 3 then yields |p|² as the divisor and row 4 yields 1, so the origin maps to infinity.
  mobius_matrix j;
  std::swap(j.m[5 * 3 + 3], j.m[5 * 3 + 4]);
  std::swap(j.m[5 * 4 + 3], j.m[5 * 4 + 4]);
  return j;
}

// result = result·(the matrix of a). A zero linear part, which only rounding
// can give here (a stretch factor within an ulp of ±1), leaves the identity.
void multiply_affine(mobius_matrix& result, const affine_map& a) {
  mobius_matrix f;
  if (!similarity_to_mobius(f, a)) return;
  mobius_multiply(result, result, f);
}

void multiply_translation(mobius_matrix& result, const vec3& t) {
  affine_map a;
  a.t = t;
  multiply_affine(result, a);
}

void multiply_scaling(mobius_matrix& result, double k) {
  affine_map a;
  // k may be negative, as it is for a stretch with |k| > 1: the sign stays in rows 0 to 2, while
  // the scale s becomes |k|.
  a.m = mat3{k, 0, 0, 0, k, 0, 0, 0, k};
  multiply_affine(result, a);
}

}  // namespace

void mobius_multiply(mobius_matrix& result, const mobius_matrix& a, const mobius_matrix& b) {
  // Built in a local because callers pass result as a factor too; writing in place would overwrite
  // entries still to be read.
  mobius_matrix r;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      double sum = 0;
      for (int k = 0; k < 5; ++k) sum += a.m[5 * i + k] * b.m[5 * k + j];
      r.m[5 * i + j] = sum;
    }
  }
  result = r;
}

bool similarity_to_mobius(mobius_matrix& result, const affine_map& a) {
  double sum = 0;
  for (const double x : a.m) sum += x * x;
  if (sum == 0) return false;
  // The squares of s·R sum to 3s². Scaling by 2 gives sum 12, s = 2, k = 0.5, so (1, 0, 0) has F0
  // = 1, F3 = 0.5 and lands at 2.
  const double s = std::sqrt(sum / 3);
  const double k = 1 / s;
  const mat3& m = a.m;
  const vec3& t = a.t;
  const vec3 mt_t{m[0] * t[0] + m[3] * t[1] + m[6] * t[2],  // Mᵀ·t
                  m[1] * t[0] + m[4] * t[1] + m[7] * t[2],
                  m[2] * t[0] + m[5] * t[1] + m[8] * t[2]};
  std::array<double, 25>& r = result.m;
  for (int i = 0; i < 3; ++i) {
    r[5 * i + 0] = m[3 * i + 0] * k;
    r[5 * i + 1] = m[3 * i + 1] * k;
    r[5 * i + 2] = m[3 * i + 2] * k;
    r[5 * i + 3] = t[i] * k;
    r[5 * i + 4] = 0;
  }
  r[15] = 0;
  r[16] = 0;
  r[17] = 0;
  r[18] = k;
  r[19] = 0;
  // Row 4 is |M·p + t|² = s²|p|² + 2(Mᵀt)·p + |t|², divided by s like the other rows.
  r[20] = 2 * mt_t[0] * k;
  r[21] = 2 * mt_t[1] * k;
  r[22] = 2 * mt_t[2] * k;
  r[23] = dot(t, t) * k;
  r[24] = s;
  return true;
}

void mobius_inverse(mobius_matrix& result, const vec3& centre, double radius) {
  result = mobius_matrix{};
  if (std::fabs(radius) < 1e-15) return;
  // The factors act on a point in reverse order: subtract centre, invert, scale by r², add centre
  // back.
  multiply_translation(result, centre);
  multiply_scaling(result, radius * radius);
  mobius_multiply(result, result, unit_inversion());
  multiply_translation(result, scale(centre, -1));
}

void mobius_stretch(mobius_matrix& result, const vec3& v, double k) {
  result = mobius_matrix{};
  if (k * k - 1 == 0 || std::fabs(k) < 1e-5) return;
  // For k = 0.5 along x, w is (2, 0, 0). The origin moves to 2, inverts to 0.5, scales by 3 to
  // 1.5, shifts to -0.5 and is reflected to 0.5.
  const vec3 w = scale(normalized_or_zero(v), 1 / k);
  affine_map reflection;
  affine_axis_rotation(reflection, w, 0, -1, 1);
  multiply_affine(result, reflection);
  multiply_translation(result, scale(w, -1));
  multiply_scaling(result, 1 / (k * k) - 1);
  mobius_multiply(result, result, unit_inversion());
  multiply_translation(result, w);
}

bool mobius_map_point(const mobius_matrix& a, vec3& result, const vec3& p) {
  const double r2 = dot(p, p);
  double f[4];
  // Row 4 is skipped, since only a further matrix would need its value.
  for (int i = 0; i < 4; ++i) {
    const double* row = &a.m[5 * i];
    f[i] = row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3] + row[4] * r2;
  }
  // All sums are finished before this write, so result may be p itself.
  result = vec3{f[0] / f[3], f[1] / f[3], f[2] / f[3]};
  return f[3] != 0;
}

}  // namespace olm
