// Members 165 to 212: random point sources on zones, rings and curve tubes,
// helical bands, lattices on cylinders and spheres, plane pushes, grid
// copies and the complex roots that hold a branch (206, 207, 211, 212).
// Draws come from the calling thread's rand15 in the order each member
// states; the state of the holding members is shared through relaxed
// atomics (xd_ctx::shared_state).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "xd/xd_members.h"
#include "xd/xd_math.h"

namespace olm {

using xdm::index_d;
using xdm::odd;
using xdm::sq;

namespace {

// Relaxed order keeps each single load or store whole but sets no order between different state
// fields. Code here must not conclude from one field what another thread has already written to a
// second.
constexpr auto relaxed = std::memory_order_relaxed;

struct vec3 {
  double x, y, z;
};

vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator*(double k, vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Length 1, or (0, 0, 0) when the length is not above 0.
vec3 normalize3(vec3 v) {
  const double l2 = v.x * v.x + v.y * v.y + v.z * v.z;
  // The negated test also catches a NaN length, which l2 <= 0 would let through, so the result is
  // then the zero vector.
  if (!(l2 > 0)) return {0, 0, 0};
  const double k = 1 / std::sqrt(l2);
  return {v.x * k, v.y * k, v.z * k};
}

// The helical band of XD167 and XD168 over w; writes o and f.
void helical_band(const xd_ctx& t, double x, double z, double w, double& o, double& f) {
  // atan2 gives −π to π, so e runs from −0.5 to 0.5 and jumps by 1 where z changes sign at
  // negative x. q and i jump with it, so q − i and i − e stay the same there and the band shows no
  // seam.
  const double e = std::atan2(z, x) * 0.15915494309189535;
  const double q = 10 * t.abs_B * w + e;
  // Rounding q − 0.5 gives the number of the winding below q: q = 2.3 gives rnd(1.8) = 2, and the
  // fraction q − i is 0.3.
  const double i = rnd(q - 0.5);
  const double T = (i + 1 - e) * 10 * t.abs_C;
  const double c = 0.3 * std::fabs(t.inv_B) * t.abs_A;
  if (t.A <= 0) {
    f = q - i;
    double u = 0;
    if (t.C > 0)
      u = t.B <= 0 ? std::cos(T) * (f - 0.5) * c : 0.5 * std::cos(T) * c * f;
    else if (t.C < 0)
      u = t.B <= 0 ? 0.5 * c * std::cos(T) : 0;
    o = t.abs_A * std::cos(0.2 * T) + u;
  } else {
    // For B < 0 the fraction runs backwards, 1 − (q − i), which turns the profile across the band
    // around.
    f = t.B >= 0 ? q - i : 1 - q + i;
    if (t.C < 0)
      o = (0.5 * std::cos(T) + f) * c;
    else if (t.C == 0)
      o = f * c;
    else
      o = (0.3 * std::cos(T) * f + 1) * c * f;
  }
}

// The number of windings of the curve tubes: 1 when |C| is near an integer.
double windings(double c) {
  // The tubes run over n turns, and c·n must be whole for the curve to close. For c = 1.4, d = 0.4
  // and 2/d = 5 is odd, so n = 5 and c·n = 7. For c = 1.2, 2/d = 10 is even, so 1/d = 5 is enough
  // and c·n = 6.
  const double d = std::fabs(c - rnd(c));
  // This also bounds the count: 2/d stays below 223 for the values of d that pass.
  if (d <= 0.009) return 1;
  const double n = rnd(2 / d);
  return odd(n) ? n : rnd(1 / d);
}

// The curve of the tubes at h, and its frame for C < 0.
struct curve {
  // D and F are the sine and cosine parts of a circle of radius 5·|A|; the curve K lies at
  // distance F + 1 from the y axis and at height −D. T, U and W are set for C < 0 alone and are
  // indeterminate otherwise, so callers may read them only in that case.
  double D, F;
  vec3 K, T, U, W;
};

curve curve_at(const xd_ctx& t, double c, double h) {
  curve k;
  const double sh = std::sin(h), ch = std::cos(h);
  k.D = 5 * t.abs_A * std::sin(c * h);
  k.F = 5 * t.abs_A * std::cos(c * h);
  k.K = {(k.F + 1) * ch, -k.D, -(k.F + 1) * sh};
  if (t.C < 0) {
    // T is the derivative of K by h, scaled to length 1; a change to K must be carried over here.
    k.T = normalize3({-(k.F + 1) * sh - c * ch * k.D, -c * k.F, c * sh * k.D - (k.F + 1) * ch});
    // U points from the circle's centre to the curve and is perpendicular to T. With A = 0, F and
    // D are both 0 and normalize3 would return the zero vector, so the outward direction is given
    // directly.
    k.U = t.A == 0 ? vec3{ch, 0, -sh} : normalize3({k.F * ch, -k.D, -k.F * sh});
    k.W = cross(k.U, k.T);
  }
  return k;
}

// The tube radius factor of XD185 (and XD186 with C ≥ 0) when A < 0.
double ripple(const xd_ctx& t, double c, double h, double m, double& sigma) {
  // The factor is 1 where |sigma| = 1 and falls to 0.6 (B ≥ 0) or 0.7 (B < 0) where sigma = 0, so
  // the tube is never widened. sigma goes back to the caller, which reports it as its sixth
  // output.
  const double arg = c * h * 5 * t.abs_A + h;
  if (t.B >= 0) {
    sigma = std::sin(arg * 64 - m);
    return 1 - 0.4 * sq(1 - std::fabs(sigma));
  }
  sigma = std::sin(arg * 24 - m);
  return 1 - 0.3 * sq(1 - std::fabs(sigma));
}

// XD203 to XD205: the coordinate v pushed toward the plane v = 0.1·C.
double plane_push(const xd_ctx& t, double v) {
  // With 10·A = 1 and |B| = 1 the point lands on the plane: C = 10 gives p = 1, and for B = −1 the
  // value 0.5 becomes 0.5 + (1 − 0.5 − 1 + 1) = 1. Other |B| add a constant offset, so moved
  // points jump at the plane. B ≤ 0 moves the points below it, B > 0 those above.
  const double p = 0.1 * t.C;
  if (t.B <= 0 && v < p) return v + 10 * t.A * (p - v - t.abs_B + 1);
  if (t.B > 0 && v > p) return v - 10 * t.A * (v - p - t.B + 1);
  return v;
}

// The plane of XD206, XD207 and XD212: (x, p) and the third coordinate.
struct root_plane {
  double e, f;
};

// A < 0 negates x and p before the offsets are added, which turns the input by half a turn about
// the origin.
root_plane plane_of(const xd_ctx& t, double x, double p) {
  if (t.A >= 0) return {0.2 * t.B + x, 0.02 * t.C + p};
  return {0.2 * t.B - x, 0.02 * t.C - p};
}

// Blends the root R into the plane point and scales the third coordinate.
void put_root(const xd_ctx& t, double* out, int ix, int ip, int i3, const double* in, double Rx,
              double Rp, double rho, double k_full) {
  // x and p are read before any output is written, but in[i3] is read again after out[i3] is set.
  // in and out must therefore be separate arrays, or out[5] would report the scaled value.
  const double x = in[ix], p = in[ip];
  const double nx = t.one_minus_abs_A * x + t.abs_A * Rx;
  const double np = t.one_minus_abs_A * p + t.abs_A * Rp;
  // The scale moves from 1 at A = 0 to k_full at |A| = 1: |A| = 0.5 with k_full = 0.7071 gives
  // 0.85355. Above 1 it stays at k_full, while nx and np go on past the root.
  const double k = t.abs_A < 1 ? k_full * t.abs_A + t.one_minus_abs_A : k_full;
  out[ix] = nx, out[ip] = np, out[i3] = in[i3] * k;
  out[3] = rho, out[4] = std::fabs(nx - x) + std::fabs(np - p), out[5] = in[i3];
}

// The complex square root of XD206 and XD207, with the held branch.
void square_root_member(const xd_ctx& t, double* out, const double* in, int ip, int i3) {
  const root_plane q = plane_of(t, in[0], in[ip]);
  const double rho = std::sqrt(q.e * q.e + q.f * q.f);
  // The half-sum and half-difference give the sizes of the two parts, and the sign of q.f goes to
  // Rx. For e = 3, f = −4: rho = 5, Rx = −2, Rp = 1, and (−2 + i)² = 3 − 4i.
  double Rx = std::sqrt((rho + q.e) / 2);
  if (q.f < 0) Rx = -Rx;
  double Rp = std::sqrt((rho - q.e) / 2);
  // u1 is drawn in every mode and before the branch draw of mode 0; it decides only the change of
  // mode. Moving it would shift the thread's sequence for all later draws.
  const double u1 = draw();
  const int32_t mode = t.state.mode.load(relaxed);
  // Mode 0 picks a branch at random on each call, mode 1 swaps the two on each call and mode 2
  // keeps the last one. For uniform draws mode 0 is left with a chance of 0.01, mode 1 with 0.06
  // and mode 2 with 0.04, so they last about 100, 17 and 25 calls.
  if (mode == 0) {
    t.state.branch.store(static_cast<int32_t>(index_d(2, draw())), relaxed);
    if (u1 < 0.005)
      t.state.mode.store(2, relaxed);
    else if (u1 < 0.01)
      t.state.mode.store(1, relaxed);
  } else if (mode == 1) {
    t.state.branch.store(1 - t.state.branch.load(relaxed), relaxed);
    if (u1 > 0.94) t.state.mode.store(0, relaxed);
  } else if (mode == 2) {
    if (u1 > 0.96) t.state.mode.store(0, relaxed);
  }
  // Both parts change sign together, which gives the other square root; any branch other than 0
  // keeps the first one.
  if (t.state.branch.load(relaxed) == 0) Rx = -Rx, Rp = -Rp;
  put_root(t, out, 0, ip, i3, in, Rx, Rp, rho, 0.7071);
}

// The side step of XD209 and XD210 in units of 1/n: −1, 1, or 3 for a
// draw of exactly 1.
double side_step(double n) {
  const double u = draw();
  const double s = u < 0.5 ? -1 : (u < 1 ? 1 : 3);
  return s * (1 / n);
}

// i is the copy's number, b its scale and g its place along the row. h is g with an optional side
// step, and m is the step on the remaining axis, 0 unless A < 0.
struct grid_copy {
  double i, b, g, h, m;
};

grid_copy grid_copy_of(const xd_ctx& t) {
  grid_copy c;
  // The count is made whole here: |C| = 3.2 gives rnd(2.7) + 1 = 4. For n = 4 the centres g are
  // −0.75, −0.25, 0.25 and 0.75, and |A| = 0.1 gives the scale b = 1/4, at which copies of a shape
  // from −1 to 1 just touch.
  const double n = rnd(t.abs_C - 0.5) + 1.0;
  c.i = index_d(n, draw());
  c.b = 10 * t.abs_A / n;
  c.g = (2 * c.i - n + 1) / n;
  // The order of draws is the index, then this step if C < 0, then the step for A < 0, so a call
  // takes one to three draws.
  c.h = t.C < 0 ? c.g + side_step(n) : c.g;
  c.m = t.A < 0 ? side_step(n) : 0;
  return c;
}

}  // namespace

bool XD165::apply(double* out, const double*) const {
  double a, b, c, d;
  // band puts a point on the unit sphere between heights −1 and 2·|A| − 1, with u as the share of
  // that height; equal heights have equal areas, so the zone is covered evenly. |A| must not
  // exceed 1, or d can turn negative. The constant just above 1 keeps the root real when rounding
  // takes b·b slightly past 1.
  auto band = [&](double u) {
    c = u, b = 2 * abs_A * c - 1, d = 1.00000000001 - b * b, a = std::sqrt(d);
  };
  if (A < 0) {
    b = 2 * abs_A - 1;
    const double f = 1 - b * b;
    const double u1 = draw();
    // The closing disc is chosen by area: with π left out, the disc has 1 − b² and the zone 4·|A|.
    // For |A| = 0.5 that is 1 against 2, so a third of the points fall on the disc.
    if (f > (4 * abs_A + f) * u1) {
      const double u2 = draw(), u3 = draw();
      c = u2 + u3;
      // Folding the sum of two draws at 1 gives a density that grows with the radius, which
      // spreads the points evenly over the disc.
      if (c > 1) c = 2 - c;
      d = 1.00000000001 - b * b;
      a = c * std::sqrt(d);
    } else {
      band(draw());
    }
  } else {
    band(draw());
  }
  const double f = kTwoPi * draw();
  // 1 − (1 − a)² is at least a for radii from 0 to 1, so B < 0 fills the shape out and leaves 0
  // and 1 in place.
  if (B < 0) a = 1 - sq(1 - a);
  if (C > 0)
    a *= 1 + 0.4 * std::sin((b + 1) * abs_C) / (0.2 * abs_C + 1);
  else if (C < 0)
    a *= (1 - 0.45 * std::sin((4 - sq(1 - b)) * abs_C) / (0.3 * abs_C + 1)) *
         (1 - (b + 1) * std::min(0.05 * abs_C, 0.5));
  const double sf = std::sin(f), cf = std::cos(f);
  put(out, a * abs_B * cf, b * abs_B, a * abs_B * sf, f, c, sf * sf * cf * cf * d);
  return true;
}

bool XD166::apply(double* out, const double* in) const {
  const double x0 = in[0], y0 = in[1];
  // The map is applied two to five times: B < 0 adds one pass and C < 0 adds two.
  const int passes = (B >= 0 ? 2 : 3) + (C >= 0 ? 0 : 2);
  const double d = 0.1 * abs_C - 3, k = abs_B - 3;
  double x = x0, y = y0;
  for (int i = 0; i < passes; ++i) {
    // nx is held back until y is done, because the line for y still needs the x of the previous
    // pass.
    const double nx = A * (std::sin(k * y) + 1.5 * std::sin(k * x)) + one_minus_A * x;
    y = A * (std::sin(d * x) + 1.5 * std::sin(d * y)) + one_minus_A * y;
    x = nx;
  }
  // The displacement is taken before the division by |A| + 1, so the reported values do not
  // contain that scaling.
  const double dx = x - x0, dy = y - y0;
  put(out, x / (abs_A + 1), y / (abs_A + 1), in[2], dx, std::fabs(dy) + std::fabs(dx),
      std::sqrt(dx * dx + dy * dy));
  return true;
}

bool XD167::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  double o, f;
  helical_band(*this, x, z, y, o, f);
  const double r = std::sqrt(x * x + z * z);
  // Scaling x and z by s moves the point outward by nearly o; the 0.1 keeps the factor finite on
  // the axis, where the move fades to 0.
  const double s = o / (r + 0.1) + 1;
  put(out, x * s, y, z * s, r, std::atan2(z, x), f);
  return true;
}

bool XD168::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double rho = std::sqrt(x * x + y * y + z * z);
  double o, f;
  // Here the band follows the latitude instead of the height y. The small addend avoids 0/0 at the
  // origin and keeps the argument of asin within −1 to 1.
  helical_band(*this, x, z, std::asin(y / (rho + 1e-9)), o, f);
  const double s = o / (rho + 0.1) + 1;
  put(out, s * x, s * y, s * z, rho, std::atan2(z, x), f);
  return true;
}

