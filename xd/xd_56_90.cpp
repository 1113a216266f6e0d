// Members 56 to 90: random point sources and scatters, sliding sines,
// iterated maps, boxes, twists about an axis, tiles and grid snapping.
// Draws come from the calling thread's rand15 in the order each member
// states; no member here keeps state.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "xd/xd_members.h"

namespace olm {

namespace {

inline double sq(double v) { return v * v; }

// Iterated maps run at most this many passes, whatever C asks: a pass count
// near 2^31 would hold a worker for minutes and Stop with it.
constexpr int kMaxPasses = 1000;

// N = rnd(|C| - 0.5) + 1: 0 when C = 0, never negative, at most the cap.
int pass_count(double abs_C) {
  // The sum is made in 64 bits, so adding 1 to an rnd result at the top of the 32-bit range cannot
  // overflow. |C| = 2.3 gives rnd(1.8) + 1 = 3 passes.
  const int64_t n = static_cast<int64_t>(rnd(abs_C - 0.5)) + 1;
  return static_cast<int>(std::clamp<int64_t>(n, 0, kMaxPasses));
}

// Remainder that is never negative, for tile parities of any sign.
inline int64_t mod(int64_t v, int64_t m) {
  // In C++ the remainder takes the sign of v: -1 % 4 is -1, which becomes 3 here. m must be
  // positive.
  const int64_t r = v % m;
  return r < 0 ? r + m : r;
}

}  // namespace

// The point shrinks by the factor 1 - |A| and gets an offset on the surface of a cube of half side
// |k|: u3 picks the face, e and f the place on it.
bool XD56::apply(double* out, const double* in) const {
  const double u1 = draw(), u2 = draw(), u3 = draw();
  const double k = B < 0 ? 2 * B * abs_A : B * abs_A;
  const double e = 2 * u1 - 1, f = 2 * u2 - 1;
  double g = 1;
  if (C != 0) {
    // m is 1 on the edges of a face, where h is then 0, so the bulge leaves the faces joined. At
    // the centre of a face C = 2 gives g = 1.2.
    const double m = std::max(std::fabs(e), std::fabs(f));
    const double h = A >= 0 ? 1 - m : sq(1 - m);
    g = 1 + 0.1 * C * h;
  }
  const double P0 = one_minus_abs_A * in[0], P1 = one_minus_abs_A * in[1], P2 = one_minus_abs_A * in[2];
  double dx, dy, dz;
  switch (index_of(6, u3)) {
    case 0: dx = g * k, dy = e * k, dz = f * k; break;
    case 1: dx = -g * k, dy = e * k, dz = f * k; break;
    case 2: dx = e * k, dy = g * k, dz = f * k; break;
    case 3: dx = e * k, dy = -g * k, dz = f * k; break;
    case 4: dx = e * k, dy = f * k, dz = g * k; break;
    default: dx = e * k, dy = f * k, dz = -g * k; break;
  }
  const double X = P0 + dx, Y = P1 + dy, Z = P2 + dz;
  put(out, X, Y, Z, X, Y, Z);
  if (B < 0 && A != 0) {
    // put has already stored the unscaled point in the extras as well; only the coordinates are
    // replaced here.
    const double s = k / (std::fabs(X) + std::fabs(Y) + std::fabs(Z) + 1) + one_minus_abs_A;
    out[0] = X * s, out[1] = Y * s, out[2] = Z * s;
  }
  return true;
}

bool XD57::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double e = 20 * B * std::sqrt(x * x + y * y + 1e-30);
  const double phi = std::atan2(y, x);
  double m;
  if (C == 0)
    m = A;
  else if (C < 0)
    m = A * std::cos(C * phi);
  else
    m = A * (0.5 * std::cos(C * phi) + 0.5);
  // sin(2e) has the sign of the slope of sin²e and the opposite sign to that of cos²e, so it tells
  // whether o rises or falls with e. Both branches then agree: step is 1 - o while o rises and o -
  // 1 while it falls.
  const bool down = std::sin(2 * e) <= 0;
  double o, step;
  if (B <= 0) {
    o = std::fabs(std::sin(e));
    step = down ? o - 1 : 1 - o;
  } else {
    o = std::fabs(std::cos(e));
    step = down ? 1 - o : o - 1;
  }
  const double h = step * kPi / (4 * e);
  put(out, x * (h * m + 1), y * (h * m + 1), z * (o * m + one_minus_A), h, o, z);
  return true;
}

bool XD58::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The 1e-5 bounds l at about 158 on the z axis. At A = 1 the wave moves the radius by up to 0.5
  // and scales z by q / 2, which stays between 0 and 1.
  const double e = std::sqrt(x * x + y * y + 1e-5);
  const double g = C * z + 20 * B * e;
  const double l = 0.5 / e;
  double r, q;
  if (B <= 0) {
    r = 1 - l * std::sin(g), q = std::cos(g) + 1;
  } else {
    r = 1 + l * std::cos(g), q = std::sin(g) + 1;
  }
  put(out, x * (one_minus_A + A * r), y * (A * r + one_minus_A), z * (one_minus_A + 0.5 * A * q), e,
      std::sin(g), z);
  return true;
}

