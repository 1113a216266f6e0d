// Members 290 to 304: random point sources (290, 291, 298 to 302), an
// inversion, sawtooth folds and the circle-to-square steps. XD292 and XD296
// hold a chosen branch over runs of points: a rare first draw switches the
// hold on, another switches it off.
#include "xd/xd_290_304.h"

#include <cmath>
#include <cstdint>

#include "xd/xd_math.h"
#include "xd/xd_members.h"
#include "xd/xd_wave.h"

namespace olm {

using xdm::index_d;
using xdm::odd;
using xdm::sq;

namespace {

// The ring index of XD299 to XD301: small rings are chosen more often.
double ring_index(double b) {
  const double u1 = draw(), u2 = draw();
  // The argument of log runs from 0.01 to 1, so L stays between about -4.6 and 0. Two draws are
  // more often close than far apart, which favours the low indices.
  const double L = std::log((1 - std::fabs(u1 - u2)) * 0.99 + 0.01);
  return rnd(-L * b - 0.5);
}

// A point copied onto the ring of angle θ, scale m and offset o.
void put_ring(double* out, const double* in, double theta, double m, double o, double lift, double E1) {
  // The point is turned by theta about the y axis, scaled by m and pushed out by o along (cos θ,
  // sin θ) in the xz plane. At theta = 0 it lands at (m·x + o, lift + m·y, m·z).
  const double x = in[0], y = in[1], z = in[2];
  const double c = std::cos(theta), s = std::sin(theta);
  put(out, (c * x - s * z) * m + c * o, lift + m * y, (c * z + s * x) * m + s * o, E1, theta, x);
}

// The ring of XD299 and XD300: rings on a spiral, the angle growing with
// the index and the scale m shrinking.
struct spiral_ring {
  double theta, m;
};

// b is at least 0.5, so n / b is defined for every C. The scale is 0.99 at n = 0 and falls to
// about 0 at the largest index ring_index can give, where exp(-n / b) is near 0.01.
spiral_ring spiral_of(const xd_ctx& t) {
  const double b = 0.5 * sq(t.abs_C + 1);
  const double n = ring_index(b);
  double theta = n * kTwoPi / (t.abs_A * b + 1);
  if (t.C < 0) theta *= t.abs_C + 1;
  return {theta, std::exp(-n / b) - 0.01};
}

// XD297: the sawtooth fold of one coordinate v with scale k; the sign
// follows v when P < 0 and bit 1 of n (two's complement) when P ≥ 0.
double fold(double v, double k, double P) {
  // Example with k = 1 and P ≥ 0: v = 0.3 stays 0.3, v = 1.3 gives n = 1 and, mirrored, 0.7, and v
  // = 2.3 gives n = 2 and -0.3. The mirror on odd n joins the pieces into a triangle wave of
  // period 4.
  const double w = v * k;
  const int32_t n = rnd(w - 0.5);
  double F = w - n;
  if (n & 1) F = 1 - F;
  if (P < 0 ? v < 0 : (P >= 0 && (static_cast<uint32_t>(n) >> 1 & 1u))) F = -F;
  return F;
}

}  // namespace

// u2 slides the point along a straight segment whose ends depend on psi; bit 0 of k picks one of
// two families of segments and k > 1 mirrors it. psi spans half a turn, so K is not negative and
// both the division by K + 1 and the root of 2K + 1 hold.
bool XD290::apply(double* out, const double*) const {
  double a = abs_B;
  const double b = 10 * A + 0.5;
  const double u1 = draw(), u2 = draw(), u3 = draw();
  const double psi = (u1 - 0.5) * kPi;
  const int k = static_cast<int>(index_d(4, u3));
  const double S = std::sin(psi), K = std::cos(psi);
  const double v = 1 / (K + 1);
  if (C != 0) {
    // w is 0 at both ends of the segment, so only the middle swells. C = 5 and u2 = 0.5 give
    // 1.2·a0 less 0.02·a0, or 1.18·a0.
    const double w = std::sin(kPi * u2);
    const double a0 = a;
    a = a0 * (0.04 * C * w + 1);
    if (C > 0) a -= a0 * 0.0008 * w * w * C * abs_C;
  }
  if (B < 0) a = a * (1 - 0.04 * std::fabs(std::sin(10 * psi)));
  const double p = b - v * K, q = -b - K;
  const double H = std::sqrt(2 * K + 1);
  double X, Y, Z;
  if (k & 1) {
    X = -(p * u2 + q * (1 - u2)) * a, Y = H * a * u2 * v, Z = a * (1 - u2) * S;
    if (k > 1) Y = -Y;
  } else {
    X = (p * (1 - u2) + q * u2) * a, Y = a * u2 * S, Z = H * a * (1 - u2) * v;
    if (k > 1) Z = -Z;
  }
  put(out, X, Y, Z, K, u2, u1);
  return true;
}

bool XD291::apply(double* out, const double*) const {
  const double N = abs_C + 2;
  const double e = kTwoPi / N;
  const double D = N * 0.15915494309189535;
  const double c = B >= 0 ? 0.5 * one_minus_abs_A : 0.5;
  const double g = 2 * c;
  const double l = abs_A >= 1 ? 0 : 2 * abs_A * c;
  double f = 1 - abs_A * abs_A;
  if (A > 0) f *= 2;
  const double m = (2 * draw() - 1) * kTwoPi;
  const double u2 = draw();
  // j is the edge that the angle m falls on and tau the place along it, from 0 to 1. With N = 4
  // and m = 2, m·D = 1.27, so j = 1 and tau = 0.27.
  const double j = rnd(m * D - 0.5);
  const double v = j * e;
  const double tau = (m - v) * D;
  double S0 = std::sin(v), K0 = std::cos(v), S1 = std::sin(v + e), K1 = std::cos(v + e);
  if (C < 0) {
    // An odd edge starts at an odd corner and an even edge ends at one, so both edges that meet
    // there pull in the same corner.
    if (odd(j))
      S0 *= 0.33, K0 *= 0.33;
    else
      S1 *= 0.33, K1 *= 0.33;
  }
  const double P = K0 + (K1 - K0) * tau, Q = S0 + (S1 - S0) * tau;
  // g, l and f weigh the outer wall, the inner wall and the flat rings. A = 0.5 with B ≥ 0 gives
  // 0.5, 0.25 and 1.5, so two points in three go to the rings.
  const double J = draw() * (l + g + f);
  double X, Y, Z, E2;
  if (J < g) {
    X = P * abs_B, Y = (2 * u2 - 1) * abs_B * c, Z = Q * abs_B, E2 = u2;
  } else if (J < l + g) {
    X = abs_A * abs_B * P, Y = -(2 * u2 - 1) * abs_B * c, Z = abs_A * abs_B * Q, E2 = u2;
  } else {
    if (A > 0)
      Y = draw() > 0.5 ? c * abs_B : -c * abs_B;
    else
      Y = -c * abs_B;
    double L = 1 - std::fabs(u2 - draw());
    if (abs_A != 0) {
      if (abs_A > L) L = draw() * one_minus_abs_A + abs_A;
      E2 = (L - abs_A) / (1.0001 - abs_A);
    } else {
      E2 = L;
    }
    X = L * P * abs_B, Z = L * Q * abs_B;
  }
  put(out, X, Y, Z, m < 0 ? m + kTwoPi : m, E2, tau);
  return true;
}

bool XD293::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double a = 0.02 * C, b = 2 * A, c = 4 * B;
  const double f = std::sqrt(a * a + b * b + 1e-40);
  const double g = 1 / f;
  // While A or C is not 0, the centre of the inversion lies at distance 2 from the origin: a = 0.3
  // and b = 0.4 put it at (0, -1.2, 1.6).
  const double m = 2 * a * g + y, l = z - 2 * b * g;
  const double o = 1 / (l * l + m * m + x * x + 1e-40);
  put(out, f * c * x * o, f * c * (o * m - 0.25 * a * g), f * c * (0.25 * b * g + o * l), o, m, l);
  return true;
}