bool XD169::apply(double* out, const double*) const {
  double a = B >= 0 ? 0.05 : 0.2;
  double c;
  // About one point in a hundred goes to the two end discs, c = 0 or c = 1. The radius factor 1 −
  // |u3 − u4| has a density that grows linearly, so the discs are filled evenly. This path takes
  // five draws, the other three.
  if (draw() >= 0.99) {
    c = draw() >= 0.5 ? 1 : 0;
    const double u3 = draw(), u4 = draw();
    a = (1 - std::fabs(u3 - u4)) * a;
  } else {
    c = draw();
  }
  const double g = kTwoPi * draw();
  const double e = kTwoPi * abs_C * c;
  // For C < 0 the rise is eased: the polynomial runs from 0 to 1 with slope 0 at both ends and is
  // 0.5 at c = 0.5, so t still runs from −0.5 to 0.5.
  const double t = C >= 0 ? c - 0.5 : (6 * c * c - 15 * c + 10) * c * c * c - 0.5;
  if (A < 0)
    a *= B >= 0 ? 1 - 0.4 * sq(1 - std::fabs(std::sin(96 * e - g)))
                : 1 - 0.3 * sq(1 - std::fabs(std::sin(24 * e - g)));
  const double ring = a * std::cos(g) + 1;
  put(out, std::cos(e) * abs_B * ring, (100 * abs_A * t + a * std::sin(g)) * abs_B,
      std::sin(e) * abs_B * ring, c, g, std::sin(e));
  return true;
}