bool XD59::apply(double* out, const double* in) const {
  const double u1 = draw(), u2 = draw();
  const double n = abs_C + 2;
  const double b = kTwoPi / n;
  const double c = abs_A * abs_B;
  const double e = kTwoPi * (2 * u1 - 1);
  const double l = 2 * u2 - 1;
  // The angle e falls on an edge of a regular polygon of n corners.
  const double g = b * rnd(0.5 * 0.3183098861837907 * n * e - 0.5);
  const double m = (e - g) / b;
  const double w = std::cos(g) + (std::cos(g + b) - std::cos(g)) * m;
  const double v = std::sin(g) + (std::sin(g + b) - std::sin(g)) * m;
  const double x0 = one_minus_abs_A * in[0], y0 = one_minus_abs_A * in[1], z0 = one_minus_abs_A * in[2];
  const double E1 = e < 0 ? e + kTwoPi : e;
  if (B >= 0) {
    // For C ≥ 0 the radius is full while |L| ≤ 1 and narrows to 0 at |L| = 2: a prism with a
    // pyramid on each end. C < 0 gives two pyramids base to base. For A < 0 the square keeps the
    // ends at ±2 and draws the rest towards the middle.
    const double L = 2 * l;
    double F;
    if (C < 0)
      F = (1 - std::fabs(l)) * c;
    else
      F = std::fabs(L) <= 1 ? c : (2 - std::fabs(L)) * c;
    double L2 = L;
    if (!(A >= 0)) {
      L2 = L * L / 2;
      if (L <= 0) L2 = -L2;
    }
    put(out, x0 + F * w, y0 + c * L2, z0 + F * v, E1, l, m);
  } else {
    // p is a polar angle from 0 to π with cos p = -l, so even draws spread evenly over the height.
    // The profile is then cut into q straight pieces, as the angle e was into n.
    const double p = std::asin(l) + 1.5707963267948966;
    const double q = C < 0 ? 0.333333333333 * n + 3 : 4;
    const double j = kPi / q;
    const double i = j * rnd(0.3183098861837907 * q * p - 0.5);
    const double m2 = (p - i) / j;
    const double s = std::sin(i) + (std::sin(i + j) - std::sin(i)) * m2;
    double P = std::cos(i) + (std::cos(i + j) - std::cos(i)) * m2;
    // The first piece would slope from the pole at height 1 down to cos j. Holding P at cos j
    // turns it into a flat lid, at about 0.71 for q = 4.
    if (i == 0 && C >= 0) P = std::cos(j);
    double P2 = P;
    if (!(A >= 0)) {
      P2 = P * P;
      if (P <= 0) P2 = -P2;
    }
    put(out, x0 + c * s * w, y0 + c * P2, z0 + c * s * v, E1, l, m2);
  }
  return true;
}

bool XD60::apply(double* out, const double* in) const {
  const double x0 = one_minus_abs_A * in[0], y0 = one_minus_abs_A * in[1], z0 = one_minus_abs_A * in[2];
  if (B >= 0) {
    const double u1 = draw(), u2 = draw(), u3 = draw();
    const double b = kTwoPi * u1;
    // For f ≤ 1 the point lies on the wall of a cylinder and its height follows d; beyond that it
    // lies on a lid at radius 2 - f. Both forms give the same rim at f = 1. Even draws send a
    // quarter of the points to the lids.
    const double d = u2 - u3;
    const double f = 2 * std::fabs(d);
    const double g = std::sin(b), h = std::cos(b);
    const double m = C == 0 ? 1 : 1 + 0.02 * C * std::sin(A >= 0 ? f : f * b);
    const double o = abs_A * B * m;
    if (f <= 1)
      put(out, x0 + o * h, y0 + o * g, z0 + 2 * o * d, g, h, d);
    else
      put(out, x0 + o * h * (2 - f), y0 + o * g * (2 - f), d > 0 ? z0 + o : z0 - o, g, h, d);
  } else {
    const double u1 = draw(), u2 = draw();
    const double b = 2 * u1 - 1;
    const double d = kTwoPi * u2;
    // The small excess over 1 keeps the root real when b is -1 or 1.
    const double h = std::sqrt(1.000000001 - b * b);
    const double o = C == 0 ? 1 : 1 + 0.02 * C * std::sin(kPi * (A >= 0 ? std::fabs(b) : h * d));
    const double r = -abs_A * B * o;
    put(out, x0 + r * h * std::cos(d), y0 + r * h * std::sin(d), z0 + r * b, std::sin(d), b, h);
  }
  return true;
}

namespace {
struct tilt {
  double gs, gc;
};
inline tilt tilt_of(double C) {
  if (C == 0) return {0, 1};
  // C = 50 makes a quarter turn and C = 25 half of that.
  const double gamma = 0.01 * kPi * C;
  return {std::sin(gamma), std::cos(gamma)};
}
}  // namespace

bool XD61::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const auto [gs, gc] = tilt_of(C);
  const bool c_pos = !(C <= 0);
  // The phase grows along one direction in the xy plane, or in the yz plane for C ≤ 0, and every
  // choice of (ox, oy, oz) below is at right angles to it. The move is thus a shear that leaves
  // the phase of the point unchanged.
  const double h = std::sin(20 * B * (c_pos ? gc * y - gs * x : gc * y - gs * z));
  double ox, oy, oz;
  if (B > 0) {
    if (c_pos)
      ox = h * gc, oy = h * gs, oz = 0;
    else
      ox = h, oy = 0, oz = 0;
  } else {
    if (c_pos)
      ox = 0, oy = 0, oz = h;
    else
      ox = 0, oy = h * gs, oz = h * gc;
  }
  put(out, x + 2 * A * ox, y + 2 * A * oy, z + 2 * A * oz, h, gs, z);
  return true;
}

bool XD62::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const auto [gs, gc] = tilt_of(C);
  double ox, oy, oz, E1;
  if (C <= 0) {
    // Sine and cosine of one phase drive two directions at right angles to each other and to the
    // wave, so the point is carried onto a circle and moves by 2·|A| whatever its phase.
    const double m = 20 * B * (gc * y - gs * z);
    ox = std::sin(m), oy = std::cos(m) * gs, oz = std::cos(m) * gc, E1 = std::cos(m);
  } else {
    const double m = 20 * B * (gc * y - gs * x);
    ox = std::sin(m) * gc, oy = std::sin(m) * gs, oz = std::cos(m), E1 = std::sin(m);
  }
  put(out, x + 2 * A * ox, y + 2 * A * oy, z + 2 * A * oz, E1, gs, z);
  return true;
}

