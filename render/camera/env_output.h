// The environment output: the attractor seen from the eye in every
// direction, as six square depth buffers on the faces of a cube, shaded into
// one picture of 6s by s pixels (face f in columns f*s to f*s + s - 1) that
// is shown as a panorama through the camera's view and saved as PNG.
//
// A face gets its buffer when the first point reaches it. Workers race to
// make it: the first takes the face's mutex and sizes the buffer, the others
// find the ready flag (release/acquire) and never size it again, so no
// worker's points are wiped by a late resize.
#ifndef OLM_RENDER_CAMERA_ENV_OUTPUT_H
#define OLM_RENDER_CAMERA_ENV_OUTPUT_H

#include <atomic>
#include <memory>

#include "platform/image.h"
#include "render/camera/output_picture.h"
#include "render/camera/pixel_buffer.h"
#include "render/camera/subcam.h"

struct lua_State;

namespace olm {

class subcam_env final : public subcam {
 public:
  explicit subcam_env(ifs_camera* cam);
  ~subcam_env() override = default;

  static constexpr camera_type kType = camera_type::env;
  camera_type type() const override { return kType; }
  bool compute() override;
  void display(int x, int y, int w, int h) override;
  bool save(const std::string& path) override;
  std::pair<double, double> add_point(const vec3& p, const shader_sample_list* samples,
                                      point_state& ps) override;
  void clear() override;

  // Called by the camera's prepare, in this order.
  void resize_faces(uint32_t s, uint32_t oversampling);
  void make_image(int s);

  bool push_image(lua_State* L) const;
  std::shared_ptr<platform::Image> picture() const { return picture_.image().shared(); }
  bool face_ready(int f) const { return ready_[f].load(std::memory_order_acquire); }
  const pixel_buffer& face(int f) const { return faces_[f]; }

  vec3 location{0, 0, 0};

 private:
  bool shade(bool colours);

  pixel_buffer faces_[6];
  std::atomic<bool> ready_[6] = {};
  uint32_t face_edge_ = 0;
  uint32_t oversampling_ = 1;
  output_picture picture_;
};

}  // namespace olm

#endif
