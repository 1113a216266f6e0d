// Members 213 to 257: the quaternion root with its fed-back component,
// ripples and twists on spheres, rotational copies, the 24 symmetries of a
// cube, random point sources shaped by the wave profile W(q), tori and
// logarithmic spirals. Draws come from the calling thread's rand15 in the
// order each member states; XD213 and XD254 share their state between
// workers through relaxed atomics.
#include "xd/xd_213_257.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "xd/xd_math.h"
#include "xd/xd_members.h"
#include "xd/xd_wave.h"

namespace olm {

using xdm::index_d;
using xdm::limit;
using xdm::odd;
using xdm::sq;

namespace {

// Relaxed order makes each load and store atomic but orders nothing between variables, so no code
// here may assume that mode, branch and last_w come from the same point.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double kHalfPi = 1.5707963267948966;

// XD214 and XD215: a ripple along y scales x and z.
void ripple_y(const xd_ctx& t, double* out, const double* in, double w) {
  const double x = in[0], y = in[1], z = in[2];
  const double k = t.A * w;
  put(out, x + k * x, y + 0.1 * t.C * k * y, z + k * z, w, std::fabs(z) + std::fabs(x), z);
}

// XD216 and XD217: a swelling by the angle about y, twisted by C.
void swell(const xd_ctx& t, double* out, const double* in, bool cos_profile) {
  const double x = in[0], y = in[1], z = in[2];
  const double k = 5 * t.abs_B, d = 0.2 * t.C;
  const double e = std::atan2(z, x);
  const double g = e * k;
  const double ky = sq(k * y);
  // h is the share of the stretched y in the squared length, so it stays from 0 to below 1. The
  // 1e-7 prevents 0/0 at the origin.
  const double h = ky / (x * x + ky + z * z + 1e-7);
  const double o = std::sin(g);
  // Both profiles reach 0 as h nears 1 at the y axis. The cosine form equals sin(πh) to the fourth
  // power, so it also vanishes at h = 0 and peaks at h = 0.5.
  const double fall = cos_profile ? sq(1 - sq(std::cos(kPi * h))) : sq(1 - h);
  // The bracket runs from 0 where |sin g| = 1 to 0.5 where sin g = 0, so u is never negative and
  // the scale v stays between 1 and 10|A| + 1.
  const double u = (1 / ((t.B >= 0 ? o * o : std::fabs(o)) + 1) - 0.5) * fall;
  const double v = 20 * t.abs_A * u + 1;
  const double Px = v * x, Py = v * y, Pz = v * z;
  // The twist turns the swollen point by tt in the half plane that holds the y axis and the angle
  // e, so its length is kept. Even with A = 0, when v is 1, u would still give a turn, hence the
  // test on A.
  if (t.C != 0 && t.A != 0) {
    const double tt = t.B > 0 ? d * u * u * u : d * u * u;
    double S = std::sin(tt);
    bool flip;
    if (!cos_profile)
      flip = t.A < 0 && std::cos(g) < 0;
    else
      flip = t.A < 0 && ((t.C > 0 && y < 0) || (t.C < 0 && std::cos(g) < 0));
    if (flip) S = -S;
    const double K = std::cos(tt);
    put(out, K * Px - std::cos(e) * S * Py, std::sqrt(Px * Px + Pz * Pz) * S + K * Py,
        K * Pz - std::sin(e) * S * Py, u, e, h);
  } else {
    put(out, Px, Py, Pz, u, e, h);
  }
}

// w and W of XD219 and XD220 for the scale k.
void sphere_bumps(const xd_ctx& t, double k, double e, double h, double& w, double& W) {
  // Both forms stay within 0 to 1. For B <= 0 the bumps have sharp tips where both cosines are 0;
  // for B > 0 they are smooth and peak where both are ±1.
  if (t.B <= 0)
    w = (1 - std::fabs(std::cos(h * k))) * (1 - std::fabs(std::cos(e * k)));
  else
    w = sq(sq(std::cos(e * k) * std::cos(h * k)));
  if (t.C > 0)
    W = w * sq(std::cos(t.C * h));
  else if (t.C == 0)
    W = w;
  else
    W = w * sq(std::cos(t.C * e) * std::cos(t.C * h));
}

// The copy index and angle of XD221 to XD223.
struct copy_turn {
  double j, phi, d;
};

// If rnd rounds to the nearest whole number, n is the whole part of |C| plus one: |C| = 3.2 gives
// rnd(2.7) + 1 = 4 copies, a quarter turn apart. Exactly one draw is used.
copy_turn turn_of(const xd_ctx& t) {
  const double n = rnd(t.abs_C - 0.5) + 1.0;
  const double j = index_d(n, draw());
  return {j, (kTwoPi / n) * j, 10 * t.abs_A};
}

// The shifted half point of XD226 and XD227 and the symmetry index k.
struct cube_start {
  double a, b, c, k;
  int e;
};

// Two axes get the shift p and one gets q; the sign of B decides whether q falls on z or y. At C =
// 25 the factor 0.02 * C + 0.5 is 1, so p = q and the shift lies on the cube's diagonal.
cube_start cube_of(const xd_ctx& t, const double* in) {
  const double p = (0.02 * t.C + 0.5) * 4 * t.A, q = 4 * t.A;
  cube_start s;
  s.a = 0.5 * in[0] + p;
  if (t.B >= 0)
    s.b = 0.5 * in[1] + p, s.c = 0.5 * in[2] + q;
  else
    s.b = 0.5 * in[1] + q, s.c = 0.5 * in[2] + p;
  s.k = index_d(24, draw());
  // k holds two choices: its low three bits select eight variants and k / 8 one of three axis
  // exchanges. k = 13 gives e = 1 with bits 1 and 4 set.
  s.e = static_cast<int>(s.k) / 8;
  return s;
}

// |B| scales the point after the shift was added, so the size of a copy and its distance from the
// centre change together.
void put_cube(const xd_ctx& t, double* out, const double* in, const cube_start& s) {
  put(out, t.abs_B * s.a, t.abs_B * s.b, t.abs_B * s.c, in[2], in[1], 0.05 * s.k);
}

// r of XD239, XD240 (harmonic m = 6) and XD298 (m = 8) at the angle φ.
double petal(const xd_ctx& t, double phi, double m) {
  // The ranges differ by case: 0 to 1 here and in the next line, -0.7 to 0.3 when both signs are
  // negative, and 0 when neither is. This line tests m only against 6; any other m gets the
  // eightfold sine.
  if (t.A < 0 && t.B >= 0) return 1 - std::fabs(m == 6 ? std::cos(6 * phi) : std::sin(8 * phi));
  if (t.B < 0 && t.A >= 0) return limit(1.5 * std::cos(2 * m * phi) + 0.5, 0, 1);
  if (t.A < 0 && t.B < 0) return std::max(std::cos(2 * m * phi) - 0.7, -0.7);
  return 0;
}

// XD255 and XD256: a logarithmic spiral in the plane (p, q).
struct spiral {
  double f, m, theta;
};

spiral spiral_of(const xd_ctx& t, double p, double q) {
  double b = 10 * t.A;
  // Near A = 0 the divisor becomes 0.01, positive even for a small negative A, which caps f at
  // 100.
  if (std::fabs(10 * t.A) < 0.01) b = 0.01;
  spiral s;
  s.f = 1 / b;
  s.m = std::pow(0.5 * s.f, p * p + q * q);
  // Adding 2π moves the angle into π to 3π, so theta never passes through 0 and has the sign of f.
  // With A = 0.2, b = 2 and f = 0.5, and the angle 0 gives theta = π.
  s.theta = (std::atan2(q, p) + kTwoPi) * s.f;
  return s;
}

}  // namespace

// The draws are d, e, u3, then u4 and u5 only for an end disc, so a point uses three or five.
// Changing that order changes every later point of the thread.
ring_draw ring_of(const xd_ctx& t, double harmonic) {
  ring_draw g;
  g.b = 2 * t.abs_B;
  g.d = draw() * (t.abs_A + g.b);
  // Comparing d with b splits the points between wall and end discs in the ratio b to |A|. A wall
  // point gets a height from 0 to 1, a disc point one of the two ends.
  if (g.d <= g.b)
    g.e = draw();
  else
    g.e = draw() > 0.5 ? 1 : 0;
  g.u3 = draw();
  g.phi = kTwoPi * g.u3;
  double r = petal(t, g.phi, harmonic);
  if (t.C == 0) {
    r = 0.2 * r;
  } else {
    // The 0.01 keeps the quotient finite at A = 0. Adding φ winds the wave around the wall; it
    // still closes, because wave_profile repeats every π and φ gains 2π per turn.
    double q = 4 * g.e * g.b / (t.abs_A + 0.01);
    if (t.C > 0) q += g.phi;
    // petal returns 0 when neither A nor B is negative, so multiplying by it there would erase the
    // wave.
    r = t.A < 0 || t.B < 0 ? 0.4 * r * wave_profile(q, t.abs_C) : 0.4 * wave_profile(q, t.abs_C);
  }
  g.r = r;
  g.R = r + 1;
  g.S = g.R * t.abs_A;
  if (g.d > g.b) {
    const double u4 = draw(), u5 = draw();
    // 1 - |u4 - u5| has a density that grows in proportion to the radius, which spreads even draws
    // evenly over the disc.
    g.S = g.S * (1 - std::fabs(u4 - u5));
  }
  return g;
}

// |C| selects one of four wave shapes and also its strength. Each shape repeats every π in q, and
// the result is clipped to 0 to 1. At C = 0 the strength is 0 and the result is 0.5.
double wave_profile(double q, double abs_C) {
  double w;
  if (abs_C < 20) {
    w = 0.15 * abs_C * std::sin(2 * q);
  } else if (abs_C < 60) {
    // The factor 40 - |C| changes sign at 40, which turns the crests into troughs. At |C| = 30, q
    // = 0 gives -1, clipped to a result of 0, and q = π/2 gives 1, clipped to a result of 1.
    w = (0.2 * std::fabs(std::sin(q)) - 0.1) * (40 - abs_C);
  } else if (abs_C < 80) {
    const double qq = q * 0.3183098861837907;
    double f = 11 * (qq - rnd(qq - 0.5));
    // A sawtooth: f climbs from 0 to 1 in the first eleventh of the period, then falls from 1 back
    // to 0 over the rest, as 1.1 - 0.1 * 11 = 0.
    if (f > 1) f = 1.1 - 0.1 * f;
    w = (0.15 * f - 0.1) * (80 - abs_C);
  } else {
    double s = std::sin(2 * q);
    const double c = std::cos(2 * q);
    // Where sine and cosine have opposite signs, the sine is returning to 0. This replaces that
    // quarter with c + 1 or c - 1, which meets the sine at ±1 and at 0 but leaves the crest at
    // once, making it pointed.
    if (s * c < 0) s = c >= 0 ? c - 1 : c + 1;
    w = 0.1 * (abs_C - 80) * s;
  }
  return limit(w, -0.5, 0.5) + 0.5;
}

// Returns the root whose real part is not negative. For (3, 4, 0, 0), v = 4, m = 5 and g = 2,
// giving (2, 1, 0, 0), since (2 + i)² = 3 + 4i.
std::array<double, 4> quat_sqrt(double q0, double q1, double q2, double q3) {
  // A real input has no vector direction to divide by. A negative one has endlessly many roots;
  // this fixes the one along the third component.
  if (q1 == 0 && q2 == 0 && q3 == 0) {
    if (q0 < 0) return {0, 0, std::sqrt(-q0), 0};
    return {std::sqrt(q0), 0, 0, 0};
  }
  const double v = std::sqrt(q3 * q3 + q2 * q2 + q1 * q1);
  const double m = std::sqrt(v * v + q0 * q0);
  // With q0 < 0, m + q0 would subtract nearly equal numbers when the vector part is small. So g is
  // taken from m - q0 as the length of the root's vector part, and the real part follows as v /
  // (2g). (-3, 4, 0, 0) gives (1, 2, 0, 0).
  if (q0 < 0) {
    const double g = std::sqrt((m - q0) * 0.5);
    return {v / (2 * g), q1 * g / v, q2 * g / v, q3 * g / v};
  }
  const double g = std::sqrt((m + q0) * 0.5);
  return {g, q1 / (2 * g), q2 / (2 * g), q3 / (2 * g)};
}

// Iterates the inverse of a quaternion square: the shifted point plus the fourth component left by
// an earlier point is rooted, then one of the two signs is taken. It uses one draw, and a second
// one only in mode 0.
bool XD213::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  double w = fed.last_w.load(relaxed);
  if (!std::isfinite(w)) w = 0;
  const std::array<double, 4> r = quat_sqrt(2 * A + x, 0.2 * B + y, 0.02 * C + z, w);
  const double u1 = draw();
  const int32_t mode = state.mode.load(relaxed);
  // Mode 0 draws the branch anew for each point, mode 1 alternates it and mode 2 leaves it as it
  // is. With even draws, modes 1 and 2 are each entered at about 1 point in 100 and left at about
  // 4 in 100.
  if (mode != 0) {
    if (mode == 1) state.branch.store(1 - state.branch.load(relaxed), relaxed);
    if (u1 > 0.96) state.mode.store(0, relaxed);
  } else {
    state.branch.store(static_cast<int32_t>(index_d(2, draw())), relaxed);
    if (u1 < 0.01)
      state.mode.store(2, relaxed);
    else if (u1 < 0.02)
      state.mode.store(1, relaxed);
  }
  // If r is a root, so is -r. The sign must also apply to the component fed back, or the four
  // parts would no longer belong to one root.
  const double s = state.branch.load(relaxed) != 0 ? -1 : 1;
  const double next = s * r[3];
  // A NaN or infinite root would feed back into every later point.
  fed.last_w.store(std::isfinite(next) ? next : 0, relaxed);
  const double X = s * r[0], Y = s * r[1], Z = s * r[2];
  put(out, X, Y, Z, X - x, Y - y, Z - z);
  return true;
}

