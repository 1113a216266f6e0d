// Shared pieces of the noise kernels: constant tables, the lattice cell rule
// and the gradient functions. Internal to host/noise_*.cpp (and their tests).
//
// The tables are constexpr, so they live in read-only data, are built by the
// compiler and need no run-time initialisation that threads could race on.
#ifndef OLM_HOST_NOISE_INTERNAL_H
#define OLM_HOST_NOISE_INTERNAL_H

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace olm::noise_detail {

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

// Gradient functions: a hash byte picks the gradient, applied to the offset
// from the corner to the point.
inline double grad1(unsigned h, double x) {
  const double g = 1.0 + (h & 7);
  return (h & 8) ? -g * x : g * x;
}

inline double grad2(unsigned h, double x, double y) {
  const double u = (h & 4) ? y : x;
  const double v = (h & 4) ? x : y;
  return ((h & 1) ? -u : u) + ((h & 2) ? -2.0 * v : 2.0 * v);
}

inline double grad3(unsigned h, double x, double y, double z) {
  h &= 15;
  const double u = h < 8 ? x : y;
  const double v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

inline double grad4(unsigned h, double x, double y, double z, double w) {
  h &= 31;
  const double a = h < 24 ? x : y;
  const double b = h < 16 ? y : z;
  const double c = h < 8 ? z : w;
  return ((h & 1) ? -a : a) + ((h & 2) ? -b : b) + ((h & 4) ? -c : c);
}

}  // namespace olm::noise_detail

#endif
