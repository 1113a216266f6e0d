// The wave profile W(q) and the ring of random points that XD239 and XD298
// share. Internal to xd/.
#ifndef OLM_XD_XD_WAVE_H
#define OLM_XD_XD_WAVE_H

#include "xd/xd_ctx.h"

namespace olm {

// W(q) for |C|: a profile in [0, 1] whose shape changes with |C|.
double wave_profile(double q, double abs_C);

// The draws and radius of XD239 and XD298: d, the height e, the angle φ of
// the third draw u3, r, R = r + 1 and the radius S; `harmonic` is 6 for
// XD239 and 8 for XD298.
struct ring_draw {
  double b, d, e, u3, phi, r, R, S;
};
ring_draw ring_of(const xd_ctx& t, double harmonic);

}  // namespace olm

#endif
