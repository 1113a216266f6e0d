// Full shading of the image output.
//
// Bands of 32 output rows, each loading the buffer rows it reads (its own and
// the occlusion radius beyond each side) into a ring of its own: a sample's
// colour reads its own normal and its neighbours' positions only, so the
// bytes depend neither on the bands nor on the threads. Bands are offered
// through run_shared as the trace's tiles are. A light or specular term whose
// denominator is not positive is skipped; a NaN colour component counts as 0.
#include "render/camera/full_shading.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "host/nodes/ifs_shader.h"
#include "host/scene/map_chain.h"

namespace olm {
namespace {

bool is_zero(const vec3& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

void add_scaled(double c[3], const double a[3], const double b[3], double k) {
  for (int i = 0; i < 3; ++i) c[i] += a[i] * b[i] * k;
}

// A light as it reaches one surface point.
struct light_hit {
  vec3 l;            // unit direction to the light
  double n_dot_l;
  double intensity;  // after attenuation and cone
};

// The light tests: false when the light does not reach the point (facing
// away, outside its cone, with a non-positive attenuation, or in shadow),
// the cheap ones first.
bool reach(const shading_light& light, const vec3& P, const vec3& n, double bias, light_hit& h) {
  const light_ray r = toward_light(light.params, P);
  h.l = r.l;
  h.n_dot_l = dot(n, h.l);
  if (!(h.n_dot_l > 0)) return false;
  if (!arriving_intensity(light.params, r, h.intensity)) return false;
  if (light.cube) {
    const double at[3] = {P[0], P[1], P[2]};
    if (!light.cube->occluded(at, h.n_dot_l, bias)) return false;
  }
  return true;
}

// Diffuse and specular light of one light on a material.
void phong(const material& m, const shading_light& light, const light_hit& h, const vec3& n,
           const vec3& V, const vec3& R, double C[3]) {
  const double* Lc = light.params.color;
  const double I = h.intensity, NL = h.n_dot_l;
  add_scaled(C, m.diffuse, Lc, NL * I);
  if (m.model == model_cook_torrance) {
    vec3 hv = add(V, h.l);
    normalize3_len(hv);
    const double NH = dot(n, hv), NV = dot(n, V), VH = dot(V, hv), r = m.roughness;
    // Each of these is a denominator below: the term would be inf or NaN.
    if (!(VH > 0 && NV > 0 && NH != 0 && r != 0)) return;
    const double G = std::clamp(std::min(2 * NH * NL / VH, 2 * NH * NV / VH), 0.0, 1.0);
    const double F0 = m.fresnel;
    const double Fr = std::pow(1 - NV, 5) * (1 - F0) + F0;
    const double r2 = r * r, NH2 = NH * NH;
    const double D = std::exp((NH2 - 1) / (r2 * NH2)) / (4 * r2 * NH2 * NH2);
    const double s = D * Fr * G / (NV * NL);
    if (s > 0 && std::isfinite(s)) add_scaled(C, m.specular, Lc, s * I * NL);
    return;
  }
  double p;
  if (m.model == model_blinn_phong) {
    vec3 hv = add(V, h.l);
    normalize3_len(hv);
    p = dot(hv, n);
  } else {
    p = dot(h.l, R);
  }
  if (p > 0) add_scaled(C, m.specular, Lc, std::pow(p, m.shininess) * I);
}

// A shader's chain on the sample's values followed by extra numbers; adds
// its first three outputs.
void add_chain(const ifs_shader& sh, const float* values, uint32_t count, const double* extra,
               uint32_t n_extra, double C[3]) {
  double in[kMaxVector] = {}, out[kMaxVector];
  const uint32_t n = std::min(count, kMaxVector - n_extra);
  for (uint32_t i = 0; i < n; ++i) in[i] = values[i];
  for (uint32_t i = 0; i < n_extra; ++i) in[n + i] = extra[i];
  point_state ps(n + n_extra);
  if (!sh.chain.apply(out, in, ps) || ps.length < 3) return;
  for (int i = 0; i < 3; ++i) C[i] += out[i];
}

class shader_of_sample {
 public:
  shader_of_sample(const shading_scene& scene, std::span<ifs_shader* const> shaders,
                   const camera_view& view)
      : scene_(scene), shaders_(shaders), focal_(view.focal) {}

  // The colour of one covered sample.
  void shade(const pixel_buffer& px, size_t index, const shading_point& rec, const vec3& eye,
             double occlusion, double C[3]) const {
    const vec3& P = rec.position;
    const vec3& n = rec.normal;
    vec3 V = sub(eye, P);
    normalize3_len(V);
    const vec3 R = sub(scale(n, 2 * dot(V, n)), V);
    const double bias = rec.distance / focal_;
    const double oA[3] = {occlusion * scene_.ambient[0], occlusion * scene_.ambient[1],
                          occlusion * scene_.ambient[2]};
    C[0] = C[1] = C[2] = 0;
    bool lit = false;  // a material or a lighting shader decided the colour
    const unsigned ids = px.id_layer_count(), layers = px.value_layer_count();
    uint32_t offset = 0;
    float values[kMaxVector];
    for (unsigned k = 0; k < ids; ++k) {
      const uint16_t id = px.id(k, index);
      if (id == 0 || id > shaders_.size() || !shaders_[id - 1]) break;
      const ifs_shader& sh = *shaders_[id - 1];
      const uint32_t count = std::min(sh.sample_size(), kMaxVector);
      for (uint32_t i = 0; i < count; ++i)
        values[i] = offset + i < layers ? px.value(offset + i, index) : 0.f;
      offset += count;
      switch (sh.shader_type()) {
        case shader_phong: {
          material m;
          if (!sh.eval_material(values, count, m)) break;
          lit = true;
          lights_on(m, P, n, V, R, bias, C);
          add_scaled(C, m.ambient, oA, 1);
          break;
        }
        case shader_ambient: {
          lit = true;
          const double extra[12] = {P[0], P[1], P[2], n[0], n[1], n[2], R[0], R[1], R[2],
                                    oA[0], oA[1], oA[2]};
          add_chain(sh, values, count, extra, 12, C);
          break;
        }
        case shader_brdf: {
          lit = true;
          for (const shading_light& light : scene_.lights) {
            light_hit h;
            if (!reach(light, P, n, bias, h)) continue;
            const double* Lc = light.params.color;
            const double extra[15] = {P[0], P[1], P[2], n[0], n[1], n[2], R[0], R[1], R[2],
                                      h.l[0], h.l[1], h.l[2], h.intensity * Lc[0],
                                      h.intensity * Lc[1], h.intensity * Lc[2]};
            add_chain(sh, values, count, extra, 15, C);
          }
          break;
        }
        default:
          break;
      }
    }
    if (!lit) {
      const material m;
      lights_on(m, P, n, V, R, bias, C);
      add_scaled(C, m.ambient, oA, 1);
    }
  }

 private:
  void lights_on(const material& m, const vec3& P, const vec3& n, const vec3& V, const vec3& R,
                 double bias, double C[3]) const {
    for (const shading_light& light : scene_.lights) {
      light_hit h;
      if (reach(light, P, n, bias, h)) phong(m, light, h, n, V, R, C);
    }
  }

  const shading_scene& scene_;
  std::span<ifs_shader* const> shaders_;
  double focal_;
};

}  // namespace

void shading_rows::setup(uint32_t w, uint32_t ring, uint32_t h, const vec3& eye_at) {
  width = w;
  ring_rows = ring;
  height = h;
  eye = eye_at;
  // A band loads every row its output reads: a ring of the same size is
  // used again as it stands.
  if (points.size() != size_t(w) * ring) points.assign(size_t(w) * ring, shading_point{});
}

void shading_rows::estimate_normals(uint32_t row) {
  for (uint32_t c = 0; c < width; ++c) {
    shading_point& p = at(c, row);
    if (p.distance == 0 || !is_zero(p.normal)) continue;
    const shading_point* prev_row = row > 0 && at(c, row - 1).distance != 0 ? &at(c, row - 1) : nullptr;
    const shading_point* next_row =
        row + 1 < height && at(c, row + 1).distance != 0 ? &at(c, row + 1) : nullptr;
    const shading_point* prev_col = c > 0 && at(c - 1, row).distance != 0 ? &at(c - 1, row) : nullptr;
    const shading_point* next_col =
        c + 1 < width && at(c + 1, row).distance != 0 ? &at(c + 1, row) : nullptr;
    // Across an edge between two shaders the neighbour on the same side
    // belongs to this surface.
    const bool use_prev_row =
        prev_row && (!next_row || prev_row->shader == p.shader || next_row->shader != p.shader);
    const bool use_prev_col =
        prev_col && (!next_col || prev_col->shader == p.shader || next_col->shader != p.shader);
    if ((!prev_row && !next_row) || (!prev_col && !next_col)) {
      p.normal = sub(eye, p.position);
    } else {
      const vec3 V = use_prev_row ? sub(prev_row->position, p.position) : sub(p.position, next_row->position);
      const vec3 H = use_prev_col ? sub(p.position, prev_col->position) : sub(next_col->position, p.position);
      p.normal = cross(V, H);
    }
    normalize3_len(p.normal);
  }
}

double shading_rows::occlusion(uint32_t x, uint32_t y, int radius, double k) const {
  const shading_point& p = at(x, y);
  const int64_t r = radius;
  const int64_t x0 = std::max<int64_t>(int64_t(x) - r, 0), x1 = std::min<int64_t>(int64_t(x) + r, width - 1);
  const int64_t y0 = std::max<int64_t>(int64_t(y) - r, 0), y1 = std::min<int64_t>(int64_t(y) + r, height - 1);
  double sum = 0;
  for (int64_t j = y0; j <= y1; ++j)
    for (int64_t i = x0; i <= x1; ++i) {
      const shading_point& q = at(uint32_t(i), uint32_t(j));
      if (q.distance == 0) continue;
      const vec3 D = sub(q.position, p.position);
      const double c = dot(D, p.normal);
      if (!(c > 0)) continue;
      const double delta = length(D);
      const double e = q.half_footprint;
      if (e > delta) return 0;
      const double f = (e / delta) * (e / delta);
      // 1 - cos of the half-angle under which q's footprint disc is seen.
      sum += f / (1 + std::sqrt(1 - f)) * c / delta;
    }
  return 1 - std::min(1.0, k * sum);
}

bool shade_picture(const pixel_buffer& px, int oversampling, const camera_view& view,
                   const shading_scene& scene, std::span<ifs_shader* const> shaders,
                   shading_rows& rows, const std::function<bool()>& cancelled,
                   const std::function<void(double)>& progress, const rgba_planes& out,
                   const shared_runner& run_shared, uint32_t band_rows) {
  const uint32_t o = static_cast<uint32_t>(std::max(oversampling, 1));
  const uint32_t W = px.width(), H = px.height();
  if (uint64_t(out.width) * o > W || uint64_t(out.height) * o > H || H == 0) return false;
  if (cancelled()) return false;

  const bool ao = scene.occlusion && scene.occlusion_radius >= 1;
  const uint32_t L = ao ? uint32_t(scene.occlusion_radius) : 1;
  const uint32_t ring = std::min<uint32_t>(H, 2 * L + o);
  const shader_of_sample shader(scene, shaders, view);
  const double fo = o * view.focal;
  const double half_w = std::floor(W / 2.0), half_h = std::floor(H / 2.0);
  const unsigned ids = px.id_layer_count();

  auto load_row = [&](shading_rows& rows, uint32_t j) {
    for (uint32_t c = 0; c < W; ++c) {
      shading_point& p = rows.at(c, j);
      const size_t index = size_t(j) * W + c;
      const float s = px.depth(index);
      p = shading_point{};
      if (s == 0) continue;
      if (ids > 0) {
        const uint16_t id = px.id(0, index);
        if (id != 0 && id <= shaders.size()) p.shader = shaders[id - 1];
      }
      p.position = view.pixel_to_world(double(c) / o, double(j) / o, s);
      p.distance = std::sqrt(s);
      const double dx = c - half_w, dy = j - half_h;
      p.half_footprint = static_cast<float>(0.5 * p.distance / std::sqrt(fo * fo + dx * dx + dy * dy));
      p.normal = {px.record(index, 0), px.record(index, 1), px.record(index, 2)};
    }
  };

  auto shade_output_row = [&](const shading_rows& rows, uint32_t i) -> bool {
    for (uint32_t x = 0; x < out.width; ++x) {
      double sum[3] = {0, 0, 0}, coverage = 0;
      for (uint32_t by = 0; by < o; ++by)
        for (uint32_t bx = 0; bx < o; ++bx) {
          const uint32_t c = x * o + bx, j = i * o + by;
          const size_t index = size_t(j) * W + c;
          const shading_point& rec = rows.at(c, j);
          double C[3];
          if (rec.distance == 0) {
            if (scene.fog) {
              std::copy(scene.fog_color, scene.fog_color + 3, C);
              coverage += 1;
            } else {
              for (int k = 0; k < 3; ++k) C[k] = px.record(index, k);
            }
          } else {
            if (cancelled()) return false;
            const double occ = ao && scene.occlusion_strength > 0
                                   ? rows.occlusion(c, j, scene.occlusion_radius, scene.occlusion_strength)
                                   : 1.0;
            shader.shade(px, index, rec, rows.eye, occ, C);
            if (scene.fog) {
              const double t = std::exp(-rec.distance * scene.fog_density);
              for (int k = 0; k < 3; ++k) C[k] = C[k] * t + scene.fog_color[k] * (1 - t);
            }
            coverage += 1;
          }
          // One bad sample must not blank its pixel's whole block.
          for (int k = 0; k < 3; ++k) sum[k] += std::isnan(C[k]) ? 0.0 : C[k];
        }
      const double n = double(o) * o;
      const size_t p = size_t(i) * out.width + x;
      store_relaxed(out.r[p], to_byte(sum[0] / n));
      store_relaxed(out.g[p], to_byte(sum[1] / n));
      store_relaxed(out.b[p], to_byte(sum[2] / n));
      if (out.a) store_relaxed(out.a[p], to_byte(coverage / n));
    }
    return true;
  };

  // Bands of output rows, each shaded from the buffer rows it needs (its own
  // and L beyond each side) through its own ring: a sample's colour reads
  // only its own normal and its neighbours' positions, so a band gives the
  // bytes that one pass over the whole picture gives, whichever thread
  // shades it.
  std::atomic<uint32_t> next_band{0}, rows_done{0};
  std::atomic<bool> cut{false}, caller_rows{false};
  const uint32_t band = std::max<uint32_t>(band_rows, 1);
  const uint32_t bands = (out.height + band - 1) / band;
  auto shade_band = [&](shading_rows& rows, uint32_t b) -> bool {
    const uint32_t i0 = b * band, i1 = std::min(out.height, i0 + band);
    const uint32_t j0 = i0 * o > L ? i0 * o - L : 0;
    const uint32_t j1 = b + 1 == bands ? H : static_cast<uint32_t>(std::min<uint64_t>(H, uint64_t(i1) * o + L));
    rows.setup(W, ring, H, view.location);
    uint32_t next_out = i0;
    for (uint32_t j = j0; j < j1; ++j) {
      if (cancelled()) return false;
      load_row(rows, j);
      if (j > j0) rows.estimate_normals(j - 1);
      const bool last = j + 1 == H;
      if (last) rows.estimate_normals(j);
      // An output row needs its block and L rows past it.
      while (next_out < i1 && (last || next_out * o + o - 1 + L <= j)) {
        if (!shade_output_row(rows, next_out)) return false;
        ++next_out;
      }
      if (j >= i0 * o && progress) progress(double(rows_done.fetch_add(1) + 1) / H);
    }
    return true;
  };
  auto work = [&] {
    shading_rows own;
    shading_rows& mine = caller_rows.exchange(true) ? own : rows;
    while (!cut.load(std::memory_order_relaxed)) {
      const uint32_t b = next_band.fetch_add(1);
      if (b >= bands) return;
      if (!shade_band(mine, b)) cut.store(true);
    }
  };
  if (run_shared) run_shared(work);
  else work();
  return !cut.load() && next_band.load() >= bands;
}

}  // namespace olm
