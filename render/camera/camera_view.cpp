// Camera frames and the projection arithmetic shared by every output.
#include "render/camera/camera_view.h"

#include <cmath>

namespace olm {

double normalize3_len(vec3& v) {
  const double len = length(v);
  if (len > 0) v = scale(v, 1 / len);
  return len;
}

bool camera_view::make_frame() {
  // The mask is not only tested but overlaps by bit, so all three must be set: flags holding eye
  // and target without a sky fail here.
  const int given = view_location | view_look_at | view_sky;
  if ((flags & given) != given || length_squared(sky) < 1e-20) return false;
  forward = sub(look_at, location);
  if (normalize3_len(forward) == 0) return false;
  // Taking away the sky's part along forward leaves up perpendicular to it, so the sky need not be
  // square to the line of sight.
  up = sub(sky, scale(forward, dot(sky, forward)));
  normalize3_len(up);
  right = cross(forward, up);
  // A new frame drops the projection flag; set_image_size has to run afterwards to set it again.
  flags = (flags | view_frame) & ~view_projection;
  return true;
}

void camera_view::set_image_size(int w, int h) {
  focal = h * 0.5 / tan_half_fov;
  // Integer halves put the axis on a whole pixel: a width of 5 gives -2, so x = 2 looks straight
  // ahead.
  offset_x = -static_cast<double>(w / 2);
  offset_y = -static_cast<double>(h / 2);
  flags |= view_projection;
}

vec3 camera_view::pixel_direction(double x, double y) const {
  return add(add(scale(right, x + offset_x), scale(up, y + offset_y)), scale(forward, focal));
}

vec3 camera_view::pixel_to_world(double x, double y, double s) const {
  const double a = x + offset_x, b = y + offset_y;
  // The root is the distance over the length of pixel_direction's vector, whose square is this sum
  // because the frame is orthonormal.
  const double c = std::sqrt(s / (focal * focal + a * a + b * b));
  return add(location, scale(pixel_direction(x, y), c));
}

}  // namespace olm