bool XD214::apply(double* out, const double* in) const {
  const double a = 20 * abs_B * in[1];
  const double sa = std::sin(a);
  // Both waves stay within -1 to 1. The first has sharp troughs where the sine is 0, the second
  // alternates in sign with the cosine.
  ripple_y(*this, out, in, B >= 0 ? 2 * std::fabs(sa) - 1 : (std::fabs(sa) - 1) * std::cos(a));
  return true;
}

bool XD215::apply(double* out, const double* in) const {
  const double a = 20 * abs_B * in[1];
  ripple_y(*this, out, in, B >= 0 ? std::cos(a) : std::sin(a));
  return true;
}

bool XD216::apply(double* out, const double* in) const {
  swell(*this, out, in, false);
  return true;
}

bool XD217::apply(double* out, const double* in) const {
  swell(*this, out, in, true);
  return true;
}

bool XD218::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double e = std::atan2(z, x);
  const double rho = std::sqrt(z * z + x * x);
  const double h = abs_B * rho;
  // l is an angle in radians, used to turn the point in the half plane of the y axis and the angle
  // e, so its length is kept. With A = 0.1, |B| = 1, C = 0 and rho = 0.5, l is 1 for B > 0 but
  // 0.125 for B < 0.
  double l = B > 0 ? 20 * A * h : 20 * A * h * h * h * h;
  if (C != 0) l += 20 * A * h * std::sin(C * h * h);
  const double cl = std::cos(l), sl = std::sin(l);
  put(out, x * cl - y * sl * std::cos(e), y * cl + rho * sl, z * cl - y * sl * std::sin(e), rho, e, y);
  return true;
}

