// Spheres as bounds: centre and radius, a negative radius meaning "no sphere".
#pragma once

#include "math/small_math.h"

namespace olm {

struct sphere {
  vec3 centre{0, 0, 0};
  double radius = -1;  // below 0: no sphere
};

// Grows s in place to the smallest sphere containing both s and the sphere
// (c, r); with r = 0 it adds a point. Gives false when s already contains it.
// s must be a sphere (radius ≥ 0).
bool sphere_merge(sphere& s, const vec3& c, double r);

}  // namespace olm