bool XD297::apply(double* out, const double* in) const {
  // The bound of 0.001 avoids a division by 0. At that scale fold returns coordinates within ±1000
  // as they came, so a parameter of 0 leaves its coordinate alone.
  const double a = std::max(100 * abs_A, 0.001), b = std::max(10 * abs_B, 0.001),
               c = std::max<double>(abs_C, 0.001);
  // The sign rule of z follows A, as that of x does.
  const double Fx = fold(in[0], a, A), Fy = fold(in[1], b, B), Fz = fold(in[2], c, A);
  put(out, Fx / a, Fy / b, Fz / c, Fx, Fy, Fz);
  return true;
}

bool XD298::apply(double* out, const double*) const {
  const ring_draw g = ring_of(*this, 8);
  // t walks around a square of half side S, starting at (S, 0), and n changes at the corners t =
  // 1, 3, 5 and 7. u3 = 0.25 gives t = 2, n = 1 and the point (0, S).
  const double n = rnd(4 * g.u3), t = 8 * g.u3, S = g.S;
  double X, Z;
  switch (static_cast<int>(n)) {
    case 0: X = S, Z = t * S; break;
    case 1: X = (2 - t) * S, Z = S; break;
    case 2: X = -S, Z = (4 - t) * S; break;
    case 3: X = (t - 6) * S, Z = -S; break;
    default: X = S, Z = (t - 8) * S; break;
  }
  put(out, X, g.e * g.b, Z, g.e, g.u3, g.R);
  return true;
}

bool XD299::apply(double* out, const double* in) const {
  const auto [theta, m] = spiral_of(*this);
  const double k = A < 0 ? sq(1 - m) : 1 - m;
  put_ring(out, in, theta, m, 10 * abs_A * m, 2 * B * k, m);
  return true;
}

bool XD300::apply(double* out, const double* in) const {
  const auto [theta, m] = spiral_of(*this);
  // The offset grows here as m shrinks, so the small copies lie outermost, the reverse of XD299.
  const double k = A >= 0 ? 1 - m * m : 1 - m * m * m * m;
  put_ring(out, in, theta, m, 10 * abs_A * (1 - m * m), 2 * B * k, m);
  return true;
}