namespace {
// XD63 to XD65: a scatter in the coordinates p1, p2 and a bump on q, given
// by their indices in the point.
void scatter_bump(const xd_ctx& t, double* out, const double* in, int q, int p1, int p2) {
  const double k = t.B * t.abs_A;
  const double tt = 0.25 * t.abs_C;
  // The bump is 0 at v = 1, so the rim of the disc or square stays level. The divisor tt² + 1
  // lowers the peak as |C| grows.
  auto bump = [&](double v) {
    if (t.C == 0) return 0.0;
    double w = std::sin(t.C * tt * (1 - v));
    if (t.A < 0) w = w * w * w;
    return w * k / (tt * tt + 1);
  };
  double p[3] = {t.one_minus_abs_A * in[0], t.one_minus_abs_A * in[1], t.one_minus_abs_A * in[2]};
  double c, b;
  if (t.B <= 0) {
    const double u1 = draw(), u2 = draw(), u3 = draw();
    c = kTwoPi * u1;
    // Folding the sum makes large radii likelier in proportion to their size, which covers the
    // disc evenly. 0.9 + 0.6 = 1.5 becomes 0.5.
    b = u2 + u3;
    if (b > 1) b = 2 - b;
    p[p1] += b * k * std::cos(c);
    p[p2] += b * k * std::sin(c);
    p[q] += bump(b);
  } else {
    const double u1 = draw(), u2 = draw();
    c = 2 * u1 - 1, b = 2 * u2 - 1;
    p[p1] += c * k;
    p[p2] += b * k;
    p[q] += bump(std::max(std::fabs(c), std::fabs(b)));
  }
  put(out, p[0], p[1], p[2], c, b, p[q]);
}
}  // namespace

bool XD63::apply(double* out, const double* in) const {
  // The bump goes to x, the scatter to y and z.
  scatter_bump(*this, out, in, 0, 1, 2);
  return true;
}

bool XD64::apply(double* out, const double* in) const {
  // The bump goes to y, the scatter to x and z.
  scatter_bump(*this, out, in, 1, 0, 2);
  return true;
}

bool XD65::apply(double* out, const double* in) const {
  // The bump goes to z, the scatter to x and y.
  scatter_bump(*this, out, in, 2, 0, 1);
  return true;
}

namespace {
// The extras of the iterated maps: the moves from (x, y, z) to the result,
// the distance taken in the xy plane when only x and y move.
void iterated_result(double* out, const double* in, double X, double Y, double Z, bool planar) {
  // With C = 0 no pass runs and the extras are 0. The second extra leaves dz out even when z
  // moves.
  const double dx = X - in[0], dy = Y - in[1], dz = Z - in[2];
  const double dist = planar ? std::sqrt(dx * dx + dy * dy) : std::sqrt(dx * dx + dy * dy + dz * dz);
  put(out, X, Y, Z, dx, std::fabs(dy) + std::fabs(dx), dist);
}
}  // namespace

bool XD66::apply(double* out, const double* in) const {
  double x = in[0], y = in[1];
  const double A2 = C >= 0 ? double(A) : -A;
  for (int pass = pass_count(abs_C); pass > 0; --pass) {
    // nx and ny both read the old pair; storing x before ny is worked out would make a different
    // map. tan has poles, but the outer sine holds each move to |A| per pass.
    const double nx = x - A * std::sin(std::tan(6 * B * y) + 2 * B * y);
    const double ny = y - A2 * std::sin(std::tan(6 * B * x) + 2 * B * x);
    x = nx, y = ny;
  }
  iterated_result(out, in, x, y, in[2], true);
  return true;
}

bool XD67::apply(double* out, const double* in) const {
  double x = in[0], y = in[1], z = in[2];
  const int passes = pass_count(abs_C);
  if (C >= 0) {
    for (int pass = passes; pass > 0; --pass) {
      const double s = std::sin(15 * B * y);
      // z gathers moves from x and y here without steering them. The branch for C < 0 is a ring
      // instead: x follows y, y follows z and z follows x.
      const double nz = z - A * std::sin(5 * abs_B * x + s);
      const double nx = x - A * std::sin(5 * abs_B * y + s);
      const double ny = y + A * std::sin(std::sin(15 * B * x) + 5 * abs_B * x);
      x = nx, y = ny, z = nz;
    }
  } else {
    for (int pass = passes; pass > 0; --pass) {
      const double nx = x - A * std::sin(std::sin(15 * B * y) + 5 * abs_B * y);
      const double ny = y + A * std::sin(std::sin(15 * B * z) + 5 * abs_B * z);
      const double nz = z + A * std::sin(std::sin(15 * B * x) + 5 * abs_B * x);
      x = nx, y = ny, z = nz;
    }
  }
  iterated_result(out, in, x, y, z, false);
  return true;
}

bool XD68::apply(double* out, const double* in) const {
  double x = in[0], y = in[1];
  const int passes = pass_count(abs_C);
  for (int pass = passes; pass > 0; --pass) {
    double nx, ny;
    if (C >= 0) {
      // The squared terms make the waves narrower away from the origin. The form for C < 0 keeps
      // linear terms and subtracts in both coordinates.
      nx = x - A * std::sin(std::sin(15 * B * y) + 25 * (B * B) * (y * y));
      ny = y + A * std::sin(std::sin(15 * B * x) + 25 * (B * B) * (x * x));
    } else {
      nx = x - A * std::sin(std::sin(15 * B * y) + 5 * B * y);
      ny = y - A * std::sin(std::sin(15 * B * x) + 5 * B * x);
    }
    x = nx, y = ny;
  }
  iterated_result(out, in, x, y, in[2], true);
  return true;
}

