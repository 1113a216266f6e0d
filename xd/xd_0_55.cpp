// Members 0 to 55: twists, waves, grids and spherical-angle scalings. None
// draws or keeps state.
#include <cmath>

#include "xd/xd_members.h"

namespace olm {

namespace {

// Evaluates one closed formula per member, turning a point into a new point and three values met
// on the way. The members read only the input and the fields derived by set_params, which
// therefore has to run first. The recurring forms x + A * (f - x) and x * (A * f + one_minus_A)
// blend the old coordinate with the formula's: A = 0 keeps the point while f is finite, A = 1
// takes the formula alone. Results go out through put at the end, so a formula works with the
// original x, y and z. Members that share a calculation call a common helper placed just before
// them.
inline double sq(double v) { return v * v; }

// The names give the position of the argument, not an axis. XD51 passes x, y, z in order, but XD36
// and XD37 pass the value of the z axis second and that of the y axis third.
enum largest { none_largest, first_largest, second_largest, third_largest };

// Which of three values is strictly larger than the other two; a tie for
// the top (or a NaN) gives none.
largest strictly_largest(double p, double q, double r) {
  if (p > q && p > r) return first_largest;
  if (q > p && q > r) return second_largest;
  if (r > p && r > q) return third_largest;
  return none_largest;
}

}  // namespace

bool XD0::apply(double* out, const double* in) const {
  put(out, in[0], in[1], in[2], in[0], in[1], in[2]);
  return true;
}

bool XD1::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double s = 2 * B * (x * x + y * y + (1 + 0.01 * C) * (z * z));
  // The 0.01 keeps the scale finite at the origin, where s is 0: A = 0.5 gives 0.5 / 0.01 + 0.5 =
  // 50.5.
  const double d = A / (s + 0.01) + one_minus_A;
  put(out, d * x, d * y, d * z, s, d, z);
  return true;
}

// The full formula is a turn about z with S as the cosine and K as the sine, so the angle is a
// quarter turn less s. Near the origin s is about 0 and (x, y) goes to about (-y, x). C weights z
// in s, which makes the turn depend on height.
bool XD2::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double s = 2 * B * (x * x + y * y + (1 + 0.04 * C) * (z * z));
  const double S = std::sin(s), K = std::cos(s);
  put(out, x + A * (x * S - y * K - x), y + A * (x * K + y * S - y), z, s, K, z);
  return true;
}

// The coordinates are mixed in a ring, x with y, y with z and z with x, so this is no turn about
// one axis. With s = 0 and A = 1 the point (x, y, z) goes to (-y, z, -x).
bool XD3::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double s = 2 * B * (x * x + y * y + (1 + 0.02 * C) * (z * z));
  const double S = std::sin(s), K = std::cos(s);
  put(out, x + A * (x * S - y * K - x), y + A * (z * K + y * S - y), z + A * (z * S - x * K - z), s,
      K, z);
  return true;
}

bool XD4::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double s = 2 * B * (x * x + y * y + (1 + 0.02 * C) * (z * z));
  const double S = std::sin(s), K = std::cos(s);
  // The full formula is S times the point plus K times the cross product of (1, 1, 1) with it. On
  // the diagonal x = y = z the product is 0 and the point is only scaled by S.
  put(out, x + A * (x * S - y * K + z * K - x), y + A * (y * S + x * K - z * K - y),
      z + A * (y * K - x * K + z * S - z), s, K, z);
  return true;
}

bool XD5::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The 1e-4 bounds d at the origin: B = 1 gives 0.1 / 0.0001 = 1000. d acts twice, as the length
  // factor of the formula and, stretched by C, as its angle.
  const double d = 0.1 / (B * (x * x + y * y + z * z + 1e-4));
  const double e = (1 + 0.2 * C) * d;
  const double S = std::sin(e), K = std::cos(e);
  put(out, x + A * ((x * S - y * K + z * K) * d - x), y + A * ((y * S + x * K - z * K) * d - y),
      z + A * ((y * K - x * K + z * S) * d - z), d, K, z);
  return true;
}

bool XD6::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // For C above 50 the weight of z is negative, and fabs keeps the sum from changing sign. The
  // 1e-4 then holds s away from 0 for the division A / s below, as long as B is not 0.
  const double s = 2 * B * (std::fabs(x * x + y * y + (1 - 0.02 * C) * (z * z)) + 1e-4);
  const double S = std::sin(s), K = std::cos(s);
  put(out, x + A * (x * S - y * K - x), y + A * (y * S + x * K - y), z * (A / s + one_minus_A), s, K,
      z);
  return true;
}

bool XD7::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = B + 0.25 * C;
  const double ckx = std::cos(k * x), cky = std::cos(k * y);
  put(out, x + A * (x * std::sin(B * y) - y * ckx - x), y + A * (y * std::sin(B * x) + x * cky - y),
      z, ckx, cky, z);
  return true;
}

