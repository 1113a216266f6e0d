// Simplex noise of one to four variables.
//
// The point is skewed onto the cubic lattice to find its cell, the cell is
// split into simplices by the order of the unskewed offsets, and each of the
// simplex's d + 1 corners adds t^4 times its gradient, t being a radial weight
// that is cut off at zero. Corner hashes nest the last coordinate innermost
// (P[I + P[J + P[K + P[L]]]]). The skew and unskew constants are short decimal
// roundings of the exact ones; scenes' pictures depend on them, so they stay.
#include "math/noise.h"

#include <cmath>
#include <limits>

#include "math/noise_internal.h"

namespace olm {
namespace {

using namespace noise_detail;

// t^4 times the gradient value, or 0 outside the corner's radius.
double corner_weight(double t) {
  if (t < 0.0) return 0.0;
  t *= t;
  return t * t;
}

}  // namespace

double simplex_noise_1d(double x) {
  if (!std::isfinite(x)) return quiet_nan;
  const lattice_coord c = lattice(x);
  const unsigned i = c.bits & 255;
  const double x0 = c.frac;
  const double x1 = c.frac - 1.0;
  const double n0 = corner_weight(1.0 - x0 * x0) * noise_detail::grad1(noise_perm[i], x0);
  const double n1 = corner_weight(1.0 - x1 * x1) * noise_detail::grad1(noise_perm[i + 1], x1);
  return 0.3950617283950617 * (n0 + n1);
}

double simplex_noise_2d(double x, double y) {
  const double s = (x + y) * 0.366025403;
  const double xs = x + s;
  const double ys = y + s;
  // Also catches finite inputs whose skewed sum overflows.
  if (!(std::isfinite(xs) && std::isfinite(ys))) return quiet_nan;
  const lattice_coord ci = lattice(xs);
  const lattice_coord cj = lattice(ys);
  const double t0 = (ci.cell + cj.cell) * 0.211324865;
  const double x0 = x - (ci.cell - t0);
  const double y0 = y - (cj.cell - t0);

  // Lower or upper triangle of the cell.
  const unsigned i1 = x0 > y0 ? 1 : 0;
  const unsigned j1 = 1 - i1;
  const double x1 = x0 - i1 + 0.211324865;
  const double y1 = y0 - j1 + 0.211324865;
  const double x2 = x0 - 1.0 + 0.42264973;
  const double y2 = y0 - 1.0 + 0.42264973;

  const unsigned ii = ci.bits & 255;
  const unsigned jj = cj.bits & 255;
  const unsigned h0 = noise_perm[ii + noise_perm[jj]];
  const unsigned h1 = noise_perm[ii + i1 + noise_perm[jj + j1]];
  const unsigned h2 = noise_perm[ii + 1 + noise_perm[jj + 1]];

  const double n0 = corner_weight(0.5 - x0 * x0 - y0 * y0) * noise_detail::grad2(h0, x0, y0);
  const double n1 = corner_weight(0.5 - x1 * x1 - y1 * y1) * noise_detail::grad2(h1, x1, y1);
  const double n2 = corner_weight(0.5 - x2 * x2 - y2 * y2) * noise_detail::grad2(h2, x2, y2);
  return 40.0 * (n0 + n1 + n2);
}

double simplex_noise_3d(double x, double y, double z) {
  const double s = (x + y + z) * 0.333333333;
  const double xs = x + s;
  const double ys = y + s;
  const double zs = z + s;
  if (!(std::isfinite(xs) && std::isfinite(ys) && std::isfinite(zs))) return quiet_nan;
  const lattice_coord ci = lattice(xs);
  const lattice_coord cj = lattice(ys);
  const lattice_coord ck = lattice(zs);
  const double t0 = (ci.cell + cj.cell + ck.cell) * 0.166666667;
  const double x0 = x - (ci.cell - t0);
  const double y0 = y - (cj.cell - t0);
  const double z0 = z - (ck.cell - t0);

  // Rank of each offset among the three; a tie goes to the earlier axis.
  const int rx = (x0 >= y0) + (x0 >= z0);
  const int ry = (x0 < y0) + (y0 >= z0);
  const int rz = (x0 < z0) + (y0 < z0);
  const unsigned i1 = rx >= 2, j1 = ry >= 2, k1 = rz >= 2;  // largest
  const unsigned i2 = rx >= 1, j2 = ry >= 1, k2 = rz >= 1;  // two largest

  const double x1 = x0 - i1 + 0.166666667;
  const double y1 = y0 - j1 + 0.166666667;
  const double z1 = z0 - k1 + 0.166666667;
  const double x2 = x0 - i2 + 0.333333334;
  const double y2 = y0 - j2 + 0.333333334;
  const double z2 = z0 - k2 + 0.333333334;
  const double x3 = x0 - 0.499999999;
  const double y3 = y0 - 0.499999999;
  const double z3 = z0 - 0.499999999;

  const unsigned ii = ci.bits & 255;
  const unsigned jj = cj.bits & 255;
  const unsigned kk = ck.bits & 255;
  const unsigned h0 = noise_perm[ii + noise_perm[jj + noise_perm[kk]]];
  const unsigned h1 = noise_perm[ii + i1 + noise_perm[jj + j1 + noise_perm[kk + k1]]];
  const unsigned h2 = noise_perm[ii + i2 + noise_perm[jj + j2 + noise_perm[kk + k2]]];
  const unsigned h3 = noise_perm[ii + 1 + noise_perm[jj + 1 + noise_perm[kk + 1]]];

  using noise_detail::grad3;
  const double n0 = corner_weight(0.6 - x0 * x0 - y0 * y0 - z0 * z0) * grad3(h0, x0, y0, z0);
  const double n1 = corner_weight(0.6 - x1 * x1 - y1 * y1 - z1 * z1) * grad3(h1, x1, y1, z1);
  const double n2 = corner_weight(0.6 - x2 * x2 - y2 * y2 - z2 * z2) * grad3(h2, x2, y2, z2);
  const double n3 = corner_weight(0.6 - x3 * x3 - y3 * y3 - z3 * z3) * grad3(h3, x3, y3, z3);
  return 32.0 * (n0 + n1 + n2 + n3);
}

double simplex_noise_4d(double x, double y, double z, double w) {
  const double p[4] = {x, y, z, w};
  const double s = (x + y + z + w) * 0.309016994;
  lattice_coord c[4];
  for (int a = 0; a < 4; ++a) {
    const double skewed = p[a] + s;
    if (!std::isfinite(skewed)) return quiet_nan;
    c[a] = lattice(skewed);
  }
  const double t0 = (c[0].cell + c[1].cell + c[2].cell + c[3].cell) * 0.138196601;
  double d0[4];
  for (int a = 0; a < 4; ++a) d0[a] = p[a] - (c[a].cell - t0);

  // Strict comparisons: on equality the later axis counts as the larger.
  const int row = 32 * (d0[0] > d0[1]) + 16 * (d0[0] > d0[2]) + 8 * (d0[1] > d0[2]) +
                  4 * (d0[0] > d0[3]) + 2 * (d0[1] > d0[3]) + (d0[2] > d0[3]);
  const auto& rank = noise_detail::simplex4_rank[row];

  // Corner k (1 to 3) steps along the axes of rank 4 - k and up; the far
  // corner steps along all of them.
  constexpr double corner_add[3] = {0.138196601, 0.276393202, 0.414589803};
  unsigned step[5][4];
  double d[5][4];
  for (int a = 0; a < 4; ++a) {
    step[0][a] = 0;
    d[0][a] = d0[a];
    for (int k = 1; k <= 3; ++k) {
      step[k][a] = rank[a] >= 4 - k ? 1 : 0;
      d[k][a] = d0[a] - step[k][a] + corner_add[k - 1];
    }
    step[4][a] = 1;
    d[4][a] = d0[a] - 0.447213596;
  }

  unsigned wrapped[4];
  for (int a = 0; a < 4; ++a) wrapped[a] = c[a].bits & 255;
  double sum = 0.0;
  for (int k = 0; k < 5; ++k) {
    const unsigned h =
        noise_perm[wrapped[0] + step[k][0] +
                   noise_perm[wrapped[1] + step[k][1] +
                              noise_perm[wrapped[2] + step[k][2] +
                                         noise_perm[wrapped[3] + step[k][3]]]]];
    const double* o = d[k];
    const double t = 0.6 - o[0] * o[0] - o[1] * o[1] - o[2] * o[2] - o[3] * o[3];
    sum += corner_weight(t) * noise_detail::grad4(h, o[0], o[1], o[2], o[3]);
  }
  return 27.0 * sum;
}

}  // namespace olm
