// The volume output: points drawn as small spheres into a sparse voxel grid,
// polygonised by marching cubes into a mesh that is cleaned, drawn with
// OpenGL lighting and saved as OBJ.
//
// The first 10000 points after a restart only measure the attractor's box;
// the 10000th fits the grid to it, and later points are splatted. The grid
// is made of 8^3-point bricks, made on first touch and grouped into tiles of
// 16^3 bricks, so memory and the polygonisation's work follow the cells the
// attractor fills, not the grid's volume. Bricks count against the memory
// budget as they are made; past it the camera refuses and the run ends.
//
// Workers splat while one of them polygonises: tile, brick and colour-array
// pointers and voxel words are read without a lock and written as atomics
// (release stores, acquire loads), so a reader sees a whole brick or none
// and a word old or new. Tiles, bricks and colour arrays are made under
// box_lock, tested again under it; a distance is lowered by
// compare-and-swap, and with colours under the brick's stripe lock so that a
// slot's distance and colour agree. grid_lock guards the grid's
// replacement, the mesh and the display list.
#ifndef OLM_RENDER_CAMERA_VOLUME_OUTPUT_H
#define OLM_RENDER_CAMERA_VOLUME_OUTPUT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/mesh/mesh.h"
#include "render/camera/subcam.h"

namespace olm {

// Two words per lattice point: six 10-bit distances to the nearest sphere
// along +x, -x, +y | -y, +z, -z, and bit 30 of word 1: inside a sphere.
struct voxel {
  uint32_t w[2];
};
constexpr uint32_t kNewVoxelWord = 0x3FFFFFFF;
constexpr uint32_t kInsideBit = 1u << 30;
constexpr uint32_t kBrickEdge = 8;
constexpr uint32_t kBrickPoints = kBrickEdge * kBrickEdge * kBrickEdge;
constexpr uint32_t kTileEdge = 16;  // in bricks
constexpr uint32_t kTileBricks = kTileEdge * kTileEdge * kTileEdge;
constexpr uint32_t kTilePoints = kTileEdge * kBrickEdge;  // along an axis

// Bricks, tiles and colour arrays are carved from zeroed slabs that the grid
// frees all at once.
constexpr size_t kVolumeSlabBytes = size_t{1} << 20;

struct voxel_brick {
  uint32_t words[2 * kBrickPoints];
  uint16_t* colour[3] = {nullptr, nullptr, nullptr};  // 6 per point, made on first non-zero value
  voxel_brick();
};

struct voxel_tile {
  voxel_brick* bricks[kTileBricks];  // null for untouched bricks
};

class subcam3d final : public subcam {
 public:
  explicit subcam3d(ifs_camera* cam) : subcam(cam) {}
  ~subcam3d() override;

  static constexpr camera_type kType = camera_type::volume;
  camera_type type() const override { return kType; }
  bool compute() override;
  void display(int x, int y, int w, int h) override;
  bool save(const std::string& path) override;
  std::pair<double, double> add_point(const vec3& p, const shader_sample_list* samples,
                                      point_state& ps) override;
  void clear() override;
  void calibrate() override;

  // The grid: false (and no grid) for a zero size or when its tables
  // cannot be had or exceed the memory budget.
  bool resize_grid(uint32_t nx, uint32_t ny, uint32_t nz);
  // Memory the grid holds now.
  uint64_t grid_bytes() const { return grid_bytes_.load(std::memory_order_relaxed); }
  std::pair<double, double> splat(const vec3& p, double radius, const shader_sample_list* samples);
  // The record at a lattice point (a new one where the block is missing).
  voxel voxel_at(uint32_t x, uint32_t y, uint32_t z) const;
  bool polygonise();
  void to_world();

  // Set by the camera's prepare.
  uint32_t resolution = 256;
  int channels = 0;

  // Read by tests and the display.
  uint32_t nx() const { return nx_; }
  uint32_t ny() const { return ny_; }
  uint32_t nz() const { return nz_; }
  double cell() const { return cell_; }
  vec3 origin() const { return origin_; }
  int point_count() const { return point_count_.load(std::memory_order_acquire); }
  bool mesh_ready() const { return mesh_ready_.load(); }
  // The finished mesh, under grid_lock.
  template <class F>
  void with_mesh(F f) {
    std::lock_guard<std::mutex> lock(grid_lock_);
    f(static_cast<const mesh&>(mesh_));
  }

  // Display lists of outputs that went away on a thread without the GL
  // context: deleted by the next display.
  static void delete_pending_lists();

 private:
  voxel_brick* brick_at(uint32_t x, uint32_t y, uint32_t z) const;
  voxel_brick* make_brick(uint32_t x, uint32_t y, uint32_t z);
  uint16_t* colour_array(voxel_brick* b, int channel);
  // Counts n more bytes of grid; false (and the camera refuses, once) past
  // the memory budget. Under box_lock.
  bool charge(uint64_t n);
  // Bits of the bricks along x that exist in brick row (y, z) of the grid;
  // null while it has none.
  const uint64_t* row_bits(uint32_t y, uint32_t z) const;
  // n zeroed bytes from the slabs, n a multiple of 64; null past the budget.
  // Under box_lock.
  void* carve(size_t n);
  void free_grid();
  void build_display_list();
  bool stopped() const;
  void set_progress(double p) const;  // the camera's "Rendering:" progress

  // box, count and calibration
  double box_min_[3], box_max_[3];
  std::atomic<int> point_count_{0};
  std::mutex box_lock_;
  // grid
  uint32_t nx_ = 0, ny_ = 0, nz_ = 0;
  uint32_t tx_ = 0, ty_ = 0, tz_ = 0;  // tiles along each axis
  uint32_t row_stride_ = 0;            // brick rows along y
  uint32_t row_words_ = 0;             // words of a row's bits
  voxel_tile** tiles_ = nullptr;       // tx*ty*tz, null for untouched tiles
  uint64_t** rows_ = nullptr;          // per brick row (y, z): its bits, made with its first brick
  std::vector<void*> slabs_;           // under box_lock
  char* slab_next_ = nullptr;
  size_t slab_left_ = 0;
  std::atomic<uint64_t> grid_bytes_{0};
  bool refused_ = false;  // under box_lock
  // Colour writes lock the brick's stripe, so workers writing different
  // bricks do not queue on one lock.
  static constexpr size_t kColourStripes = 64;
  std::mutex colour_locks_[kColourStripes];
  vec3 origin_{0, 0, 0};
  double cell_ = 0;
  int grid_channels_ = 0;
  // mesh and display
  std::mutex grid_lock_;
  mesh mesh_;
  std::atomic<bool> mesh_ready_{false};
  std::atomic<bool> list_dirty_{false};
  uint32_t display_list_ = 0;
  uint8_t flat_ = 0;
};

}  // namespace olm

#endif