bool XD8::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double f = (1 + 0.25 * abs_C) / (B * (x * x + y * y + z * z + 1e-5));
  // Only a negative C makes the frequency depend on height: B = 1, C = -4, z = 2 gives 1 + 2 = 3.
  // The amplitude f grows with C of either sign. Each axis is scaled by the sine of the next one,
  // x by y, y by z and z by x.
  const double w = C < 0 ? B - 0.25 * C * z : double(B);
  const double swy = std::sin(w * y);
  put(out, x * (A * (1 + f * swy) + one_minus_A), y * (A * (1 + f * std::sin(w * z)) + one_minus_A),
      z * (A * (1 + f * std::sin(w * x)) + one_minus_A), f, swy, z);
  return true;
}

bool XD9::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // Here an axis is scaled by the product of the sines of the other two, so on a coordinate plane
  // two of the three products vanish and those axes keep the plain factor A + one_minus_A = 1.
  const double f = (1 + 0.25 * abs_C) * inv_B / (x * x + y * y + z * z + 1e-5);
  const double w = C < 0 ? B - 0.25 * C * z : double(B);
  const double p = std::sin(w * x), q = std::sin(w * y), r = std::sin(w * z);
  put(out, x * (A * (1 + f * q * r) + one_minus_A), y * (A * (1 + f * p * r) + one_minus_A),
      z * (A * (1 + f * p * q) + one_minus_A), f, p, z);
  return true;
}

bool XD10::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // c is large near the origin and falls with the squared distance. Far out the sine is close to
  // its argument, so the formula tends to B * x / r², an inversion; near the origin it oscillates
  // quickly. The 1e-5 keeps c finite at the origin itself.
  const double c = B / (x * x + y * y + (1 + 0.05 * C) * (z * z) + 1e-5);
  const double scx = std::sin(c * x);
  put(out, x + A * (scx - x), y + A * (std::sin(c * y) - y), z + A * (std::sin(c * z) - z), c, scx,
      z);
  return true;
}

bool XD11::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = B + C;
  const double cky = std::cos(k * y), ckx = std::cos(k * x);
  put(out, x + A * (std::sin(B * x) * cky - x), y + A * (std::sin(B * y) * std::cos(k * z) - y),
      z + A * (std::sin(B * z) * ckx - z), cky, ckx, z);
  return true;
}

bool XD12::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double s = 2 * B * (x * x + y * y + z * z + 1e-5);
  const double k = 2 * B + 0.25 * C;
  const double L = std::cos(s);
  const double skz = std::sin(k * z);
  put(out, x + A * (L * std::sin(k * y) - x), y + A * (L * skz - y), z + A * (L * std::sin(k * x) - z),
      s, L, skz);
  return true;
}

namespace {
// The wave is a template argument, so XD13 and XD14 share this body without a choice at run time.
// With B = 1 and C = 0 the x scale uses W(10 * y * z + 0.1 * x). C = -1 removes the linear term
// when B is not 0.
template <double (*W)(double)>
void xd13_14(const xd_ctx& t, double* out, const double* in) {
  const double x = in[0], y = in[1], z = in[2];
  const double m = 10 * t.B, e = (t.C + 1) / (10 * t.B);
  const double p = W(m * y * z + e * x), q = W(m * z * x + e * y), r = W(m * x * y + e * z);
  put(out, x * (t.A * p + t.one_minus_A), y * (t.A * q + t.one_minus_A), z * (t.A * r + t.one_minus_A),
      p, q, r);
}
// std::cos and std::sin are overloaded, so these wrappers give the template one plain function of
// double each.
double cos_of(double v) { return std::cos(v); }
double sin_of(double v) { return std::sin(v); }
}  // namespace

bool XD13::apply(double* out, const double* in) const {
  xd13_14<cos_of>(*this, out, in);
  return true;
}

bool XD14::apply(double* out, const double* in) const {
  xd13_14<sin_of>(*this, out, in);
  return true;
}

bool XD15::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The 0.001 keeps w finite at the origin and makes v * z, the cosine of the angle from the z
  // axis, less than 1 in size up to rounding, which acos needs.
  const double w = 1 / (x * x + y * y + z * z + 0.001);
  const double v = std::sqrt(w);
  const double f = std::cos((B + C) * std::acos(v * z));
  // Points with y = 0 skip the wave and are scaled by 1 - A, so A = 0.5 halves them. atan2 takes x
  // first, which measures the angle from the y axis.
  const double h = y != 0 ? 0.25 * w * f * std::sin(B * std::atan2(x, y) + C) : 0;
  const double l = A * h + one_minus_A;
  put(out, l * x, l * y, l * z, h, v, f);
  return true;
}

// All three targets, b * K * x, S * b * x and K * x, contain x. With A = 1 the whole plane x = 0
// therefore falls onto the origin; a smaller A only pulls it closer. XD17 has the same property
// with other waves.
bool XD16::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double b = std::sin((2 * B + 0.25 * C) * y + C);
  const double K = std::cos(2 * B * z), S = std::sin(2 * B * z);
  put(out, x * (A * b * K + one_minus_A), y + A * (S * b * x - y), z + A * (K * x - z), b, K, S * b);
  return true;
}

