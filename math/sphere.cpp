// Spheres as bounds.
#include "math/sphere.h"

#include <cmath>

namespace olm {

bool sphere_merge(sphere& s, const vec3& c, double r) {
  const double h = length_squared(sub(c, s.centre));
  const double dr = s.radius - r;
  // Equal centres give h = 0 and end here, so d is not zero in the division below.
  if (dr * dr >= h) {  // one sphere contains the other
    if (r <= s.radius) return false;
    s.centre = c;
    s.radius = r;
    return true;
  }
  const double d = std::sqrt(h);
  // Radius 1 at x = 0 and a point at x = 3 give big = 2, centre x = 1.
  const double big = (r + s.radius + d) / 2;
  s.centre = add(c, scale(sub(s.centre, c), (big - r) / d));
  s.radius = big;
  return true;
}

}  // namespace olm
