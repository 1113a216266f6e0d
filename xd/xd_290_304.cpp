// Members 290 to 304. XD292 and XD296 hold a chosen branch over runs of
// points: a rare first draw switches the hold on, another switches it off.
#include "xd/xd_290_304.h"

namespace olm {

bool XD292_6::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double p = 0.2 * B, q = 0.02 * C, t = 2 * A;
  const double u1 = draw();
  if (state.mode.load(std::memory_order_relaxed) != 0) {
    if (u1 > 0.94) state.mode.store(0, std::memory_order_relaxed);
  } else {
    state.branch.store(index_of(branch_count, draw()), std::memory_order_relaxed);
    if (u1 > 0.99) state.mode.store(1, std::memory_order_relaxed);
  }
  const double g = y + p / 2, h = z + q / 2;
  double X, Y, Z, E1;
  switch (state.branch.load(std::memory_order_relaxed)) {
    case 0: {
      const double w = 1 / (x * x + g * g + h * h + 1e-40);
      X = x * w + t, Y = p - g * w, Z = h * w + q, E1 = w;
      break;
    }
    case 1: {
      const double m = x - t;
      const double w = 1 / (m * m + (g - p) * (g - p) + (h - q) * (h - q) + 1e-40);
      X = m * w, Y = (p - g) * w, Z = (h - q) * w, E1 = w;
      break;
    }
    case 2:
      X = x - 2, Y = g, Z = h, E1 = x - 2;
      break;
    case 3:
      X = x + 2, Y = g, Z = h, E1 = x + 2;
      break;
    default:
      // XD292's fifth index (a second draw of exactly 1) has no formula of
      // its own: the point stays, like cases 2 and 3 without their shift.
      X = x, Y = g, Z = h, E1 = 0;
      break;
  }
  put(out, X, Y - p / 2, Z - q / 2, E1, y, z);
  return true;
}

void fill_xd_290_304(xd_table& t) {
  t[292] = make_xd<XD292>;
  t[296] = make_xd<XD296>;
}

}  // namespace olm
