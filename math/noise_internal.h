// Shared pieces of the noise kernels: constant tables, the lattice cell rule
// and the gradient functions. Internal to math/noise_*.cpp (and their tests).
//
// The tables are constexpr, so they live in read-only data, are built by the
// compiler and need no run-time initialisation that threads could race on.
#ifndef OLM_HOST_NOISE_INTERNAL_H
#define OLM_HOST_NOISE_INTERNAL_H

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace olm::noise_detail {

// What every kernel gives for a non-finite input.
inline constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

constexpr std::array<std::uint8_t, 256> perm_once = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,
    225, 140, 36,  103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190,
    6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117,
    35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158,
    231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,
    245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209,
    76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,
    202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,
    58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,
    154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,
    228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,
    145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184,
    84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156,
    180};

// The permutation stored twice, so that a wrapped index plus up to 256 (a
// corner offset, or a nested hash byte) needs no second wrap.
constexpr std::array<std::uint8_t, 512> make_noise_perm() {
  std::array<std::uint8_t, 512> t{};
  for (int i = 0; i < 512; ++i) t[i] = perm_once[i & 255];
  return t;
}
inline constexpr std::array<std::uint8_t, 512> noise_perm = make_noise_perm();

// For each of the 64 outcomes of the six pairwise comparisons of four offsets
// (bit 32: x>y, 16: x>z, 8: y>z, 4: x>w, 2: y>w, 1: z>w; equality makes the
// later axis the larger), how many of the other three offsets each of x, y, z,
// w exceeds. The 40 outcomes that no real order produces hold zeros.
constexpr std::array<std::array<std::uint8_t, 4>, 64> make_simplex4_rank() {
  std::array<std::array<std::uint8_t, 4>, 64> t{};
  for (int c = 0; c < 64; ++c) {
    const int xy = (c >> 5) & 1, xz = (c >> 4) & 1, yz = (c >> 3) & 1;
    const int xw = (c >> 2) & 1, yw = (c >> 1) & 1, zw = c & 1;
    const int r[4] = {xy + xz + xw, (1 - xy) + yz + yw,
                      (1 - xz) + (1 - yz) + zw, (1 - xw) + (1 - yw) + (1 - zw)};
    // The ranks always sum to 6; they come from an order only if distinct.
    bool seen[4] = {};
    bool order = true;
    for (int v : r) {
      if (seen[v]) order = false;
      seen[v] = true;
    }
    if (order)
      for (int a = 0; a < 4; ++a) t[c][a] = static_cast<std::uint8_t>(r[a]);
  }
  return t;
}
inline constexpr std::array<std::array<std::uint8_t, 4>, 64> simplex4_rank =
    make_simplex4_rank();

// Feature points per cell of the cellular noise, indexed by the top byte of
// the cell's hash.
constexpr std::array<std::uint8_t, 256> make_worley_counts() {
  constexpr std::string_view digits =
      "4311124222510212204321213224225123222223242532225335213344230422"
      "2132223331202112222532323221021121221342225424225432254333522222"
      "3114213343243334514243123532131333231554224134153353432211111245"
      "4542151123332523320211421321223255345524453222142334254242224532";
  static_assert(digits.size() == 256);
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(digits[i] - '0');
  return t;
}
inline constexpr std::array<std::uint8_t, 256> worley_counts = make_worley_counts();

// A lattice coordinate: the cell of x, the fraction of x inside it, and the
// cell's low 32 bits as a two's-complement int would hold them.
struct lattice_coord {
  double cell;         // integer-valued
  double frac;         // x - cell, in [0, 1]
  std::uint32_t bits;  // cell modulo 2^32; "& 255" gives the table index
};