bool XD69::apply(double* out, const double* in) const {
  double x = in[0], y = in[1];
  const double f = C >= 0 ? 10 * B : 20 * B;
  for (int pass = pass_count(abs_C); pass > 0; --pass) {
    const double nx = x - A * std::sin(10 * B * y) * std::cos(f * x);
    const double ny = y + A * std::sin(10 * B * x) * std::cos(f * y);
    x = nx, y = ny;
  }
  iterated_result(out, in, x, y, in[2], true);
  return true;
}

bool XD70::apply(double* out, const double* in) const {
  double x = in[0], y = in[1], z = in[2];
  const double f = C >= 0 ? 10 * B : 20 * B;
  for (int pass = pass_count(abs_C); pass > 0; --pass) {
    // The sines are taken before anything moves, so the three coordinates step together. The other
    // factors are at most 1 in size, which holds each move to |A|.
    const double l = std::sin(10 * B * x), m = std::sin(10 * B * y), o = std::sin(10 * B * z);
    const double nx = x - A * std::cos(f * x) * m * o;
    const double ny = y + A * std::cos(f * y) * o * l;
    const double nz = z - A * std::cos(f * z) * l * m;
    x = nx, y = ny, z = nz;
  }
  iterated_result(out, in, x, y, z, false);
  return true;
}

bool XD71::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double h = std::cos(10 * B * x), m = std::cos(10 * B * y), l = std::cos(10 * B * z);
  const double c = 0.04 * C;
  double w, v, u;
  // Each coordinate is scaled by a weight made from the cosines of the other two. At the origin,
  // where the cosines are 1, C = 5 gives c = 0.2 and a weight of 1 + 4c = 1.8, or 1 + 2c = 1.4 for
  // B < 0.
  if (B >= 0) {
    w = sq(l * m) + c * sq(l + m), v = sq(l * h) + c * sq(l + h), u = sq(m * h) + c * sq(m + h);
  } else {
    w = l * m + c * (l * l + m * m), v = l * h + c * (l * l + h * h), u = m * h + c * (m * m + h * h);
  }
  put(out, x * (A * w + one_minus_A), y * (A * v + one_minus_A), z * (A * u + one_minus_A), w, v, u);
  return true;
}

bool XD72::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double x2 = x * x, y2 = y * y, z2 = z * z;
  int axis;  // the staying coordinate
  // The comparisons are strict, so a point whose largest squares tie, the origin included, has no
  // axis and is returned unchanged.
  if (z2 > x2 && z2 > y2)
    axis = 2;
  else if (y2 > x2 && y2 > z2)
    axis = 1;
  else if (x2 > y2 && x2 > z2)
    axis = 0;
  else {
    put(out, x, y, z, 1, 0, 0);
    return true;
  }
  const double lambda = axis == 2 ? std::atan2(y, x) : axis == 1 ? std::atan2(x, z) : std::atan2(z, y);
  const double v = in[axis];
  double o;
  if (B > 0)
    o = std::cos(10 * B * (C * v + lambda)) + 1;
  else if (C <= 0)
    o = std::cos(10 * B * lambda) + 1 + std::sin(2 * C * (v * v));
  else
    o = std::cos(10 * B * lambda) * std::cos(C * v) + 1;
  // k is 1 where o is 1 and departs from it in proportion to A. It scales all three coordinates,
  // so the one along the axis has to be put back afterwards.
  const double k = A * o + one_minus_A;
  double p[3] = {k * x, k * y, k * z};
  p[axis] = in[axis];
  put(out, p[0], p[1], p[2], o, lambda, v);
  return true;
}

bool XD73::apply(double* out, const double* in) const {
  const double u1 = draw(), u2 = draw();
  const double a = abs_B * abs_A;
  const double c = 2 * u1 - 1;
  const double e = kTwoPi * u2;
  // c is a height on the unit sphere and √m the radius there; the tiny excess over 1 keeps the
  // root real at c = ±1.
  const double m = 1.000000001 - c * c;
  const double o = A < 0 ? std::sin(3 * m) : std::sqrt(m);
  const double q = B >= 0 ? m : std::sqrt(m);
  double v;
  // q is near 0 at the poles. With C = 4 the heights 1 and -1 become 0.84 and -1.16, a shift of
  // both the same way; with C = -4 they become 0.84 and -0.84.
  if (C > 0)
    v = c + 0.05 * C * (q - 0.8);
  else if (C == 0)
    v = c;
  else
    v = c * (1 - 0.05 * C * (q - 0.8));
  const double se = std::sin(e), ce = std::cos(e);
  put(out, one_minus_abs_A * in[0] + o * a * ce, one_minus_abs_A * in[1] + v * a,
      one_minus_abs_A * in[2] + o * a * se, e, c, (se * se) * (ce * ce) * m);
  return true;
}

bool XD74::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The 0.05 here and the one in q keep the divisions finite; q is largest at y = 0, where it is
  // 4·|B|. Each coordinate goes from its old value at A = 0 to the new one at A = 1.
  const double f = x * x + z * z + 0.05;
  const double e = 0.2 * B;
  const double Y = B >= 0 ? y + A * ((f * f) * C + y * e / f - y)
                          : y + A * ((f * f) * C * (z * z - x * x) - y * e / f - y);
  const double q = std::fabs(e) / (y * y + 0.05);
  put(out, x + A * (x * q - x), Y, z + A * (z * q - z), f, z * z - x * x, (x * x) * (y * y) * (z * z));
  return true;
}