bool XD17::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double b = std::sin(2 * B * y);
  const double c = (2 * B + 0.25 * C) * z + C;
  const double g = b * std::cos(c);
  const double sc = std::sin(c);
  put(out, x * (A * g + one_minus_A), y + A * (b * x * sc - y), z + A * (x * std::cos(2 * B * y) - z),
      sc, g, b);
  return true;
}

bool XD18::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The 0.02 limits the scale on the y axis: B = 1 gives 1 / 0.04 = 25. With C = 0 the ripple
  // along y is skipped and q2 is q itself.
  const double q = 1 / (2 * B * (x * x + z * z + 0.02));
  const double q2 = C == 0 ? q : q * (1 + 0.01 * C * std::sin(8 * B * y));
  const double l = A * q2 + one_minus_A;
  put(out, x * l, y, z * l, q, q2, y);
  return true;
}

bool XD19::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The squared sines lie between 0 and 1, so f runs from 1 / 2.01 to 1 / 0.01 = 100, whatever B
  // is. With C = 0 the defaults S = 0 and K = 1 make the turn below the identity.
  const double f = 1 / (sq(std::sin(2 * B * x)) + sq(std::sin(2 * B * y)) + 0.01);
  double S = 0, K = 1;
  if (C != 0) {
    const double m = 0.25 * C * std::sin(4 * z);
    S = std::sin(m), K = std::cos(m);
  }
  const double l = (x * K - y * S) * f;
  put(out, x + A * (l - x), y + A * ((y * K + x * S) * f - y), z, f, l, S);
  return true;
}

namespace {
// XD20 and XD21 differ only in their measure of the three planes.
void xd20_21(const xd_ctx& t, double* out, const double* in, bool absolute) {
  const double x = in[0], y = in[1], z = in[2];
  const double mx = absolute ? std::fabs(x) : x * x;
  const double my = absolute ? std::fabs(y) : y * y;
  const double mz = absolute ? std::fabs(z) : z * z;
  // Each sum leaves out one axis and drives the scale of that axis. For (1, -3, 0) with squares P
  // = 9, Q = 1 and R = 10, so x is scaled through 9. The 0.05 added later keeps the divisor off 0
  // on an axis while B is not 0.
  const double P = my + mz, Q = mx + mz, R = mx + my;
  // With C = 0 the sines are 0 even where C·P is not a number.
  double sP = 0, sQ = 0, sR = 0, E2 = my;
  if (t.C != 0) {
    sP = std::sin(t.C * P), sQ = std::sin(t.C * Q), sR = std::sin(t.C * R);
    E2 = sP + sQ + sR;
  }
  const double A = t.A, B = t.B;
  put(out, limit1000(x * ((1 + sP) * A / ((P + 0.05) * B) + t.one_minus_A)),
      limit1000(y * ((1 + sQ) * A / ((Q + 0.05) * B) + t.one_minus_A)),
      limit1000(z * ((1 + sR) * A / ((R + 0.05) * B) + t.one_minus_A)), mx + my + mz, E2, mz);
}
}  // namespace

bool XD20::apply(double* out, const double* in) const {
  xd20_21(*this, out, in, false);
  return true;
}

bool XD21::apply(double* out, const double* in) const {
  xd20_21(*this, out, in, true);
  return true;
}

bool XD22::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = kPi * C;
  const double d = std::cos(x + 0.1 * k), b = std::cos((1 + 0.2 * k) * z);
  const double f = B * std::cos(y + 0.4 * k) * d * b;
  const double s = A * f + one_minus_A;
  put(out, limit1000(s * x), limit1000(s * y), limit1000(s * z), f, d, b);
  return true;
}

bool XD23::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // C acts on two axes in different ways: it shifts the phase of the y wave by c and multiplies
  // the frequency of the z wave by c + 1. C = 5 gives c = pi, which turns the sign of e.
  const double c = 0.2 * kPi * C;
  const double d = std::sin(B * x), e = std::sin(B * y + c), f = std::sin((c + 1) * B * z);
  put(out, x + A * (d - x), y + A * (e - y), z + A * (f - z), d, e, f);
  return true;
}

bool XD24::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // x + v is the mirror image of x in the nearest multiple of 1 / (4B). With B = 1 and x = 0.3,
  // rnd(1.2) = 1 and v = 0.5 - 0.6 = -0.1, so A = 1 gives 0.2, the image of 0.3 in 0.25.
  const double v = rnd(4 * B * x) / (2 * B) - 2 * x;
  const double u = rnd(4 * B * y) / (2 * B) - 2 * y;
  double w = rnd(4 * B * z) / (2 * B) - 2 * z;
  const double o = 0.02 * kPi * C;
  double t = v, r = u;
  // The sign of C selects the plane in which the mirror offset is turned: x and y when positive, y
  // and z when negative. The extra values v and u stay those from before the turn.
  if (C > 0) {
    t = v * std::cos(o) - u * std::sin(o);
    r = u * std::cos(o) + v * std::sin(o);
  } else if (C < 0) {
    // r has to be computed first, because the next line overwrites w and both formulas need the
    // old value.
    r = u * std::cos(o) + w * std::sin(o);
    w = w * std::cos(o) - u * std::sin(o);
  }
  put(out, x + A * t, y + A * r, z + A * w, v, u, z);
  return true;
}

