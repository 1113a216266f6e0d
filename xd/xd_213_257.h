// XD213, the one member that feeds a value of its own back into the next
// point, and the quaternion square root it takes.
#ifndef OLM_XD_XD_213_257_H
#define OLM_XD_XD_213_257_H

#include <array>
#include <atomic>

#include "xd/xd_ctx.h"

namespace olm {

// The square root of the quaternion (q0, q1, q2, q3) with a non-negative
// real part; a negative real axis goes to the root along the second
// imaginary axis.
std::array<double, 4> quat_sqrt(double q0, double q1, double q2, double q3);

class XD213 final : public xd_ctx {
 public:
  bool apply(double* out, const double* in) const override;

  // The fourth component of the last root, shared by the workers like the
  // state fields. A non-finite value would make every later point NaN, so
  // the member keeps 0 instead.
  struct alignas(64) feedback {
    std::atomic<double> last_w{0};
  };
  mutable feedback fed;
};

}  // namespace olm

#endif