bool XD219::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double e = std::atan2(z, x);
  // The 1e-10 avoids 0/0 at the origin and keeps y / g within the domain of asin.
  const double g = std::sqrt(y * y + x * x + z * z + 1e-10);
  const double h = std::asin(y / g);
  double w, W;
  // The sign of 10 * B does not matter as a scale, because sphere_bumps uses it only inside
  // cosines.
  sphere_bumps(*this, 10 * B, e, h, w, W);
  // A keeps its sign here, so a negative A presses the bumps inwards.
  const double s = 5 * A * W + 1;
  put(out, s * x, s * y, s * z, w, e, h);
  return true;
}

bool XD220::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = 10 * abs_B;
  const double e = std::atan2(z, x);
  const double g = std::sqrt(y * y + x * x + z * z + 1e-10);
  const double h = std::asin(y / g);
  double w, W;
  sphere_bumps(*this, k, e, h, w, W);
  double v = 3 * abs_A * g * W, p;
  // p is twice the smaller of k and |C|. The sign of B reverses the sideways shift only when k is
  // the smaller or equal one.
  if (k <= abs_C) {
    p = 2 * k;
    if (B < 0) v = -v;
  } else {
    p = 2 * abs_C;
  }
  const double V = A < 0 ? -v : v;
  const double s = 5 * abs_A * W + 1;
  double X = s * x, Z = s * z;
  const double Y = V * std::sin(p * h) * std::cos(h) + s * y;
  // For C < 0 the point also moves along the circle around the y axis, in the direction (-sin e,
  // cos e) of the xz plane.
  if (C < 0) {
    const double F = V * std::sin(p * e);
    X = s * x - std::sin(e) * F;
    Z = s * z + std::cos(e) * F;
  }
  put(out, X, Y, Z, w, e, h);
  return true;
}