bool XD25::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double d = 10 * B * (x * x + y * y + z * z + 0.01);
  // The same mirroring as in XD24, but the grid step 1 / (2d) shrinks as the point moves away from
  // the origin. The indices are whole numbers, so sin(pi * G / 2) is about 0, 1, 0, -1 for G = 0,
  // 1, 2, 3: C shifts only points with an odd index.
  const double G = rnd(2 * d * x), H = rnd(2 * d * y), L = rnd(2 * d * z);
  const double c = 0.1 * C;
  put(out, x + A * (c * std::sin(kPi * G / 2) + G / d - 2 * x),
      y + A * (c * std::sin(kPi * H / 2) + H / d - 2 * y),
      z + A * (c * std::sin(kPi * L / 2) + L / d - 2 * z), d, L, z);
  return true;
}

bool XD26::apply(double* out, const double* in) const {
  // The turn of XD2 carried over to the x axis, with C weighting x in the angle; XD27 does the
  // same about y.
  const double x = in[0], y = in[1], z = in[2];
  const double s = 2 * B * ((1 + 0.04 * C) * (x * x) + y * y + z * z);
  const double S = std::sin(s), K = std::cos(s);
  put(out, x, y + A * (y * S - z * K - y), z + A * (z * S + y * K - z), s, K, z);
  return true;
}

bool XD27::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double s = 2 * B * (x * x + (1 + 0.04 * C) * (y * y) + z * z);
  const double S = std::sin(s), K = std::cos(s);
  put(out, x + A * (z * K + x * S - x), y, z + A * (z * S - x * K - z), s, K, y);
  return true;
}

bool XD28::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double p = sq(std::sin(2 * B * x)), q = sq(std::sin(2 * B * y)), r = sq(std::sin(2 * B * z));
  const double g = 0.1 * C;
  put(out, limit1000(x * ((1 + g * p) * (q + r) * A + one_minus_A)),
      limit1000(y * ((1 + g * q) * (p + r) * A + one_minus_A)),
      limit1000(z * ((1 + g * r) * (p + q) * A + one_minus_A)), q + r, p + r, p + q);
  return true;
}

bool XD29::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double p = sq(std::sin(2 * x)), q = sq(std::sin(2 * y)), r = sq(std::sin(2 * z));
  const double k = A * B;
  put(out, x * (1 + A - k * (q + r) * (1 + 0.1 * C * p)), y * (1 + A - k * (p + r) * (1 + 0.1 * C * q)),
      z * (1 + A - k * (p + q) * (1 + 0.1 * C * r)), p, q, r);
  return true;
}

bool XD30::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The cosine ignores the sign of k, so a negative B only differs in being four times as fast: B
  // = -0.5 gives -16 and the same waves as B = 2.
  const double k = B < 0 ? 32 * B : 8 * B;
  const double x2 = x * x, y2 = y * y, z2 = z * z;
  const double m = std::cos(k * (y2 + z2) * (1 + C * x2));
  const double h = std::cos(k * (x2 + z2) * (1 + C * y2));
  const double r = std::cos(k * (x2 + y2) * (1 + C * z2));
  put(out, x * (A * m + one_minus_A), y * (A * h + one_minus_A), z * (A * r + one_minus_A),
      x2 + y2 + z2, r, m + h + r);
  return true;
}

bool XD31::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double p = std::sin(B * x), q = std::sin(B * y), r = std::sin(B * z);
  const double e = 0.1 * C;
  // The differences y * r - z * q, z * p - x * r and x * q - y * p are the cross product of the
  // point with the vector of its three sines. C weights each component by the sine of its own
  // axis.
  put(out, x + A * (std::cos(B * x) * (y + z) + (y * r - z * q) * (1 + e * p) - x),
      y + A * (std::cos(B * y) * (z + x) + (z * p - x * r) * (1 + e * q) - y),
      z + A * (std::cos(B * z) * (x + y) + (x * q - y * p) * (1 + e * r) - z), p, q, r);
  return true;
}

namespace {
// Snaps v to the grid of step 1/m.
inline double snap(double v, double m) { return rnd(v * m) / m; }
}  // namespace

