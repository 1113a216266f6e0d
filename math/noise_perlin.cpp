// Gradient noise of one to four variables.
//
// Each corner of the point's unit cell hashes its wrapped indices through the
// permutation, first coordinate innermost (P[P[P[X] + Y] + Z] ...), picks a
// gradient and dots it with the offset from the corner; the corner values are
// blended with the quintic fade weights, first axis first. At a lattice point
// every offset that survives the blend is zero, so the noise is 0 there.
#include "math/noise.h"

#include <cmath>
#include <limits>

#include "math/noise_internal.h"

namespace olm {
namespace {

using namespace noise_detail;

double fade(double f) { return f * f * f * (f * (6.0 * f - 15.0) + 10.0); }

double lerp(double s, double a, double b) { return a + s * (b - a); }

// Scales that bring each dimension's output to about [-1, 1].
template <int D>
constexpr double perlin_scale = D == 1 ? 0.188 : D == 2 ? 0.507 : D == 3 ? 0.936 : 0.87;

template <int D>
double gradient(unsigned h, const double* d) {
  if constexpr (D == 1) return noise_detail::grad1(h, d[0]);
  if constexpr (D == 2) return noise_detail::grad2(h, d[0], d[1]);
  if constexpr (D == 3) return noise_detail::grad3(h, d[0], d[1], d[2]);
  if constexpr (D == 4) return noise_detail::grad4(h, d[0], d[1], d[2], d[3]);
}

template <int D>
double perlin(const double (&p)[D]) {
  for (double x : p)
    if (!std::isfinite(x)) return quiet_nan;

  unsigned wrapped[D];
  double frac[D];
  double fade_w[D];
  for (int a = 0; a < D; ++a) {
    const lattice_coord c = lattice(p[a]);
    wrapped[a] = c.bits & 255;
    frac[a] = c.frac;
    fade_w[a] = fade(c.frac);
  }

  // Corner c has offset (c >> a) & 1 along axis a.
  constexpr int n_corners = 1 << D;
  double value[n_corners];
  // Unrolled, the corners' offsets and hash steps become constants.
#pragma GCC unroll 16
  for (int c = 0; c < n_corners; ++c) {
    unsigned h = noise_perm[wrapped[0] + (c & 1)];
    double offset[D];
    offset[0] = frac[0] - (c & 1);
#pragma GCC unroll 4
    for (int a = 1; a < D; ++a) {
      const int delta = (c >> a) & 1;
      h = noise_perm[h + wrapped[a] + delta];
      offset[a] = frac[a] - delta;
    }
    value[c] = gradient<D>(h, offset);
  }

  // Blending axis a pairs the corners that differ in the lowest remaining bit.
#pragma GCC unroll 4
  for (int a = 0; a < D; ++a) {
    const int n = n_corners >> (a + 1);
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) value[i] = lerp(fade_w[a], value[2 * i], value[2 * i + 1]);
  }
  return perlin_scale<D> * value[0];
}

}  // namespace

double perlin_noise_1d(double x) { return perlin<1>({x}); }

double perlin_noise_2d(double x, double y) { return perlin<2>({x, y}); }

double perlin_noise_3d(double x, double y, double z) { return perlin<3>({x, y, z}); }

double perlin_noise_4d(double x, double y, double z, double w) {
  return perlin<4>({x, y, z, w});
}

}  // namespace olm
