// Small helpers that the range files of members 105 to 304 share: parities
// and indices of integers carried as doubles, capped pass counts, limits.
// Internal to xd/.
#ifndef OLM_XD_XD_MATH_H
#define OLM_XD_XD_MATH_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "xd/xd_ctx.h"

namespace olm::xdm {

inline double sq(double v) { return v * v; }

// Counts and indices stay doubles (a count of 0 divides in floating point);
// their parity is that of the two's-complement integer. Values beyond 2^63
// or NaN count as even rather than overflow the conversion.
inline int64_t as_int(double v) { return std::fabs(v) < 9.2e18 ? static_cast<int64_t>(v) : 0; }
inline bool odd(double v) { return (as_int(v) & 1) != 0; }

// ⌊k·u⌋ truncated toward zero, kept as a double for any count k.
inline double index_d(double k, double u) { return std::trunc(k * u); }

// Iterated maps run at most this many passes, whatever C asks: a pass count
// near 2^31 would hold a worker for minutes and Stop with it.
constexpr int kMaxPasses = 1000;

// N = rnd(|C| - 0.5) + 1: 0 when C = 0, never negative, at most the cap.
inline int pass_count(double abs_C) {
  const int64_t n = static_cast<int64_t>(rnd(abs_C - 0.5)) + 1;
  return static_cast<int>(std::clamp<int64_t>(n, 0, kMaxPasses));
}

// v held within [lo, hi]; NaN passes through.
inline double limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace olm::xdm

#endif