bool XD32::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double m = 2 * B, e = 0.02 * C;
  // Each axis takes its grid value from the next one. With C = 0, B = 1, x = 0.1 and y = 0.3,
  // snap(0.6, 2) = 0.5 and the new x for A = 1 is 0.5 - 0.1 = 0.4.
  const double g = snap(2 * y + e * z, m), d = snap(2 * z + e * x, m);
  put(out, x + A * (g - 2 * x), y + A * (d - 2 * y), z + A * (snap(2 * x + e * y, m) - 2 * z), g, d, z);
  return true;
}

bool XD33::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double m = B, e = 0.02 * C;
  // Unlike XD32, the old y and not x is subtracted, so for A = 1 and C = 0 the new x is y mirrored
  // in the grid: B = 1 and y = 0.3 give 1 - 0.3 = 0.7.
  const double g = snap(2 * y + e * x, m), d = snap(2 * z + e * y, m);
  put(out, x + A * (g - y - x), y + A * (d - z - y), z + A * (snap(2 * x + e * z, m) - x - z), g, d, z);
  return true;
}

bool XD34::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double m = 2 * B, e = 0.02 * C;
  const double p = snap(x, m), q = snap(y, m), r = snap(z, m);
  // Only snapped values enter the shift, so a grid cell moves as one piece. With A = 1, C = 0, B =
  // 1, x = 0.6 and y = 1.1 the snapped values are 0.5 and 1, and x becomes 1.1: its offset of 0.1
  // is kept in the cell of y.
  put(out, x + A * (e * r + q - p), y + A * (e * p + r - q), z + A * (e * q + p - r), p, q, z);
  return true;
}

bool XD35::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double m = 2 * B, e = 0.02 * C;
  const double p = snap(x, m), q = snap(y, m), r = snap(z, m);
  // For A = 1 and C = 0 the new x is p + (q - y), the grid value of x less the offset of y in its
  // own cell. x = 0.6 and y = 1.1 with B = 1 give 0.5 - 0.1 = 0.4.
  put(out, x + A * (e * r + p + q - y - x), y + A * (e * p + q + r - z - y),
      z + A * (e * q + r + p - x - z), p, q, z);
  return true;
}

bool XD36::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // g, h and k fall with the squared distance from the x, z and y axis in that order. For B > 0
  // the largest marks the nearest axis: (1, 0, 0) with B = 1 gives g = 2 and h = k = 0.095, so the
  // x case runs. A negative B turns the order round.
  const double g = 0.2 * B / (2 * (y * y) + 2 * (z * z) + 0.1);
  const double h = 0.2 * B / (2 * (x * x) + 2 * (y * y) + 0.1);
  const double k = 0.2 * B / (2 * (x * x) + 2 * (z * z) + 0.1);
  const double alpha = 1 + 0.2 * C;
  double X, Y, Z, E1 = 0, E2 = 0;
  // The chosen axis is scaled and the other two are weighted and turned by th. B = 0 makes all
  // three values 0, which is a tie, so the divisions by their products are not reached. A tie
  // scales the axes without a turn and leaves E1 and E2 at 0.
  switch (strictly_largest(g, h, k)) {
    case first_largest: {
      const double th = 2 * alpha * g / (h * k), ct = std::cos(th), st = std::sin(th);
      X = x * (A * g + one_minus_A);
      Y = y + A * (k * y * ct - h * z * st - y);
      Z = z + A * (h * z * ct + k * y * st - z);
      E1 = st, E2 = g;
      break;
    }
    case third_largest: {
      const double th = 2 * alpha * k / (g * h), ct = std::cos(th), st = std::sin(th);
      X = x + A * (g * x * ct + h * z * st - x);
      Y = y * (A * k + one_minus_A);
      Z = z + A * (h * z * ct - g * x * st - z);
      E1 = st, E2 = k;
      break;
    }
    case second_largest: {
      const double th = 2 * alpha * h / (g * k), ct = std::cos(th), st = std::sin(th);
      X = x + A * (g * x * ct - k * y * st - x);
      Y = y + A * (k * y * ct + g * x * st - y);
      Z = z * (A * h + one_minus_A);
      E1 = st, E2 = h;
      break;
    }
    default:
      X = x * (A * g + one_minus_A);
      Y = y * (A * k + one_minus_A);
      Z = z * (A * h + one_minus_A);
  }
  put(out, limit1000(X), limit1000(Y), limit1000(Z), E1, E2, g + h + k);
  return true;
}

bool XD37::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double P = y * y + z * z, Q = x * x + z * z, R = x * x + y * y;
  const double f = 0.25 * B / (P + 0.05), k = 0.25 * B / (Q + 0.05), h = 0.25 * B / (R + 0.05);
  const double m = 0.2 * C;
  double X = x, Y = y, Z = z;
  // The point is turned about the axis whose value is largest, by that value in radians, while the
  // coordinate along the axis is stretched by a wave in the squared distance from it. With C = 0
  // the wave is 0 and that coordinate stays.
  switch (strictly_largest(f, h, k)) {
    case second_largest:
      X = x + A * (x * std::cos(h) - y * std::sin(h) - x);
      Y = y + A * (y * std::cos(h) + x * std::sin(h) - y);
      Z = z * (1 + A * std::sin(m * R));
      break;
    case first_largest:
      X = x * (1 + A * std::sin(m * P));
      Y = y + A * (y * std::cos(f) - z * std::sin(f) - y);
      Z = z + A * (y * std::sin(f) + z * std::cos(f) - z);
      break;
    case third_largest:
      X = x + A * (z * std::sin(k) + x * std::cos(k) - x);
      Y = y * (1 + A * std::sin(m * Q));
      Z = z + A * (z * std::cos(k) - x * std::sin(k) - z);
      break;
    default:
      break;
  }
  put(out, X, Y, Z, f, k, h);
  return true;
}