// Copies are set around the z axis at distance d. The factor |B| scales the point but not d, so
// copies can shrink without moving closer. For C < 0 they are moved but not turned. Odd copies may
// be mirrored by the signs of A and B.
bool XD221::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const copy_turn c = turn_of(*this);
  const double yp = odd(c.j) && B < 0 ? -y : y;
  const double zp = odd(c.j) && A < 0 ? -z : z;
  const double cp = std::cos(c.phi), sp = std::sin(c.phi);
  if (C >= 0)
    put(out, (cp * x - yp * sp) * abs_B + cp * c.d, (sp * x + yp * cp) * abs_B + sp * c.d, zp * abs_B, x,
        yp, c.phi);
  else
    put(out, abs_B * x + cp * c.d, yp * abs_B + sp * c.d, zp * abs_B, x, yp, c.phi);
  return true;
}

// The same scheme as XD221 around the y axis, but here A mirrors y and B mirrors z.
bool XD222::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const copy_turn c = turn_of(*this);
  const double yp = odd(c.j) && A < 0 ? -y : y;
  const double zp = odd(c.j) && B < 0 ? -z : z;
  const double cp = std::cos(c.phi), sp = std::sin(c.phi);
  if (C >= 0)
    put(out, (cp * x - zp * sp) * abs_B + cp * c.d, yp * abs_B, (sp * x + zp * cp) * abs_B + sp * c.d, x,
        zp, c.phi);
  else
    put(out, abs_B * x + cp * c.d, yp * abs_B, zp * abs_B + sp * c.d, x, zp, c.phi);
  return true;
}

// The same scheme around the x axis, with angles measured from z towards y, so copy 0 lies on the
// z axis.
bool XD223::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const copy_turn c = turn_of(*this);
  const double xp = odd(c.j) && A < 0 ? -x : x;
  const double yp = odd(c.j) && B < 0 ? -y : y;
  const double cp = std::cos(c.phi), sp = std::sin(c.phi);
  if (C >= 0)
    put(out, xp * abs_B, (yp * cp + sp * z) * abs_B + sp * c.d, (cp * z - yp * sp) * abs_B + cp * c.d, z,
        yp, c.phi);
  else
    put(out, xp * abs_B, yp * abs_B + sp * c.d, abs_B * z + cp * c.d, z, yp, c.phi);
  return true;
}

bool XD224::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = 10 * abs_B;
  const double e = std::atan2(z, x);
  const double g = std::sqrt(y * y + x * x + z * z + 1e-10);
  const double h = std::asin(y / g);
  const double l = abs_C * h, r = k * e;
  // For A >= 0 the mean of the two cosines gives a checkered layout, for A < 0 their product a
  // grid. The branch with C >= 0 and B <= 0 ignores a and builds its tips from r and l directly.
  const double a = A >= 0 ? (std::cos(r) + std::cos(l)) * 0.5 : std::cos(r) * std::cos(l);
  double w;
  if (C >= 0) {
    if (B <= 0) {
      w = (1 - std::fabs(std::cos(r))) * (1 - std::fabs(std::cos(l)));
      // The second set of tips sits a quarter period away from the first. Since 1 - |cos| and 1 -
      // |sin| add up to at most 1, the sum w stays at or below 1.
      if (A > 0) w += (1 - std::fabs(std::sin(r))) * (1 - std::fabs(std::sin(l)));
    } else {
      w = std::fabs(a) * std::fabs(a) * std::fabs(a);
    }
  } else {
    if (B <= 0) {
      const double c = 2 * a * a - 1;
      w = sq(0.5 * c * c * c * c * c + 0.5);
    } else {
      w = std::fabs(a);
    }
  }
  const double s = 5 * abs_A * w + 1;
  put(out, s * x, s * y, s * z, w, e, h);
  return true;
}

bool XD225::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = rnd(abs_C - 0.5) + 1.0;
  // The whole part of |C| sets the turns and its first two decimals the copies per turn, if rnd
  // rounds to nearest. |C| = 2.053 gives c = 3 and 3 * (rnd(4.8) + 1) = 18 copies, so t advances
  // 60 degrees per copy.
  const double m = c * (rnd((abs_C - c + 1) * 100 - 0.5) + 1.0);
  const double f = kTwoPi / m;
  const double g = A < 0 ? 0 : 1;
  const double j = index_d(m, draw());
  const double t = j * f * c;
  double S = std::sin(t);
  if (C < 0) S = -S;
  const double K = std::cos(t);
  const double yp = B < 0 && odd(j) ? -y : y;
  // j - 0.5 * m centres the helix on y = 0. Because f is 2π / m, its height depends on A and B,
  // not on the number of copies. A negative A sets g to 0 and puts the copies on the axis.
  put(out, ((K * x - S * z) * 0.5 + K * g) * abs_B, ((j - 0.5 * m) * 10 * abs_A * f + 0.5 * yp) * abs_B,
      ((S * x + K * z) * 0.5 + S * g) * abs_B, x, z, t);
  return true;
}