bool XD170::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double d = B * std::sqrt(x * x + y * y + z * z);
  const double f = C == 0 ? 1 : 1 + 0.01 * C * std::sin(kTwoPi * d);
  // With A = 1, C = 0 and B > 0 the point goes to a radius near 1/B: B = 1 and radius 2 give
  // 2/2.01 ≈ 0.995. The 0.01 prevents a division by zero at the origin, and A = 0 gives the factor
  // 1.
  const double g = A / (f * d + 0.01) + 1 - A;
  put(out, g * x, g * y, g * z, d, g, z);
  return true;
}

bool XD173::apply(double* out, const double*) const {
  double b, c, e, f, g;
  bool done = false;
  if (A < 0) {
    e = 2 * abs_A - 1;
    const double h = e * e;
    const double l = abs_C < 99.9999 ? e + 1 : 0;
    const double m = 1 - h;
    // For A < 0 one draw chooses by area, with π left out, between the top disc (m), the two flat
    // walls of the wedge (l) and the sphere (4·|A|). l is 0 once |C| reaches 99.9999, because the
    // wedge is then closed and has no walls.
    const double r = (4 * abs_A + l + m) * draw();
    if (m > r) {
      const double u2 = draw(), u3 = draw();
      f = u2 + u3;
      if (f > 1) f = 2 - f;
      b = f * std::sqrt(1.00000000001 - h);
      g = kTwoPi * draw();
      c = 0.01 * abs_C * g;
      done = true;
    } else if (r < l + m) {
      f = draw();
      e = 2 * abs_A * f - 1;
      b = draw() * std::sqrt(1.00000000001 - e * e);
      // The walls stand at the two ends of the range that c = 0.01·|C|·g covers on the sphere, g =
      // 0 and g = 2π.
      c = g = draw() <= 0.5 ? 0.06283185307179587 * abs_C : 0;
      done = true;
    }
  }
  // Reached for A ≥ 0 and when the draw above fell on the sphere's share.
  if (!done) {
    f = draw();
    e = 2 * abs_A * f - 1;
    b = std::sqrt(1.00000000001 - e * e);
    g = kTwoPi * draw();
    c = 0.01 * abs_C * g;
  }
  if (B < 0) b = b * b;
  // Only the upper half is reshaped: its radius is squared and its height doubled, so the two
  // halves still meet at e = 0.
  if (C < 0 && e > 0) b = b * b, e = 2 * e;
  put(out, std::cos(c) * b * abs_B, e * abs_B, -std::sin(c) * b * abs_B, g, f, b);
  return true;
}

