// The output of a camera: what it turns the points it receives into. The
// image output is subcam2d; the volume and environment outputs implement the
// same interface.
#ifndef OLM_RENDER_SUBCAM_H
#define OLM_RENDER_SUBCAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "host/scene/point_state.h"
#include "math/small_math.h"
#include "render/camera/camera_view.h"

namespace olm {

class ifs_camera;
class fset;
struct map_chain;
struct shader_sample_list;

// Where a point lands in an output: its buffer index and squared distance,
// or outside.
struct point_locus {
  size_t index = 0;
  double distance2 = 0;
  uint8_t inside = 0;
};

class subcam {
 public:
  explicit subcam(ifs_camera* cam) : camera(cam) {}
  virtual ~subcam() = default;
  subcam(const subcam&) = delete;
  subcam& operator=(const subcam&) = delete;

  // The camera type values: 1 image, 2 environment, 3 volume.
  virtual camera_type type() const = 0;
  // Turns the accumulated data into the result; true when a new one exists.
  virtual bool compute() = 0;
  // Draws the result into the current OpenGL context: a viewport of w by h
  // pixels scrolled to x, y.
  virtual void display(int x, int y, int w, int h) = 0;
  // Writes the result to a file; false when it could not be written.
  virtual bool save(const std::string& path) = 0;
  // The ray pass over the camera's part of the set graph.
  virtual bool trace(fset*) { return false; }
  virtual bool paint_background(const map_chain&) { return false; }
  // Takes one point; returns the relative and the absolute improvement.
  virtual std::pair<double, double> add_point(const vec3& p, const shader_sample_list* samples,
                                              point_state& ps) = 0;
  virtual void clear() = 0;
  // Whether points pay for being queued (see deferred_points): only when the
  // memory they touch is too large to stay in the nearer caches.
  virtual bool defers_points() const { return false; }
  // Finds where p lands and asks for the memory that taking it will read;
  // false when the output has no such shortcut. l then goes to add_located.
  virtual bool locate(const vec3&, point_locus&) const { return false; }
  // add_point for a point that locate placed.
  virtual std::pair<double, double> add_located(const point_locus&, const shader_sample_list*,
                                                point_state&) {
    return {0, 0};
  }
  virtual void calibrate() {}

  ifs_camera* camera;  // the owner; not counted
};

// The output as its class (subcam2d, subcam_env, subcam3d: each names its
// type in kType) when it is of that type; null otherwise.
template <class Output>
Output* output_as(subcam* out) {
  return out && out->type() == Output::kType ? static_cast<Output*>(out) : nullptr;
}
template <class Output>
const Output* output_as(const subcam* out) {
  return out && out->type() == Output::kType ? static_cast<const Output*>(out) : nullptr;
}

}  // namespace olm

#endif
