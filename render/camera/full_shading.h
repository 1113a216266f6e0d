// The "full" picture of the image output: every sample of the oversampled
// buffer lit by the camera's lights (with their shadow cubes), the shader
// samples it carries, ambient light weighted by screen-space occlusion and
// fog, then each pixel's block averaged.
#ifndef OLM_RENDER_FULL_SHADING_H
#define OLM_RENDER_FULL_SHADING_H

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "render/camera/camera_view.h"
#include "render/camera/ifs_light.h"
#include "render/camera/pixel_buffer.h"
#include "render/camera/resolve.h"

namespace olm {

class ifs_shader;

struct shading_light {
  light_params params;
  shadow_cube* cube = nullptr;  // null: no shadow test
};

// What the camera's elements and lights give the shading, read once per
// picture.
struct shading_scene {
  double ambient[3] = {0, 0, 0};
  bool occlusion = false;
  int occlusion_radius = 0;  // in samples
  double occlusion_strength = 0;
  bool fog = false;
  double fog_color[3] = {0, 0, 0};
  double fog_density = 0;
  std::vector<shading_light> lights;
};

struct shading_point {
  vec3 position{0, 0, 0};
  vec3 normal{0, 0, 0};  // zero until known
  float distance = 0;    // from the eye; 0: empty sample
  float half_footprint = 0;
  const ifs_shader* shader = nullptr;
};

// The records of a few consecutive buffer rows: row r lives in ring row
// r mod ring_rows, so memory grows with the width only.
class shading_rows {
 public:
  void setup(uint32_t w, uint32_t ring, uint32_t h, const vec3& eye_at);
  shading_point& at(uint32_t col, uint32_t row) { return points[size_t(row % ring_rows) * width + col]; }
  const shading_point& at(uint32_t col, uint32_t row) const {
    return points[size_t(row % ring_rows) * width + col];
  }
  // Normals of the row's covered samples that have none, from their
  // neighbours' positions (the rows before and after must be loaded).
  void estimate_normals(uint32_t row);
  // 1 minus the ambient light that the nearby samples hide from (x, y).
  double occlusion(uint32_t x, uint32_t y, int radius, double k) const;

  uint32_t width = 0, ring_rows = 0, height = 0;
  vec3 eye{0, 0, 0};
  std::vector<shading_point> points;
};

// Shades the buffer into the picture's planes. view holds the picture's
// projection constants. cancelled is polled for every covered sample; when
// it says so the shading stops and gives false (the rows written so far
// stay). progress receives the share of buffer rows done.
//
// The picture is shaded in bands of band_rows output rows. run_shared,
// when given, runs its argument on the calling thread and on others at the
// same time (camera_observer::run_shared): they take bands until none is
// left; the picture is the same byte for byte. rows serves the calling
// thread; every other thread keeps its own.
constexpr uint32_t kShadingBand = 32;
using shared_runner = std::function<void(const std::function<void()>&)>;
bool shade_picture(const pixel_buffer& px, int oversampling, const camera_view& view,
                   const shading_scene& scene, std::span<ifs_shader* const> shaders,
                   shading_rows& rows, const std::function<bool()>& cancelled,
                   const std::function<void(double)>& progress, const rgba_planes& out,
                   const shared_runner& run_shared = {}, uint32_t band_rows = kShadingBand);

}  // namespace olm

#endif