bool XD226::apply(double* out, const double* in) const {
  cube_start s = cube_of(*this, in);
  const int k = static_cast<int>(s.k);
  if (k & 1) s.a = -s.a;
  if (k & 2) s.b = -s.b;
  if (k & 4) s.c = -s.c;
  // The exchanges below read these values after the sign flips. For k = 13, (a, b, c) becomes (-a,
  // b, -c) and then, with B >= 0, (-a, -c, -b).
  const double a = s.a, b = s.b, c = s.c;
  if (B >= 0) {
    if (s.e == 1) s.b = c, s.c = -b;
    if (s.e == 2) s.a = c, s.c = -a;
  } else {
    if (s.e == 1) s.b = -c, s.c = b;
    if (s.e == 2) s.a = b, s.b = -a;
  }
  put_cube(*this, out, in, s);
  return true;
}

// Every step is a quarter or half turn, so the 24 copies keep their handedness, while a single
// sign flip in XD226 mirrors. The references alias s, so each step works on the result of the one
// before.
bool XD227::apply(double* out, const double* in) const {
  cube_start s = cube_of(*this, in);
  const int k = static_cast<int>(s.k);
  double& a = s.a;
  double& b = s.b;
  double& c = s.c;
  double t;
  if (B >= 0) {
    // The comma expressions keep the whole exchange under the if; split into statements, the later
    // parts would run every time. t saves the value that is overwritten first.
    if (k & 1) t = a, a = b, b = -t;
    if (k & 2) a = -a, b = -b;
    if (k & 4) a = -a, c = -c;
    if (s.e == 1) t = b, b = c, c = -t;
    if (s.e == 2) t = a, a = c, c = -t;
  } else {
    if (k & 1) t = a, a = c, c = -t;
    if (k & 2) a = -a, c = -c;
    if (k & 4) a = -a, b = -b;
    if (s.e == 1) t = b, b = -c, c = t;
    if (s.e == 2) t = a, a = b, b = -t;
  }
  put_cube(*this, out, in, s);
  return true;
}

bool XD231::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = 10 * std::fabs(inv_B);
  const double d = (x + 0.0002 * std::fabs(x)) * k;
  const double e = 0.005 * C;
  const double n = 0.1 * abs_B * abs_A;
  // A Gumowski-Mira style step: the rational function of d plus k * y gives c, and the same
  // function of c minus d gives the new y. The point is scaled by k before and by 0.1|B| within n
  // after, then blended with the input by |A|.
  const double c = 2 * d * d * (1 - e) / (d * d + 1) + k * y + d * e;
  const double X = n * c + one_minus_abs_A * x;
  const double Y = n * (2 * c * c * (1 - e) / (c * c + 1) + c * e - d) + one_minus_abs_A * y;
  put(out, X, Y, B >= 0 ? z : z - 0.07 * abs_A * z, 0, X - x, Y - y);
  return true;
}

bool XD237::apply(double* out, const double*) const {
  const double s = 0.25 * abs_B, g = 0.2 * abs_A + 0.2;
  // e is the radius of the lower end relative to the upper. The two formulas meet at |C| = 50,
  // where both give 1.
  const double e = C >= 0 || abs_C >= 50 ? 0.02 * abs_C : 0.016 * abs_C + 0.2;
  const double f = e * e + 1;
  const double b = 1.6 * abs_A, h = 0.08 * abs_A + 0.07;
  const double G = 0.35 - g;
  constexpr double Q = 0.030624999999999996;
  // The shares follow the areas: 1 for the upper disc, e² for the lower and 0.7 * (e + 1) for the
  // side. Disc points use four draws, side points three.
  const double m = draw() * (0.7 * (e + 1) + f);
  double t, rho, r;
  if (m <= f) {
    const double u2 = draw(), u3 = draw();
    t = 1 - std::fabs(u2 - u3);
    rho = t;
    double q = 0.35;
    // For C < 0 the edge is rounded by projecting onto a circle of radius 0.175 around (0.825,
    // 0.175); Q is that radius squared. Disc and side agree at the rim: t = 1 here and t = 0.5 on
    // the side both give D = 0.7071 and rho = 0.9487.
    if (C < 0 && t > 0.825) {
      const double D = 0.175 / std::sqrt(sq(t - 0.825) + Q);
      rho = D * (t - 0.825) + 0.825;
      q = 0.35 - 0.175 * (1 - D);
    }
    r = m > 1 ? -q : q;
  } else {
    t = draw() - 0.5;
    r = 0.7 * t;
    rho = 1;
    const double n = std::fabs(r) - 0.175;
    if (C < 0 && n > 0) {
      const double D = 0.175 / std::sqrt(n * n + Q);
      rho = 1 - 0.175 * (1 - D);
      r = D * n + 0.175;
      if (t < 0) r = -r;
    }
  }
  const double u4 = draw();
  const double phi = kTwoPi * u4;
  const double P = rho * std::cos(phi), R = rho * std::sin(phi);
  double F = 0;
  // Cuts a groove into the top, with a second one across it for A < 0; where they overlap the
  // deeper one counts. A = 0 must stay out, because b would be 0 and is a divisor.
  if (A != 0) {
    if (r > G && b > std::fabs(R) && h > std::fabs(P)) {
      double I = 1 - std::cos(R * kHalfPi / b);
      if (A > 0) I = sq(sq(I));
      const double K = 1 - std::cos(P * kHalfPi / h);
      F = (1 - K * K) * (1 - I) * g;
    }
    if (A < 0 && r > G && b > std::fabs(P) && h > std::fabs(R)) {
      const double J = (1 - sq(1 - std::cos(R * kHalfPi / h))) * std::cos(P * kHalfPi / b) * g;
      if (J > F) F = J;
    }
  }
  if (B < 0 && rho < 0.4) F += 0.25 * std::cos(4 * rho);
  // F is a depth below the top at 0.35. Only points above the cut surface are lowered onto it, so
  // the lower end is untouched while F stays small.
  if (F > 0 && r > 0.35 - F) r = 0.35 - F;
  const double Y = (r + 0.35) * s;
  // The radius factor runs linearly from e at r = -0.35 to 1 at r = 0.35, which gives the taper.
  const double k = ((r / 0.7 + 0.5) * (1 - e) + e) * s;
  put(out, k * P, Y, k * R, m > f ? 2 * t : t, u4, Y);
  return true;
}

