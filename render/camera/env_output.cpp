// The environment output: cube faces, shading and the panorama.
#include "render/camera/env_output.h"


#include <algorithm>
#include <cmath>
#include <vector>

#include "host/lua/lua_util.h"
#include "host/lua/thread_context.h"
#include "host/nodes/ifs_shader.h"
#include "host/scene/shader_sample.h"
#include "lauxlib.h"
#include "lua.h"
#include "math/cube_map.h"
#include "platform/im_lua.h"
#include "render/camera/gl_pixels.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/resolve.h"

namespace olm {

subcam_env::subcam_env(ifs_camera* cam) : subcam(cam) {
  for (pixel_buffer& f : faces_) f.stop = [cam] { return cam && cam->stop_requested(); };
}

void subcam_env::resize_faces(uint32_t s, uint32_t oversampling) {
  oversampling_ = std::clamp<uint32_t>(oversampling, 1, 4);
  // The product is taken in 64 bits; an edge that does not fit 32 bits becomes 0, and add_point
  // then turns every point away.
  const uint64_t edge = uint64_t{s} * oversampling_;
  face_edge_ = edge > UINT32_MAX ? 0 : static_cast<uint32_t>(edge);
  for (int f = 0; f < 6; ++f)
    if (faces_[f].width() != face_edge_) {
      // Only faces of another size lose their points. Dropping the flag makes add_point size the
      // buffer again on its next hit. No mutex is taken here, so no worker may be adding points
      // meanwhile.
      faces_[f].resize(0, 0);
      ready_[f].store(false, std::memory_order_release);
    }
}

void subcam_env::make_image(int s) {
  // Six faces side by side; a size whose strip overflows makes none.
  picture_.ensure(s > 0 && s <= INT32_MAX / 6 ? 6 * s : 0, s);
}

bool subcam_env::push_image(lua_State* L) const { return picture_.push(L); }

void subcam_env::clear() {
  // A face that no point has reached has no buffer to clear.
  for (int f = 0; f < 6; ++f)
    if (face_ready(f)) faces_[f].clear();
}

std::pair<double, double> subcam_env::add_point(const vec3& p, const shader_sample_list* samples,
                                                point_state&) {
  const vec3 d = sub(p, location);
  const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A point at the eye has no direction: its face coordinates would be NaN.
  if (!(d2 > 0) || !std::isfinite(d2) || face_edge_ == 0) return {0, 0};
  const cube_hit hit = cube_map_face(d[0], d[1], d[2]);
  if (!std::isfinite(hit.u) || !std::isfinite(hit.v) || hit.face < 0 || hit.face > 5) return {0, 0};
  pixel_buffer& px = faces_[hit.face];
  // The acquire pairs with the release store below: a worker that sees true also sees the finished
  // buffer, and skips the lock.
  if (!ready_[hit.face].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(px.resize_mutex);
    // Another worker may have sized the face while this one waited. Relaxed is enough, since the
    // mutex already orders the two.
    if (!ready_[hit.face].load(std::memory_order_relaxed)) {
      // On failure the flag stays false, so this point is dropped and the next one on the face
      // tries again.
      if (!px.resize(face_edge_, face_edge_, false)) return {0, 0};
      ready_[hit.face].store(true, std::memory_order_release);
    }
  }
  const double e = face_edge_;
  // Maps -1..1 to 0..e-1. With e = 512, v = 0 gives row 256, and v = 1 gives 512, which the clamp
  // brings back to 511.
  const uint32_t row = static_cast<uint32_t>(std::clamp(std::floor((hit.v + 1) * e / 2), 0.0, e - 1));
  const uint32_t col = static_cast<uint32_t>(std::clamp(std::floor((hit.u + 1) * e / 2), 0.0, e - 1));
  const size_t index = static_cast<size_t>(row) * face_edge_ + col;
  if (!samples || samples->samples.empty()) return px.depth_write(index, d2, {});
  sample_ref refs[kMaxLayers + 1];
  size_t n = 0;
  for (const shader_sample* s : samples->samples) {
    // The array on the stack holds kMaxLayers + 1 entries; further samples are left out.
    if (n == kMaxLayers + 1) break;
    // The entry borrows the sample's values, so they must stay in place until depth_write returns.
    // A sample without a shader gets index 0.
    refs[n++] = {s->shader ? static_cast<uint32_t>(s->shader->shader_index) : 0u, s->values.data(),
                 static_cast<uint32_t>(s->values.size())};
  }
  return px.depth_write(index, d2, std::span<const sample_ref>(refs, n));
}

bool subcam_env::compute() {
  if (camera->interrupt_requested()) return false;
  const camera_mode m = camera->mode.load();
  if (m == camera_mode::full) return false;  // no full shading of environments: the picture stays
  return shade(m == camera_mode::color);
}

bool subcam_env::shade(bool colours) {
  if (!picture_.image()) return false;
  platform::Image& img = *picture_.image();
  // The strip is 6s by s, so its height is the edge of one face.
  const uint32_t s = static_cast<uint32_t>(img.height());
  const uint32_t W = static_cast<uint32_t>(img.width());
  uint8_t* R = img.plane_as<uint8_t>(0);
  uint8_t* G = img.plane_as<uint8_t>(1);
  uint8_t* B = img.plane_as<uint8_t>(2);
  uint8_t* A = img.has_alpha() ? img.plane_as<uint8_t>(img.alpha_plane()) : nullptr;
  // One face's worth of planes, used again for each face: the resolve fills a plain square, which
  // is then copied to its place in the strip.
  std::vector<uint8_t> r(static_cast<size_t>(s) * s), g(r.size()), b(r.size()), a(r.size());
  const rgba_planes face_out{r.data(), g.data(), b.data(), a.data(), s, s};
  auto cancelled = [this] { return camera->update_requested.load() || camera->interrupt_requested(); };
  for (int f = 0; f < 6; ++f) {
    if (cancelled()) return false;
    // The buffer must hold exactly oversampling_ samples per output pixel each way: for s = 256
    // and an oversampling of 2 its edge must be 512. Otherwise the face is left transparent black.
    const bool covered = face_ready(f) && faces_[f].width() == s * oversampling_;
    if (covered) {
      // The face's size stands where the image uses its focal length.
      if (!resolve_picture(faces_[f], static_cast<int>(oversampling_), s,
                           colours ? resolve_mode::color : resolve_mode::grayscale, camera->shader_table(),
                           cancelled, face_out))
        return false;
      // Empty samples of a face carry no background: transparent black.
      for (size_t i = 0; i < r.size(); ++i)
        if (a[i] == 0) r[i] = g[i] = b[i] = 0;
    } else {
      // The planes still hold the previous face, which would otherwise be copied a second time.
      std::fill(r.begin(), r.end(), 0);
      std::fill(g.begin(), g.end(), 0);
      std::fill(b.begin(), b.end(), 0);
      std::fill(a.begin(), a.end(), 0);
    }
    for (uint32_t k = 0; k < s; ++k)
      for (uint32_t i = 0; i < s; ++i) {
        const size_t src = static_cast<size_t>(k) * s + i;
        // With s = 256 the strip is 1536 wide, so face 2, row 1, column 5 lands at 1536 + 512 + 5
        // = 2053.
        const size_t dst = static_cast<size_t>(k) * W + f * s + i;
        // display reads these bytes with relaxed loads. Faces are stored one by one, so a
        // cancelled pass leaves the earlier faces new and the later ones as they were.
        store_relaxed(R[dst], r[src]);
        store_relaxed(G[dst], g[src]);
        store_relaxed(B[dst], b[src]);
        if (A) store_relaxed(A[dst], a[src]);
      }
  }
  return true;
}

void subcam_env::display(int, int, int w, int h) {
  if (!picture_.image() || w <= 0 || h <= 0) return;
  platform::Image& img = *picture_.image();
  const int s = img.height();
  if (s <= 0) return;
  const int W = img.width();
  // The offsets and focal length are used as the view holds them; they are not worked out again
  // from w and h.
  const camera_view v = camera->view_for_drawing();
  const uint8_t* planes[4] = {img.plane_as<uint8_t>(0), img.plane_as<uint8_t>(1), img.plane_as<uint8_t>(2),
                              img.has_alpha() ? img.plane_as<uint8_t>(img.alpha_plane()) : nullptr};
  // One array for every environment output, used only by the GL thread.
  thread_local std::vector<uint8_t> scratch;
  scratch.resize(static_cast<size_t>(w) * h * 4);
  for (int row = 0; row < h; ++row)
    for (int c = 0; c < w; ++c) {
      vec3 D;
      // The same ray as pixel_direction. The eye's position plays no part: a panorama depends on
      // direction only.
      for (int i = 0; i < 3; ++i)
        D[i] = v.right[i] * (c + v.offset_x) + v.up[i] * (row + v.offset_y) + v.forward[i] * v.focal;
      const cube_hit hit = cube_map_face(D[0], D[1], D[2]);
      uint8_t* out = &scratch[(static_cast<size_t>(row) * w + c) * 4];
      if (!std::isfinite(hit.u) || !std::isfinite(hit.v)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Here -1 and 1 fall on the centres of the outermost pixels: for s = 256, u = 0 gives 127.5,
      // halfway between columns 127 and 128.
      const double x = std::clamp((hit.u + 1) * (s - 1) / 2, 0.0, s - 1.0);
      const double y = std::clamp((hit.v + 1) * (s - 1) / 2, 0.0, s - 1.0);
      const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
      // The neighbour stops at the face's own edge; one column further in the strip would belong
      // to the next face.
      const int x1 = std::min(x0 + 1, s - 1), y1 = std::min(y0 + 1, s - 1);
      const double fx = x - x0, fy = y - y0;
      const size_t base = static_cast<size_t>(hit.face) * s;
      for (int p = 0; p < 4; ++p) {
        // Only the alpha plane can be missing; the picture is then drawn opaque.
        if (!planes[p]) {
          out[p] = 255;
          continue;
        }
        auto at = [&](int xx, int yy) {
          return static_cast<double>(load_relaxed(planes[p][static_cast<size_t>(yy) * W + base + xx]));
        };
        // Bilinear blend: fx and fy are the shares of the right column and of the second row.
        const double val = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                           fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
        out[p] = static_cast<uint8_t>(std::clamp(val, 0.0, 255.0));
      }
    }
  draw_rgba_pixels(w, h, 0, 0, w, h, scratch.data());
}

bool subcam_env::save(const std::string& path) {
  if (!picture_.image()) return false;
  // save_png reports success as an empty result.
  return platform::save_png(*picture_.image(), path).empty();
}

}  // namespace olm
