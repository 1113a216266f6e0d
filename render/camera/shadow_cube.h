// Shadow cubes: six sparse depth maps around a light that keep, per
// direction, the distance of the nearest point the chaos game brought there.
#ifndef OLM_RENDER_SHADOW_CUBE_H
#define OLM_RENDER_SHADOW_CUBE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace olm {

// An N x N window of cells over one cube face, addressed toroidally so that
// it can grow in any direction without moving cells. Cells and window are
// relaxed atomics: insert's first test reads them without the lock while
// another thread may be coarsening; a torn view only costs that test.
struct shadow_face {
  std::unique_ptr<std::atomic<double>[]> cells;  // +inf: empty
  std::atomic<uint32_t> n{0};  // published (release) after the cells exist
  std::atomic<int32_t> shift_x{0}, shift_y{0};
  std::atomic<int64_t> origin_x{0}, origin_y{0};
  std::atomic<int64_t> extent_x{0}, extent_y{0};  // extent_x 0: empty
  std::atomic<int64_t> wrap_x{0}, wrap_y{0};
  std::mutex mutex;
  uint32_t update_count = 0;  // under the mutex

  void clear();
  // The cell holding fine position (u, v), or null outside the window.
  std::atomic<double>* lookup(int64_t u, int64_t v) const;
  // The cell for (u, v), growing or coarsening the window; holds the mutex.
  std::atomic<double>& cell(int64_t u, int64_t v);
};

// Fine position of a face coordinate in -1..1 (clamped): 54 bits, with 1
// itself inside.
int64_t shadow_fine_position(double s);

struct shadow_cube {
  double position[3] = {0, 0, 0};
  shadow_face faces[6];
  uint32_t n = 0;  // face resolution, a power of two; 0: no shadows

  // Records the point's distance from the light; the relative improvement,
  // 0 when nothing was lowered. A point at the light has no direction and is
  // skipped.
  double insert(const double p[3]);
  // True when p is LIT, false when it lies in the light's shadow. c is the
  // cosine between the surface normal and the way to the light, bias the
  // footprint of a pixel at p.
  bool occluded(const double p[3], double c, double bias);
  void reset();
};

}  // namespace olm

#endif