namespace {
// The bump of the random point sources: w = sin(C·t·r), cubed when A < 0.
inline double source_bump(const xd_ctx& s, double t, double r) {
  double w = std::sin(s.C * t * r);
  if (s.A < 0) w = w * w * w;
  return w;
}
}  // namespace

bool XD75::apply(double* out, const double*) const {
  const double t = 0.25 * abs_C;
  if (B <= 0) {
    const double u1 = draw(), u2 = draw();
    const double b = kTwoPi * u1;
    // d runs from 1 down to 1 - |A|, so A sets the width of the ring. The bump starts from 0 at
    // the outer rim, d = 1.
    const double d = 1 - abs_A * u2;
    const double h = C == 0 ? 0 : -source_bump(*this, t, 1 - d) * B / (t * t + 1);
    put(out, -B * d * std::cos(b), -B * d * std::sin(b), h, b, d, h);
    return true;
  }
  const int n = index_of(4, draw());
  const double u2 = draw(), u3 = draw();
  double b, c;
  // Each case is a strip 2 - |A| long and |A| wide along one side of the square and takes one
  // corner, so the four cover the frame without overlap. |A| = 0.2 gives strips of 1.8 by 0.2; |A|
  // = 1 gives four quarters that fill the square.
  switch (n) {
    case 0: b = (2 - abs_A) * u2 - 1, c = 1 - abs_A * u3; break;
    case 1: c = (2 - abs_A) * u2 - 1, b = abs_A * u3 - 1; break;
    case 2: b = 1 - (2 - abs_A) * u2, c = abs_A * u3 - 1; break;
    default: c = 1 - (2 - abs_A) * u2, b = 1 - abs_A * u3; break;
  }
  const double M = std::max(std::fabs(b), std::fabs(c));
  const double h = C == 0 ? 0 : source_bump(*this, t, 1 - M) * B / (t * t + 1);
  put(out, B * b, B * c, h, M, std::min(std::fabs(b), std::fabs(c)), h);
  return true;
}

bool XD76::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  const double s = 1 + 0.1 * C * A;
  double p[3] = {x * s, y * s, z * s};
  int moved;
  double target;
  double E1, E2;
  // For B ≤ 0 the point goes to one of the six faces of a cube, the one its largest coordinate
  // points at. For B > 0 z is left out and only four sides count. On a tie the first test that
  // holds decides.
  if (B <= 0) {
    if (x >= ay && x >= az)
      moved = 0, target = abs_B;
    else if (x <= -ay && x <= -az)
      moved = 0, target = -abs_B;
    else if (y >= ax && y >= az)
      moved = 1, target = abs_B;
    else if (y <= -ax && y <= -az)
      moved = 1, target = -abs_B;
    else
      moved = 2, target = (ax > z || ay > z) ? -abs_B : double(abs_B);
    E1 = std::max(std::max(ax, ay), az);
    E2 = std::min(std::min(ax, ay), az);
  } else {
    if (x >= ay)
      moved = 0, target = abs_B;
    else if (ay > -x)
      moved = 1, target = y < ax ? -abs_B : double(abs_B);
    else
      moved = 0, target = -abs_B;
    E1 = std::max(ax, ay);
    E2 = std::min(ax, ay);
  }
  const double v = in[moved];
  // The moved coordinate starts from the input and not from its scaled copy, so A = 1 puts it on
  // the face; s acts on the other two alone.
  p[moved] = v + A * (target - v);
  put(out, p[0], p[1], p[2], E1, E2, std::fabs(p[moved] - v));
  return true;
}

bool XD77::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // A point inside the box stays; one outside shrinks towards the origin by the factor 1 - A. C =
  // 50 raises the z limit to 1.5·B.
  if (B >= 0) {
    if (std::fabs(x) <= B && std::fabs(y) <= B && std::fabs(z) <= (1 + 0.01 * C) * B) {
      put(out, x, y, z, x, y, 0);
    } else {
      const double X = one_minus_A * x, Y = one_minus_A * y, Z = one_minus_A * z;
      const double dx = std::fabs(X - x), dy = std::fabs(Y - y);
      put(out, X, Y, Z, dx, dy, std::fabs(Z - z) + dx + dy);
    }
    return true;
  }
  // C = 50 halves z in this length, so the ellipsoid reaches 2·|B| along z. The extra e + B is at
  // most 0 inside and positive outside.
  const double e = std::sqrt(x * x + y * y + sq((1 - 0.01 * C) * z));
  if (e <= -B) {
    put(out, x, y, z, x, y, e + B);
  } else {
    const double X = one_minus_A * x, Y = one_minus_A * y, Z = one_minus_A * z;
    put(out, X, Y, Z, std::fabs(X - x), std::fabs(Y - y), e + B);
  }
  return true;
}

