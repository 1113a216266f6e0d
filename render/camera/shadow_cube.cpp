// Shadow cubes.
#include "render/camera/shadow_cube.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "math/cube_map.h"

namespace olm {
namespace {

// Keeps the nearest distance seen from a point in each direction and tests other points against
// it. insert turns a point into a cube face and a fine position on it, and the face's window maps
// that position to a cell, growing or halving its resolution as positions spread. insert first
// tries a lookup without the lock and takes the face mutex only when the distance may be lowered.
// occluded finds its cell the same way but never grows the window, and answers lit where nothing
// is recorded.
constexpr double kEmpty = std::numeric_limits<double>::infinity();
constexpr auto kRelaxed = std::memory_order_relaxed;
// Below this many improvements a face forgets its cells when it coarsens:
// early samples are cheap to gather again at the coarser scale.
constexpr uint32_t kKeepUpdates = 5000;

template <class T>
T get(const std::atomic<T>& a) {
  return a.load(kRelaxed);
}
template <class T>
void put(std::atomic<T>& a, T v) {
  a.store(v, kRelaxed);
}

// Cells read as a table (column, row) of the window, for coarsening.
struct window_copy {
  int64_t ox, oy, ex, ey;
  std::vector<double> values;  // empty when the values are dropped
};

}  // namespace

// Maps -1 to 0, 0 to 2^53 and 1 to 2^54 - 1; the last is stepped back by one so that it shares the
// final cell.
int64_t shadow_fine_position(double s) {
  s = std::clamp(s, -1.0, 1.0);
  const int64_t f = static_cast<int64_t>(std::floor((s + 1) * 9007199254740992.0));  // 2^53
  return s >= 1 ? f - 1 : f;
}

void shadow_face::clear() {
  const uint64_t count = uint64_t(get(n)) * get(n);
  for (uint64_t i = 0; i < count; ++i) put(cells[i], kEmpty);
  // A zero extent marks the window as empty; the old shifts and origin stay until cell sets them
  // again.
  put(extent_x, int64_t(0));
  put(extent_y, int64_t(0));
  update_count = 0;
}

std::atomic<double>* shadow_face::lookup(int64_t u, int64_t v) const {
  const int64_t ex = get(extent_x), ey = get(extent_y);
  const int64_t N = get(n);
  if (ex == 0 || N == 0) return nullptr;
  const int64_t x = (u >> get(shift_x)) - get(origin_x);
  const int64_t y = (v >> get(shift_y)) - get(origin_y);
  if (x < 0 || x >= ex || y < 0 || y >= ey) return nullptr;
  const int64_t mask = N - 1;
  // The mask replaces a modulo and needs N to be a power of two; it also wraps negative sums
  // correctly.
  const int64_t col = (get(wrap_x) + x) & mask, row = (get(wrap_y) + y) & mask;
  return &cells[row * N + col];
}

std::atomic<double>& shadow_face::cell(int64_t u, int64_t v) {
  const int64_t N = get(n), mask = N - 1;
  auto at = [&](int64_t x, int64_t y) -> std::atomic<double>& {
    return cells[((get(wrap_y) + y) & mask) * N + ((get(wrap_x) + x) & mask)];
  };
  for (;;) {
    if (get(extent_x) == 0) {
      // An empty window restarts at the finest scale, one fine position per cell.
      put(shift_x, 0);
      put(shift_y, 0);
      put(origin_x, u);
      put(origin_y, v);
      put(wrap_x, int64_t(0));
      put(wrap_y, int64_t(0));
      put(extent_x, int64_t(1));
      put(extent_y, int64_t(1));
      return at(0, 0);
    }
    int64_t x = (u >> get(shift_x)) - get(origin_x);
    int64_t y = (v >> get(shift_y)) - get(origin_y);
    // Grow downward in place while the window still fits.
    if (x < 0 && get(extent_x) - x <= N) {
      // Moving wrap and origin by the same x leaves stored cells in place: with N = 8, wrap 0 and
      // x = -2, the new first column is -2 & 7 = 6. Cells outside the window are still +inf, so
      // the added ones read as empty.
      put(wrap_x, get(wrap_x) + x);
      put(origin_x, get(origin_x) + x);
      put(extent_x, get(extent_x) - x);
      x = 0;
    }
    if (y < 0 && get(extent_y) - y <= N) {
      put(wrap_y, get(wrap_y) + y);
      put(origin_y, get(origin_y) + y);
      put(extent_y, get(extent_y) - y);
      y = 0;
    }
    if (x >= 0 && x < N && y >= 0 && y < N) {
      put(extent_x, std::max(get(extent_x), x + 1));
      put(extent_y, std::max(get(extent_y), y + 1));
      return at(x, y);
    }
    // Coarsen until the window and the new position fit in N cells.
    int64_t lo_x = get(origin_x) + std::min<int64_t>(x, 0);
    int64_t hi_x = get(origin_x) + std::max<int64_t>(get(extent_x) - 1, x);
    int64_t lo_y = get(origin_y) + std::min<int64_t>(y, 0);
    int64_t hi_y = get(origin_y) + std::max<int64_t>(get(extent_y) - 1, y);
    int kx = 0, ky = 0;
    // Each halving merges two neighbouring cells, and each axis coarsens separately: for N = 4,
    // the range 3..7 becomes 1..3 with kx = 1.
    for (; hi_x - lo_x + 1 > N; ++kx) lo_x >>= 1, hi_x >>= 1;
    for (; hi_y - lo_y + 1 > N; ++ky) lo_y >>= 1, hi_y >>= 1;
    window_copy old{get(origin_x), get(origin_y), get(extent_x), get(extent_y), {}};
    if (update_count >= kKeepUpdates) {
      old.values.resize(size_t(old.ex * old.ey));
      for (int64_t j = 0; j < old.ey; ++j)
        for (int64_t i = 0; i < old.ex; ++i) old.values[size_t(j * old.ex + i)] = get(at(i, j));
    } else {
      update_count = 0;
    }
    // clear zeroes the count, so it is carried across; a face that dropped its values starts again
    // from 0.
    const uint32_t keep_count = update_count;
    clear();
    update_count = keep_count;
    put(wrap_x, int64_t(0));
    put(wrap_y, int64_t(0));
    put(origin_x, lo_x);
    put(origin_y, lo_y);
    put(shift_x, get(shift_x) + kx);
    put(shift_y, get(shift_y) + ky);
    int64_t ex = 0, ey = 0;
    for (int64_t j = 0; j < old.ey; ++j) {
      const int64_t row = ((old.oy + j) >> ky) - lo_y;
      for (int64_t i = 0; i < old.ex; ++i) {
        const int64_t col = ((old.ox + i) >> kx) - lo_x;
        // The extents are rebuilt even when values are dropped, since a zero extent_x would send
        // the next pass back to shift 0.
        ex = std::max(ex, col + 1);
        ey = std::max(ey, row + 1);
        if (old.values.empty()) continue;
        std::atomic<double>& c = at(col, row);
        // Merged cells keep the nearest of their distances.
        put(c, std::min(get(c), old.values[size_t(j * old.ex + i)]));
      }
    }
    put(extent_x, ex);
    put(extent_y, ey);
  }
}

double shadow_cube::insert(const double p[3]) {
  if (n == 0) return 0;
  const double d[3] = {p[0] - position[0], p[1] - position[1], p[2] - position[2]};
  const double g = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The negated test also rejects NaN.
  if (!(g > 0) || !std::isfinite(g)) return 0;
  const cube_hit hit = cube_map_face(d[0], d[1], d[2]);
  const int64_t u = shadow_fine_position(hit.u), w = shadow_fine_position(hit.v);
  shadow_face& face = faces[hit.face];
  if (face.n.load(std::memory_order_acquire) == n) {
    const std::atomic<double>* c = face.lookup(u, w);
    if (c && get(*c) <= g) return 0;
  }
  std::lock_guard lock(face.mutex);
  if (get(face.n) != n) {
    face.cells.reset(new std::atomic<double>[size_t(n) * n]);
    face.n.store(n, std::memory_order_release);
    // clear sizes its loop by n, so n has to be stored before this call.
    face.clear();
  }
  std::atomic<double>& c = face.cell(u, w);
  const double old = get(c);
  // Tested again under the lock, as another thread may have lowered the cell meanwhile.
  if (!(old > g)) return 0;
  put(c, g);
  ++face.update_count;
  // Lowering 4 to 2 returns 1; the first distance in an empty cell returns infinity.
  return (old - g) / g;
}

bool shadow_cube::occluded(const double p[3], double c, double bias) {
  const double d[3] = {p[0] - position[0], p[1] - position[1], p[2] - position[2]};
  const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(dist > 0) || !std::isfinite(dist)) return true;
  const cube_hit hit = cube_map_face(d[0], d[1], d[2]);
  shadow_face& face = faces[hit.face];
  if (n == 0 || face.n.load(std::memory_order_acquire) != n) return true;
  double o;
  int s;
  {
    std::lock_guard lock(face.mutex);
    const std::atomic<double>* cell =
        face.lookup(shadow_fine_position(hit.u), shadow_fine_position(hit.v));
    if (!cell) return true;
    o = get(*cell);
    // The coarser axis sets the lean, as its cells span more depth.
    s = std::max(get(face.shift_x), get(face.shift_y));
  }
  o += bias;
  // A sloped surface crosses a cell and a half of depths: without this lean
  // it would shadow itself.
  const double k = 3 * std::ldexp(1.0, s - 54);
  c = std::clamp(c, 0.0, 1.0);
  // Facing the light, c = 1 leaves the distance unchanged; with c = 0.1 and k = 0.003 a distance
  // of 10 compares as about 9.71. Since k is positive, c = 0 gives 0 and not a division by zero.
  const double c2 = c / (c + k * std::sqrt(1 - c * c));
  return !(c2 * dist > o);
}

void shadow_cube::reset() {
  for (shadow_face& f : faces) {
    std::lock_guard lock(f.mutex);
    if (get(f.n) != 0) f.clear();
  }
}

}  // namespace olm
