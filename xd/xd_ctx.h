// The numbered transforms: the base every member derives from, the helpers
// their formulas share, and the table from number to factory.
//
// A member maps (x, y, z) to the point (X, Y, Z) and three extra values that
// travel on as attributes. prepare() writes the derived quantities while no
// worker applies the transform; apply() only reads them, so any number of
// threads may share one object. The few members that keep state between
// points share it through relaxed atomics on a cache line of its own: a
// thread may take over another's branch, which is harmless, but a value is
// never torn, and the workers' writes never evict the read-mostly fields.
// prepare() never resets that state.
//
// Counts and indices taken from C stay doubles, so huge values never
// overflow an int, and tile and pass counts that are 0 when C = 0 divide by
// zero in floating point; parities and "mod 4" of negative integers are
// two's complement's. Sums such as A/(f*d + 0.01) + 1 - A and powers such as
// h^4 are computed left to right as written (h*h*h*h), which the golden
// tables of the independent model reproduce to a few ulps.
#ifndef OLM_XD_XD_CTX_H
#define OLM_XD_XD_CTX_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "host/lua/rand15.h"
#include "platform/cache_aligned.h"
#include "platform/relaxed.h"

namespace olm {

class xd_ctx {
 public:
  virtual ~xd_ctx() = default;
  // Reads in[0..2], writes out[0..5]; in and out never overlap. Always true.
  virtual bool apply(double* out, const double* in) const = 0;

  // The derived quantities of the parameters a, b, c.
  void set_params(double a, double b, double c);

  // Rewritten by ifs.update while workers apply a map that sits in a
  // colour chain: read and written whole.
  relaxed_value<double> A = 0, B = 0, C = 0;
  relaxed_value<double> abs_A = 0, abs_B = 0, abs_C = 0;
  relaxed_value<double> one_minus_A = 1, one_minus_abs_A = 1;
  relaxed_value<double> inv_B = 0;

  struct alignas(kCacheLine) shared_state {
    std::atomic<int32_t> branch{0};
    std::atomic<int32_t> mode{0};
    std::atomic<uint8_t> latch{0};
  };
  mutable shared_state state;
};

using xd_factory = std::unique_ptr<xd_ctx> (*)();
constexpr int kXdNumberLimit = 305;  // numbers run from 0 to 304
using xd_table = std::array<xd_factory, kXdNumberLimit>;

template <class T>
std::unique_ptr<xd_ctx> make_xd() {
  return std::make_unique<T>();
}

// The nearest integer, halves away from zero. NaN and values whose integer
// does not fit 32 bits give INT32_MIN rather than undefined behaviour.
inline int32_t rnd(double v) {
  const double r = v > 0 ? v + 0.5 : v - 0.5;
  if (!(r > -2147483649.0 && r < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// A draw as a fraction of 0 to 1 inclusive.
inline double draw() { return rand15() / 32767.0; }

// ⌊k·u⌋ for a count k and a draw u: k only when u = 1.
inline int index_of(int k, double u) { return static_cast<int>(k * u); }

// The limit of ±1000: NaN and values above 1000 become 1, below -1000 -1.
inline double limit1000(double v) {
  if (!(v <= 1000)) return 1;
  return v < -1000 ? -1 : v;
}

inline void put(double* out, double X, double Y, double Z, double E1, double E2, double E3) {
  out[0] = X, out[1] = Y, out[2] = Z, out[3] = E1, out[4] = E2, out[5] = E3;
}

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

#define OLM_XD_CLASS(n)                                           \
  class XD##n final : public xd_ctx {                             \
   public:                                                        \
    bool apply(double* out, const double* in) const override;     \
  }

}  // namespace olm

#endif