bool XD174::apply(double* out, const double*) const {
  // Declarators of one declaration are evaluated from left to right, which fixes the order of the
  // draws. Written as arguments of one call, their order would be unspecified.
  const double u1 = draw(), u2 = draw(), u3 = draw();
  const double c = std::fabs(u2 - u3), d = u1;
  // The width 1 − c matches the density of |u2 − u3|, so the triangle is filled evenly. The base
  // spans e from −0.5 to 0.5 and the tip lies at 0.1·C: C = 5 puts it over the end of the base.
  const double e = (1 - c) * (d - 0.5) + 0.1 * C * c;
  const double f = 20 * A * abs_B * (c - 0.5);
  if (B >= 0)
    put(out, 2 * abs_B * e, f, 0, e, c, d);
  else
    put(out, 2 * abs_B * e, 0, f, e, c, d);
  return true;
}

bool XD175::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double a = 4 * abs_B * z, b = 4 * abs_B * x;
  const int64_t i = rnd(b), j = rnd(a);
  const double fb = b - static_cast<double>(i), fa = a - static_cast<double>(j);
  int64_t k = i + j;
  double f, v;
  // The mask also works for negative sums: −1 & 3 is 3, where −1 % 4 would be −1. Two neighbouring
  // cells form one strand: f runs from −1 to 0 in the first and 0 to 1 in the second, and ++k
  // gives both the same number. The strands run along z for cases 0 and 1, along x for 2 and 3.
  switch (k & 3) {  // the two lowest bits, in two's complement
    case 0: ++k, f = fa - 0.5, v = fb; break;
    case 1: f = fa + 0.5, v = fb; break;
    case 2: ++k, f = fb - 0.5, v = fa; break;
    default: f = fb + 0.5, v = fa; break;
  }
  const double m = std::cos(kPi * v) * std::cos(1.5707963267948966 * f);
  // For B < 0 the low rim of each strand, where m is below about 0.074, is cut to a flat 0.
  double o = B < 0 ? std::max(1.08 * m - 0.08, 0.0) : m;
  if (C > 0)
    o = std::tanh((C + 1) * o);
  else if (C < 0)
    o = sq(std::sin((abs_C + kPi) * 0.5 * o));
  put(out, x, y + std::fabs(inv_B) * o * A, z, m, v + 0.5, 0.1 * inv_B * static_cast<double>(k));
  return true;
}

bool XD176::apply(double* out, const double* in) const {
  const int is = B > 0 ? 2 : 1;
  const double x = in[0], s = in[is];
  // Nodes lie 1/(4·|B|) apart: for |B| = 1, x = 0.3 gives rnd(1.2) = 1 and the node 0.25. A = 1
  // moves the point onto the node and A = 0 leaves it in place.
  double f = rnd(4 * abs_B * s);
  const double e = f - 4 * abs_B * s;
  double g = rnd(4 * abs_B * x);
  const double b = g - 4 * abs_B * x;
  if (C != 0) {
    // d is 0 at a node and grows with the distance from it, so C ≠ 0 leaves a point that is
    // already on a node where it is.
    const double d = 0.2 * C * (std::fabs(e) + std::fabs(b));
    g = b <= 0 ? g - (b + 1) * d : g + (1 - b) * d;
    f = e <= 0 ? f - (e + 1) * d : f + (1 - e) * d;
  }
  const double a = 0.25 * std::fabs(inv_B);
  out[0] = x + A * (g * a - x);
  out[1] = in[1], out[2] = in[2];
  // This must follow the copy of in[1] and in[2] above, since it replaces one of them.
  out[is] = s + A * (f * a - s);
  out[3] = g, out[4] = b, out[5] = e;
  return true;
}

bool XD178::apply(double* out, const double*) const {
  const double u1 = draw(), u2 = draw();
  const double d = std::fabs(u1 - u2);
  const double e = A < 0 ? 1 - sq(1 - d) : d;
  const double g = draw();
  double X;
  bool s;
  // |A| is the chance of the left part, from −1 to 2·|A| − 1 in units of |B|; the rest goes to the
  // right part up to 1. Both start at the shared widest place, d = 0, and the shares equal the
  // parts' widths.
  if (abs_A <= draw()) {
    X = ((one_minus_abs_A * e + abs_A) * 2 - 1) * abs_B;
    s = B < 0;
  } else {
    X = ((1 - e) * 2 * abs_A - 1) * abs_B;
    s = false;
  }
  double Y;
  if (C != 0) {
    const double o = 0.1 * abs_C + 1;
    // The first form's size runs from 0 at d = 0 to o − 1 at d = 1, the second's from o to 1. s is
    // true only in the right part with B < 0, which there swaps the forms. The sign of the first
    // does not matter, because Y is mirrored at random below.
    Y = s != (C > 0) ? (1 - std::pow(o, d)) * abs_B * g : std::pow(o, 1 - d) * abs_B * g;
  } else {
    Y = g * abs_B * (1 - d);
  }
  if (draw() < 0.5) Y = -Y;
  put(out, X, Y, 0, d, g, Y);
  return true;
}