// The cell rule: truncate toward zero, one less for negative x, so that an
// exact negative integer n lies in cell n - 1 at fraction 1. Converting a
// double outside int's range to int is undefined, so large values take the
// cell in double and reduce it with fmod, which is exact. x should be finite
// (the kernels check); a non-finite x gives bits 0 and a NaN fraction.
inline lattice_coord lattice(double x) {
  if (std::fabs(x) < 2147483648.0) {  // false for NaN
    std::int32_t i = static_cast<std::int32_t>(x);
    if (x < 0.0) --i;  // x > -2^31, so i - 1 >= -2^31
    return {static_cast<double>(i), x - i, static_cast<std::uint32_t>(i)};
  }
  double c = std::trunc(x);
  if (x < 0.0) c -= 1.0;
  double m = std::fmod(c, 4294967296.0);
  if (m < 0.0) m += 4294967296.0;
  const std::uint32_t bits = m >= 0.0 ? static_cast<std::uint32_t>(m) : 0u;
  return {c, x - c, bits};
}

// Gradient functions: a hash byte picks a gradient, dotted with the offset
// from the corner to the point. The bit rules are evaluated once, into tables
// of gradient directions, so that the per-corner work has no branches on the
// hash. Nonzero terms are summed in axis order, which gives the same sums as
// adding the picked components directly (up to the sign of a zero result).
// Offsets are finite here, so the zero terms cannot turn into NaN.

// One coordinate: 1 to 8, negated when bit 8 is set.
constexpr std::array<double, 16> make_grad1() {
  std::array<double, 16> t{};
  for (unsigned h = 0; h < 16; ++h) t[h] = (h & 8) ? -(1.0 + (h & 7)) : 1.0 + (h & 7);
  return t;
}

// Two: u = x and v = y, swapped when bit 4 is set; -u by bit 1, -2v by bit 2.
constexpr std::array<std::array<double, 2>, 8> make_grad2() {
  std::array<std::array<double, 2>, 8> t{};
  for (unsigned h = 0; h < 8; ++h) {
    const double u = (h & 1) ? -1.0 : 1.0;
    const double v = (h & 2) ? -2.0 : 2.0;
    t[h] = (h & 4) ? std::array<double, 2>{v, u} : std::array<double, 2>{u, v};
  }
  return t;
}

// Three (low four bits): u = x below 8, else y; v = y below 4, x at 12 and 14,
// else z; -u by bit 1, -v by bit 2.
constexpr std::array<std::array<double, 3>, 16> make_grad3() {
  std::array<std::array<double, 3>, 16> t{};
  for (unsigned h = 0; h < 16; ++h) {
    const int u = h < 8 ? 0 : 1;
    const int v = h < 4 ? 1 : (h == 12 || h == 14) ? 0 : 2;
    t[h][u] += (h & 1) ? -1.0 : 1.0;
    t[h][v] += (h & 2) ? -1.0 : 1.0;
  }
  return t;
}

// Four (low five bits): u = x below 24, else y; v = y below 16, else z;
// w = z below 8, else the fourth; -u by bit 1, -v by bit 2, -w by bit 4.
constexpr std::array<std::array<double, 4>, 32> make_grad4() {
  std::array<std::array<double, 4>, 32> t{};
  for (unsigned h = 0; h < 32; ++h) {
    t[h][h < 24 ? 0 : 1] += (h & 1) ? -1.0 : 1.0;
    t[h][h < 16 ? 1 : 2] += (h & 2) ? -1.0 : 1.0;
    t[h][h < 8 ? 2 : 3] += (h & 4) ? -1.0 : 1.0;
  }
  return t;
}

inline constexpr std::array<double, 16> grad1_dirs = make_grad1();
inline constexpr std::array<std::array<double, 2>, 8> grad2_dirs = make_grad2();
inline constexpr std::array<std::array<double, 3>, 16> grad3_dirs = make_grad3();
inline constexpr std::array<std::array<double, 4>, 32> grad4_dirs = make_grad4();

inline double grad1(unsigned h, double x) { return grad1_dirs[h & 15] * x; }

inline double grad2(unsigned h, double x, double y) {
  const auto& g = grad2_dirs[h & 7];
  return g[0] * x + g[1] * y;
}

inline double grad3(unsigned h, double x, double y, double z) {
  const auto& g = grad3_dirs[h & 15];
  return g[0] * x + g[1] * y + g[2] * z;
}

inline double grad4(unsigned h, double x, double y, double z, double w) {
  const auto& g = grad4_dirs[h & 31];
  return g[0] * x + g[1] * y + g[2] * z + g[3] * w;
}

}  // namespace olm::noise_detail

#endif
