// The image output: points projected and depth-tested into an oversampled
// buffer, resolved into an RGBA picture that scripts receive as an im image,
// shown with OpenGL and saved as PNG.
#ifndef OLM_RENDER_IMAGE_OUTPUT_H
#define OLM_RENDER_IMAGE_OUTPUT_H

#include <memory>

#include "platform/image.h"
#include "render/camera/camera_view.h"
#include "render/camera/full_shading.h"
#include "render/camera/output_picture.h"
#include "render/camera/pixel_buffer.h"
#include "render/camera/subcam.h"

struct lua_State;

namespace olm {

// Bytes of the finished picture per pixel: RGB and alpha.
constexpr uint64_t kPictureBytes = 4;

// "image camera of W x H pixels at oversampling O", for messages.
std::string describe_picture(uint64_t w, uint64_t h, uint64_t oversampling);

class subcam2d final : public subcam {
 public:
  explicit subcam2d(ifs_camera* cam);
  ~subcam2d() override = default;

  static constexpr camera_type kType = camera_type::image;
  camera_type type() const override { return kType; }
  bool compute() override;
  void display(int x, int y, int w, int h) override;
  bool save(const std::string& path) override;
  bool paint_background(const map_chain& chain) override;
  // Depths and normals of the traced set (render/sets/image_trace.cpp).
  bool trace(fset* set) override;
  std::string describe() const;
  std::pair<double, double> add_point(const vec3& p, const shader_sample_list* samples,
                                      point_state& ps) override;
  void clear() override { pixels.clear(); }
  bool defers_points() const override { return pixels.size() * sizeof(float) > (size_t{2} << 20); }
  bool locate(const vec3& p, point_locus& l) const override;
  std::pair<double, double> add_located(const point_locus& l, const shader_sample_list* samples,
                                        point_state& ps) override;

  // Takes the camera's view for a picture of w by h pixels and sizes the
  // buffer; false (and an empty output) when the memory cannot be had.
  bool set_view(const camera_view& v, int w, int h, int oversampling);
  // Makes the picture (RGB bytes with alpha) in the calling thread's Lua
  // state, kept by a registry reference; a size change drops the old one.
  void make_image(int w, int h);
  // Pushes the picture's Lua object; false when there is none.
  bool push_image(lua_State* L) const;
  std::shared_ptr<platform::Image> picture() const { return picture_.image().shared(); }

  camera_view view;  // with the projection constants of the picture's size
  pixel_buffer pixels;
  int oversampling = 1;

  // The buffer index of the sample p falls in and its squared distance;
  // false when p is outside the picture. Inline for the chaos game.
  bool find_sample(const vec3& p, size_t& index, double& distance2) const {
    pixel_hit hit;
    if (!view.world_to_pixel(p, hit)) return false;
    // Range checks in double first: NaN and huge values never reach an integer.
    const double x = hit.x * oversampling, y = hit.y * oversampling;
    if (!(x >= 0 && y >= 0 && x < pixels.width() && y < pixels.height())) return false;
    index = static_cast<size_t>(y) * pixels.width() + static_cast<size_t>(x);
    distance2 = hit.distance2;
    return true;
  }

 private:

  output_picture picture_;
  shading_rows rows_;  // kept between pictures for its memory
};

// The lights, ambient light, occlusion and fog that the camera collected.
shading_scene read_shading_scene(const ifs_camera& cam);

}  // namespace olm

#endif