bool XD182::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  const double d = std::min({std::fabs(ax - ay), std::fabs(ax - az), std::fabs(ay - az)});
  // The smallest gap between three absolute values is at most a third of their sum, reached at 0,
  // 1, 2. With the values themselves included the limit is a sixth, at 1, 2, 3, hence the factor
  // 2: o stays within 0 to 1 in both cases.
  const double h = B >= 0 ? d : 2 * std::min({ax, ay, az, d});
  const double o = 3 * h / (ax + 0.001 + ay + az);
  // 1 to any power is 1 and would lose the pattern, so |B| = 1 uses o itself.
  double m = abs_B == 1 ? o : std::pow(abs_B, o);
  if (C > 0)
    m = m * (C + 1);
  else if (C < 0)
    m = sq(std::sin((0.5 * abs_C + kPi) * 0.5 * m));
  const double t = 4 * A * m + 1 - A;
  put(out, t * x, t * y, t * z, o, t, d);
  return true;
}

bool XD183::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double f = std::cos(10 * abs_B * x);
  const double cz = std::cos(10 * abs_B * z);
  double g = cz * f;
  // The square removes the sign, so every displacement then goes the way A points. The factors for
  // C below are not negative and cannot flip it either.
  if (B < 0) g = g * g;
  if (C > 0)
    g *= sq(std::cos(C * x) * std::cos(C * z));
  else if (C < 0)
    g *= std::fabs(std::cos(C * x) * std::cos(C * z));
  put(out, x, y + 5 * A * g, z, f, cz, g);
  return true;
}

bool XD185::apply(double* out, const double*) const {
  const double c = abs_C, n = windings(c);
  double f = (B >= 0 ? 0.015 : 0.06) / (0.04 * abs_C + 1);
  const double u1 = draw(), u2 = draw();
  // h covers all n windings and m goes once round the tube; u1 must be drawn before u2.
  const double h = kTwoPi * n * u1, m = kTwoPi * u2;
  double sigma = 0;
  if (A < 0) f *= ripple(*this, c, h, m, sigma);
  const curve k = curve_at(*this, c, h);
  const double sm = std::sin(m), cm = std::cos(m), sh = std::sin(h), ch = std::cos(h);
  if (C < 0) {
    const vec3 p = abs_B * (k.K + f * (sm * k.W + cm * k.U));
    put(out, p.x, p.y, p.z, h, m, A < 0 ? sigma : c * h);
  } else {
    // (G·sin h, 1, G·cos h)/s and (cos h, 0, −sin h) are perpendicular unit vectors that span the
    // cross-section. s is at least 1, so it can be divided by.
    const double G = c * k.F, s = std::sqrt(G * G + 1);
    put(out, (((G * sm * sh) / s + cm * ch) * f + ch) * abs_B, (sm * f / s + k.D) * abs_B,
        (((G * sm * ch) / s - cm * sh) * f - sh) * abs_B, h, m, A < 0 ? sigma : c * h);
  }
  return true;
}

bool XD186::apply(double* out, const double*) const {
  const double c = abs_C, n = windings(c);
  double f = (B >= 0 ? 0.015 : 0.06) / (0.04 * abs_C + 1);
  const double u1 = draw(), u2 = draw();
  const double h = kTwoPi * n * u1, m = kTwoPi * u2;
  const double sh = std::sin(h), ch = std::cos(h), cm = std::cos(m);
  double sigma = 0, X, Y;
  if (C < 0) {
    const double a5 = 5 * abs_A;
    const double Fp = 2 * c * a5 * std::sin(c * h);
    // Here the distance from the centre follows |cos(c·h)|, whose slope changes sign with the
    // cosine. This is why L and K, the derivatives of the path in X and Y, need the two cases
    // below.
    const double H = (1 - 2 * std::fabs(std::cos(c * h))) * a5 + 1;
    if (A < 0) {
      const double arg = c * h * a5 + h;
      if (B >= 0) {
        sigma = std::sin(arg * 96);
        f *= 1 - 0.5 * sq(1 - std::fabs(sigma));
      } else {
        sigma = std::sin(arg * 48);
        f *= 1 - 0.4 * sq(1 - std::fabs(sigma));
      }
    }
    const double J = H * ch, I = -H * sh;
    double L, K;
    if (std::cos(c * h) >= 0) {
      L = Fp * ch - H * sh, K = -J - Fp * sh;
    } else {
      L = I - Fp * ch, K = Fp * sh - J;
    }
    const double M = std::sqrt(K * K + L * L);
    X = (cm * f * K / M + J) * abs_B;
    Y = (I - cm * f * L / M) * abs_B;
  } else {
    if (A < 0) f *= ripple(*this, c, h, m, sigma);
    const curve k = curve_at(*this, c, h);
    // Q and P are the derivatives by h of the path in X and Y, so (P, −Q)/N is its unit normal.
    // The tube is built from that normal and the z axis.
    const double P = c * sh * k.D - (k.F + 1) * ch;
    const double Q = -(k.F + 1) * sh - c * ch * k.D;
    const double N = std::sqrt(P * P + Q * Q);
    X = ((k.F + 1) * ch + cm * f * P / N) * abs_B;
    Y = (-(k.F + 1) * sh - cm * f * Q / N) * abs_B;
  }
  // The tube's cross-section has one radius: Z takes f as X and Y do.
  put(out, X, Y, std::sin(m) * f * abs_B, h, m, A < 0 ? sigma : c * h);
  return true;
}

bool XD188::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double d = std::sqrt(x * x + y * y);
  const double g = std::atan2(y, x);
  const double e = C < 0 ? g + 0.9 * std::sin(C * g) : g;
  // The cosine is even and e is odd in g, so the height agrees on both sides of the jump of atan2
  // at ±π, for any B.
  const double l = d * std::cos(20 * abs_B * e);
  double m = B < 0 ? std::fabs(l) : l;
  if (C > 0) m *= sq(std::cos(C * g));
  put(out, x, y, one_minus_A * z + 5 * A * m, d, g, m);
  return true;
}