bool XD38::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // atan2 takes x first, so the angle is 0 along positive y. As in XD2, S serves as the cosine of
  // the turn. C makes the turn grow with z.
  const double a = B * std::atan2(x, y);
  const double b = (1 + 0.2 * C * z) * a;
  const double S = std::sin(b), K = std::cos(b);
  put(out, x + A * (x * S - y * K - x), y + A * (x * K + y * S - y), z, S, a, z);
  return true;
}

bool XD39::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double t = 0.3183098861837907 * std::atan2(y, x);
  // t is the angle in half turns, and the bracket is its position inside a sector of width 1 / B.
  // With B = 4 and t = 0.3, floor(1.2) / 4 = 0.25 leaves 0.05, so phi is 0.1. A positive B turns
  // by phi, any other B by a quarter turn less phi, as sine and cosine change places.
  const double phi = 2 * (t - std::floor(t * B) * inv_B);
  const double e = std::sin(phi), f = std::cos(phi);
  const double h = 1 + 0.02 * C * std::cos(t * B);
  if (B > 0)
    put(out, x + A * (h * (x * f - y * e) - x), y + A * (h * (y * f + x * e) - y), z, e, h, z);
  else
    put(out, x + A * (h * (x * e - y * f) - x), y + A * (h * (y * e + x * f) - y), z, e, h, z);
  return true;
}

bool XD40::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The remainder keeps the sign of the index: -1, 0 or 1.
  if (B <= 0) {
    // The indices are integers because % needs them. F * d is close to 8x on this side: B = -2, x
    // = 1 and A = 1 give F = -2, d = -4 and a new x of 1 + 8 - 2 = 7.
    const int32_t F = rnd(B * x), G = rnd(B * y), H = rnd(B * z);
    const double d = 8 / B;
    put(out, x + A * (F * d - 0.02 * C * (F % 2) - 2 * x), y + A * (G * d - 0.02 * C * (G % 2) - 2 * y),
        z + A * (H * d - 0.02 * C * (H % 2) - 2 * z), F, G, z);
  } else {
    const int32_t F = rnd(2 * B * x), G = rnd(2 * B * y), H = rnd(2 * B * z);
    // A is already in d, so the lines below do not multiply by it again. For A = 1, B = 1, C = 0
    // and x = 0.6, F = 1 and x becomes -0.4: the cell is mirrored in the origin while the offset
    // of 0.1 inside it is kept.
    const double d = A / B;
    put(out, x - F * d + 0.02 * C * A * (F % 2), y - G * d + 0.02 * C * A * (G % 2),
        z - H * d + 0.02 * C * A * (H % 2), F, G, z);
  }
  return true;
}

bool XD41::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double phi = std::atan2(y, x);
  // 10 * B is the script's parameter b. A whole b closes the wave over the jump of phi at pi and
  // gives b lobes round the z axis, which C twists with height. The scale f equals 1 + A * e.
  const double d = 10 * B * (C * z + phi);
  const double e = B <= 0 ? std::sin(d) : std::cos(d);
  const double f = A * (e + 1) + one_minus_A;
  put(out, x * f, y * f, z, e + 1, phi, z);
  return true;
}

bool XD42::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double phi = std::atan2(z, x);
  const double d = 10 * B * (C * y + phi);
  const bool sine = B <= 0;
  const double e = sine ? std::sin(d) : std::cos(d), q = sine ? z : y;
  // e is at least -1, so the divisor is at least 0.5 and f at most 2. The sign of B selects the
  // wave and also whether z or y dampens it.
  const double f = 1 / (e + 1.5 + q * q);
  const double g = A * f + one_minus_A;
  put(out, g * x, g * y, g * z, f, phi, y);
  return true;
}

namespace {
struct spherical {
  double phi, rho;
};
// The 1e-4 makes rho at least 0.01, so the members can divide by it at the origin, and it keeps
// in[2] / rho within -1 to 1, the range that acos needs in XD43.
inline spherical angles(const double* in) {
  const double x = in[0], y = in[1], z = in[2];
  return {std::atan2(y, x), std::sqrt(x * x + y * y + z * z + 1e-4)};
}
// One factor for all three coordinates moves the point along its ray through the origin; a
// negative s takes it to the other side.
inline void scaled(double* out, const double* in, double s, double E1, double E2, double E3) {
  put(out, s * in[0], s * in[1], s * in[2], E1, E2, E3);
}
}  // namespace

