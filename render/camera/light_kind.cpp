// Light kinds: names, positions, the light arriving at a point and the
// OpenGL set-up, each one switch over the kinds.
#include "render/camera/light_kind.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/camera/camera_view.h"

namespace olm {

const char* light_kind_name(light_kind k) {
  switch (k) {
    case light_kind::point:
      return "point";
    case light_kind::spot:
      return "spot";
    case light_kind::directional:
      return "directional";
  }
  return nullptr;
}

bool light_kind_of_name(const char* name, light_kind& k) {
  // The kinds are numbered from 0 without gaps: the names come from the
  // switch above, which ends at the first number that names no kind.
  for (int32_t i = 0;; ++i) {
    const char* n = light_kind_name(static_cast<light_kind>(i));
    if (!n) return false;
    if (std::strcmp(n, name) == 0) {
      k = static_cast<light_kind>(i);
      return true;
    }
  }
}

bool light_has_position(light_kind k) {
  switch (k) {
    case light_kind::point:
    case light_kind::spot:
      return true;
    case light_kind::directional:
      return false;
  }
  return false;
}

light_ray toward_light(const light_params& p, const vec3& P) {
  light_ray r;
  switch (p.type) {
    case light_kind::point:
    case light_kind::spot:
      r.l = {p.location[0] - P[0], p.location[1] - P[1], p.location[2] - P[2]};
      r.distance = normalize3_len(r.l);
      return r;
    case light_kind::directional:
      r.l = {-p.direction[0], -p.direction[1], -p.direction[2]};
      normalize3_len(r.l);
      r.distance = std::numeric_limits<double>::infinity();
      return r;
  }
  return {{0, 0, 0}, 0};
}

namespace {

// I / (a0 + a1 d + a2 d²); false when the denominator is not positive (it
// would give inf or a negative light).
bool attenuate(const light_params& p, double d, double& I) {
  const double att = p.attenuation[0] + p.attenuation[1] * d + p.attenuation[2] * d * d;
  if (!(att > 0)) return false;
  I /= att;
  return true;
}

// I scaled by c^e inside the outer cone and ramped down between the inner
// and the outer cosine; false outside the outer cone.
bool cone(const light_params& p, const vec3& l, double& I) {
  const double c = -(l[0] * p.direction[0] + l[1] * p.direction[1] + l[2] * p.direction[2]);
  if (!(c > p.cone[1])) return false;
  I *= std::pow(c, p.cone[2]);
  if (c < p.cone[0]) I *= (c - p.cone[1]) / (p.cone[0] - p.cone[1]);
  return true;
}

}  // namespace

bool arriving_intensity(const light_params& p, const light_ray& r, double& intensity) {
  double I = p.intensity;
  switch (p.type) {
    case light_kind::point:
      if (!attenuate(p, r.distance, I)) return false;
      break;
    case light_kind::spot:
      if (!attenuate(p, r.distance, I) || !cone(p, r.l, I)) return false;
      break;
    case light_kind::directional:
      break;
  }
  intensity = I;
  return I > 0 && std::isfinite(I);
}

gl_light_setup gl_light_of(const light_params& p) {
  gl_light_setup g;
  const float a = static_cast<float>(p.intensity);
  for (int i = 0; i < 3; ++i) g.color[i] = static_cast<float>(p.color[i]) * a;
  for (int i = 0; i < 3; ++i) g.attenuation[i] = static_cast<float>(p.attenuation[i]);
  const bool aimed = p.direction[0] != 0 || p.direction[1] != 0 || p.direction[2] != 0;
  auto at = [&g](const double* v, float k, float w) {
    for (int i = 0; i < 3; ++i) g.position[i] = static_cast<float>(v[i]) * k;
    g.position[3] = w;
  };
  switch (p.type) {
    case light_kind::point:
      at(p.location, 1, 1);
      break;
    case light_kind::spot: {
      at(p.location, 1, 1);
      // Without a direction, or with an outer cosine of 1 or more (or NaN),
      // the shading finds no point inside the cone.
      const double c_out = p.cone[1], e = p.cone[2];
      if (!aimed || !(c_out < 1) || std::isnan(e)) {
        g.on = false;
        break;
      }
      for (int i = 0; i < 3; ++i) g.spot_direction[i] = static_cast<float>(p.direction[i]);
      // A cone wider than a half-space needs 180, which the fixed pipeline
      // allows beside 0..90 only; its factor max(cos, 0)^e darkens the back.
      g.spot_cutoff = c_out < 0 ? 180.f : std::min(static_cast<float>(std::acos(c_out) * 180 / M_PI), 90.f);
      g.spot_exponent = static_cast<float>(std::clamp(e, 0.0, 128.0));
      break;
    }
    case light_kind::directional:
      // w = 0: the light comes from the direction opposite to its own.
      at(p.direction, -1, 0);
      g.on = aimed;
      break;
  }
  return g;
}

}  // namespace olm
