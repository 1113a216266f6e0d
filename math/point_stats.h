// Running statistics of a point cloud: moment sums, extreme points, a running
// bounding sphere, and the principal axes derived from the sums.
//
// moment_sums keeps six extreme slots for the six extremes (least and greatest
// x, y, z); a point that is extreme in several directions fills one slot
// shared by them. Invariant when not empty: the use counts add up to 6, every
// reference names a slot in use, and the running sphere contains every point
// added (up to rounding).
#pragma once

#include <array>
#include <cstdint>

#include "math/affine_map.h"
#include "math/small_math.h"
#include "math/sphere.h"

namespace olm {

// Count and first and second moments of a point cloud.
struct point_sums {
  double sx = 0, sy = 0, sz = 0;
  double sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
  std::uint32_t n = 0;

  void add(const vec3& p) {
    sx += p[0];
    sy += p[1];
    sz += p[2];
    sxx += p[0] * p[0];
    sxy += p[0] * p[1];
    sxz += p[0] * p[2];
    syy += p[1] * p[1];
    syz += p[1] * p[2];
    szz += p[2] * p[2];
    ++n;
  }
};

struct moment_sums {
  struct slot {
    vec3 p{0, 0, 0};
    std::int32_t uses = 0;  // how many of the six extremes name this slot
  };
  // Indices into `ref`.
  enum extreme { least_x, greatest_x, least_y, greatest_y, least_z, greatest_z };

  point_sums sums;
  std::array<slot, 6> slots{};
  std::array<std::int8_t, 6> ref{};  // slot of each extreme
  sphere running{{0, 0, 0}, 0};
  std::uint32_t used = 0;  // slots with uses ≠ 0; 0 means empty

  // Adds one point. True when it is the first or became one of the extremes
  // (a tie keeps the older point); false otherwise, though the sums and the
  // running sphere still take it.
  bool add(const vec3& p);

  // The i-th extreme point, i < used: the i-th slot in use, in slot order.
  const vec3& extreme_point(std::uint32_t i) const;
};

// The cloud's principal frame: t(x) = R·(x − μ) with μ the mean and R's rows
// the eigenvectors of the scatter matrix, by decreasing absolute eigenvalue;
// deviations gets the standard deviations along those rows (never negative).
// Needs sums.n ≥ 1; always gives true.
bool principal_axes(const point_sums& sums, affine_map& t, vec3& deviations);

inline bool principal_axes(const moment_sums& m, affine_map& t, vec3& deviations) {
  return principal_axes(m.sums, t, deviations);
}

}  // namespace olm
