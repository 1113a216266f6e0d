// Direction to cube face.
#include "math/cube_map.h"

#include <algorithm>
#include <cmath>

namespace olm {

// Tests the axes in a fixed order and divides the other two coordinates by the dominant one: (2,
// 1, -4) lands on face_neg_z with u = 0.5 and v = 0.25.
cube_hit cube_map_face(double x, double y, double z) {
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  if (z >= std::max(ax, ay)) return {face_pos_z, -x / z, y / z};
  if (-z >= std::max(ax, ay)) return {face_neg_z, -x / z, -y / z};
  if (y >= std::max(ax, az)) return {face_pos_y, -x / y, -z / y};
  if (-y >= std::max(ax, az)) return {face_neg_y, x / y, -z / y};
  if (-x >= std::max(ay, az)) return {face_neg_x, z / x, -y / x};
  return {face_pos_x, z / x, y / x};
}

}  // namespace olm
