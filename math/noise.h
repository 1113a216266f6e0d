// Noise kernels of the ifs.noise nodes: gradient, simplex and cellular noise.
//
// Every kernel is a pure function of its input: it reads only constant tables,
// allocates nothing and takes no lock, so all render workers may call it at
// once for every point. Cell indices are taken in double and wrapped without
// ever converting an out-of-range value to int, so any finite input is
// defined; a non-finite input gives NaN outputs.
#ifndef OLM_HOST_NOISE_H
#define OLM_HOST_NOISE_H

#include <array>

namespace olm {

// Gradient noise: 0 at every lattice point, period 256 along each axis,
// roughly within [-1, 1].
double perlin_noise_1d(double x);
double perlin_noise_2d(double x, double y);
double perlin_noise_3d(double x, double y, double z);
double perlin_noise_4d(double x, double y, double z, double w);

// Simplex noise, roughly within [-1, 1].
double simplex_noise_1d(double x);
double simplex_noise_2d(double x, double y);
double simplex_noise_3d(double x, double y, double z);
double simplex_noise_4d(double x, double y, double z, double w);

// Distance metrics of the cellular noise; the numbers are those scripts pass.
enum class worley_metric : int {
  euclidean = 0,          // sqrt(dx^2 + dy^2 + dz^2)
  euclidean_squared = 1,  // dx^2 + dy^2 + dz^2
  manhattan = 2,          // |dx| + |dy| + |dz|
  chebyshev = 3,          // max(|dx|, |dy|, |dz|)
  minkowski_half = 4,     // (sqrt|dx| + sqrt|dy| + sqrt|dz|)^2
  minkowski_4 = 5,        // (dx^4 + dy^4 + dz^4)^(1/4)
};
inline constexpr int worley_metric_count = 6;

// Cellular noise: the distances to the three nearest feature points, nearest
// first. The search bounds are squared Euclidean for every metric, and the
// result is the square root of the metric's value (times the cell size).
std::array<double, 3> worley_noise(double x, double y, double z,
                                   worley_metric metric);

// Per-point evaluation in the shape of a node's apply: reads in_dim components
// of in, writes out_dim components of out. in and out may be the same buffer.
// A family of noise functions of one to four variables gives its D-variable
// member.
template <int D, auto F1, auto F2, auto F3, auto F4>
struct noise_family_eval {
  static_assert(D >= 1 && D <= 4);
  static constexpr int in_dim = D;
  static constexpr int out_dim = 1;
  void operator()(double* out, const double* in) const {
    if constexpr (D == 1) out[0] = F1(in[0]);
    if constexpr (D == 2) out[0] = F2(in[0], in[1]);
    if constexpr (D == 3) out[0] = F3(in[0], in[1], in[2]);
    if constexpr (D == 4) out[0] = F4(in[0], in[1], in[2], in[3]);
  }
};

template <int D>
using perlin_noise_eval =
    noise_family_eval<D, perlin_noise_1d, perlin_noise_2d, perlin_noise_3d, perlin_noise_4d>;
template <int D>
using simplex_noise_eval =
    noise_family_eval<D, simplex_noise_1d, simplex_noise_2d, simplex_noise_3d, simplex_noise_4d>;

struct worley_noise_eval {
  static constexpr int in_dim = 3;
  static constexpr int out_dim = 3;
  worley_metric metric = worley_metric::euclidean;
  void operator()(double* out, const double* in) const {
    const std::array<double, 3> f = worley_noise(in[0], in[1], in[2], metric);
    out[0] = f[0];
    out[1] = f[1];
    out[2] = f[2];
  }
};

}  // namespace olm

#endif