bool XD78::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  if (B >= 0) {
    const double M = std::max(std::max(std::fabs(x), std::fabs(y)), std::fabs(z));
    const bool inside = M <= B;
    if (inside && C == 0) {
      put(out, x, y, z, x, y, 0);
      return true;
    }
    // Outside, f moves the largest coordinate towards B by the share A: B = 1, M = 4 and A = 0.5
    // give f = 0.625 and a new maximum of 2.5. Inside, the share is g, and the 1e-4 guards the
    // division at the centre.
    double f;
    if (inside) {
      const double g = 0.1 * C * A;
      f = 1 - g + B * g / (M + 1e-4);
    } else {
      f = B * A / M + one_minus_A;
    }
    const double X = f * x, Y = f * y, Z = f * z;
    const double dx = std::fabs(X - x), dy = std::fabs(Y - y);
    put(out, X, Y, Z, dx, dy, std::fabs(Z - z) + dx + dy);
    return true;
  }
  const double e = std::sqrt(x * x + y * y + z * z + 1e-5);
  const bool inside = e <= abs_B;
  if (inside && C == 0) {
    put(out, x, y, z, x, y, e + B);
    return true;
  }
  // This is the blend of the cube branch with the length e in place of the largest coordinate, so
  // points move along their radius to or from the sphere of radius |B|.
  double g;
  if (inside) {
    const double h = 0.1 * C * A;
    g = abs_B * h / (e + 1e-4) + 1 - h;
  } else {
    g = abs_B * A / e + one_minus_A;
  }
  const double X = g * x, Y = g * y, Z = g * z;
  put(out, X, Y, Z, std::fabs(X - x), std::fabs(Y - y), e + B);
  return true;
}

namespace {
// The angle of the twists about an axis, from the squared distance e2 from
// the axis and the coordinate v along it.
double twist_angle(const xd_ctx& t, double e2, double v) {
  // For B > 0 the twist is strongest on the axis and fades with distance; for B < 0 it is 0 on the
  // axis and grows. B = 0 gives f = 0 and no twist.
  double f = 1 / ((t.B * t.B) * e2 + 1);
  if (t.B <= 0) f = 1 - f;
  const double q = t.C * 0.1 * 0.1 * t.C;
  if (t.C > 0)
    f *= std::cos(q * v);
  else if (t.C == 0)
    f *= v;
  else
    f *= sq(std::cos(q * v));
  // A·|A| keeps the sign of A: where f is 1, A = 0.1 turns by 1 radian and A = -0.1 by -1.
  return 100 * t.A * t.abs_A * f;
}
}  // namespace

bool XD79::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double e2 = y * y + z * z;
  const double h = twist_angle(*this, e2, x);
  const double c = std::cos(h), s = std::sin(h);
  // This turns y towards z. e2 and x are the same before and after, so the angle could be worked
  // out again from the result.
  put(out, x, y * c - z * s, y * s + z * c, e2, h, x);
  return true;
}

bool XD80::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double e2 = x * x + z * z;
  const double h = twist_angle(*this, e2, y);
  const double c = std::cos(h), s = std::sin(h);
  // The signs differ from XD79 because the turn goes from z towards x, which keeps the cyclic
  // order of the axes.
  put(out, x * c + z * s, y, z * c - x * s, e2, h, y);
  return true;
}

bool XD81::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double e2 = x * x + y * y;
  const double h = twist_angle(*this, e2, z);
  const double c = std::cos(h), s = std::sin(h);
  // The turn goes from x towards y.
  put(out, x * c - y * s, y * c + x * s, z, e2, h, z);
  return true;
}

bool XD82::apply(double* out, const double*) const {
  const double a = 20 * abs_A;
  const double b = a + 1;
  // The division by a + 1 fits a spine of length a and a tube of radius 1 into |B|, and it stays
  // defined at A = 0.
  const double c = abs_B / b;
  const double u1 = draw(), u2 = draw();
  const double g = 1 - std::fabs(u1 - u2);
  double h;
  if (B < 0)
    h = A >= 0 ? 2 * g - 1 : 4 * g - 2;
  else
    h = A >= 0 ? 0 : g - 0.5;
  const double m = g * a;
  double o, r;
  if (C >= 0) {
    // The 0.005 keeps the log finite at g = 0, where o reaches about 5.3·|C|.
    o = -C * std::log(g + 0.005), r = g;
  } else {
    o = C * std::log(0.995 * g + 0.005), r = g * (0.3 * std::fabs(std::sin(kPi * o)) + 0.9);
  }
  const double u = kTwoPi * draw();
  const double so = std::sin(o), co = std::cos(o);
  // The spine is the spiral (m·sin o, -m·cos o). For C > 0 beta sets the cross section of the tube
  // at right angles to it, apart from the effect of the 0.005.
  const double den = so - C * co;
  const double beta = den == 0 ? -1.5707963267948966 : std::atan2(-co - C * so, den);
  const double Z = (r * std::sin(u) - b * h) * c;
  put(out, (m * so - std::sin(beta) * r * std::cos(u)) * c,
      (std::cos(beta) * r * std::cos(u) - m * co) * c, Z, m, u, Z);
  return true;
}

bool XD83::apply(double* out, const double*) const {
  const double u1 = draw(), u2 = draw(), u3 = draw();
  const double e = 2 * u1 - 1, f = 2 * u2 - 1;
  const double m = std::max(std::fabs(e), std::fabs(f));
  // Both changes vanish at m = 0.7, so the raised middle and the border of a face meet there. The
  // border factor goes from 1 at m = 0.7 to 1 + 3A at the edge, m = 1.
  const double g = C != 0 && m < 0.7 ? 1 + 0.1 * C * (0.7 - m) : 1;
  const double w = A != 0 && m > 0.7 ? abs_B * (1 + 20 * A - 1.7 * 20 * A / (m + 1)) : double(abs_B);
  double X, Y, Z, E1, E2;
  switch (index_of(6, u3)) {
    case 0: X = w * g, Y = w * e, Z = w * f, E1 = -f, E2 = e; break;
    case 1: X = -w * g, Y = w * e, Z = w * f, E1 = f, E2 = e; break;
    case 2: X = w * e, Y = w * g, Z = w * f, E1 = e, E2 = -f; break;
    case 3: X = w * e, Y = -w * g, Z = w * f, E1 = e, E2 = f; break;
    case 4: X = w * e, Y = w * f, Z = w * g, E1 = e, E2 = f; break;
    default: X = w * e, Y = w * f, Z = -w * g, E1 = -e, E2 = f; break;
  }
  if (B < 0) {
    const double s = A - 0.2 > 0 ? A - 0.2 : 0;
    // k and B are both negative, so B > k marks a point that reaches too far. With A = 0 a cube
    // corner has the sum 3·|B|, so k is near -1.25·|B| and the factor B / k near 0.8: the corners
    // are cut off.
    const double k = (std::fabs(X) + std::fabs(Y) + std::fabs(Z) + 0.001) * (-0.4 * s - 0.41667);
    if (B > k) X *= B / k, Y *= B / k, Z *= B / k;
  }
  put(out, X, Y, Z, E1, E2, e * e + f * f);
  return true;
}