bool XD43::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double theta = std::acos(in[2] / rho);
  const double m = B <= 0 ? std::sin(10 * B * theta) : std::cos(10 * B * theta);
  const double l = std::cos(10 * B * phi) * m;
  double t;
  // C cuts the wave l. Up to 0 it raises the floor: C = -50 replaces negative values by 0, and C =
  // 0 cuts nothing since l is at least -1. Above 0, troughs stop at 0.01 * C - 1 and crests fold
  // back at 1 - 0.01 * C: with C = 50, l = -0.8 becomes -0.5 and l = 0.8 becomes 0.2.
  if (C <= 0) {
    const double beta = -1 - 0.02 * C;
    t = l > beta ? l : beta;
  } else if (l <= 0) {
    const double beta = 0.01 * C - 1;
    t = l > beta ? l : beta;
  } else {
    const double beta = 2 - l - 0.02 * C;
    t = l < beta ? l : beta;
  }
  scaled(out, in, A * (t + 1) + one_minus_A, t + 1, phi, theta);
  return true;
}

bool XD44::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double c = std::sin((2 + 0.25 * C) * phi);
  const double h = in[2] / rho;
  const double l = h * h + c * c;
  // The two signs of B differ in more than the wave: the sine takes the root of l, the cosine l
  // itself. XD45 makes the same choice.
  const double m = B <= 0 ? std::sin(10 * B * std::sqrt(l)) : std::cos(10 * B * l);
  scaled(out, in, A * (m + 1) + one_minus_A, m + 1, c, h);
  return true;
}

bool XD45::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double c = std::sin(2 * phi);
  const double h = std::sin((1 + 0.25 * C) * kPi * in[2] / rho);
  const double l = h * h + c * c;
  const double m = B <= 0 ? std::sin(10 * B * std::sqrt(l)) : std::cos(10 * B * l);
  scaled(out, in, A * (m + 1) + one_minus_A, m + 1, c, h);
  return true;
}

bool XD46::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double k = 1 + 0.25 * C;
  const double d = std::sin(2 * k * phi);
  const double l = std::sin(k * kPi * in[2] / rho);
  const double o = B <= 0 ? std::sin(10 * B * (d * d) * l) : std::cos(10 * B * d * l);
  scaled(out, in, A * (o + 1) + one_minus_A, o + 1, d, l);
  return true;
}

bool XD47::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double d = std::sin((2 + 0.25 * C) * phi);
  const double g = 2 * in[2] / rho;
  // In the cosine case d enters only as a phase weighted by C, so with C = 0 the scale does not
  // depend on phi. In the sine case d multiplies the argument and phi always counts.
  const double o = B <= 0 ? std::sin(10 * B * (g * g) * d) : std::cos(10 * B * (g * g) + 0.1 * C * d);
  scaled(out, in, A * (o + 1) + one_minus_A, o + 1, d, g);
  return true;
}

bool XD48::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double n = std::floor(0.1 * C);
  // n adds whole turns, and one turn at most is taken back below: n = 1 returns to phi, but n = 2
  // leaves phi + 2 pi, which changes the waves since they use f squared. n also multiplies o by n
  // + 1, so C from -10 up to but not including 0 makes o zero.
  double f = C == 0 ? phi : phi + kTwoPi * n;
  if (!(f <= kPi))
    f -= kTwoPi;
  else if (f < -kPi)
    f += kTwoPi;
  const double l = kPi * in[2] / rho;
  const double o = 2 * B * (n + 1) * (l * l);
  double t, r;
  if (B <= 0) {
    t = std::sin(o), r = std::cos(2 * B * (f * f));
  } else {
    t = std::cos(o), r = std::sin(2 * B * (f * f));
  }
  scaled(out, in, A * (t * r + 1) + one_minus_A, t * r + 1, f, l);
  return true;
}

bool XD49::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double c = kPi * std::sin(2 * phi);
  const double f = kPi * in[2] / rho;
  const double l = B * (f * f + c * c);
  const double v = 2 * B * (0.1 * C * c + f);
  double o, m;
  if (B <= 0) {
    o = std::sin(l), m = std::sin(v);
  } else {
    o = std::cos(l), m = std::cos(v);
  }
  scaled(out, in, A * (o * m + 1) + one_minus_A, o * m + 1, c, f);
  return true;
}

bool XD50::apply(double* out, const double* in) const {
  const auto [phi, rho] = angles(in);
  const double g = in[2] / rho;
  const double h = std::sin(phi + 0.2 * C * g);
  double m, l;
  if (B <= 0) {
    m = std::sin(10 * B * (g * g)), l = std::sin(10 * B * (h * h));
  } else {
    m = std::cos(10 * B * (g * g)), l = std::cos(10 * B * (h * h));
  }
  // Both squares are at most 1, so o stays between 0.2 and 1.2 and the formula alone never brings
  // a point to the origin.
  const double o = 1.2 - (m * m) * (l * l);
  scaled(out, in, A * o + one_minus_A, o, m, l);
  return true;
}