bool XD190::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  // d is the angle between dots and e is 1/d: |B| = 1 gives d = π/10, or 20 dots round the axis.
  // Heights are measured in steps of d·r, so the cells stay square; B < 0 keeps one row at y = 0.
  const double d = std::fabs(inv_B) * kPi / 10, e = 3.183098861837907 * abs_B;
  double r = std::sqrt(x * x + z * z);
  if (r < 1e-10) r = 1e-10;
  const double g = std::atan2(z, x);
  const double j = B >= 0 ? rnd(e * y / r) : 0;
  const double m = rnd(e * g) * d;
  const double o = j * d * r;
  double l = y - o, gp = g - m;
  double u = std::sqrt(gp * gp * r * r + l * l);
  double R = 0.5 * r * abs_A * d;
  // On a dot's exact centre there is no direction to push in, so an offset as large as the dot's
  // radius is put in place of the zero distance before it is used as a divisor.
  if (u < 1e-20) u = l = gp = 0.5 * r * abs_A * d;
  if (C != 0) {
    // w is 0 on the two axes of the cell and √2 − 1 on its diagonals, so C changes the dot's
    // outline without changing its size along the axes.
    double w = u / std::max(std::fabs(l), std::fabs(gp * r)) - 1;
    if (A < 0) w = 0.5 * std::sin(12 * w);
    R = R + 0.05 * C * R * w;
  }
  if (u > R) {
    put(out, x, y, z, 2 * e * u, e * gp, e * l);
  } else {
    // t is at least 1, so points inside the dot move out to its rim. They are placed on the plane
    // that touches the cylinder at the dot's centre, not on the cylinder.
    const double t = R / u, cm = std::cos(m), sm = std::sin(m);
    put(out, (cm - sm * gp * t) * r, t * l + o, (cm * gp * t + sm) * r, 2 * e * u, e * gp, e * l);
  }
  return true;
}

bool XD191::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double d = std::fabs(inv_B) * kPi / 10, e = 3.183098861837907 * abs_B;
  const double rho = std::sqrt(x * x + y * y);
  const double f = std::atan2(y, x);
  const double h = rnd(f * e) * d - f;
  const double l = std::sin(C * rho);
  const double o = C == 0 ? 2 * abs_A : (C < 0 ? 2 * abs_A * (1 - std::fabs(l)) : 2 * abs_A * std::fabs(l));
  // h is the turn to the nearest spoke. With C = 0, |A| = 0.5 puts the point on the spoke and |A|
  // = 1 mirrors it to the other side.
  double lambda = o * h + f;
  if (A < 0) lambda += abs_A * d * l;
  put(out, rho * std::cos(lambda), rho * std::sin(lambda), B < 0 ? z + h * abs_A : z, rho, f, h * e);
  return true;
}

bool XD192::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = std::sqrt(x * x + z * z);
  const double s = c * abs_B;
  // For B < 0 the polynomial rises from 0 at s = 0 to 2 at s = 2 and is level at both; past 2 it
  // climbs again.
  const double q = B >= 0 ? s * s : ((0.375 * s - 1.875) * s + 2.5) * s * s * s;
  put(out, x, y + 5 * A * (0.1 * C * q + c), z, c, y, z);
  return true;
}

bool XD193::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = 0.1 * std::fabs(inv_B);
  const double rho = std::sqrt(x * x + y * y);
  // g is the way to the nearest ring: |B| = 1 and rho = 0.27 give 0.3 − 0.27 = 0.03. With C = 0,
  // |A| = 0.5 lands on the ring and |A| = 1 mirrors the point to 0.33.
  const double g = rnd(10 * abs_B * rho) * k - rho;
  const double f = std::atan2(y, x);
  const double l = std::sin(C * f);
  const double o = C == 0 ? 2 * abs_A : (C < 0 ? 2 * abs_A * (1 - std::fabs(l)) : 2 * abs_A * std::fabs(l));
  double u = o * g + rho;
  if (A < 0) u += abs_A * k * l;
  put(out, u * std::cos(f), u * std::sin(f), B < 0 ? z + g * abs_A : z, rho, f, z);
  return true;
}

bool XD194::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = 0.1 * std::fabs(inv_B);
  const double rho = std::sqrt(x * x + y * y);
  const double g = rnd(10 * abs_B * rho) * k;
  double h = g - rho;
  const double f = std::atan2(y, x);
  double r = rnd(10 * abs_B * z) * k - z;
  if (C != 0) {
    // For B < 0 the wave's phase also grows with the ring's radius g. The shift of the target is
    // at most half a ring spacing, and |A| = 1 puts the point on the target.
    const double m = B < 0 ? 2 * abs_C * f * g : 2 * abs_C * f;
    h += 0.5 * k * (A < 0 ? 2 * std::fabs(std::sin(m)) - 1 : std::sin(m));
    if (C < 0) r += 0.5 * k * std::cos(m);
  }
  const double t = h * abs_A + rho;
  put(out, t * std::cos(f), t * std::sin(f), z + r * abs_A, rho, f, z);
  return true;
}

bool XD195::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double d = std::fabs(inv_B) * kPi / 10, e = 3.183098861837907 * abs_B;
  double rho = std::sqrt(x * x + y * y + z * z);
  if (rho < 1e-10) rho = 1e-10;
  const double lambda = std::atan2(z, x);
  const double theta = std::asin(y / rho);
  const double g = rnd(kPi * e);
  // For B < 0 the rows are moved by half a step, so none lies on the equator.
  const double tr = B >= 0 ? d * rnd(e * theta) : d * (rnd(e * theta - 0.5) + 0.5);
  double w = theta - tr;
  // Each row gets a whole number of dots in proportion to its length: |B| = 1 gives g = 10, so 20
  // dots on the equator and rnd(11.76) = 12 at 54° latitude.
  const double c = rnd(2 * g * std::cos(tr));
  // Next to a pole c can be 0; the product is then 0 and the division by c is avoided.
  const double lc = rnd(c * lambda * 0.5 * 0.3183098861837907) * (c == 0 ? kTwoPi : kTwoPi / c);
  double G = (lambda - lc) * std::cos(theta);
  double J = std::sqrt(G * G + w * w);
  double R = 0.5 * abs_A * d;
  if (J < 1e-20) J = w = G = R;
  if (C != 0) {
    double k = J / std::max(std::fabs(w), std::fabs(G)) - 1;
    if (A < 0) k = 0.5 * std::sin(12 * k);
    R = R + 0.05 * C * R * k;
  }
  if (J > R) {
    put(out, x, y, z, 2 * e * J, lambda, theta);
    return true;
  }
  // The new point lies on the tangent plane at distance R from the dot's centre, so its length is
  // √(R² + 1); dividing by that returns it to its old distance rho from the origin.
  const double O = R / J, P = rho / std::sqrt(R * R + 1);
  const double cl = std::cos(lc), sl = std::sin(lc), ct = std::cos(tr), st = std::sin(tr);
  put(out, (cl * ct - (cl * st * w + sl * G) * O) * P, (ct * w * O + st) * P,
      ((cl * G - sl * st * w) * O + sl * ct) * P, 2 * e * J, lambda, theta);
  return true;
}