bool XD84::apply(double* out, const double*) const {
  double b = 0;
  if (C != 0) {
    if (B >= 0)
      b = A >= 0 ? 0.1 : 0.25;
    else
      b = A >= 0 ? 0.5 : 1;
  }
  const double d = kTwoPi * draw(), f = kTwoPi * draw();
  double h = 0;
  if (C < 0)
    h = 1 - std::fabs(std::cos(C * d));
  else if (C > 0)
    h = sq(std::sin(0.5 * C * f));
  // h lies between 0 and 1, so b is the largest share by which the tube is thinned. The dents
  // follow d, around the ring, for C < 0 and f, around the tube, for C > 0.
  const double l = (1 - h * b) * abs_A;
  const double o = 1 - l * std::cos(f);
  put(out, abs_B * o * std::cos(d), abs_B * o * std::sin(d), abs_B * l * std::sin(f), d, f, h);
  return true;
}

namespace {
// The tiles of XD85 and XD86. n is 0 when C = 0; it stays a double so the
// scales below are infinite or NaN there rather than an integer division.
struct tiling {
  // i and j are the column and row, k the scale of the copied point and g half the width of a
  // tile.
  double n, i, j, k, g;
};
tiling tiles(const xd_ctx& t) {
  const double n = static_cast<double>(rnd(t.abs_C - 0.5)) + 1;
  const double u1 = draw(), u2 = draw();
  return {n, std::trunc(n * u1), std::trunc(n * u2), 10 * t.abs_A / n, t.abs_B / n};
}
inline bool odd(double v) { return mod(static_cast<int64_t>(v), 2) != 0; }
}  // namespace

bool XD85::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const auto [n, i, j, k, g] = tiles(*this);
  double m = k * x, l = k * y;
  if (A < 0 && odd(i)) m = -m;
  if (B < 0 && odd(j)) l = -l;
  if (C < 0) {
    // The pair, mirrored or not, makes i + j clockwise quarter turns. The copies are needed
    // because a case writes both m and l.
    const double m0 = m, l0 = l;
    switch (mod(static_cast<int64_t>(i) + static_cast<int64_t>(j), 4)) {
      case 1: m = l0, l = -m0; break;
      case 2: m = -m0, l = -l0; break;
      case 3: m = -l0, l = m0; break;
      default: break;
    }
  }
  // n = 3 puts the centres at -2g, 0 and 2g, so the pattern is centred on the origin and its tiles
  // span 2·|B|.
  put(out, (2 * i - n + 1) * g + m, (2 * j - n + 1) * g + l, k * z, i, j, x + y);
  return true;
}

bool XD86::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const auto [n, i, j, k, g] = tiles(*this);
  double m = k * x, o = k * y;
  if (!(A >= 0 || !odd(i))) m = k * y, o = -k * x;
  if (B < 0 && odd(j)) m = -m, o = -o;
  // Odd rows shift by g, half a tile, and rows lie about 1.732·g apart, so neighbours in the next
  // row are 2g away, as far as those in the same row.
  const double jm = static_cast<double>(mod(static_cast<int64_t>(j), 2));
  const double Z = C < 0 && odd(j) ? k * z - g : k * z;
  put(out, (2 * i + jm - n + 1) * g + m, 0.866 * (2 * j - n + 1) * g + o, Z, i, j, x + y);
  return true;
}

namespace {
// Grid snapping of three coordinates q[0..2]; order lists them from the
// highest priority down, for ties of the far one. G receives the snapped
// values and delta their first offsets.
void snap3(const xd_ctx& t, const double* q, const int* order, double* G, double* delta) {
  // s is the grid step and h half of it. With B = 0.5 and inv_B = 2, s = 0.5, and q = 0.6 snaps to
  // 0.5 with delta = -0.1.
  const double s = 0.25 * std::fabs(t.inv_B);
  const double h = s / 2;
  double D[3];
  for (int a = 0; a < 3; ++a) {
    G[a] = rnd(4 * t.abs_B * q[a]) * s;
    delta[a] = G[a] - q[a];
    D[a] = std::fabs(delta[a]);
  }
  int far = order[0];
  for (int r = 1; r < 3; ++r)
    if (D[order[r]] > D[far]) far = order[r];
  int other[2], n = 0;
  for (int a : {order[0], order[1], order[2]})
    if (a != far) other[n++] = a;
  const double D1 = D[far];
  const double D2 = std::max(D[other[0]], D[other[1]]);
  const double D3 = D2 == D[other[0]] ? D[other[1]] : D[other[0]];
  if (t.B >= 0) {
    // E runs from 0, where D1 equals D2, to h, half way between two grid points, where both give
    // the same value. h = 0.25, D1 = 0.2 and D2 = 0.15 give 0.125. The test of D1 also guards the
    // division, as D2 is no larger than D1.
    const double E = D1 == h ? h : h - (h - D1) * h / (h - D2);
    G[far] = delta[far] >= 0 ? G[far] - E : G[far] + E;
  } else {
    G[far] = q[far];
  }
  if (t.C != 0) {
    const double tt = 0.1 * t.C * (D1 + D2 + D3);
    // For C > 0 each value moves away from the input coordinate by a share of h - |delta|. That is
    // 0 half way between grid points, so this step adds nothing at the border of a cell.
    for (int a = 0; a < 3; ++a)
      G[a] = delta[a] <= 0 ? G[a] - (delta[a] + h) * tt : G[a] + (h - delta[a]) * tt;
  }
}
}  // namespace

