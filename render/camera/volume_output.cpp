// The volume output: box, calibration, splats, marching cubes, display.
//
// The grid is sparse so that memory, polygonisation and teardown follow the
// filled cells: 8^3-point bricks in tiles of 16^3 bricks. Only the tile table
// (calloc, pages untouched until a tile is made) and the brick-row table
// (y, z; one bit per brick along x) are sized by the grid. Bricks, tiles, row
// bits and colour arrays are carved from zeroed 1 MB slabs under box_lock,
// counted against the memory budget as slabs are made and freed with them (a
// 32768 grid's teardown once read a billion block pointers).
// Brick, tile and colour pointers and voxel words are plain memory reached
// through std::atomic_ref (release stores, acquire loads), so workers read
// them without a lock while others splat. Without colours a distance is
// lowered by compare-and-swap; with colours, under one of 64 stripe locks
// chosen by the brick, so a slot's distance and colour agree without every
// worker queueing on one lock. Points whose sphere would leave the grid are
// dropped; they do not recalibrate it. Polygonisation visits, in the same
// z, y, x order, only the cubes beside existing bricks, so its mesh is the
// full scan's. save receives its path from the caller and holds grid_lock
// only while writing. A display list that outlives its output is deleted by
// the next volume display on the GL thread.
#include "render/camera/volume_output.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "host/scene/shader_sample.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/marching_cubes.h"
#include "render/memory_budget.h"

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
  return (z % kBrickEdge) * kBrickEdge * kBrickEdge + (y % kBrickEdge) * kBrickEdge + (x % kBrickEdge);
}

uint32_t brick_in_tile(uint32_t x, uint32_t y, uint32_t z) {
  const uint32_t bx = (x / kBrickEdge) % kTileEdge, by = (y / kBrickEdge) % kTileEdge,
                 bz = (z / kBrickEdge) % kTileEdge;
  return (bz * kTileEdge + by) * kTileEdge + bx;
}

std::mutex g_pending_mutex;
std::vector<uint32_t>& pending_lists() {
  static std::vector<uint32_t> lists;
  return lists;
}

}  // namespace

voxel_brick::voxel_brick() { std::fill(std::begin(words), std::end(words), kNewVoxelWord); }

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
  // The slabs hold every brick, tile and colour array: the tables' untouched
  // pages are never read.
  for (void* p : slabs_) std::free(p);
  slabs_.clear();
  slab_next_ = nullptr;
  slab_left_ = 0;
  std::free(tiles_);
  std::free(rows_);
  tiles_ = nullptr;
  rows_ = nullptr;
  nx_ = ny_ = nz_ = tx_ = ty_ = tz_ = row_stride_ = row_words_ = 0;
  grid_bytes_.store(0, std::memory_order_relaxed);
  refused_ = false;
}

bool subcam3d::charge(uint64_t n) {
  const uint64_t total = grid_bytes_.load(std::memory_order_relaxed) + n;
  if (total > memory_budget()) {
    if (!refused_ && camera)
      camera->refuse(over_budget_message("volume camera of size " + std::to_string(resolution), total));
    refused_ = true;
    return false;
  }
  grid_bytes_.store(total, std::memory_order_relaxed);
  return true;
}

void* subcam3d::carve(size_t n) {
  n = (n + 63) & ~size_t{63};  // whole cache lines
  if (slab_left_ < n) {
    if (refused_ || !charge(kVolumeSlabBytes)) return nullptr;
    void* slab = std::calloc(1, kVolumeSlabBytes);
    if (!slab) return nullptr;
    slabs_.push_back(slab);
    slab_next_ = static_cast<char*>(slab);
    slab_left_ = kVolumeSlabBytes;
  }
  void* p = slab_next_;
  slab_next_ += n;
  slab_left_ -= n;
  return p;
}