bool XD199::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = abs_C, n = windings(c);
  const double f = B >= 0 ? 0.05 : 0.15;
  // The number of places grows with the curve's size and falls with the size f of a copy. n is at
  // least 1 and f at most 0.15, so k is at least 7 and can be divided by.
  const double k = rnd((c * 5 * abs_A + 1) * n / f);
  // Rounding before the division puts h on one of evenly spaced places, so each call adds the
  // input point to one whole copy of the shape.
  const double h = n * rnd(kTwoPi * k * draw()) / k;
  const double l = B >= 0 ? 2 : 1;
  double G = y, Fp = z;
  if (A < 0) {
    // For A < 0 each copy is turned about its own x axis by an angle that grows along the curve.
    const double a = l * c * h, ca = std::cos(a), sa = std::sin(a);
    G = y * ca + z * sa;
    Fp = z * ca - y * sa;
  }
  const curve cv = curve_at(*this, c, h);
  const double sh = std::sin(h), ch = std::cos(h);
  if (C < 0) {
    const vec3 p = abs_B * (cv.K + f * (x * cv.T + Fp * cv.U + G * cross(cv.T, cv.U)));
    put(out, p.x, p.y, p.z, h, sh, ch);
  } else {
    const double H = c * cv.F, s = 1 / std::sqrt(H * H + 1);
    const double a = s * x + s * H * G;
    put(out, ((a * sh + Fp * ch) * f + ch) * abs_B, ((s * G - s * H * x) * f + cv.D) * abs_B,
        ((a * ch - Fp * sh) * f - sh) * abs_B, h, sh, ch);
  }
  return true;
}

bool XD200::apply(double* out, const double*) const {
  const double c = abs_C, n = windings(c);
  const double a = 5 * A, E = 3 / (c + 0.5);
  const double g = (B >= 0 ? 0.025 : 0.1) / (0.08 * c + 1);
  const double u1 = draw(), u2 = draw();
  const double l = kTwoPi * n * u1, u = kTwoPi * u2;
  const double t = c * l, w = a * std::sin(t), d = a * std::cos(t);
  double beta, H;
  if (C >= 0) {
    // H is the derivative of beta by l. A change to either formula needs the matching change in
    // the other, because the normal below is built from H.
    beta = l - E * std::sin(t), H = 1 - c * E * std::cos(t);
  } else {
    beta = l - (3 / (c + 1)) * std::cos(t), H = c * (3 / (c + 1)) * std::sin(t) + 1;
  }
  const double k = (d + 1 - 2 * abs_A) * H;
  const double sb = std::sin(beta), cb = std::cos(beta);
  // M and L are the derivatives of the path in X and Y, so (L, −M)/N is the unit normal along
  // which the tube's radius g is laid.
  const double L = c * sb * w - k * cb, M = -k * sb - c * cb * w;
  const double N = std::sqrt(L * L + M * M);
  const double r = d - 2 * abs_A + 1, cu = std::cos(u);
  put(out, (cu * g * L / N + r * cb) * abs_B, (-r * sb - cu * g * M / N) * abs_B,
      std::sin(u) * g * abs_B, l, u, t);
  return true;
}

bool XD201::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = abs_C, n = windings(c);
  const double a = 5 * A, E = 3 / (c + 0.5);
  const double g = (B >= 0 ? 0.07 : 0.16) / (0.04 * c + 1);
  const double k = rnd((std::fabs(a) * c + 1) * n / g);
  const double r = n * rnd(kTwoPi * k * draw()) / k;
  const double t = c * r, w = a * std::sin(t), d = a * std::cos(t);
  double beta = r, H = 1;
  // With C < 0 and A ≥ 0 neither case applies, and beta = r with H = 1 gives the plain curve.
  if (C >= 0) {
    beta = r - E * std::sin(t), H = 1 - c * E * std::cos(t);
  } else if (A < 0) {
    beta = r - (3 / (c + 1)) * std::cos(t), H = c * (3 / (c + 1)) * std::sin(t) + 1;
  }
  const double q = (d + 1 - 2 * abs_A) * H;
  const double sb = std::sin(beta), cb = std::cos(beta);
  const double J = c * sb * w - q * cb, K = -q * sb - c * cb * w;
  const double L = 1 / std::sqrt(J * J + K * K);
  const double s = d - 2 * abs_A + 1;
  // The input's x goes along the path's normal and its y along the path's tangent; z only takes
  // the scale g.
  put(out, ((L * J * x + L * K * y) * g + s * cb) * abs_B, ((L * J * y - L * K * x) * g - s * sb) * abs_B,
      g * z * abs_B, r, sb, cb);
  return true;
}

bool XD203::apply(double* out, const double* in) const {
  const double X = plane_push(*this, in[0]);
  put(out, X, in[1], in[2], X - in[0], in[1], in[2]);
  return true;
}

bool XD204::apply(double* out, const double* in) const {
  const double Y = plane_push(*this, in[1]);
  put(out, in[0], Y, in[2], Y - in[1], in[2], in[0]);
  return true;
}

bool XD205::apply(double* out, const double* in) const {
  const double Z = plane_push(*this, in[2]);
  put(out, in[0], in[1], Z, Z - in[2], in[0], in[1]);
  return true;
}

bool XD206::apply(double* out, const double* in) const {
  // The root acts on x and y, and z is scaled; XD207 exchanges the parts of y and z.
  square_root_member(*this, out, in, 1, 2);
  return true;
}

bool XD207::apply(double* out, const double* in) const {
  square_root_member(*this, out, in, 2, 1);
  return true;
}

