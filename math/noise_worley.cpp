// Cellular noise: distances to the three nearest feature points.
//
// Space is scaled so that a unit cell holds a few feature points. Each
// cell's points come from a linear congruential generator seeded by a hash of
// the cell, so they cost nothing to store. The point's own cell is searched
// first, then its 26 neighbours nearest-first, each only while the squared
// Euclidean distance to that neighbour could still beat the third-best value.
// That bound is Euclidean whatever the metric, so for the other metrics the
// search order is part of the result and must not change.
#include "math/noise.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "math/noise_internal.h"

namespace olm {
namespace {

using noise_detail::lattice;
using noise_detail::lattice_coord;

constexpr double cell_scale = 0.39815;
constexpr double cell_size = 2.5116162250408136;  // 1 / cell_scale
constexpr double none_yet = 999999.9;

template <worley_metric M>
double distance(double dx, double dy, double dz) {
  if constexpr (M == worley_metric::euclidean) return std::sqrt(dx * dx + dy * dy + dz * dz);
  if constexpr (M == worley_metric::euclidean_squared) return dx * dx + dy * dy + dz * dz;
  if constexpr (M == worley_metric::manhattan) return std::fabs(dx) + std::fabs(dy) + std::fabs(dz);
  if constexpr (M == worley_metric::chebyshev)
    return std::fmax(std::fmax(std::fabs(dx), std::fabs(dy)), std::fabs(dz));
  if constexpr (M == worley_metric::minkowski_half) {
    const double r = std::sqrt(std::fabs(dx)) + std::sqrt(std::fabs(dy)) + std::sqrt(std::fabs(dz));
    return r * r;
  }
  if constexpr (M == worley_metric::minkowski_4) {
    const double x2 = dx * dx, y2 = dy * dy, z2 = dz * dz;
    return std::sqrt(std::sqrt(x2 * x2 + y2 * y2 + z2 * z2));
  }
}

// The 26 neighbours in search order: faces, edges, then corners.
struct neighbour {
  int dx, dy, dz;
};
constexpr neighbour neighbours[26] = {
    {-1, 0, 0},  {0, -1, 0},  {0, 0, -1},  {1, 0, 0},   {0, 1, 0},   {0, 0, 1},
    {-1, -1, 0}, {-1, 0, -1}, {0, -1, -1}, {1, 1, 0},   {1, 0, 1},   {0, 1, 1},
    {-1, 1, 0},  {-1, 0, 1},  {0, -1, 1},  {1, -1, 0},  {1, 0, -1},  {0, 1, -1},
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1}, {1, -1, -1}, {1, -1, 1},
    {1, 1, -1},  {1, 1, 1}};

std::uint32_t next_seed(std::uint32_t seed) { return 1402024253u * seed + 586950981u; }

double unit_offset(std::uint32_t seed) { return (seed + 0.5) * 0x1p-32; }

// Inserts v into f[0] <= f[1] <= f[2] after any equal entries; the old f[2]
// drops out. Callers pass only v < f[2].
void insert_nearest(double v, double (&f)[3]) {
  if (v < f[0]) {
    f[2] = f[1];
    f[1] = f[0];
    f[0] = v;
  } else if (v < f[1]) {
    f[2] = f[1];
    f[1] = v;
  } else {
    f[2] = v;
  }
}

// Adds the feature points of one cell; cell holds its coordinates (exact
// integers in double), bits the same modulo 2^32 for the hash.
template <worley_metric M>
void add_cell(const double (&cell)[3], const std::uint32_t (&bits)[3], const double (&q)[3],
              double (&f)[3]) {
  std::uint32_t seed = 702395077u * bits[0] + 915488749u * bits[1] + 2120969693u * bits[2];
  const unsigned count = noise_detail::worley_counts[seed >> 24];
  seed = next_seed(seed);
  for (unsigned n = 0; n < count; ++n) {
    double offset[3];
    for (double& o : offset) {
      seed = next_seed(seed);
      o = unit_offset(seed);
    }
    seed = next_seed(seed);  // one draw per point is left unused
    const double v = distance<M>((cell[0] + offset[0]) - q[0], (cell[1] + offset[1]) - q[1],
                                 (cell[2] + offset[2]) - q[2]);
    if (v < f[2]) insert_nearest(v, f);
  }
}

template <worley_metric M>
std::array<double, 3> worley(double x, double y, double z) {
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
  }
  const double q[3] = {cell_scale * x, cell_scale * y, cell_scale * z};
  double cell[3];
  std::uint32_t bits[3];
  // Squared distance from q to the neighbour slab on each side, by step + 1:
  // to the lower face, none for the cell's own slab, to the upper face.
  double slab[3][3];
  for (int a = 0; a < 3; ++a) {
    const lattice_coord c = lattice(q[a]);
    cell[a] = c.cell;
    bits[a] = c.bits;
    slab[a][0] = c.frac * c.frac;
    slab[a][1] = 0.0;
    slab[a][2] = (1.0 - c.frac) * (1.0 - c.frac);
  }

  double f[3] = {none_yet, none_yet, none_yet};
  add_cell<M>(cell, bits, q, f);
  for (const neighbour& n : neighbours) {
    const int step[3] = {n.dx, n.dy, n.dz};
    const double bound = slab[0][step[0] + 1] + slab[1][step[1] + 1] + slab[2][step[2] + 1];
    if (!(bound < f[2])) continue;
    double ncell[3];
    std::uint32_t nbits[3];
    for (int a = 0; a < 3; ++a) {
      ncell[a] = cell[a] + step[a];
      nbits[a] = bits[a] + static_cast<std::uint32_t>(step[a]);  // wraps like int
    }
    add_cell<M>(ncell, nbits, q, f);
  }
  return {std::sqrt(f[0]) * cell_size, std::sqrt(f[1]) * cell_size, std::sqrt(f[2]) * cell_size};
}

}  // namespace

std::array<double, 3> worley_noise(double x, double y, double z, worley_metric metric) {
  // One switch per point; the metric is inlined into the search.
  switch (metric) {
    case worley_metric::euclidean: return worley<worley_metric::euclidean>(x, y, z);
    case worley_metric::euclidean_squared: return worley<worley_metric::euclidean_squared>(x, y, z);
    case worley_metric::manhattan: return worley<worley_metric::manhattan>(x, y, z);
    case worley_metric::chebyshev: return worley<worley_metric::chebyshev>(x, y, z);
    case worley_metric::minkowski_half: return worley<worley_metric::minkowski_half>(x, y, z);
    case worley_metric::minkowski_4: return worley<worley_metric::minkowski_4>(x, y, z);
  }
  // Not a metric: callers convert from script numbers after checking 0 to 5.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  return {nan, nan, nan};
}

}  // namespace olm