bool XD51::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double x2 = x * x, y2 = y * y, z2 = z * z;
  const double g = 10 * B * (x2 + y2 + z2);
  const double S = std::sin(g), K = std::cos(g);
  const double h = 0.2 * C * A;
  const double sx = 1 + h * (y2 + z2), sy = 1 + h * (x2 + z2), sz = 1 + h * (x2 + y2);
  double X, Y, Z;
  // The point is turned about the axis of its largest coordinate and stretched along it: (1, 2, 3)
  // turns about z. On a tie no axis is preferred, and all three coordinates are stretched without
  // a turn.
  switch (strictly_largest(x2, y2, z2)) {
    case third_largest:
      X = x + A * (x * S - y * K - x), Y = y + A * (y * S + x * K - y), Z = z * sz;
      break;
    case first_largest:
      X = x * sx, Y = y + A * (y * S - z * K - y), Z = z + A * (y * K + z * S - z);
      break;
    case second_largest:
      X = x + A * (z * K + x * S - x), Y = y * sy, Z = z + A * (z * S - x * K - z);
      break;
    default:
      X = x * sx, Y = y * sy, Z = z * sz;
  }
  put(out, X, Y, Z, g, x2 + y2, K);
  return true;
}

bool XD52::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = 20 * B * std::sqrt(x * x + y * y + z * z + 1e-5);
  const double e = std::sin(c);
  const double f = std::sin(e), g = std::cos(e);
  // A blends the point with its turned image along a straight line, so values between 0 and 1 can
  // shorten the distance from the z axis.
  put(out, x + A * (x * f - y * g - x), y + A * (y * f + x * g - y), z * (1 + 0.1 * C * A * e), c, e, g);
  return true;
}

bool XD53::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = 20 * B * std::sqrt(x * x + y * y + z * z + 1e-5);
  const double e = std::sin(c);
  // Here A scales the angle itself, unlike in XD52, so x and y keep their distance from the z axis
  // for every A. The turn is at most |A| radians; with C = 0 the whole length is kept.
  const double h = std::sin(A * e), l = std::cos(A * e);
  put(out, x * l - y * h, x * h + y * l, z * (1 + 0.1 * C * A * e), c, e, l);
  return true;
}

bool XD54::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double rho = std::sqrt(x * x + y * y + z * z);
  const double phi = std::atan2(y, x);
  // rho has no added constant, because the result is rebuilt from it and must keep the length of
  // the point. The origin therefore needs this test before the division.
  const double theta = rho >= 1e-20 ? std::acos(z / rho) : 0;
  // m may leave the range 0 to pi; sine and cosine still give a point on the same sphere. A cosine
  // of 1 with A = 0.5 adds pi / 2 when B <= 0 and multiplies theta by 1.5 otherwise.
  const double m = B <= 0 ? theta + kPi * A * std::cos(10 * B * phi)
                          : theta * (1 + A * std::cos(10 * B * phi));
  const double t = phi + 0.2 * A * C * m;
  put(out, rho * std::sin(m) * std::cos(t), rho * std::sin(m) * std::sin(t), rho * std::cos(m), rho, m,
      t);
  return true;
}

bool XD55::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // The size of the target shape: B alone for C = 0, otherwise B with a ripple of 0.02 * C, so C =
  // 50 lets it vary between 0 and 2B.
  auto factor = [&](double tau) { return C == 0 ? double(B) : B * (1 + 0.02 * C * std::cos(tau)); };
  if (B <= 0) {
    const double e = 30 * A * z, f = 30 * A * x, g = 30 * A * y;
    const double l = std::sin(e) * std::cos(f);
    const double o = std::sin(f);
    const double a = factor(A >= 0 ? 2 * std::fabs(l) : 2 * l + g);
    put(out, x + abs_A * (a * o * std::cos(g) - x), y + abs_A * (a * std::sin(g) * std::cos(e) - y),
        z + abs_A * (a * l - z), o, l, z);
  } else {
    // h and m act as longitude and latitude: the three products below form a unit vector, so for A
    // = 1 or -1 the point lands on a sphere of radius |a|. The blend uses abs_A, and the sign of A
    // only changes the angle given to factor.
    const double h = kTwoPi * std::sin(30 * abs_A * (x + y));
    const double m = kPi * std::sin(30 * abs_A * (x + z));
    const double o = std::cos(m);
    const double a = factor(A >= 0 ? 2 * std::fabs(m) : 2 * m + h);
    const double Z = z + abs_A * (a * std::sin(m) - z);
    put(out, x + abs_A * (a * o * std::cos(h) - x), y + abs_A * (a * o * std::sin(h) - y), Z, h, m, Z);
  }
  return true;
}

}  // namespace olm
