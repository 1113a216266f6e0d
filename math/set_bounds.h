// The bound of a set as it passes through maps.
//
// Besides the bounding sphere it tracks an ellipsoid around the centre (frame
// columns = semi-axis vectors) and the product J of the linear parts of the
// maps applied since the reset, with J's singular values. The ellipsoid is
// mapped exactly, so its axes should stay the base radius times J's singular
// values; mapped_anisotropy measures how far the two records disagree.
#pragma once

#include <cstdint>

#include "math/small_math.h"

namespace olm {

struct set_bounds {
  // A default record is the one reset(0) leaves, not valid.
  vec3 centre{0, 0, 0};
  double radius = 0;
  double valid = 0;            // 1.0 when the bound was produced; readers test ≠ 0
  mat3 frame{};                // columns: the ellipsoid's semi-axis vectors
  vec3 axes{0, 0, 0};          // their lengths, largest first
  mat3 linear = mat3_identity; // J: product of the maps' linear parts since the reset
  vec3 sigma{1, 1, 1};         // J's singular values, largest first
  double base_radius = 0;      // the radius given to reset
  std::int32_t map_count = 0;  // maps applied since the reset
  // False: the caller reads the centre, radius and sigma only, and the frame
  // is not kept (its vectors cost most of a map). The radius stays a bound:
  // past the first map it comes from sigma alone.
  bool keep_frame = true;

  // The sphere of radius r around the centre, before any map. Centre, radius
  // and valid are the caller's.
  void reset(double r);

  // Maps the ellipsoid and J by the linear part a of an affine map whose
  // translation the caller has already applied to the centre. The radius
  // becomes the largest semi-axis, or the base sphere's image when smaller.
  void apply_linear(const mat3& a);
};

// How far the ellipsoid departs from the base sphere scaled by J's singular
// values, in [0, 1): 0 when they agree. A bound of radius 0 throughout gives 0.
double mapped_anisotropy(const set_bounds& b);

}  // namespace olm