bool subcam3d::resize_grid(uint32_t nx, uint32_t ny, uint32_t nz) {
  free_grid();
  if (nx == 0 || ny == 0 || nz == 0) return false;
  const uint64_t tx = (uint64_t{nx} + kTilePoints - 1) / kTilePoints;
  const uint64_t ty = (uint64_t{ny} + kTilePoints - 1) / kTilePoints;
  const uint64_t tz = (uint64_t{nz} + kTilePoints - 1) / kTilePoints;
  const uint64_t rows = ((uint64_t{ny} + kBrickEdge - 1) / kBrickEdge) * ((uint64_t{nz} + kBrickEdge - 1) / kBrickEdge);
  // Sizes below 2^32 each: the products fit in 64 bits.
  if (!charge((tx * ty * tz + rows) * sizeof(void*))) return false;
  // calloc: zero pages are not touched until a tile or row is made.
  auto* table = static_cast<voxel_tile**>(std::calloc(tx * ty * tz, sizeof(voxel_tile*)));
  auto* row_table = static_cast<uint64_t**>(std::calloc(rows, sizeof(uint64_t*)));
  if (!table || !row_table) {
    std::free(table);
    std::free(row_table);
    grid_bytes_.store(0, std::memory_order_relaxed);
    return false;
  }
  tiles_ = table;
  rows_ = row_table;
  nx_ = nx, ny_ = ny, nz_ = nz;
  tx_ = static_cast<uint32_t>(tx), ty_ = static_cast<uint32_t>(ty), tz_ = static_cast<uint32_t>(tz);
  row_stride_ = (ny + kBrickEdge - 1) / kBrickEdge;
  // One bit per brick along x, rounded up to whole cache lines.
  row_words_ = ((nx + kBrickEdge - 1) / kBrickEdge + 511) / 512 * 8;
  return true;
}

voxel_brick* subcam3d::brick_at(uint32_t x, uint32_t y, uint32_t z) const {
  const voxel_tile* t =
      load_acq(tiles_[x / kTilePoints + (uint64_t{z / kTilePoints} * ty_ + y / kTilePoints) * tx_]);
  return t ? load_acq(t->bricks[brick_in_tile(x, y, z)]) : nullptr;
}

const uint64_t* subcam3d::row_bits(uint32_t y, uint32_t z) const {
  if (y >= ny_ || z >= nz_) return nullptr;
  return load_acq(rows_[uint64_t{z / kBrickEdge} * row_stride_ + y / kBrickEdge]);
}

voxel_brick* subcam3d::make_brick(uint32_t x, uint32_t y, uint32_t z) {
  std::lock_guard<std::mutex> lock(box_lock_);
  voxel_tile*& slot = tiles_[x / kTilePoints + (uint64_t{z / kTilePoints} * ty_ + y / kTilePoints) * tx_];
  voxel_tile* t = slot;
  if (!t) {
    t = static_cast<voxel_tile*>(carve(sizeof(voxel_tile)));
    if (!t) return nullptr;
    store_rel(slot, t);
  }
  voxel_brick*& brick = t->bricks[brick_in_tile(x, y, z)];
  if (voxel_brick* b = brick) return b;
  uint64_t*& row = rows_[uint64_t{z / kBrickEdge} * row_stride_ + y / kBrickEdge];
  if (!row) {
    auto* bits = static_cast<uint64_t*>(carve(row_words_ * sizeof(uint64_t)));
    if (!bits) return nullptr;
    store_rel(row, bits);
  }
  void* room = carve(sizeof(voxel_brick));
  if (!room) return nullptr;
  auto* b = new (room) voxel_brick;
  store_rel(brick, b);
  const uint32_t bx = x / kBrickEdge;
  std::atomic_ref<uint64_t>(row[bx / 64]).fetch_or(uint64_t{1} << (bx % 64), std::memory_order_release);
  return b;
}

uint16_t* subcam3d::colour_array(voxel_brick* b, int channel) {
  uint16_t* a = load_acq(b->colour[channel]);
  if (a) return a;
  std::lock_guard<std::mutex> lock(box_lock_);
  a = b->colour[channel];
  if (a) return a;
  a = static_cast<uint16_t*>(carve(6 * kBrickPoints * sizeof(uint16_t)));
  if (a) store_rel(b->colour[channel], a);
  return a;
}

