// Running statistics of a point cloud.
#include "math/point_stats.h"

#include <cassert>
#include <cmath>

#include "math/sym3.h"

namespace olm {

bool moment_sums::add(const vec3& p) {
  sums.add(p);
  if (used == 0) {
    slots[0] = slot{p, 6};
    ref.fill(0);
    used = 1;
    running = sphere{p, 0};
    return true;
  }
  sphere_merge(running, p, 0);

  std::int32_t beaten = 0;
  for (int e = 0; e < 6; ++e) {
    const int axis = e / 2;
    const double old = slots[ref[e]].p[axis];
    const bool beyond = (e & 1) ? p[axis] > old : p[axis] < old;
    if (beyond) {
      // Only the count drops; the slot keeps its point, so other extremes sharing it still compare
      // correctly, and -1 marks this one for reassignment below.
      --slots[ref[e]].uses;
      ref[e] = -1;
      ++beaten;
    }
  }
  // This must precede the search: with six distinct extremes and none beaten, no slot has zero
  // uses and the scan would run past the array.
  if (beaten == 0) return false;

  // Six references over six slots: a slot is free.
  int free = 0;
  while (slots[free].uses != 0) ++free;
  slots[free] = slot{p, beaten};
  used = 0;
  for (int e = 0; e < 6; ++e) {
    if (ref[e] < 0) ref[e] = static_cast<std::int8_t>(free);
    used += slots[e].uses != 0;
  }
  return true;
}

const vec3& moment_sums::extreme_point(std::uint32_t i) const {
  assert(i < used);
  for (const slot& s : slots) {
    // The short circuit makes i count down on slots in use only.
    if (s.uses != 0 && i-- == 0) return s.p;
  }
  return slots[0].p;
}

bool principal_axes(const point_sums& m, affine_map& t, vec3& deviations) {
  assert(m.n >= 1);
  const double n = m.n;
  const vec3 mean{m.sx / n, m.sy / n, m.sz / n};
  // Centres the moments without a second pass over the points. For x = 1 and 3, sxx - mean * sx is
  // 10 - 2 * 4 = 2, the sum of squared deviations.
  const double sxy = m.sxy - mean[0] * m.sy;
  const double sxz = m.sxz - mean[0] * m.sz;
  const double syz = m.syz - mean[1] * m.sz;
  mat3 scatter{m.sxx - mean[0] * m.sx, sxy, sxz,  //
               sxy, m.syy - mean[1] * m.sy, syz,  //
               sxz, syz, m.szz - mean[2] * m.sz};
  vec3 d;
  mat3 v;
  jacobi_eigen3(scatter, d, v);

  const std::array<int, 3> order = descending_order3({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
  for (int r = 0; r < 3; ++r) {
    const int k = order[r];
    t.m[3 * r + 0] = v[k];
    t.m[3 * r + 1] = v[3 + k];
    t.m[3 * r + 2] = v[6 + k];
    const double var = d[k] / n;
    // Rounding can turn a zero eigenvalue slightly negative, and its root would be NaN.
    deviations[r] = var > 0 ? std::sqrt(var) : 0;
  }
  t.t = scale(mat3_apply(t.m, mean), -1);
  return true;
}

}  // namespace olm
