// A camera's view: eye, target, up direction, field of view, the orthonormal
// frame made from them and the projection constants of a picture size.
//
// Copied as a whole value: every output keeps its own copy, swapped under the
// render control's pending-list mutex so a worker never sees half a view.
#ifndef OLM_RENDER_CAMERA_VIEW_H
#define OLM_RENDER_CAMERA_VIEW_H

#include <cstdint>

#include "math/small_math.h"

namespace olm {

enum : int {
  view_location = 1 << 0,
  view_look_at = 1 << 1,
  view_sky = 1 << 2,
  view_fov = 1 << 3,
  view_frame = 1 << 4,       // right, up, forward are valid
  view_projection = 1 << 5,  // offsets and focal are valid
};

// unset reads as image: a camera is an image camera until told otherwise.
enum class camera_type : int { unset = 0, image = 1, env = 2, volume = 3 };

// Where a world point lands in the picture.
struct pixel_hit {
  double x, y;
  double distance2;  // squared distance from the eye: the depth outputs store
};

struct camera_view {
  int flags = 0;
  vec3 location{0, 0, 0};
  vec3 look_at{0, 0, 0};
  vec3 sky{0, 0, 0};
  double tan_half_fov = 0.5;
  double fov = 53.13010235415598;  // the angle whose half has the tangent 0.5
  vec3 right{0, 0, 0}, up{0, 0, 0}, forward{0, 0, 0};
  double offset_x = 0, offset_y = 0;  // minus half the width and height
  double focal = 0;                   // in pixels
  // What stays with the camera; outputs ignore these.
  camera_type type = camera_type::unset;
  int width = 0, height = 0;
  int oversampling = 1;
  uint8_t colors = 0;
  uint8_t changed = 0;

  // Builds the frame from location, look_at and sky; false when one of them
  // was never given, the sky is (nearly) zero or the eye sits on the target.
  bool make_frame();
  // Projection constants for a picture of w by h pixels.
  void set_image_size(int w, int h);
  // False for points at or behind the eye plane.
  // Inline: the chaos game projects every point.
  bool world_to_pixel(const vec3& p, pixel_hit& hit) const {
    const vec3 d = sub(p, location);
    const double z = dot(d, forward);
    if (!(z > 0)) return false;
    const double k = focal / z;  // one division per point
    hit.x = dot(d, right) * k - offset_x;
    hit.y = dot(d, up) * k - offset_y;
    hit.distance2 = length_squared(d);
    return true;
  }
  // Direction of the ray through a pixel position (not normalised).
  vec3 pixel_direction(double x, double y) const;
  // The point seen at a pixel position at squared distance s from the eye.
  vec3 pixel_to_world(double x, double y, double s) const;
};

// Normalises v in place; returns its length before. A zero vector stays.
double normalize3_len(vec3& v);

}  // namespace olm

#endif