bool XD87::apply(double* out, const double* in) const {
  static constexpr int order[3] = {2, 1, 0};
  double G[3], delta[3];
  snap3(*this, in, order, G, delta);
  put(out, A * G[0] + one_minus_A * in[0], A * G[1] + one_minus_A * in[1], A * G[2] + one_minus_A * in[2],
      delta[0], delta[1], delta[2]);
  return true;
}

bool XD88::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The 0.001 keeps rho above 0 and y / rho within the range of acos, at the origin too. y is the
  // polar axis, and the radius and both angles are snapped with one grid step.
  const double rho = std::sqrt(x * x + y * y + z * z) + 0.001;
  const double q[3] = {rho, std::atan2(z, x), std::acos(y / rho)};
  static constexpr int order[3] = {2, 1, 0};  // θ, λ, ρ
  double G[3], delta[3];
  snap3(*this, q, order, G, delta);
  const double Gr = G[0], Gl = G[1], Gt = G[2];
  put(out, A * Gr * std::sin(Gt) * std::cos(Gl) + one_minus_A * x, A * Gr * std::cos(Gt) + one_minus_A * y,
      A * Gr * std::sin(Gt) * std::sin(Gl) + one_minus_A * z, delta[0], delta[1], delta[2]);
  return true;
}

bool XD89::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = kTwoPi * abs_B;
  auto P = [&](double v) { return C < 0 ? v * v : std::fabs(v); };
  double e, d, f;
  if (B <= 0) {
    e = std::sin((P(x) - P(y)) * c);
    d = std::sin((P(y) - P(z)) * c);
    f = sq(std::sin((P(z) - P(x)) * c)) + d * d + e * e;
  } else {
    const double h = P(std::sin(c * x)), o = P(std::sin(c * y)), m = P(std::sin(c * z));
    e = sq(h - o), d = sq(o - m);
    f = sq(m - h) + e + d;
  }
  // f is a sum of squares up to here, so the 0.1 keeps it above 0 and g at 10 or less. g peaks
  // where |x| = |y| = |z|.
  f += 0.1;
  const double g = 1 / f;
  const double k = C != 0 ? A * g * sq(std::cos((0.2 * g + f) * 0.314 * abs_C)) : A * g;
  const double s = k + one_minus_A;
  put(out, limit1000(s * x), limit1000(s * y), limit1000(s * z), e, d, g);
  return true;
}

bool XD90::apply(double* out, const double*) const {
  const double b = 10 * abs_A;
  const double n = abs_C + 2;
  const double c = 0.15915494309189535 * n;
  const double j = kTwoPi / n;
  const double f = kTwoPi * (2 * draw() - 1);
  double g;
  if (B >= 0) {
    g = 2 * draw() - 1;
  } else {
    const double u2 = draw(), u3 = draw();
    g = std::fabs(u2 - u3);
  }
  const int32_t i = rnd(f * c - 0.5);
  const double o = i * j;
  const double t = (f - o) * c;
  double S0 = std::sin(o), K0 = std::cos(o), S1 = std::sin(o + j), K1 = std::cos(o + j);
  if (C < 0) {
    // An even edge ends at the corner where the next, odd edge starts, so both pull in the same
    // corner and the star stays joined.
    if (i % 2 != 0)
      S0 *= 0.25, K0 *= 0.25;
    else
      S1 *= 0.25, K1 *= 0.25;
  }
  const double S = S0 + (S1 - S0) * t, K = K0 + (K1 - K0) * t;
  double X, Y, Z;
  if (A >= 0 && B >= 0) {
    // The wall ends at |g| = b / e, where its height is b·|B| and the lid has full radius, so the
    // two meet at the rim. A = 0.2 gives b = 2, e = 3 and a limit of 2/3; g = 0.9 lies on the lid
    // at radius 0.3·|B|.
    const double e = b + 1;
    if (g > b / e)
      X = (1 - g) * abs_B * e * K, Y = b * abs_B, Z = (1 - g) * abs_B * e * S;
    else if (g >= -b / e)
      X = K * abs_B, Y = g * abs_B * e, Z = S * abs_B;
    else
      X = (g + 1) * abs_B * e * K, Y = -b * abs_B, Z = (g + 1) * abs_B * e * S;
  } else if (A >= 0) {
    // The fourth draw splits the points between the side of a cone and its base. The side gets 2b
    // / (2b + 1) of them, four in five for b = 2, and narrows from Y = -b·|B| to a tip at b·|B|.
    const double u4 = draw();
    X = (1 - g) * abs_B * K, Z = (1 - g) * abs_B * S;
    Y = u4 >= 1 / (2 * b + 1) ? (2 * g - 1) * abs_B * b : -b * abs_B;
  } else if (B >= 0) {
    // For A < 0 the shapes are open: this is the wall without lids, and the last branch is the
    // cone without its base.
    X = K * abs_B, Y = g * abs_B * b, Z = S * abs_B;
  } else {
    X = (1 - g) * abs_B * K, Y = (2 * g - 1) * abs_B * b, Z = (1 - g) * abs_B * S;
  }
  put(out, X, Y, Z, f < 0 ? f + kTwoPi : f, g, t);
  return true;
}

}  // namespace olm