bool XD238::apply(double* out, const double*) const {
  const double b = 2 * abs_B;
  const double d = draw() * (0.5 * abs_A + b);
  double e = 0;
  // Disc points skip this draw and keep e = 0. A wall point therefore uses three draws and a disc
  // point four.
  if (d <= b) e = draw();
  const double g = 1 - e;
  double h = 1;
  if (C < 0) {
    h = (0.4 * sq(std::sin((abs_C + 2) * g * 0.25 + abs_C)) + 0.05 +
         0.8 * sq(std::cos(1.3 * abs_C + 0.04 * abs_C * g))) *
        (1 - std::pow(e, 64));
  } else if (C > 0 && C <= 50) {
    const double t4 = 4 - 0.06 * C;
    h = 1 - std::pow(t4 * t4 * t4 * t4, e);
  } else if (C > 50) {
    // T grows from 0 at C = 50 to 1 at C = 100 and blends the power curve into 1 - e^8.
    const double L = 0.1 * C - 5, T = 0.04 * L * L;
    const double t4 = 0.06 * C - 2;
    h = std::pow(t4 * t4 * t4 * t4, g) * (1 - T) + (1 - std::pow(e, 8)) * T;
  }
  const double u3 = draw();
  const double phi = kTwoPi * u3;
  // fall is 0 where the profile h is 0, so ripples and petals fade out as the shape closes.
  const double fall = 1 - sq(sq(1 - h));
  double t = 0;
  if (B < 0) {
    const double cc = std::cos(10 * g * b / (abs_A + 0.01) + phi);
    t = 0.2 * fall * cc * cc * cc * cc;
  }
  if (A < 0) {
    const double w = std::min(2 - 2 * std::fabs(std::sin(6 * phi)), 1.0);
    t = B >= 0 ? 0.25 * fall * w : w * t;
  }
  const double R = t + h;
  double S = R * abs_A;
  if (d > b) {
    const double u4 = draw(), u5 = draw();
    S = S * (1 - std::fabs(u4 - u5));
  }
  put(out, S * std::cos(phi), -e * b, S * std::sin(phi), e, u3, R);
  return true;
}

bool XD239::apply(double* out, const double*) const {
  const ring_draw g = ring_of(*this, 6);
  put(out, g.S * std::cos(g.phi), g.e * g.b, g.S * std::sin(g.phi), g.e, g.u3, g.R);
  return true;
}

bool XD240::apply(double* out, const double*) const {
  const double b = 2 * abs_B;
  const double d = draw() * (abs_A + b);
  // Unlike ring_of, both values are always drawn, so each point uses four draws. Wall and floor
  // share t: on the floor it only sets the radius, on the wall also the height.
  const double u2 = draw(), u3 = draw();
  const double t = std::fabs(u2 - u3);
  const double e = d > b ? 0 : t;
  const double u4 = draw();
  const double phi = kTwoPi * u4;
  double r = petal(*this, phi, 6);
  if (C == 0) {
    r = 0.2 * r;
  } else {
    double q = 4 * e * b / (abs_A + 0.01);
    if (C > 0) q += phi;
    r = A < 0 || B < 0 ? 0.4 * r * wave_profile(q, abs_C) : 0.4 * wave_profile(q, abs_C);
  }
  const double R = r + 1;
  const double S = (1 - t * t * t) * R * abs_A;
  put(out, S * std::cos(phi), e * b, S * std::sin(phi), t, u4, R);
  return true;
}

