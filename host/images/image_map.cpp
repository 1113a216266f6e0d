// Image maps: layouts, the cube-face split and the filtered lookups.
#include "host/images/image_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "math/cube_map.h"
#include "platform/image.h"

namespace olm {
namespace {

using platform::DataType;
using platform::Image;

// Indices clamp into the region: s - floor(s) can round to 1.0 for tiny
// negative s, and a one-pixel region has no right or upper neighbour.
inline int clamp_index(long long i, int n) {
  return static_cast<int>(std::clamp<long long>(i, 0, n - 1));
}

inline double catmull_rom(double q0, double q1, double q2, double q3, double f) {
  // A cubic in f that passes through the two middle values: f = 0 gives q1 and f = 1 gives q2.
  // Between them it can overshoot: 0, 1, 1, 0 at f = 0.5 gives 1.125.
  return q1 + f / 2 * ((q2 - q0) + f * (2 * q0 - 5 * q1 + 4 * q2 - q3 + f * (3 * (q1 - q2) + q3 - q0)));
}

template <class T>
void sample(const Image& image, const image_region& r, int filter, double x, double y,
            double scale, double out[4]) {
  const int planes = image.plane_count();
  const T* plane[Image::kMaxPlanes];
  for (int p = 0; p < planes; ++p) plane[p] = image.plane_as<T>(p);
  const long long width = image.width();
  auto at = [&](int p, int col, int row) {
    // col and row count from the region's corner, but a row step is the whole picture's width. In
    // a picture 100 wide, a region at (10, 20) has its col 3, row 2 at element 22 * 100 + 13 =
    // 2213.
    return static_cast<double>(
        platform::load_element(plane[p] + (r.y0 + row) * width + (r.x0 + col)));
  };
  const double fx = std::floor(x), fy = std::floor(y);
  const long long ix = static_cast<long long>(fx), iy = static_cast<long long>(fy);
  double v[Image::kMaxPlanes];
  if (filter == filter_nearest) {
    const int c = clamp_index(ix, r.w), w = clamp_index(iy, r.h);
    for (int p = 0; p < planes; ++p) v[p] = at(p, c, w);
  } else if (filter == filter_bilinear) {
    const double ax = x - fx, ay = y - fy;
    // At the last column both indices clamp to the same pixel, so the edge is repeated and nothing
    // outside the region is blended in.
    const int c0 = clamp_index(ix, r.w), c1 = clamp_index(ix + 1, r.w);
    const int w0 = clamp_index(iy, r.h), w1 = clamp_index(iy + 1, r.h);
    for (int p = 0; p < planes; ++p) {
      const double lo = at(p, c0, w0) * (1 - ax) + at(p, c1, w0) * ax;
      const double hi = at(p, c0, w1) * (1 - ax) + at(p, c1, w1) * ax;
      v[p] = lo * (1 - ay) + hi * ay;
    }
  } else {
    const double ax = x - fx, ay = y - fy;
    int cols[4], rows[4];
    for (int k = 0; k < 4; ++k) {
      // The four columns run from ix - 1 to ix + 2; at ix = 0 in a wide enough region they clamp
      // to 0, 0, 1, 2.
      cols[k] = clamp_index(ix - 1 + k, r.w);
      rows[k] = clamp_index(iy - 1 + k, r.h);
    }
    for (int p = 0; p < planes; ++p) {
      // Each of the four rows is interpolated along x first, then the four results along y.
      double q[4];
      for (int k = 0; k < 4; ++k)
        q[k] = catmull_rom(at(p, cols[0], rows[k]), at(p, cols[1], rows[k]),
                           at(p, cols[2], rows[k]), at(p, cols[3], rows[k]), ax);
      v[p] = catmull_rom(q[0], q[1], q[2], q[3], ay);
    }
  }
  const int depth = image.depth();
  // With a depth of 1, the single plane fills red, green and blue alike.
  for (int c = 0; c < 3; ++c) out[c] = v[depth == 1 ? 0 : c] * scale;
  out[3] = image.has_alpha() ? v[image.alpha_plane()] * scale : 1.0;
}

}  // namespace

image_layout compute_image_layout(int w, int h, bool environment) {
  image_layout l;
  if (!environment || w < 1 || h < 1) return l;
  // cr holds a column and row pair for each face, in the order of the face numbers that
  // cube_map_face returns, so the tables below must keep that order.
  auto faces = [&](int kind, int size, std::array<int, 12> cr) {
    l.layout = kind;
    l.face_size = size;
    for (int f = 0; f < 6; ++f) {
      l.face_col[f] = cr[2 * f];
      l.face_row[f] = cr[2 * f + 1];
    }
  };
  // Widened so that the products below cannot overflow an int.
  const long long W = w, H = h;
  // The ratios are compared exactly: 300 by 400 is a vertical cross with faces of 100 pixels,
  // while 301 by 400 matches none of them and becomes a latitude-longitude map.
  if (W == H) {
    l.layout = layout_sphere;
    l.face_size = w;
  } else if (4 * W == 3 * H) {
    faces(layout_vertical_cross, h / 4, {1, 2, 1, 0, 1, 3, 1, 1, 2, 2, 0, 2});
  } else if (3 * W == 4 * H) {
    faces(layout_horizontal_cross, w / 4, {1, 1, 3, 1, 1, 2, 1, 0, 2, 1, 0, 1});
  } else if (W == 6 * H) {
    faces(layout_strip, h, {4, 0, 5, 0, 2, 0, 3, 0, 0, 0, 1, 0});
  } else {
    l.layout = layout_lat_long;
  }
  return l;
}

void image_sample_u8(const Image& image, const image_region& r, int filter, double x, double y,
                     double out[4]) {
  sample<uint8_t>(image, r, filter, x, y, 1.0 / 255, out);
}
void image_sample_u16(const Image& image, const image_region& r, int filter, double x, double y,
                      double out[4]) {
  sample<uint16_t>(image, r, filter, x, y, 1.0 / 65535, out);
}
void image_sample_int(const Image& image, const image_region& r, int filter, double x, double y,
                      double out[4]) {
  sample<int32_t>(image, r, filter, x, y, 1.0 / 4294967295.0, out);
}
void image_sample_float(const Image& image, const image_region& r, int filter, double x,
                        double y, double out[4]) {
  sample<float>(image, r, filter, x, y, 1.0, out);
}

bool image_lookup(const Image& image, const image_region& r, int filter, double s, double t,
                  double out[4]) {
  // Must come before the samplers: converting a NaN or infinite position to an integer is
  // undefined, and an empty region would give clamp_index an upper bound below its lower one.
  if (!std::isfinite(s) || !std::isfinite(t) || r.w < 1 || r.h < 1) return false;
  if (image.destroyed() || !image.plane(0)) return false;
  // Wraps negative values upwards as well: 1.25 becomes 0.25 and -0.25 becomes 0.75.
  s -= std::floor(s);
  t -= std::floor(t);
  const bool nearest = filter == filter_nearest;
  // Nearest cuts the range into r.w equal cells, while the other filters put 0 on the first pixel
  // and approach the last one near 1. With r.w = 4 and s = 0.5, nearest picks pixel 2, and
  // bilinear gets x = 1.5 and blends pixels 1 and 2 equally.
  const double x = nearest ? s * r.w : s * (r.w - 1);
  const double y = nearest ? t * r.h : t * (r.h - 1);
  switch (image.data_type()) {
    case DataType::byte: image_sample_u8(image, r, filter, x, y, out); return true;
    case DataType::ushort: image_sample_u16(image, r, filter, x, y, out); return true;
    case DataType::int32: image_sample_int(image, r, filter, x, y, out); return true;
    case DataType::float32: image_sample_float(image, r, filter, x, y, out); return true;
  }
  return false;
}

bool image_map_lookup(const Image& image, const image_layout& l, int filter, const double* p,
                      double out[4]) {
  image_region whole{0, 0, image.width(), image.height()};
  double s, t;
  switch (l.layout) {
    case layout_plane:
      s = p[0];
      t = p[1];
      break;
    case layout_sphere: {
      // The direction (0, 0, 1) gives m = 4 and lands in the middle, s = t = 0.5. The opposite
      // one, (0, 0, -1), gives m = 0 and so NaN coordinates, which image_lookup answers with
      // false.
      const double m = 2 * std::sqrt(p[0] * p[0] + p[1] * p[1] + (p[2] + 1) * (p[2] + 1));
      s = 1 - (p[0] / m + 0.5);
      t = p[1] / m + 0.5;
      break;
    }
    case layout_lat_long:
      // The direction +z lands at s = 0.5 and +x at 0.25. p[1] must lie in -1..1, since asin gives
      // NaN beyond that and the lookup then fails.
      s = 1 - (std::atan2(p[0], p[2]) / (2 * std::numbers::pi) + 0.5);
      t = std::asin(p[1]) / std::numbers::pi + 0.5;
      break;
    default: {
      cube_hit h = cube_map_face(p[0], p[1], p[2]);
      // In a vertical cross this face is read turned by half a circle, so both coordinates change
      // sign.
      if (l.layout == layout_vertical_cross && h.face == face_neg_z) {
        h.u = -h.u;
        h.v = -h.v;
      }
      s = (h.u + 1) / 2;
      t = (h.v + 1) / 2;
      // The region is narrowed to one face, so the filters clamp at its border and do not mix in
      // pixels of another face. With 100-pixel faces, column 3 and row 1 start at pixel (300,
      // 100).
      whole = {l.face_col[h.face] * l.face_size, l.face_row[h.face] * l.face_size, l.face_size,
               l.face_size};
      break;
    }
  }
  return image_lookup(image, whole, filter, s, t, out);
}

}  // namespace olm
