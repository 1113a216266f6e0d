// Image maps: a picture looked up as a texture at two coordinates or as an
// environment map by a direction, giving (r, g, b, a) in 0..1.
#ifndef OLM_HOST_IMAGE_MAP_H
#define OLM_HOST_IMAGE_MAP_H

#include <array>

namespace olm {
namespace platform {
class Image;
}

enum image_filter : int { filter_nearest = 0, filter_bilinear = 1, filter_bicubic = 2 };

enum image_layout_kind : int {
  layout_plane = 1,
  layout_sphere = 2,
  layout_vertical_cross = 3,
  layout_horizontal_cross = 4,
  layout_strip = 5,
  layout_lat_long = 6,
};

// Where the picture's cube faces sit, in face sizes; rows count from the
// bottom.
struct image_layout {
  int layout = layout_plane;
  int face_size = 0;
  std::array<int, 6> face_col{};
  std::array<int, 6> face_row{};
};

// The layout a w by h picture gets; textures are always planes.
image_layout compute_image_layout(int w, int h, bool environment);

// A rectangle of the picture in pixels, row 0 at the bottom.
struct image_region {
  int x0, y0, w, h;
};

// Filters other than 0 and 1 are bicubic. (s, t) wrap to their fractional
// parts. False for non-finite coordinates or a picture whose type or planes
// cannot be read. The caller keeps the planes alive (an ImageUse).
bool image_lookup(const platform::Image& image, const image_region& region, int filter,
                  double s, double t, double out[4]);

// One sampler per element type, so the inner loops read the type directly;
// (x, y) is the pixel position within the region.
void image_sample_u8(const platform::Image& image, const image_region& region, int filter,
                     double x, double y, double out[4]);
void image_sample_u16(const platform::Image& image, const image_region& region, int filter,
                      double x, double y, double out[4]);
void image_sample_int(const platform::Image& image, const image_region& region, int filter,
                      double x, double y, double out[4]);
void image_sample_float(const platform::Image& image, const image_region& region, int filter,
                        double x, double y, double out[4]);

// The map at the point p (2 coordinates for a plane, a direction otherwise).
bool image_map_lookup(const platform::Image& image, const image_layout& layout, int filter,
                      const double* p, double out[4]);

}  // namespace olm

#endif
