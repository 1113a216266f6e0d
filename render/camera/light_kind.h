// Light kinds: the one place that knows what a point, a spot and a
// directional light are.
//
// A kind decides the name a script gives it, whether the light has a
// position (and so a shadow cube), how much of the light reaches a point
// (direction, attenuation, cone), and how the OpenGL preview sets it up. The
// full shading, the shadow cubes, the preview and the table reader ask here
// instead of testing the kind themselves. Every choice by kind is a switch without default: a new kind
// is named by -Wswitch at each place that must learn it.
#ifndef OLM_RENDER_CAMERA_LIGHT_KIND_H
#define OLM_RENDER_CAMERA_LIGHT_KIND_H

#include <cstdint>

#include "math/small_math.h"

namespace olm {

// The values are those scripts and stored scenes know: 0, 1, 2.
enum class light_kind : int32_t { point = 0, spot = 1, directional = 2 };

struct light_params {
  light_kind type = light_kind::point;
  bool shadows = false;
  double location[3] = {0, 0, 0};
  double direction[3] = {0, 0, 1};  // unit, or zero
  double color[3] = {1, 1, 1};
  double intensity = 1;
  double attenuation[3] = {0, 0, 1};  // a0 + a1 d + a2 d²
  double cone[3] = {0, 0.2, 10};      // inner cosine, outer cosine, exponent
};

// The kind's name in a light's table; null for a value that names no kind.
const char* light_kind_name(light_kind k);
// The kind a script's string names (exact, case-sensitive); false when it
// names none.
bool light_kind_of_name(const char* name, light_kind& k);
// True when the light shines from its location, false when it shines along
// its direction from nowhere in particular (no shadow cube).
bool light_has_position(light_kind k);

// Where a light comes from, seen from one point.
struct light_ray {
  vec3 l;           // unit direction toward the light; zero when there is none
  double distance;  // to the light; +inf for a light without position
};
light_ray toward_light(const light_params& p, const vec3& P);
// The intensity that arrives along r: the light's intensity after its
// attenuation and its cone. False when nothing arrives (a non-positive
// attenuation, outside a spot's cone, or an intensity that is not positive
// and finite).
bool arriving_intensity(const light_params& p, const light_ray& r, double& intensity);

// The numbers of one OpenGL fixed-function light. The fixed pipeline has no
// inner cone: a spot is cut at its outer cosine and falls off by its
// exponent (0 to 128) only.
struct gl_light_setup {
  bool on = true;                      // false: the light reaches nothing
  float position[4] = {0, 0, 1, 0};    // w = 0: a direction toward the light
  float spot_direction[3] = {0, 0, -1};
  float spot_cutoff = 180;             // degrees; 180: no cone
  float spot_exponent = 0;
  float attenuation[3] = {1, 0, 0};    // constant, linear, quadratic
  float color[4] = {1, 1, 1, 1};       // diffuse and specular: colour × intensity
};
gl_light_setup gl_light_of(const light_params& p);

}  // namespace olm

#endif
