// Picture resolve and background painting of the image output.
#include "render/camera/resolve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/nodes/ifs_shader.h"
#include "host/scene/map_chain.h"

namespace olm {
namespace {

// The nearer of two depths, 0 meaning none.
inline float nearer(float a, float b) {
  // Handled apart from the minimum, where an empty 0 would beat every real depth.
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

}  // namespace

uint8_t to_byte(double x) {
  // Rounds to nearest, so 0.5 gives 128. The negated comparison below catches NaN as well, and
  // both limits are settled before the cast, which is undefined for values out of range.
  const double v = x * 255 + 0.5;
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

// Works in two passes, because shading a pixel needs the block depths of its neighbours: the first
// finds each block's nearest sample, the second shades and stores bytes. It also returns false
// when the buffer is too small for the picture.
bool resolve_picture(const pixel_buffer& px, int oversampling, double focal, resolve_mode mode,
                     std::span<ifs_shader* const> shaders, const std::function<bool()>& cancelled,
                     const rgba_planes& out) {
  const uint32_t w = out.width, h = out.height;
  const uint32_t o = static_cast<uint32_t>(oversampling);
  const uint32_t bw = px.width();
  if (static_cast<uint64_t>(w) * o > bw || static_cast<uint64_t>(h) * o > px.height()) return false;

  // Block depth and chosen sample per pixel, nearest first in block order.
  std::vector<float> block(static_cast<size_t>(w) * h);
  std::vector<size_t> chosen(block.size());
  for (uint32_t i = 0; i < h; ++i) {
    if (cancelled()) return false;
    for (uint32_t j = 0; j < w; ++j) {
      float best = 0;
      size_t at = static_cast<size_t>(i * o) * bw + j * o;
      const size_t first = at;
      for (uint32_t bi = 0; bi < o; ++bi)
        for (uint32_t bj = 0; bj < o; ++bj) {
          const size_t s = static_cast<size_t>(i * o + bi) * bw + j * o + bj;
          const float d = px.depth(s);
          // The strict comparison keeps the earliest sample among equal depths.
          if (d != 0 && (best == 0 || d < best)) best = d, at = s;
        }
      block[static_cast<size_t>(i) * w + j] = best;
      // An empty block falls back to its first sample, whose record supplies the background
      // colour.
      chosen[static_cast<size_t>(i) * w + j] = best != 0 ? at : first;
    }
  }

  auto depth_at = [&](int64_t i, int64_t j) -> float {
    // Outside the picture counts as empty. For row 0 the caller's i - 1 wraps in 32 unsigned bits
    // to 4294967295, which i >= h turns away.
    if (i < 0 || j < 0 || i >= h || j >= w) return 0;
    return block[static_cast<size_t>(i) * w + static_cast<size_t>(j)];
  };
  double vals[kMaxVector];
  for (uint32_t i = 0; i < h; ++i) {
    if (cancelled()) return false;
    for (uint32_t j = 0; j < w; ++j) {
      const size_t p = static_cast<size_t>(i) * w + j;
      const size_t s = chosen[p];
      const float f = block[p];
      uint8_t r, g, b, a;
      if (f != 0) {
        if (cancelled()) return false;
        // Stays at this middle grey when the pixel lacks a neighbour in either direction.
        double bright = 0.5;
        const float m = nearer(depth_at(i - 1, j), depth_at(i + 1, j));
        if (m != 0) {
          const float t = nearer(depth_at(i, static_cast<int64_t>(j) - 1), depth_at(i, j + 1));
          if (t != 0) {
            const double d0 = std::sqrt(static_cast<double>(f)), dm = std::sqrt(static_cast<double>(m)),
                         dt = std::sqrt(static_cast<double>(t));
            const double wd = d0 / focal;
            // Compares the depth steps with wd, the width of a pixel at this distance. Equal
            // depths give 0.9 + 0.1 = 1, a step of one wd in a single direction about 0.74, and
            // steep slopes approach 0.1.
            bright = 0.9 * wd / std::sqrt((dm - d0) * (dm - d0) + (dt - d0) * (dt - d0) + wd * wd) + 0.1;
          }
        }
        double c[3] = {1, 1, 1};
        if (mode == resolve_mode::color && px.id_layer_count() > 0) {
          const uint16_t id = px.id(0, s);
          // Ids are 1-based and 0 means no sample. Pixels without a usable phong shader keep the
          // white set above, so they come out in grey.
          if (id != 0 && id <= shaders.size()) {
            const ifs_shader* sh = shaders[id - 1];
            if (sh && sh->shader_type() == shader_phong) {
              // Only the first sample is used, and its values start at layer 0.
              const uint32_t n = std::min(sh->sample_size(), px.value_layer_count());
              float v[kMaxVector];
              for (uint32_t k = 0; k < n; ++k) v[k] = px.value(k, s);
              uint32_t n_out = 0;
              if (sh->eval_chain(v, n, vals, n_out) && n_out >= 3) c[0] = vals[0], c[1] = vals[1], c[2] = vals[2];
            }
          }
        }
        r = to_byte(c[0] * bright);
        g = to_byte(c[1] * bright);
        b = to_byte(c[2] * bright);
        a = 255;
      } else {
        r = to_byte(px.record(s, 0));
        g = to_byte(px.record(s, 1));
        b = to_byte(px.record(s, 2));
        a = 0;
      }
      // Readers (display, save, get_image) may look at the picture meanwhile.
      store_relaxed(out.r[p], r);
      store_relaxed(out.g[p], g);
      store_relaxed(out.b[p], b);
      if (out.a) store_relaxed(out.a[p], a);
    }
  }
  return true;
}

bool paint_background(pixel_buffer& px, int oversampling, const camera_view& view, const map_chain& chain,
                      const std::function<bool()>& cancelled) {
  const uint32_t W = px.width(), H = px.height();
  const int k = chain.in_dim;
  double in[kMaxVector] = {}, out[kMaxVector];
  if (k == 0) {
    point_state ps(0);
    // Without inputs the colour is the same everywhere, so the chain runs once. A chain that fails
    // or yields fewer than three values paints nothing, which still counts as finished.
    if (!chain.apply(out, in, ps) || ps.length < 3) return true;
    for (uint32_t i = 0; i < H; ++i) {
      if (cancelled && cancelled()) return false;
      for (size_t s = size_t{i} * W; s < size_t{i + 1} * W; ++s)
        px.set_background(s, static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]));
    }
    return true;
  }
  if (k > static_cast<int>(kMaxVector)) return true;
  const double o = oversampling;
  for (uint32_t i = 0; i < H; ++i) {
    if (cancelled && cancelled()) return false;
    for (uint32_t j = 0; j < W; ++j) {
      const size_t s = static_cast<size_t>(i) * W + j;
      // Spares covered samples the chain's evaluation; set_background tests again under the lock.
      if (px.depth(s) != 0) continue;
      std::fill(in, in + k, 0.0);
      if (k == 2) {
        // Position as a fraction of the buffer: with W = 400 the last column gives 0.9975, never
        // 1.
        in[0] = static_cast<double>(j) / W;
        in[1] = static_cast<double>(i) / H;
      } else {
        // The view is in picture pixels, so buffer indices are divided by the oversampling,
        // keeping the fraction: column 6 at 4 gives 1.5.
        vec3 d = sub(view.pixel_to_world(j / o, i / o, view.focal * view.focal), view.location);
        normalize3_len(d);
        for (int c = 0; c < 3 && c < k; ++c) in[c] = d[c];
        // Six inputs take the unit direction followed by the camera's location; with other sizes,
        // inputs past the third stay 0.
        if (k == 6)
          for (int c = 0; c < 3; ++c) in[3 + c] = view.location[c];
      }
      point_state ps(static_cast<uint32_t>(k));
      if (chain.apply(out, in, ps) && ps.length >= 3)
        px.set_background(s, static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]));
    }
  }
  return true;
}

}  // namespace olm
