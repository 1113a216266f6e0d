// The volume output: box, calibration, splats, marching cubes, display.
#include "render/camera/volume_output.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "host/shader_sample.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/marching_cubes.h"

namespace olm {
namespace {

constexpr int kBoxPoints = 10000;
// The "Rendering:" progress, as measured on the example meshes: the marching
// cubes end at the first share, the clean-up's four stop checks at the next
// four, its last pass and the normals take the rest.
constexpr double kPolygoniseShare = 0.2;
constexpr double kCleanupStageEnds[] = {0.35, 0.5, 0.64, 0.7};

template <class T>
T load_acq(const T& x) {
  return std::atomic_ref<T>(const_cast<T&>(x)).load(std::memory_order_acquire);
}
template <class T>
void store_rel(T& x, T v) {
  std::atomic_ref<T>(x).store(v, std::memory_order_release);
}

// Direction slots: +x, -x, +y in word 0 and -y, +z, -z in word 1, ten bits each.
uint32_t distance_of(const voxel& v, int slot) { return (v.w[slot / 3] >> (10 * (slot % 3))) & 1023u; }

uint32_t local_index(uint32_t x, uint32_t y, uint32_t z) {
  return (z % kBlockEdge) * kBlockEdge * kBlockEdge + (y % kBlockEdge) * kBlockEdge + (x % kBlockEdge);
}

std::mutex g_pending_mutex;
std::vector<uint32_t>& pending_lists() {
  static std::vector<uint32_t> lists;
  return lists;
}

}  // namespace

voxel_block::voxel_block() { std::fill(std::begin(words), std::end(words), kNewVoxelWord); }
voxel_block::~voxel_block() {
  for (uint16_t* c : colour) delete[] c;
}

subcam3d::~subcam3d() {
  // The display list belongs to the GL thread's context; this may be any
  // thread (the leader replacing the output), so the list waits for the
  // next display there.
  if (display_list_ != 0) {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    pending_lists().push_back(display_list_);
  }
  free_grid();
}

void subcam3d::delete_pending_lists() {
  std::vector<uint32_t> lists;
  {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    lists.swap(pending_lists());
  }
  for (uint32_t l : lists) glDeleteLists(l, 1);
}

bool subcam3d::stopped() const { return camera && camera->stop_requested(); }

void subcam3d::set_progress(double p) const {
  if (camera) camera->counters.progress = p;
}

// ---- grid

void subcam3d::free_grid() {
  if (blocks_) {
    const uint64_t n = uint64_t{bx_} * by_ * bz_;
    for (uint64_t i = 0; i < n; ++i) delete blocks_[i];
    std::free(blocks_);
  }
  blocks_ = nullptr;
  nx_ = ny_ = nz_ = bx_ = by_ = bz_ = 0;
}

bool subcam3d::resize_grid(uint32_t nx, uint32_t ny, uint32_t nz) {
  free_grid();
  if (nx == 0 || ny == 0 || nz == 0) return false;
  const uint64_t bx = (uint64_t{nx} + kBlockEdge - 1) / kBlockEdge;
  const uint64_t by = (uint64_t{ny} + kBlockEdge - 1) / kBlockEdge;
  const uint64_t bz = (uint64_t{nz} + kBlockEdge - 1) / kBlockEdge;
  // In 64 bits: a resolution of 32768 asks for a billion block pointers.
  const uint64_t limit = std::numeric_limits<size_t>::max() / sizeof(voxel_block*);
  if (bx > limit / by || bx * by > limit / bz) return false;
  // calloc: zero pages are not touched until a block is made.
  auto* table = static_cast<voxel_block**>(std::calloc(bx * by * bz, sizeof(voxel_block*)));
  if (!table) return false;
  blocks_ = table;
  nx_ = nx, ny_ = ny, nz_ = nz;
  bx_ = static_cast<uint32_t>(bx), by_ = static_cast<uint32_t>(by), bz_ = static_cast<uint32_t>(bz);
  return true;
}

voxel_block* subcam3d::block_at(uint64_t index) const { return load_acq(blocks_[index]); }

voxel_block* subcam3d::make_block(uint64_t index) {
  std::lock_guard<std::mutex> lock(box_lock_);
  voxel_block* b = blocks_[index];
  if (b) return b;
  b = new (std::nothrow) voxel_block;
  if (b) store_rel(blocks_[index], b);
  return b;
}

uint16_t* subcam3d::colour_array(voxel_block* b, int channel) {
  uint16_t* a = load_acq(b->colour[channel]);
  if (a) return a;
  std::lock_guard<std::mutex> lock(box_lock_);
  a = b->colour[channel];
  if (a) return a;
  a = new (std::nothrow) uint16_t[6 * kBlockPoints]();
  if (a) store_rel(b->colour[channel], a);
  return a;
}

voxel subcam3d::voxel_at(uint32_t x, uint32_t y, uint32_t z) const {
  if (!blocks_ || x >= nx_ || y >= ny_ || z >= nz_) return {{kNewVoxelWord, kNewVoxelWord}};
  const voxel_block* b =
      block_at(x / kBlockEdge + (uint64_t{z / kBlockEdge} * by_ + y / kBlockEdge) * bx_);
  if (!b) return {{kNewVoxelWord, kNewVoxelWord}};
  const uint32_t i = local_index(x, y, z);
  return {{load_acq(b->words[2 * i]), load_acq(b->words[2 * i + 1])}};
}

// ---- points

void subcam3d::clear() {
  std::lock_guard<std::mutex> lock(box_lock_);
  for (int i = 0; i < 3; ++i) {
    box_min_[i] = std::numeric_limits<double>::infinity();
    box_max_[i] = -std::numeric_limits<double>::infinity();
  }
  point_count_.store(0, std::memory_order_release);
  mesh_ready_ = false;
}

void subcam3d::calibrate() {
  std::lock_guard<std::mutex> lock(grid_lock_);
  double m = 0;
  for (int i = 0; i < 3; ++i) m = std::max(m, box_max_[i] - box_min_[i]);
  // An empty box, one of zero extent and one with infinities make no grid.
  if (!(m > 0) || !std::isfinite(m) || resolution == 0) return;
  const double margin = 0.1 * m;
  double padded[3], largest = 0;
  for (int i = 0; i < 3; ++i) {
    origin_[i] = box_min_[i] - margin;
    padded[i] = box_max_[i] + margin - origin_[i];
    largest = std::max(largest, padded[i]);
  }
  cell_ = largest / resolution;
  uint32_t n[3];
  for (int i = 0; i < 3; ++i) {
    const double v = std::floor(padded[i] * (1 / cell_)) + 1;
    if (!(v >= 1 && v < 2.0 * resolution + 2)) return;
    n[i] = static_cast<uint32_t>(v);
  }
  resize_grid(n[0], n[1], n[2]);
  grid_channels_ = channels;
}

std::pair<double, double> subcam3d::add_point(const vec3& p, const shader_sample_list* samples,
                                              point_state&) {
  if (point_count_.load(std::memory_order_acquire) >= kBoxPoints)
    return splat(p, std::sqrt(3.0) * 0.5 * 1.01 * cell_, samples);
  {
    std::lock_guard<std::mutex> lock(box_lock_);
    const int count = point_count_.load(std::memory_order_relaxed);
    if (count < kBoxPoints) {
      for (int i = 0; i < 3; ++i) {
        box_min_[i] = std::min(box_min_[i], p[i]);
        box_max_[i] = std::max(box_max_[i], p[i]);
      }
      if (count == kBoxPoints - 1) calibrate();
      // Publishes the grid that calibrate made to the splatting workers.
      point_count_.store(count + 1, std::memory_order_release);
      return {0, 0};
    }
  }
  return splat(p, std::sqrt(3.0) * 0.5 * 1.01 * cell_, samples);
}

std::pair<double, double> subcam3d::splat(const vec3& P, double radius, const shader_sample_list* samples) {
  if (!blocks_ || !(cell_ > 0)) return {0, 0};
  const double inv = 1 / cell_;
  const double c[3] = {(P[0] - origin_[0]) * inv, (P[1] - origin_[1]) * inv, (P[2] - origin_[2]) * inv};
  const double a = radius * inv;
  const uint32_t n[3] = {nx_, ny_, nz_};
  for (int i = 0; i < 3; ++i)
    if (!(c[i] - a >= 0) || !(c[i] + a + 1 < n[i])) return {0, 0};  // NaN too
  const bool coloured = grid_channels_ > 0 && samples;
  bool have_colour = false;
  uint16_t rgb[3] = {0, 0, 0};
  bool stored = false;
  const uint32_t lo[3] = {static_cast<uint32_t>(c[0] - a), static_cast<uint32_t>(c[1] - a),
                          static_cast<uint32_t>(c[2] - a)};
  const uint32_t hi[3] = {static_cast<uint32_t>(c[0] + a + 1), static_cast<uint32_t>(c[1] + a + 1),
                          static_cast<uint32_t>(c[2] + a + 1)};
  // Points arrive all over the attractor, so nearly every row of records a
  // splat visits is a cache miss: ask for all of them before the first is
  // needed, so the misses overlap instead of following one another.
  for (uint32_t k = lo[2]; k <= hi[2]; ++k)
    for (uint32_t j = lo[1]; j <= hi[1]; ++j)
      for (uint32_t i : {lo[0], hi[0]}) {
        const voxel_block* b = block_at(i / kBlockEdge + (uint64_t{k / kBlockEdge} * by_ + j / kBlockEdge) * bx_);
        if (b) __builtin_prefetch(&b->words[2 * local_index(i, j, k)]);
      }
  for (uint32_t k = lo[2]; k <= hi[2]; ++k)
    for (uint32_t j = lo[1]; j <= hi[1]; ++j)
      for (uint32_t i = lo[0]; i <= hi[0]; ++i) {
        const uint64_t bi = i / kBlockEdge + (uint64_t{k / kBlockEdge} * by_ + j / kBlockEdge) * bx_;
        voxel_block* b = block_at(bi);
        if (!b && !(b = make_block(bi))) return {stored ? 1.0 : 0.0, 0};
        const uint32_t li = local_index(i, j, k);
        uint32_t* words = &b->words[2 * li];
        if (load_acq(words[1]) & kInsideBit) continue;
        const double d[3] = {c[0] - i, c[1] - j, c[2] - k};
        const double D = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (D < a * a) {
          std::atomic_ref<uint32_t>(words[1]).fetch_or(kInsideBit, std::memory_order_release);
          continue;
        }
        if (D >= (a + 1) * (a + 1)) continue;
        for (int ax = 0; ax < 3; ++ax) {
          const double h = d[ax];
          const double s2 = h * h + a * a - D;
          if (!(s2 >= 0)) continue;
          const double s = std::sqrt(s2);
          double t;
          int slot;
          if (h - s >= 0 && h - s < 1) {
            t = h - s, slot = 2 * ax;
          } else if (h + s > -1 && h + s <= 0) {
            t = -(h + s), slot = 2 * ax + 1;
          } else {
            continue;
          }
          const uint32_t q = static_cast<uint32_t>(std::min(std::floor(t * 1023), 1023.0));
          const int word = slot / 3, shift = 10 * (slot % 3);
          const uint32_t mask = 1023u << shift;
          std::atomic_ref<uint32_t> w(words[word]);
          uint32_t old = w.load(std::memory_order_acquire);
          if (((old & mask) >> shift) <= q) continue;
          if (!coloured) {
            // Lowered by compare-and-swap: a nearer value stored meanwhile wins.
            while (((old & mask) >> shift) > q &&
                   !w.compare_exchange_weak(old, (old & ~mask) | (q << shift), std::memory_order_release,
                                            std::memory_order_acquire)) {
            }
            stored = true;
            continue;
          }
          if (!have_colour) {
            double col[3] = {0, 0, 0};
            if (!samples->eval_color(col)) col[0] = col[1] = col[2] = 0;
            for (int ch = 0; ch < 3; ++ch)
              rgb[ch] = static_cast<uint16_t>(std::clamp(col[ch] * 65536.0, 0.0, 65535.0));  // NaN: 0
            have_colour = true;
          }
          uint16_t* arrays[3];
          for (int ch = 0; ch < 3; ++ch)
            arrays[ch] = rgb[ch] != 0 ? colour_array(b, ch) : load_acq(b->colour[ch]);
          // The distance and its colour change together.
          std::lock_guard<std::mutex> lock(box_lock_);
          old = w.load(std::memory_order_acquire);
          if (((old & mask) >> shift) <= q) continue;
          for (int ch = 0; ch < 3; ++ch)
            if (arrays[ch]) store_rel(arrays[ch][6 * li + slot], rgb[ch]);
          w.store((old & ~mask) | (q << shift), std::memory_order_release);
          stored = true;
        }
      }
  return {stored ? 1.0 : 0.0, 0};
}

// ---- polygonisation

bool subcam3d::polygonise() {
  if (!blocks_) return false;
  mesh_.clear();
  const auto& table = marching_cubes_table();
  const bool colours = grid_channels_ > 0;
  auto block_missing = [&](uint32_t x, uint32_t y, uint32_t z) {
    if (x >= nx_ || y >= ny_ || z >= nz_) return true;
    return block_at(x / kBlockEdge + (uint64_t{z / kBlockEdge} * by_ + y / kBlockEdge) * bx_) == nullptr;
  };
  auto colour_at = [&](uint32_t x, uint32_t y, uint32_t z, int slot, int ch) -> uint16_t {
    const voxel_block* b = block_at(x / kBlockEdge + (uint64_t{z / kBlockEdge} * by_ + y / kBlockEdge) * bx_);
    if (!b) return 0;
    const uint16_t* a = load_acq(b->colour[ch]);
    return a ? load_acq(a[6 * local_index(x, y, z) + slot]) : 0;
  };
  const float colour_scale = 65537.0f / 4294967296.0f;
  for (uint32_t z = 0; z + 1 < nz_; ++z)
    for (uint32_t y = 0; y + 1 < ny_; ++y) {
      if (y == 0) set_progress(kPolygoniseShare * z / nz_);
      if (stopped()) {
        mesh_.clear();
        return false;
      }
      for (uint32_t x = 0; x + 1 < nx_; ++x) {
        // Cubes whose corners all lie in missing blocks are empty: skip the
        // rest of this block's row at once.
        if (x % kBlockEdge == 0) {
          const uint32_t x2 = x + kBlockEdge, y1 = y + 1, z1 = z + 1;
          if (block_missing(x, y, z) && block_missing(x2, y, z) && block_missing(x, y1, z) &&
              block_missing(x2, y1, z) && block_missing(x, y, z1) && block_missing(x2, y, z1) &&
              block_missing(x, y1, z1) && block_missing(x2, y1, z1)) {
            x += kBlockEdge - 1;
            continue;
          }
        }
        voxel corner[8];
        int index = 0;
        const uint32_t edge = kBlockEdge - 1;
        if ((x % kBlockEdge) != edge && (y % kBlockEdge) != edge && (z % kBlockEdge) != edge) {
          // All eight corners in one block: one look-up.
          const voxel_block* b =
              block_at(x / kBlockEdge + (uint64_t{z / kBlockEdge} * by_ + y / kBlockEdge) * bx_);
          if (!b) continue;  // a missing block holds no inside point
          const uint32_t base = local_index(x, y, z);
          for (int k = 0; k < 8; ++k) {
            const uint32_t i = base + kCubeCornerOffset[k][2] * kBlockEdge * kBlockEdge +
                               kCubeCornerOffset[k][1] * kBlockEdge + kCubeCornerOffset[k][0];
            corner[k] = {{load_acq(b->words[2 * i]), load_acq(b->words[2 * i + 1])}};
            if (corner[k].w[1] & kInsideBit) index |= 1 << k;
          }
        } else {
          for (int k = 0; k < 8; ++k) {
            corner[k] = voxel_at(x + kCubeCornerOffset[k][0], y + kCubeCornerOffset[k][1],
                                 z + kCubeCornerOffset[k][2]);
            if (corner[k].w[1] & kInsideBit) index |= 1 << k;
          }
        }
        const cube_case& cc = table[index];
        if (cc.n_triangles == 0) continue;
        float pos[12][3];
        float col[12][3];
        for (int e = 0; e < 12; ++e) {
          if (!(cc.edges & (1u << e))) continue;
          const int L = kCubeEdgeCorners[e][0], U = kCubeEdgeCorners[e][1];
          int axis = 0;
          while (kCubeCornerOffset[L][axis] == kCubeCornerOffset[U][axis]) ++axis;
          const bool l_inside = corner[L].w[1] & kInsideBit;
          const double t = l_inside ? 1 - distance_of(corner[U], 2 * axis + 1) * (1.0 / 1023)
                                    : distance_of(corner[L], 2 * axis) * (1.0 / 1023);
          const uint32_t p[3] = {x + kCubeCornerOffset[L][0], y + kCubeCornerOffset[L][1],
                                 z + kCubeCornerOffset[L][2]};
          for (int i = 0; i < 3; ++i) pos[e][i] = static_cast<float>(p[i] + (i == axis ? t : 0.0));
          if (colours) {
            const int corner_k = l_inside ? U : L;
            const int slot = l_inside ? 2 * axis + 1 : 2 * axis;
            const uint32_t q[3] = {x + kCubeCornerOffset[corner_k][0], y + kCubeCornerOffset[corner_k][1],
                                   z + kCubeCornerOffset[corner_k][2]};
            for (int ch = 0; ch < 3; ++ch)
              col[e][ch] = static_cast<float>(colour_at(q[0], q[1], q[2], slot, ch)) * colour_scale;
          }
        }
        for (int t = 0; t < cc.n_triangles; ++t) {
          const uint32_t n = static_cast<uint32_t>(mesh_.vertices.size());
          for (int k = 0; k < 3; ++k) {
            const int e = cc.tri[t][k];
            mesh_.vertices.append() = {0, pos[e][0], pos[e][1], pos[e][2]};
            if (colours) mesh_.texcoords.append() = {col[e][0], col[e][1], col[e][2]};
          }
          mesh_.triangles.append() = {{n, n + 1, n + 2}};
        }
      }
    }
  return !mesh_.triangles.empty();
}

void subcam3d::to_world() {
  for (uint64_t i = 0; i < mesh_.vertices.size(); ++i) {
    mesh_vertex& v = mesh_.vertices[i];
    v.x = static_cast<float>(origin_[0] + cell_ * v.x);
    v.y = static_cast<float>(origin_[1] + cell_ * v.y);
    v.z = static_cast<float>(origin_[2] + cell_ * v.z);
  }
}

bool subcam3d::compute() {
  std::unique_lock<std::mutex> lock(grid_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  try {
    if (!polygonise()) return false;
    size_t stage = 0;
    const auto next_stage = [this, &stage] {
      if (stage < std::size(kCleanupStageEnds)) set_progress(kCleanupStageEnds[stage++]);
      return stopped();
    };
    if (!mesh_.cleanup(next_stage)) {
      mesh_.clear();
      return false;
    }
    to_world();
    mesh_.compute_vertex_normals();
  } catch (const std::bad_alloc&) {
    // A mesh too large for the memory: no result this time.
    mesh_.clear();
    return false;
  }
  mesh_ready_ = true;
  list_dirty_ = true;
  return true;
}

// ---- display and save

void subcam3d::build_display_list() {
  std::unique_lock<std::mutex> lock(grid_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (display_list_ != 0) glDeleteLists(display_list_, 1);
  display_list_ = 0;
  flat_ = camera ? camera->flat : 0;
  const bool colours = !mesh_.texcoords.empty() && mesh_.texcoords.size() == mesh_.vertices.size() &&
                       mesh_.texcoord_dims_positive() > 0;
  const bool vertex_normals = !mesh_.normals.empty() && !flat_;
  display_list_ = glGenLists(1);
  if (display_list_ == 0) return;
  glNewList(display_list_, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (uint64_t t = 0; t < mesh_.triangles.size(); ++t) {
    const mesh_triangle& tri = mesh_.triangles[t];
    if (flat_) {
      double n[3];
      mesh_.face_normal(tri.v[0], tri.v[1], tri.v[2], n);
      glNormal3d(n[0], n[1], n[2]);
    }
    for (uint32_t v : tri.v) {
      if (vertex_normals) {
        const mesh_normal& n = mesh_.normals[v];
        glNormal3d(n.x, n.y, n.z);
      }
      if (colours) {
        const mesh_texcoord& c = mesh_.texcoords[v];
        glColor3f(c.u, c.v, c.w);
      }
      const mesh_vertex& p = mesh_.vertices[v];
      glVertex3f(p.x, p.y, p.z);
    }
  }
  glEnd();
  glEndList();
  list_dirty_ = false;
}

void subcam3d::display(int, int, int w, int h) {
  delete_pending_lists();
  if (!mesh_ready_ || w <= 0 || h <= 0) return;
  if (list_dirty_) build_display_list();
  if (display_list_ == 0) return;
  camera->gl_projection(w, h);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glShadeModel(flat_ ? GL_FLAT : GL_SMOOTH);
  glPolygonMode(GL_FRONT_AND_BACK, camera->wireframe ? GL_LINE : GL_FILL);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  camera->gl_lights();
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  const float specular[4] = {1, 1, 1, 0.5f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128);
  glColor4f(1, 1, 1, 1);
  glCallList(display_list_);
}

bool subcam3d::save(const std::string& path) {
  // The caller chose the path first: the lock is held only while writing,
  // never across a dialog, so workers calibrating meanwhile do not stall.
  std::lock_guard<std::mutex> lock(grid_lock_);
  if (mesh_.triangles.empty()) return false;
  return mesh_.write_obj(path);
}

}  // namespace olm