bool XD208::apply(double* out, const double*) const {
  const double a = abs_A, b = 1 - a;
  const double u1 = draw(), u2 = draw();
  const double d = 2 * u1 - 1, f = 2 * u2 - 1;
  const double ad = std::fabs(d), af = std::fabs(f);
  const double d1 = ad - b, d2 = af - b;
  double l = a * a;
  // The face is flat up to |d| = b and rounded beyond it. For B < 0 the inner square counts as
  // well, by the larger of its two coordinates, so its height o varies too.
  const bool edge1 = d1 > 0 || (B < 0 && d2 < 0 && ad > af);
  const bool edge2 = d2 > 0 || (B < 0 && d1 < 0 && ad < af);
  if (edge1) l += d1 * d1;
  if (edge2) l += d2 * d2;
  double o, r, m;
  if (!edge1 && !edge2) {
    o = abs_B, r = abs_B * d, m = abs_B * f;
  } else {
    const double t = std::sqrt(l);
    // The face point is drawn back to distance a from the edge's centre. For |A| = 0.2, C = 0, d =
    // 1, f = 0: t = √0.08 ≈ 0.283 and q/t ≈ 0.707, so o and r are both about 0.941·|B|, halfway
    // round the edge.
    double q = A < 0 ? 2 * a - t : a;
    if (C != 0) {
      const double w = d1 > 0 ? d1 + a : a;
      q = q + 0.2 * C * (q - t * a / (d2 > 0 ? w + d2 : w));
    }
    q = q / t;
    o = (q * a + b) * abs_B;
    m = abs_B * (d2 <= 0 ? f : (q * d2 + b) * f / af);
    r = abs_B * (d1 <= 0 ? d : (q * d1 + b) * d / ad);
  }
  const double E3 = af + ad;
  // One more draw picks the side of the cube; the default takes index 5 and any value past it.
  switch (static_cast<int>(index_d(6, draw()))) {
    case 0: put(out, o, r, m, -f, d, E3); break;
    case 1: put(out, -o, r, m, f, d, E3); break;
    case 2: put(out, r, o, m, d, -f, E3); break;
    case 3: put(out, r, -o, m, d, f, E3); break;
    case 4: put(out, r, m, o, d, f, E3); break;
    default: put(out, r, m, -o, -d, f, E3); break;
  }
  return true;
}

bool XD209::apply(double* out, const double* in) const {
  const grid_copy g = grid_copy_of(*this);
  put(out, (g.b * in[0] + (B < 0 ? -g.h : g.h)) * abs_B, (g.b * in[1] + g.g) * abs_B,
      (g.b * in[2] + g.m) * abs_B, g.i, in[2], in[0] + in[1]);
  return true;
}

bool XD210::apply(double* out, const double* in) const {
  const grid_copy g = grid_copy_of(*this);
  put(out, (g.b * in[0] + g.m) * abs_B, (g.b * in[1] + g.g) * abs_B,
      (g.b * in[2] + (B > 0 ? -g.h : g.h)) * abs_B, g.i, in[0], in[1] + in[2]);
  return true;
}

bool XD211::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double a = 4 * std::fabs(inv_B);
  const double d = 2.732050807568877 - a * x;
  const double f = 3 / (d * d + sq(a * y) + 1e-10);
  // With w = a·(x + iy), p + iq is 3/(1 + √3 − w) − (√3 − 1). The small addend keeps f finite
  // where that denominator is 0.
  const double p = d * f - 0.7320508075688773;
  const double q = y * f * a;
  // The latch may flip first and is then read again, so a flip acts in the same call. While it is
  // set, each call draws a new branch; otherwise the branch is kept unless a second draw exceeds
  // 0.7. The number of draws is therefore two or three.
  if (draw() > 0.9) state.latch.store(state.latch.load(relaxed) ? 0 : 1, relaxed);
  if (state.latch.load(relaxed) != 0) {
    state.branch.store(static_cast<int32_t>(index_d(3, draw())), relaxed);
  } else if (draw() > 0.7) {
    state.branch.store(static_cast<int32_t>(index_d(3, draw())), relaxed);
  }
  const double c = 0.25 * abs_B;
  double X, Y, Z;
  const int32_t branch = state.branch.load(relaxed);
  if (branch == 0) {
    X = p * c, Y = q * c, Z = f * z;
  } else if (branch == 1 || branch == 2) {
    // Branches 1 and 2 take 1/(p + iq) and turn it by plus or minus 120°; the 0.5 in l is the
    // common half in the cosine and sine of that angle.
    const double l = 0.5 / (q * q + p * p + 1e-10);
    const double qq = l * q, pp = l * p;
    const double s = branch == 1 ? 1.732050807568877 : -1.732050807568877;
    X = (s * qq - pp) * c, Y = (s * pp + qq) * c, Z = 2 * l * f * z;
  } else {
    // Branch 3 (a draw of exactly 1) has no formula: the point stays.
    put(out, x, y, z, 0, 0, 0);
    return true;
  }
  put(out, X, Y, Z, X - x, Y - y, f);
  return true;
}

bool XD212::apply(double* out, const double* in) const {
  const double u1 = draw();
  // A clear latch draws a new branch on each call. When the latch is set, the branch stored in
  // that same call is the one held, for about 20 calls on average with uniform draws.
  if (state.latch.load(relaxed) == 0) {
    state.branch.store(static_cast<int32_t>(index_d(3, draw())), relaxed);
    if (u1 > 0.98) state.latch.store(1, relaxed);
  } else if (u1 > 0.95) {
    state.latch.store(0, relaxed);
  }
  const root_plane q = plane_of(*this, in[0], in[1]);
  const double rho = std::pow(0.1666666666666667, q.e * q.e + q.f * q.f);
  // The branches lie a third of a turn apart. A branch of 3 gives the same direction as 0, so it
  // needs no case of its own.
  const double phi =
      (std::atan2(q.f, q.e) + (state.branch.load(relaxed) + 1) * kTwoPi) * 0.3333333333333333;
  put_root(*this, out, 0, 1, 2, in, rho * std::cos(phi), rho * std::sin(phi), rho, 0.63);
  return true;
}

}  // namespace olm