bool XD241::apply(double* out, const double*) const {
  const double L = 50 * abs_A, s = 0.25 * abs_B;
  // The tube and the two half spheres share the points as L to 2, the ratio of their areas at
  // radius 1. With A = 0 only the sphere remains.
  const bool body = L > draw() * (L + 2);
  const double t = 2 * draw() - 1;
  const double u3 = draw();
  const double phi = kTwoPi * u3;
  double R;
  if (body) {
    const double theta = kHalfPi * t;
    const double c2 = sq(std::cos(theta));
    if (C == 0) {
      R = 1;
    } else if (C < 0) {
      R = 1 - 0.9 * (1 - sq(1 - c2)) * (sq(std::cos(abs_C * theta)) - 0.11111111);
    } else if (C <= 10) {
      R = 1 - 0.08 * abs_C * c2;
    } else if (C < 20) {
      R = 1 - 0.8 * (1 - std::pow(sq(0.4 * C - 3), 1 - c2));
    } else if (C < 30) {
      const double tp = std::min(std::fabs(theta) + 0.05 * kPi * (C - 20), kHalfPi);
      R = 1 - 0.8 * (1 - std::pow(25, 1 - sq(std::cos(tp))));
    } else {
      R = 1 + 0.8 * (1 - sq(1 - c2)) * std::sin(5 * (C - 30) * (1 - std::fabs(t)));
    }
  } else {
    R = 1 - t * t;
    // An even t gives an even spread over a sphere when the radius is sqrt(1 - t²).
    if (R > 0) R = std::sqrt(R);
  }
  double c = R * std::cos(phi);
  if (B < 0) {
    // Pushes the section towards a box: |c| = 0.5 becomes 1 - 0.125 = 0.875, while 0 and 1 stay.
    // The sign is restored afterwards.
    c = 1 - sq(1 - std::fabs(c)) * (1 - std::fabs(c));
    if (std::cos(phi) < 0) c = -c;
  }
  double n = R * std::sin(phi);
  if (A < 0) n = limit(n, -0.5, 0.5);
  double X, E1;
  if (body) {
    X = 0.5 * L * s * t, E1 = t;
  } else {
    X = t <= 0 ? (t - 0.5 * L) * s : (t + 0.5 * L) * s;
    E1 = 1 - t;
  }
  put(out, X, s * n, -s * c, E1, u3, R);
  return true;
}

bool XD242::apply(double* out, const double*) const {
  const double s = 0.5 * abs_B;
  const double u1 = draw();
  const double alpha = kTwoPi * u1;
  const double u2 = draw();
  const double beta = kTwoPi * u2;
  double r = 0;
  if (A < 0 && B >= 0)
    r = 1 - std::fabs(std::sin(7 * beta));
  else if (B < 0 && A >= 0)
    r = limit(1.5 * std::cos(14 * beta) + 0.5, 0, 1);
  else if (A < 0 && B < 0)
    r = std::max(std::cos(14 * beta) - 0.25, -0.5);
  if (C == 0) {
    r = 0.2 * r;
  } else {
    // Rounding makes the number of waves around the ring whole, so the pattern closes at alpha =
    // 2π.
    double q = rnd(4 / (abs_A + 0.01)) * alpha;
    if (C > 0) q += 3 * beta;
    r = A < 0 || B < 0 ? 0.2 * r * wave_profile(q, abs_C) : 0.25 * wave_profile(q, abs_C);
  }
  const double K = A < 0 || B < 0 ? std::cos(beta) : abs_A * std::cos(beta);
  // The factor 1 - K weakens the ripple towards the inner side of the ring at beta = 0, where Q is
  // smallest; it is 0 there unless |A| scales K.
  const double P = ((1 - K) * r + 1) * abs_A;
  const double Q = (1 - P * std::cos(beta)) * s;
  put(out, Q * std::cos(alpha), Q * std::sin(alpha), 2 * s * P * std::sin(beta), u1, u2, r);
  return true;
}

bool XD243::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double alpha = std::atan2(y, x);
  const double rho = std::sqrt(y * y + x * x + 1e-10);
  const double beta = std::atan2(z, rho - abs_B);
  double r = 0;
  if (A < 0 && B >= 0)
    r = 1 - std::fabs(std::sin(8 * beta));
  else if (B < 0 && A >= 0)
    r = limit(1.5 * std::cos(16 * beta) + 0.5, 0, 1) - 0.25;
  else if (A < 0 && B < 0)
    r = std::max(std::cos(16 * beta) - 0.25, -0.5);
  if (C != 0) {
    double q = 12 * alpha;
    if (C > 0) q += 6 * beta;
    r = A < 0 || B < 0 ? wave_profile(q, abs_C) * r : wave_profile(q, abs_C);
  }
  double h = 4 * abs_A * r;
  // Scales the offset from the circle of radius |B| by 1 + h, expressed as a factor on x and y; z
  // gets the same factor below.
  double k = (1 - abs_B / rho) * h + 1;
  if (k < 1) {
    // Replaces k below 1 with a value that stays positive: 0 becomes 1/3 and -1 becomes 1/5. It
    // joins at k = 1 without a jump and stops points from crossing the axis.
    k = 1 / (3 - 2 * k);
    h = h * k;
  }
  put(out, k * x, k * y, z + h * z, beta, alpha, r);
  return true;
}