voxel subcam3d::voxel_at(uint32_t x, uint32_t y, uint32_t z) const {
  if (!tiles_ || x >= nx_ || y >= ny_ || z >= nz_) return {{kNewVoxelWord, kNewVoxelWord}};
  const voxel_brick* b = brick_at(x, y, z);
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
  if (!tiles_ || !(cell_ > 0)) return {0, 0};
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
        const voxel_brick* b = brick_at(i, j, k);
        if (b) __builtin_prefetch(&b->words[2 * local_index(i, j, k)]);
      }
  for (uint32_t k = lo[2]; k <= hi[2]; ++k)
    for (uint32_t j = lo[1]; j <= hi[1]; ++j)
      for (uint32_t i = lo[0]; i <= hi[0]; ++i) {
        voxel_brick* b = brick_at(i, j, k);
        if (!b && !(b = make_brick(i, j, k))) return {stored ? 1.0 : 0.0, 0};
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
          std::lock_guard<std::mutex> lock(
              colour_locks_[(reinterpret_cast<uintptr_t>(b) / sizeof(voxel_brick)) % kColourStripes]);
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
  if (!tiles_) return false;
  mesh_.clear();
  const auto& table = marching_cubes_table();
  const bool colours = grid_channels_ > 0;
  auto colour_at = [&](uint32_t x, uint32_t y, uint32_t z, int slot, int ch) -> uint16_t {
    const voxel_brick* b = brick_at(x, y, z);
    if (!b) return 0;
    const uint16_t* a = load_acq(b->colour[ch]);
    return a ? load_acq(a[6 * local_index(x, y, z) + slot]) : 0;
  };
  const float colour_scale = 65537.0f / 4294967296.0f;
  constexpr uint32_t last = kBrickEdge - 1;
  // One cube with lower corner (x, y, z): its triangles go to the mesh.
  auto cube = [&](uint32_t x, uint32_t y, uint32_t z) {
    voxel corner[8];
    int index = 0;
    if ((x % kBrickEdge) != last && (y % kBrickEdge) != last && (z % kBrickEdge) != last) {
      // All eight corners in one brick: one look-up.
      const voxel_brick* b = brick_at(x, y, z);
      if (!b) return;  // a missing brick holds no inside point
      const uint32_t base = local_index(x, y, z);
      for (int k = 0; k < 8; ++k) {
        const uint32_t i = base + kCubeCornerOffset[k][2] * kBrickEdge * kBrickEdge +
                           kCubeCornerOffset[k][1] * kBrickEdge + kCubeCornerOffset[k][0];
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
    if (cc.n_triangles == 0) return;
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
  };
  // Cubes whose corners all lie in missing bricks are empty: only the cubes
  // beside existing bricks are visited, found from the layers of brick rows
  // that hold any and the bits of each row, so the work follows the bricks.
  const uint32_t layers = (nz_ + kBrickEdge - 1) / kBrickEdge;
  std::vector<uint8_t> layer_used(layers + 1, 0);
  for (uint32_t l = 0; l < layers; ++l)
    for (uint32_t r = 0; r < row_stride_ && !layer_used[l]; ++r)
      layer_used[l] = load_acq(rows_[uint64_t{l} * row_stride_ + r]) != nullptr;
  std::vector<uint64_t> bits(row_words_);
  for (uint32_t z = 0; z + 1 < nz_; ++z) {
    if (!layer_used[z / kBrickEdge] && !layer_used[(z + 1) / kBrickEdge]) {
      if (z % kBrickEdge != last) z = (z | last) - 1;  // next: the cubes between two layers
      continue;
    }
    for (uint32_t y = 0; y + 1 < ny_; ++y) {
      if (y == 0) set_progress(kPolygoniseShare * z / nz_);
      if (stopped()) {
        mesh_.clear();
        return false;
      }
      const uint64_t* rows[4] = {row_bits(y, z), row_bits(y + 1, z), row_bits(y, z + 1),
                                 row_bits(y + 1, z + 1)};
      if (!rows[0] && !rows[1] && !rows[2] && !rows[3]) {
        if (y % kBrickEdge != last) y = (y | last) - 1;
        continue;
      }
      std::fill(bits.begin(), bits.end(), 0);
      for (const uint64_t* r : rows)
        if (r)
          for (uint32_t w = 0; w < row_words_; ++w) bits[w] |= load_acq(r[w]);
      // Brick b's bit covers the cubes from 8b - 1 (whose upper corners lie
      // in it) to 8b + 7, in increasing x.
      uint32_t next_x = 0;
      for (uint32_t w = 0; w < row_words_; ++w)
        for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
          const uint32_t b = w * 64 + static_cast<uint32_t>(__builtin_ctzll(word));
          const uint32_t first = std::max(next_x, b == 0 ? 0u : b * kBrickEdge - 1);
          const uint32_t end = std::min(b * kBrickEdge + kBrickEdge, nx_ - 1);  // past the last cube
          for (uint32_t x = first; x < end; ++x) cube(x, y, z);
          next_x = std::max(next_x, end);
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