bool XD301::apply(double* out, const double* in) const {
  const double i = rnd(abs_C - 0.5);
  // C carries two settings: its whole part goes to i and its fraction to N, the number of copies
  // on a ring. C = 3.2 gives i = 3 and N = (0.2·15 + 1)² = 16.
  const double N = rnd(sq((abs_C - i) * 15 + 1));
  const double b = 0.5 * sq(0.1 * i + 1);
  const double n = ring_index(b);
  double theta = index_d(N, draw()) * kTwoPi / N;
  if (C < 0 && odd(n)) theta += kPi / N;
  const double m = std::exp(-n / b) - 0.01;
  const double k = A < 0 ? sq(1 - m) : 1 - m;
  put_ring(out, in, theta, m, 10 * abs_A * m, 2 * B * k, m);
  return true;
}

bool XD302::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double i = rnd(abs_C - 0.5);
  const double c = i + 1;
  const double N = rnd(sq((abs_C - i) * 15 + 1));
  const double f = 10 * abs_A;
  const double g = index_d(c, draw());
  const double l = g / c;
  double theta = index_d(N, draw()) * kTwoPi / N;
  if (C < 0 && odd(g)) theta += kPi / N;
  double G = 1, w = 1;
  if (A < 0) {
    G = 1 - 0.4 * l;
    w = std::sqrt(G) + 0.25 * sq(1 - G);
  }
  // s gives the copies of odd layers half a turn in place; the ring offset is added after it and
  // keeps its side.
  const double s = B < 0 && odd(g) ? -1 : 1;
  const double ct = std::cos(theta), st = std::sin(theta);
  put(out, ((ct * x - st * z) * s + ct * f) * G, 2 * abs_B * w * l + G * y,
      ((ct * z + st * x) * s + st * f) * G, l, theta, x);
  return true;
}

bool XD303::apply(double* out, const double* in) const {
  double X = in[0], Y = in[1], Z = in[2];
  const double ax = std::fabs(X), ay = std::fabs(Y), az = std::fabs(Z);
  const double myz = std::max(ay, az), mxz = std::max(ax, az), mxy = std::max(ax, ay);
  if (10 * A != 0) {
    // With 10·A = 1, (y, z) = (3, 4) gets k = 5 / 4 and becomes (3.75, 5): the larger coordinate
    // takes on the length of the pair. The magnitudes come from the input, so no step sees the
    // scaling of an earlier one.
    const double k = (std::sqrt(ay * ay + az * az) / (myz + 1e-40) - 1) * 10 * A + 1;
    Y *= k, Z *= k;
  }
  if (B != 0) {
    const double k = (std::sqrt(az * az + ax * ax) / (mxz + 1e-40) - 1) * B + 1;
    Z *= k, X *= k;
  }
  if (0.1 * C != 0) {
    const double k = (std::sqrt(ay * ay + ax * ax) / (mxy + 1e-40) - 1) * 0.1 * C + 1;
    X *= k, Y *= k;
  }
  put(out, X, Y, Z, myz, mxz, mxy);
  return true;
}

bool XD304::apply(double* out, const double* in) const {
  double X = in[0], Y = in[1], Z = in[2];
  const double ax = std::fabs(X), ay = std::fabs(Y), az = std::fabs(Z);
  const double myz = std::max(ay, az), mxz = std::max(ax, az), mxy = std::max(ax, ay);
  double g = myz, h = mxz, k = mxy;
  if (10 * A != 0) {
    // This scales the other way from XD303: with 10·A = 1, (3, 4) shrinks by 4 / 5 to a length of
    // 4. An extra holds the plain maximum when its step is skipped and the ratio less 1 when it
    // runs.
    g = myz / std::sqrt(az * az + ay * ay + 1e-40) - 1;
    Y *= 10 * A * g + 1, Z *= 10 * A * g + 1;
  }
  if (B != 0) {
    h = mxz / std::sqrt(az * az + ax * ax + 1e-40) - 1;
    Z *= B * h + 1, X *= B * h + 1;
  }
  if (0.1 * C != 0) {
    k = mxy / std::sqrt(ay * ay + ax * ax + 1e-40) - 1;
    X *= 0.1 * C * k + 1, Y *= 0.1 * C * k + 1;
  }
  put(out, X, Y, Z, g, h, k);
  return true;
}

bool XD292_6::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double p = 0.2 * B, q = 0.02 * C, t = 2 * A;
  const double u1 = draw();
  // While the hold is on, the stored branch is used again. A draw above 0.94 ends the hold from
  // the next point on, as this one still takes the held branch.
  if (state.mode.load(std::memory_order_relaxed) != 0) {
    if (u1 > 0.94) state.mode.store(0, std::memory_order_relaxed);
  } else {
    state.branch.store(index_of(branch_count, draw()), std::memory_order_relaxed);
    if (u1 > 0.99) state.mode.store(1, std::memory_order_relaxed);
  }
  // The half shifts added here come off again at the end, so over successive points case 1 undoes
  // case 0 and case 3 undoes case 2, up to rounding.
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

}  // namespace olm