bool XD253::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = 0.25 * std::fabs(inv_B), d = 4 * abs_B;
  double rho = std::sqrt(x * x + z * z);
  if (rho < 1e-10) rho = 1e-10;
  const double h = rho * d;
  const double n = rnd(h);
  // Ring n gets about πn cells, at least one, and a whole number so that they close. n = 2 gives
  // rnd(6.28) = 6.
  double T = rnd(n * kPi);
  if (T == 0) T = 1;
  const double alpha = std::atan2(z, x);
  const double v = alpha * T * 0.5 * 0.3183098861837907;
  const double w = std::sin(d * kPi * y);
  const double a = std::cos(h * kPi);
  double V, k, N;
  if (n <= 0) {
    V = v, k = 1, N = 0;
  } else if (w >= 0) {
    k = std::cos(v * kPi), N = rnd(v), V = N;
  } else {
    k = std::sin(v * kPi), N = rnd(v - 0.5), V = N + 0.5;
  }
  double E = std::fabs(a) * std::fabs(w) * std::fabs(k);
  if (B < 0) E = std::max(1.08 * E - 0.08, 0.0);
  const double G = rnd(y * d - 0.5);
  out[3] = E, out[4] = 0.1 * inv_B * N, out[5] = 0.1 * inv_B * G;
  // The values in out[3] to out[5] are already set, so A = 0 leaves the position alone but still
  // reports the cell.
  if (A == 0) {
    out[0] = x, out[1] = y, out[2] = z;
    return true;
  }
  const double I = C == 0 ? E : (0.2 * abs_C + 1) * E;
  const double J = 5 * A * I;
  const double K = (G + 0.5) * c;
  // Positive J pushes the point away from its cell centre (K, V, n), negative J pulls it in. For C
  // < 0 the limits below keep it inside the cell.
  double Y = y + (y - K) * J;
  double M = v + (v - V) * J;
  double H = h + (h - n) * J;
  if (C < 0) {
    M = limit(M, V - 0.5, V + 0.5);
    Y = limit(Y, K - 0.5 * c, K + 0.5 * c);
    H = limit(H, n - 0.5, n + 0.5);
  }
  const double theta = M * kTwoPi / T;
  out[0] = std::cos(theta) * H * c, out[1] = Y, out[2] = std::sin(theta) * H * c;
  return true;
}

bool XD254::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  double p = abs_B * x, q = abs_B * y;
  if (B < 0) p -= 0.5, q -= 0.5;
  const double i = rnd(p - 0.5), j = rnd(q - 0.5);
  // Maps the tile (i, j) to -2 to 2 in both directions and subtracts a constant; the complex
  // square root follows. For B < 0 the half shift puts the origin at the centre of a tile.
  const double g = 4 * (p - i) - 2 - 2 * A;
  const double e = 4 * (q - j) - 2 - 0.02 * C;
  const double l = std::sqrt(e * e + g * g);
  double R1 = std::sqrt((l + g) * 0.5);
  // R2 is never negative, so R1 carries the sign of e. For g = 3, e = -4 the root is -2 + i, whose
  // square is 3 - 4i.
  if (e < 0) R1 = -R1;
  double R2 = std::sqrt((l - g) * 0.5);
  const double u1 = draw();
  const int32_t mode = state.mode.load(relaxed);
  // The modes work as in XD213 with other rates: 1 and 2 are each entered at about 5 points in
  // 1000, and mode 2 is left slightly less often than mode 1.
  if (mode == 0) {
    state.branch.store(static_cast<int32_t>(index_d(2, draw())), relaxed);
    if (u1 < 0.005)
      state.mode.store(2, relaxed);
    else if (u1 < 0.01)
      state.mode.store(1, relaxed);
  } else if (mode == 1) {
    state.branch.store(1 - state.branch.load(relaxed), relaxed);
    if (u1 > 0.96) state.mode.store(0, relaxed);
  } else if (u1 > 0.97) {
    state.mode.store(0, relaxed);
  }
  if (state.branch.load(relaxed) == 0) R1 = -R1, R2 = -R2;
  double U = (R1 + 2) * 0.25 + i, V = (R2 + 2) * 0.25 + j;
  if (B < 0) U += 0.5, V += 0.5;
  const double X = std::fabs(inv_B) * U, Y = std::fabs(inv_B) * V;
  put(out, X, Y, 0.7071 * z, l, std::fabs(X - x) + std::fabs(Y - y), z);
  return true;
}

bool XD255::apply(double* out, const double* in) const {
  // Winds the spiral in the xz plane and scales y by 0.5f²; XD256 does the same in the xy plane
  // and scales z.
  const spiral s = spiral_of(*this, in[0] - 0.2 * B, in[2] - 0.02 * C);
  put(out, s.m * std::cos(s.theta), 0.5 * s.f * s.f * in[1], s.m * std::sin(s.theta), s.m, s.theta, in[1]);
  return true;
}

bool XD256::apply(double* out, const double* in) const {
  const spiral s = spiral_of(*this, in[0] - 0.2 * B, in[1] - 0.02 * C);
  put(out, s.m * std::cos(s.theta), s.m * std::sin(s.theta), 0.5 * s.f * s.f * in[2], s.m, s.theta, in[2]);
  return true;
}

bool XD257::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = inv_B;
  const double p = k * x, q = k * y;
  // Squeezes z into -1 to 1, so that C can turn the height into a bounded change of the sphere's
  // radius.
  const double w = k * z / (std::fabs(k * z) + 1);
  const double d = p * p + q * q;
  // With this factor (2p, 2q, d - 1) is the inverse stereographic projection. p = 1, q = 0 and C =
  // 0 give d = 1, s = 0.5 and the point (1, 0, 0) for B >= 0. The plane's origin lands on +z for B
  // >= 0 and on -y for B < 0.
  const double s = (0.05 * C * w + 1) / (d + 1);
  double T1, T2, T3;
  if (B >= 0)
    T1 = 2 * p * s, T2 = 2 * q * s, T3 = -(d - 1) * s;
  else
    T1 = 2 * p * s, T2 = (d - 1) * s, T3 = -2 * q * s;
  // A is the blend: 0 keeps the input and 1 lies on the sphere. Values outside that range
  // extrapolate.
  const double X = x + A * (T1 - x), Y = y + A * (T2 - y), Z = z + A * (T3 - z);
  put(out, X, Y, Z, d, std::fabs(X - x) + std::fabs(Y - y), w);
  return true;
}

}  // namespace olm
