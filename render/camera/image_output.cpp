// The image output.
#include "render/camera/image_output.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/lua/lua_util.h"
#include "host/lua/thread_context.h"
#include "host/nodes/ifs_shader.h"
#include "host/nodes/ifs_static.h"
#include "host/scene/shader_sample.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/im_lua.h"
#include "render/camera/full_shading.h"
#include "render/camera/gl_pixels.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/resolve.h"
#include "render/sets/ray_pass.h"

namespace olm {

// Projects points into an oversampled depth buffer and turns that buffer into the picture that is
// shown or saved. set_view() must size the buffer before points arrive through add_point(), or
// through locate() followed by add_located(). compute() then fills the picture from the buffer, by
// full shading or by a plain resolve, and returns false until make_image() has provided one.
// display() and save() read only the finished picture, never the buffer.
std::string describe_picture(uint64_t w, uint64_t h, uint64_t oversampling) {
  return "image camera of " + std::to_string(w) + " x " + std::to_string(h) + " pixels at oversampling " +
         std::to_string(oversampling);
}

subcam2d::subcam2d(ifs_camera* cam) : subcam(cam) {
  // Captures the camera pointer rather than this; without a camera the buffer is never asked to
  // stop.
  pixels.stop = [cam] { return cam && cam->stop_requested(); };
}

std::string subcam2d::describe() const {
  // The buffer's sides are the picture's times o, so the divisions are exact: 1600 samples at
  // oversampling 2 give back 800 pixels.
  const uint64_t o = static_cast<uint64_t>(oversampling);
  return describe_picture(pixels.width() / o, pixels.height() / o, o);
}

bool subcam2d::set_view(const camera_view& v, int w, int h, int o) {
  view = v;
  view.set_image_size(w, h);
  oversampling = std::clamp(o, 1, 4);
  // Widened to 64 bits before multiplying, with negative sizes taken as 0. A width of 2000000000
  // at oversampling 4 gives 8000000000, which the test below refuses before the cast could wrap
  // it.
  const uint64_t bw = static_cast<uint64_t>(std::max(w, 0)) * oversampling;
  const uint64_t bh = static_cast<uint64_t>(std::max(h, 0)) * oversampling;
  if (bw > UINT32_MAX || bh > UINT32_MAX || !pixels.resize(static_cast<uint32_t>(bw),
                                                            static_cast<uint32_t>(bh))) {
    // With an empty buffer find_sample() rejects every point, so nothing is written although view
    // and oversampling already hold the new values.
    pixels.resize(0, 0);
    return false;
  }
  return true;
}

void subcam2d::make_image(int w, int h) { picture_.ensure(w, h); }

bool subcam2d::push_image(lua_State* L) const { return picture_.push(L); }

bool subcam2d::locate(const vec3& p, point_locus& l) const {
  // A point outside the picture is recorded in l.inside, not in the return value; add_located()
  // then ignores its index and distance.
  l.inside = find_sample(p, l.index, l.distance2);
  // The write comes later, in add_located(), so the sample's memory can be on its way to the cache
  // meanwhile.
  if (l.inside) pixels.prefetch(l.index);
  return true;
}

[[gnu::always_inline]] inline std::pair<double, double> subcam2d::add_located(
    const point_locus& l, const shader_sample_list* samples, point_state&) {
  if (!l.inside) return {0, 0};
  const size_t index = l.index;
  const double distance2 = l.distance2;
  if (!samples || samples->samples.empty()) return pixels.depth_write(index, distance2, {});
  sample_ref refs[kMaxLayers + 1];
  size_t n = 0;
  for (const shader_sample* s : samples->samples) {
    if (n == kMaxLayers + 1) break;  // more than the buffer can hold: it refuses them all
    // The references borrow the values of the sample list without copying, so the list must stay
    // unchanged until depth_write() returns. A sample without a shader goes in under index 0.
    refs[n++] = {s->shader ? static_cast<uint32_t>(s->shader->shader_index) : 0u, s->values.data(),
                 static_cast<uint32_t>(s->values.size())};
  }
  return pixels.depth_write(index, distance2, std::span<const sample_ref>(refs, n));
}

std::pair<double, double> subcam2d::add_point(const vec3& p, const shader_sample_list* samples,
                                              point_state& ps) {
  point_locus l;
  // Does the work of locate() without the prefetch, which would gain nothing when the write
  // follows at once.
  l.inside = find_sample(p, l.index, l.distance2);
  return add_located(l, samples, ps);
}

bool subcam2d::paint_background(const map_chain& chain) {
  return olm::paint_background(pixels, oversampling, view, chain,
                               [this] { return camera && camera->interrupt_requested(); });
}

bool subcam2d::compute() {
  if (camera->interrupt_requested() || !picture_.image()) return false;
  platform::Image& img = *picture_.image();
  const rgba_planes out{img.plane_as<uint8_t>(0), img.plane_as<uint8_t>(1), img.plane_as<uint8_t>(2),
                        img.has_alpha() ? img.plane_as<uint8_t>(img.alpha_plane()) : nullptr,
                        static_cast<uint32_t>(img.width()), static_cast<uint32_t>(img.height())};
  // Once started, the work also gives way to a requested update, while the test at the top looks
  // only at interrupts.
  const auto cancelled = [this] { return camera->update_requested.load() || camera->interrupt_requested(); };
  // Read once, so a mode changed during the call cannot mix two kinds of shading in one pass.
  const camera_mode m = camera->mode.load();
  if (m == camera_mode::full) {
    const shading_scene scene = read_shading_scene(*camera);
    // Idle workers take bands of the shading beside this one.
    return shade_picture(pixels, oversampling, view, scene, camera->shader_table(), rows_, cancelled,
                         [this](double p) { camera->counters.progress = p; }, out,
                         [this](const std::function<void()>& work) { camera->run_shared(work); });
  }
  const resolve_mode mode = m == camera_mode::grayscale ? resolve_mode::grayscale : resolve_mode::color;
  return resolve_picture(pixels, oversampling, view.focal, mode, camera->shader_table(), cancelled, out);
}

shading_scene read_shading_scene(const ifs_camera& cam) {
  shading_scene s;
  if (const ifs_static* a = cam.ambient.get(); a && a->chain.in_dim == 0) {
    // The map takes no input, but C++ has no arrays of length zero, hence the single unused
    // element.
    double in[1] = {0}, out[kMaxVector];
    point_state ps(0);
    // A map that fails or yields fewer than three numbers leaves the ambient colour at its
    // default.
    if (a->chain.apply(out, in, ps) && ps.length >= 3) std::copy(out, out + 3, s.ambient);
  } else if (a) {
    // The natural form, a constant written as a map of a point, gives no
    // light at all: say so rather than leave the user to wonder.
    cam.notice_once(a, "ifs.ambient: its map takes " + std::to_string(a->chain.in_dim) +
                           " numbers, but the ambient colour is the map applied to none, so "
                           "the ambient light is black (0, 0, 0); give it a map that takes no "
                           "input (see the reference's Elements)");
  }
  if (const ifs_SSAO* ao = cam.ssao.get()) {
    const double r = ao->radius.load(std::memory_order_relaxed);
    // The radius is limited to 0..200 and then truncated to whole numbers: 7.9 becomes 7.
    s.occlusion_radius = static_cast<int>(std::clamp(r, 0.0, 200.0));
    s.occlusion_strength = ao->strength.load(std::memory_order_relaxed);
    // Occlusion is switched on only when there is some ambient light, so a black ambient colour
    // spares its cost.
    s.occlusion = s.occlusion_strength > 0 && (s.ambient[0] > 0 || s.ambient[1] > 0 || s.ambient[2] > 0);
  }
  if (const ifs_fog* f = cam.fog.get()) {
    for (int i = 0; i < 3; ++i) s.fog_color[i] = f->fog_color[i].load(std::memory_order_relaxed);
    s.fog_density = f->density.load(std::memory_order_relaxed);
    s.fog = s.fog_density > 0;
  }
  for (const ref_ptr<ifs_light>& light : cam.lights) {
    shading_light l;
    // A whole copy, so a script that updates the light during the shading cannot change it
    // halfway. The cube, in contrast, is passed as a pointer and must outlive the scene.
    l.params = light->parameters();
    // While a restart is pending the cube holds another position's data.
    if (light->has_shadow_cube() && !light->restarting()) l.cube = &light->cube();
    s.lights.push_back(l);
  }
  return s;
}

void subcam2d::display(int x, int y, int w, int h) {
  if (!picture_.image() || w <= 0 || h <= 0) return;
  platform::Image& img = *picture_.image();
  const int iw = img.width(), ih = img.height();
  const int dw = std::min(w, iw), dh = std::min(ih, h);
  // The window starts at column x and row y counted from the top.
  if (x < 0 || x + dw > iw) x = 0;
  // A window that would leave the picture falls back to its edge instead of being cut, which keeps
  // every source index below in range.
  if (y < 0 || y + dh > ih) y = 0;
  // With ih = 600, y = 100 and dh = 200 this is 300: image rows 300 to 499 are shown, and row 499
  // is the one 100 below the top.
  const int bottom = ih - y - dh;  // first image row (from the bottom) shown
  // Only the shown window: a viewport far larger than the picture costs
  // nothing. One array per thread that owns a context.
  thread_local std::vector<uint8_t> scratch;
  scratch.resize(static_cast<size_t>(dw) * dh * 4);
  const uint8_t* r = img.plane_as<uint8_t>(0);
  const uint8_t* g = img.plane_as<uint8_t>(1);
  const uint8_t* b = img.plane_as<uint8_t>(2);
  const uint8_t* a = img.has_alpha() ? img.plane_as<uint8_t>(img.alpha_plane()) : nullptr;
  for (int row = 0; row < dh; ++row)
    for (int col = 0; col < dw; ++col) {
      // Widened before multiplying, so the index of a large picture does not overflow int.
      const size_t src = static_cast<size_t>(bottom + row) * iw + x + col;
      uint8_t* d = &scratch[(static_cast<size_t>(row) * dw + col) * 4];
      d[0] = load_relaxed(r[src]);
      d[1] = load_relaxed(g[src]);
      d[2] = load_relaxed(b[src]);
      d[3] = a ? load_relaxed(a[src]) : 255;
    }
  // Centres a picture smaller than the viewport: 640 columns in 800 start at x0 = 80.
  const int x0 = (w - dw) / 2, y0 = (h - dh) / 2;
  draw_rgba_pixels(w, h, x0, y0, dw, dh, scratch.data());
  glColor3f(0, 0, 0);
  if (w - dw > 1) {
    glRecti(0, 0, x0, h);
    // Starts one column beyond the picture's right edge because the frame below covers that
    // column: with x0 = 80 and dw = 640 the frame takes column 720 and the black starts at 721.
    glRecti(dw + x0 + 1, 0, w, h);
  }
  if (h - dh > 1) {
    glRecti(0, 0, w, y0);
    glRecti(0, dh + y0 + 1, w, h);
  }
  if (w - dw >= 2 || h - dh >= 2) {
    // The frame on the pixels just outside the picture, as four one-pixel
    // rectangles: a line loop on pixel borders or centres leaves the choice
    // of pixels, corners included, to the rasteriser.
    const int x1 = dw + x0, y1 = dh + y0;
    glColor3f(0.5f, 0.5f, 0.5f);
    // The two horizontal strips reach one pixel past the picture on both sides and so hold the
    // corners; the vertical strips need only span y0 to y1.
    glRecti(x0 - 1, y0 - 1, x1 + 1, y0);
    glRecti(x0 - 1, y1, x1 + 1, y1 + 1);
    glRecti(x0 - 1, y0, x0, y1);
    glRecti(x1, y0, x1 + 1, y1);
  }
}

bool subcam2d::save(const std::string& path) {
  if (!picture_.image()) return false;
  // save_png() returns an error text, empty on success; the caller learns only whether it worked.
  return platform::save_png(*picture_.image(), path).empty();
}

}  // namespace olm
