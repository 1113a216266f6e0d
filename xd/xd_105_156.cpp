// Members 105 to 156: grid snapping, discs and balls on lattices, tiles and
// sectors, iterated maps, random point sources (141 to 143, 148), a cube's
// faces and bump patterns in rows. Draws come from the calling thread's
// rand15 in the order each member states; no member here keeps state.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "xd/xd_members.h"
#include "xd/xd_math.h"

namespace olm {

using xdm::index_d;
using xdm::odd;
using xdm::pass_count;
using xdm::sq;

namespace {

// Discs and balls on a lattice (XD106, XD107): the nearest lattice point,
// rows shifted by half a step when B < 0 and the row index is odd.
struct lattice {
  // k turns a coordinate into lattice units and s turns units back, so the two have to stay
  // reciprocal. XD106 reads Gx and Gy but ignores Gz.
  double s, k, Gx, Gy, Gz;
};

// The row j comes from y first because its parity decides how x and z round. With |B| = 1, k = 5
// and s = 0.2: for B < 0, y = 0.2 gives the odd row 1, and x = 0.1 gives (rnd(1.0) - 0.5) * 0.2 =
// 0.1, a point halfway between the even rows' 0 and 0.2.
lattice nearest_lattice_point(const xd_ctx& t, double x, double y, double z) {
  lattice g;
  g.s = 0.2 * std::fabs(t.inv_B);
  g.k = 5 * t.abs_B;
  const double j = rnd(g.k * y);
  g.Gy = j * g.s;
  if (t.B >= 0 || !odd(j)) {
    g.Gx = rnd(g.k * x) * g.s;
    g.Gz = rnd(g.k * z) * g.s;
  } else {
    g.Gx = (rnd(g.k * x + 0.5) - 0.5) * g.s;
    g.Gz = (rnd(g.k * z + 0.5) - 0.5) * g.s;
  }
  return g;
}

// The tile count of XD108, XD113, XD123, XD124: rnd(|C| − 0.5) + 1, 0 when
// C = 0 (the scales then divide by zero in floating point).
inline double tile_count(double abs_C) { return rnd(abs_C - 0.5) + 1.0; }

// A row of tiles: writes the row, cross and third coordinates.
void tile_row(const xd_ctx& t, double row, double cross, double third, double& R, double& Q,
              double& T) {
  const double n = tile_count(t.abs_C);
  // Dividing by n shrinks each copy as the tiles get more numerous, so the row keeps its overall
  // length.
  const double k = 10 * t.abs_A * t.abs_B / n;
  const double i = index_d(n, draw());
  double p = k * row, q = k * cross;
  if (t.A < 0 && odd(i)) p = -p;
  if (t.B < 0 && odd(i)) q = -q;
  // Quarter turns come after the mirrors, so p0 and q0 hold the already mirrored pair. Cases 1 and
  // 3 turn in opposite senses and case 2 is a half turn.
  if (t.C < 0) {
    const double p0 = p, q0 = q;
    switch (xdm::as_int(i) & 3) {  // i mod 4, never negative
      case 1: p = q0, q = -p0; break;
      case 2: p = -p0, q = -q0; break;
      case 3: p = -q0, q = p0; break;
      default: break;
    }
  }
  // Centres the row on zero: for n = 4 and |B| = 1, indices 0 to 3 give -0.75, -0.25, 0.25 and
  // 0.75.
  R = (2 * i - n + 1) * t.abs_B / n + p;
  Q = q;
  T = k * third;
}

// Extras of the iterated maps in the plane of ρ and y.
void put_radial(double* out, double x, double y, double z, double rho0, double rho, double y0,
                double y1) {
  const double dr = rho - rho0, dy = y1 - y0;
  // Scaling x and z by the same ratio keeps the direction around the y axis; a negative rho
  // carries the point through the axis to the other side. The callers add 1e-9 under the root, so
  // rho0 is not zero here.
  put(out, x * rho / rho0, y1, z * rho / rho0, dr, std::fabs(dy) + std::fabs(dr),
      std::sqrt(dy * dy + dr * dr));
}

// The first extra is the signed x shift, the second sums the x and y shifts without z, and the
// third is the full distance in three dimensions.
void put_moved(double* out, double x, double y, double z, double X, double Y, double Z) {
  put(out, X, Y, Z, X - x, std::fabs(Y - y) + std::fabs(X - x),
      std::sqrt(sq(X - x) + sq(Y - y) + sq(Z - z)));
}

// Sectors of a ring (XD111, XD149, XD150) in the plane (p, q), r the third
// coordinate; writes the new p, q, r and the extras.
void sector(const xd_ctx& t, double p, double q, double r, double& P, double& Q, double& R,
            double* extras) {
  // The whole part of |C| sets the number of sectors and its first decimal the number of rings.
  // For |C| = 2.3, j = 2 and n = 3, and the ring range is rnd(23.501) - 20 = 4, so a u2 below 1
  // gives m from 0 to 3. For |C| = 2 the range is 1 and one ring remains.
  const double j = rnd(t.abs_C - 0.5);
  const double n = j + 1;
  const double g = 30 * t.abs_A * t.abs_B / n;
  const double u1 = draw(), u2 = draw();
  const double i = index_d(n, u1);
  const double m = std::trunc(u2 * (rnd(10 * (t.abs_C + 0.0501)) - 10 * j));
  const double o = kTwoPi * i / n;
  // Ring 0 lies at radius |B| and each further ring adds 6|B|/n; with n = 3, ring 1 is at 3|B|.
  const double w = t.abs_B * (1 + 6 * m / n);
  double pp = p, qq = q;
  // The mirrors for odd sectors and odd rings both act on p, so they cancel where both apply. They
  // must precede the rotation, which would otherwise mix the axes.
  if (t.A < 0 && odd(i)) pp = -pp;
  if (t.C < 0 && odd(m)) pp = -pp;
  if (t.B < 0 && odd(i)) qq = -qq;
  const double co = std::cos(o), so = std::sin(o);
  // Rotates the copy by the sector angle and then moves it outward along that same angle, so p
  // points away from the centre.
  P = (pp * co - qq * so) * g + w * co;
  Q = (pp * so + qq * co) * g + w * so;
  R = g * r;
  extras[0] = pp, extras[1] = qq, extras[2] = co;
}

// The bump height of XD152 to XD154 over the row r and column q; writes
// the extras.
double row_bump(const xd_ctx& t, double r, double q, double* extras) {
  const double b = 2 * t.abs_B;
  // The sign of e changes at each row border. Rows with e < 0 use the sine, which shifts their
  // bumps by half a column as in brickwork. With |B| = 1, rows are 0.25 high, and bumps peak at q
  // = 0 and 0.5 in one kind and at 0.25 and 0.75 in the other.
  const double e = std::sin(2 * b * kPi * r);
  double h, v;
  if (e >= 0) {
    h = std::cos(b * kPi * q), v = b * q;
  } else {
    h = std::sin(b * kPi * q), v = b * q - 0.5;
  }
  const double l = std::fabs(e) * std::fabs(h);
  double m = l;
  // Cuts a flat gap between bumps: l below about 0.074 becomes 0, while the peak l = 1 stays 1.
  if (t.B < 0) m = std::max(1.08 * l - 0.08, 0.0);
  // Positive C flattens the tops through tanh. Negative C folds them over: at |C| = pi, m = 0.5
  // gives sin² = 1 but m = 1 gives 0, a ring with a sunken middle.
  if (t.C > 0)
    m = std::tanh((t.C + 1) * m);
  else if (t.C < 0)
    m = sq(std::sin((t.abs_C + kPi) * 0.5 * m));
  // Stores the height before the gap and the shaping, so the first extra does not depend on A or
  // C.
  extras[0] = l;
  extras[1] = 0.1 * t.inv_B * rnd(v);
  extras[2] = 0.05 * t.inv_B * rnd(2 * b * r - 0.5);
  return std::fabs(t.inv_B) * m * t.A;
}

}  // namespace

// Snaps the point to a grid of step s, with the axis nearest its grid plane treated apart from the
// other two, then blends the result with the input by A. The offsets d and D are taken once,
// before G moves, and both later adjustments rely on these original values.
bool XD105::apply(double* out, const double* in) const {
  const double s = 0.25 * std::fabs(inv_B), h = s / 2;
  double G[3], d[3], D[3];
  for (int i = 0; i < 3; ++i) {
    G[i] = rnd(4 * abs_B * in[i]) * s;
    d[i] = G[i] - in[i];
    D[i] = std::fabs(d[i]);
  }
  // Ties go to z, then y.
  int near = 2;
  if (D[1] < D[near]) near = 1;
  if (D[0] < D[near]) near = 0;
  const double Dn = D[near];
  if (B >= 0) {
    // Dn is the smallest offset, so Dn = h means that each offset is h; h - D is then 0 and any
    // finite E will do, which avoids dividing by zero.
    const double E = Dn == h ? h : h / (h - Dn);
    for (int i = 0; i < 3; ++i)
      if (i != near) {
        // Moves the other two axes from the grid point towards the input. An offset equal to Dn
        // gives gain 0 and an offset of h gives -h, the cell border. With h = 0.125, Dn = 0.025
        // and D = 0.075, E = 1.25 and the gain is -0.0625.
        const double gain = (h - D[i]) * E - h;
        G[i] += d[i] < 0 ? -gain : gain;
      }
  } else {
    for (int i = 0; i < 3; ++i)
      if (i != near) G[i] = in[i];
  }
  if (C != 0)
    for (int i = 0; i < 3; ++i) {
      // The push is strongest at the grid point and fades to zero at the cell border, where D = h.
      // Positive C moves G away from the input, negative C towards it.
      const double gain = 0.5 * C * sq(h - D[i]);
      G[i] += d[i] < 0 ? -gain : gain;
    }
  put(out, one_minus_A * in[0] + A * G[0], one_minus_A * in[1] + A * G[1],
      one_minus_A * in[2] + A * G[2], d[0], d[1], d[2]);
  return true;
}

// Clears a disc around each lattice point in the xy plane: points inside radius R are pushed out
// to its edge and those outside stay. z passes through unchanged.
bool XD106::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const lattice g = nearest_lattice_point(*this, x, y, z);
  double R = 0.5 * abs_A * g.s;
  double l = x - g.Gx, b = y - g.Gy;
  double r = std::sqrt(l * l + b * b);
  // The exact centre has no direction to be pushed in, so it is given one, with r set equal to R
  // to take the inside branch.
  if (r < 1e-20) r = l = b = R;
  if (C != 0) {
    // t is 0 along the axes and about 0.414 on the diagonals, so C swells or shrinks the disc
    // towards its corners. Negative A turns this into a ripple.
    double t = r / std::max(std::fabs(l), std::fabs(b)) - 1;
    if (A < 0) t = 0.5 * std::sin(12 * t);
    R = R + 0.05 * C * R * t;
  }
  if (R < r)
    put(out, x, y, z, g.k * r, l, b);
  else
    put(out, g.Gx + (R / r) * l, g.Gy + (R / r) * b, z, g.k * r, l, b);
  return true;
}

// The ball version of XD106, measuring in all three coordinates. Points with v >= R are returned
// unmoved.
bool XD107::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const lattice g = nearest_lattice_point(*this, x, y, z);
  double R = 0.5 * abs_A * g.s;
  const double dx = x - g.Gx, dy = y - g.Gy, dz = z - g.Gz;
  const double q = dx * dx + dy * dy + dz * dz;
  // The small term keeps v above zero, so R / v is finite at the centre. The test q > 0 below
  // guards the other divisor, the largest offset.
  const double v = std::sqrt(q + 1e-9);
  if (C != 0 && q > 0) {
    double t = v / std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)}) - 1;
    if (A < 0) t = 0.5 * std::sin(12 * t);
    R = R + 0.05 * C * R * t;
  }
  if (v >= R)
    put(out, x, y, z, abs_B * q, dx, dy);
  else
    put(out, g.Gx + (R / v) * dx, g.Gy + (R / v) * dy, g.Gz + (R / v) * dz, abs_B * q, dx, dy);
  return true;
}

bool XD108::apply(double* out, const double* in) const {
  const double n = tile_count(abs_C);
  const double k = 10 * abs_A / n;
  // Separate declarators fix the draw order as x, y, z. Moved into the arguments of one call, the
  // draws would have no fixed order.
  const double u1 = draw(), u2 = draw(), u3 = draw();
  const double i = index_d(n, u1), j = index_d(n, u2), l = index_d(n, u3);
  double p = k * in[0], q = k * in[1], r = k * in[2];
  if (A < 0 && odd(i)) p = -p;
  if (B < 0 && odd(j)) q = -q;
  if (C < 0 && odd(l)) r = -r;
  auto o = [&](double v) { return (2 * v - n + 1) * abs_B / n; };
  put(out, o(i) + p, o(j) + q, o(l) + r, p, q, r);
  return true;
}

// Stretches y exponentially. With B >= 0 a single band from c to c + |B| is changed and other
// heights pass through; with B < 0 every band of height |B| is.
bool XD109::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double d = 100 * A * A + 1, c = 0.1 * C;
  double Y = y;
  if (B >= 0) {
    if (c <= y && y < c + abs_B) {
      const double g = std::fabs(inv_B) * (y - c);
      // For A = 0.1, d = 2: mid-band g = 0.5 gives |B| * 1.414 + c for A >= 0, while the negative
      // form gives |B| * (1 - 1.414) + c, below the band.
      Y = A >= 0 ? abs_B * std::pow(d, g) + c : abs_B * (1 - std::pow(d, 1 - g)) + c;
    }
  } else {
    const double f = std::fabs(inv_B) * (y - c);
    // i is the band number and q the position inside it. Rounding can leave q slightly below zero,
    // hence the clamp.
    const double i = rnd(f - 0.5);
    double q = f - i;
    if (q < 0) q = 0;
    // A picks the direction of the curve, and C < 0 reverses it in odd bands.
    const bool rising = (A >= 0) == (C >= 0 || !odd(i));
    const double m = rising ? std::pow(d, q) : 1 - std::pow(d, 1 - q);
    Y = (i + m) * abs_B + c;
  }
  put(out, x, Y, z, y, Y, z);
  return true;
}

bool XD111::apply(double* out, const double* in) const {
  double X, Y, Z;
  sector(*this, in[0], in[1], in[2], X, Y, Z, out + 3);
  out[0] = X, out[1] = Y, out[2] = Z;
  return true;
}

bool XD113::apply(double* out, const double* in) const {
  double X, Y, Z;
  tile_row(*this, in[0], in[1], in[2], X, Y, Z);
  put(out, X, Y, Z, in[0], in[1], in[2]);
  return true;
}

// Scales y by distance from the y axis, round for B >= 0 and square otherwise. A >= 0 flattens the
// outside and A < 0 the inside, with a ramp between the radii a and |B|.
bool XD114::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double a = 0.01 * abs_C * abs_B;
  const double b = B >= 0 ? std::sqrt(x * x + z * z) : std::max(std::fabs(x), std::fabs(z));
  double Y = y;
  if (b > a && b >= abs_B) {
    Y = A >= 0 ? one_minus_A * y : y;
  } else if (a < b && b < abs_B) {
    // The branch holds only when a < |B|, so the divisor is positive. e runs from 1 at a to 0 at
    // |B|, which makes both formulas meet the inner and outer cases. With a = 0.5 and |B| = 1, b =
    // 0.6 gives e = 0.8, smoothed to 0.896.
    double e = (abs_B - b) / (abs_B - a);
    if (C >= 0) e = (3 - 2 * e) * e * e;
    Y = A >= 0 ? (A * e + one_minus_A) * y : (1 - e * abs_A) * y;
  } else if (b <= a) {
    Y = A >= 0 ? y : one_minus_abs_A * y;
  }
  put(out, x, Y, z, b, x, z);
  return true;
}

bool XD119::apply(double* out, const double* in) const {
  const double x = in[0], y0 = in[1], z = in[2];
  const double k = B >= 0 ? 15 * B : 25 * B, g = 5 * abs_B;
  const double a = C >= 0 ? -A : double(A);
  const double rho0 = std::sqrt(x * x + z * z + 1e-9);
  double rho = rho0, y = y0;
  for (int n = pass_count(abs_C); n > 0; --n) {
    // r holds the new radius until y has been stepped, so both updates read the old pair.
    // Assigning rho here would change the map.
    const double r = rho + a * std::sin(std::sin(k * y) + g * y);
    y = y - a * std::sin(std::sin(k * rho) + g * rho);
    rho = r;
  }
  put_radial(out, x, y0, z, rho0, rho, y0, y);
  return true;
}

// The same scheme as XD119 with an outer cosine, so the step does not vanish at zero: at y = 0
// with C >= 0, rho moves by the full A, since cos(sin 0 + 0) = 1.
bool XD120::apply(double* out, const double* in) const {
  const double x = in[0], y0 = in[1], z = in[2];
  const double k = B >= 0 ? 15 * B : 25 * B, g = 5 * abs_B;
  const double rho0 = std::sqrt(x * x + z * z + 1e-9);
  double rho = rho0, y = y0;
  for (int n = pass_count(abs_C); n > 0; --n) {
    double r;
    if (C >= 0) {
      r = rho - A * std::cos(std::sin(k * y) + g * y);
      y = y + A * std::cos(std::sin(k * rho) + g * rho);
    } else {
      r = rho - A * std::cos(std::cos(k * y) + g * y);
      y = y + A * std::cos(std::cos(k * rho) + g * rho);
    }
    rho = r;
  }
  put_radial(out, x, y0, z, rho0, rho, y0, y);
  return true;
}

bool XD121::apply(double* out, const double* in) const {
  const double x = in[0], y0 = in[1], z = in[2];
  const double a = 10 * abs_B;
  const double c = C >= 0 ? a : 2 * a;
  // Negative C doubles the frequency inside the cosines and negative B doubles both frequencies of
  // the y step. For B = C = -1, a = 10, c = 20, m = 20 and p = 40.
  const double m = B < 0 ? 2 * a : a, p = B < 0 ? 2 * c : c;
  const double rho0 = std::sqrt(x * x + z * z + 1e-9);
  double rho = rho0, y = y0;
  for (int n = pass_count(abs_C); n > 0; --n) {
    const double r = rho - A * std::sin(a * y) * std::cos(c * rho);
    y = y + A * std::sin(m * rho) * std::cos(p * y);
    rho = r;
  }
  put_radial(out, x, y0, z, rho0, rho, y0, y);
  return true;
}

bool XD123::apply(double* out, const double* in) const {
  double Y, Z, X;  // row y, cross z, third x
  tile_row(*this, in[1], in[2], in[0], Y, Z, X);
  put(out, X, Y, Z, in[1], in[2], in[0]);
  return true;
}

bool XD124::apply(double* out, const double* in) const {
  double Z, X, Y;  // row z, cross x, third y
  tile_row(*this, in[2], in[0], in[1], Z, X, Y);
  put(out, X, Y, Z, in[2], in[0], in[1]);
  return true;
}

// Places shrinking copies along a spiral that rises towards its centre. The index l is drawn at
// random, and angle, radius, height and size all follow from it.
bool XD125::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double b = sq(abs_C + 1);
  const double u1 = draw(), u2 = draw();
  const double f = 0.99 * (1 - std::fabs(u1 - u2));
  // f + 0.01 runs from 0.01 to 1, so the logarithm is finite. Taking off 0.5 before rounding keeps
  // l at or below the unrounded value, so r does not fall below zero apart from rounding error.
  const double l = rnd(-b * std::log(f + 0.01) - 0.5);
  // Successive indices are 137.5 degrees apart, so neighbouring copies do not line up in spokes.
  const double o = 2.399827721492203 * l;
  const double r = std::exp(-l / b) - 0.01;
  // v is near 0 at the outer end of the spiral and near 1 at the centre; the signs of B and C
  // choose how the height climbs between them.
  double v = 1 - r;
  if (B < 0)
    v = C >= 0 ? v * v : (3 - 2 * v) * v * v;
  else if (C < 0)
    v = 1 - sq(1 - v);
  // The size w is proportional to the radius R, so copies shrink as they near the centre, and a
  // larger |C| makes them smaller again.
  const double R = r * abs_B, w = 2 * R / (abs_C + 2);
  const double co = std::cos(o), so = std::sin(o);
  const double X = (x * co - z * so) * w + R * co;
  const double Y = 10 * v * A * abs_B + w * y;
  const double Z = (z * co + x * so) * w + R * so;
  put(out, X, Y, Z, f, co, (X - x) + (Z - z) + (Y - y));
  return true;
}

bool XD126::apply(double* out, const double* in) const {
  double x = in[0], y = in[1], z = in[2];
  const double k = 15 * B, g = 5 * B;
  for (int n = pass_count(abs_C); n > 0; --n) {
    double nx, ny, nz;
    if (C >= 0) {
      nx = x - A * std::sin(std::sin(k * z) + g * y);
      ny = y - A * std::sin(std::sin(k * x) + g * z);
      nz = z - A * std::sin(std::sin(k * y) + g * x);
    } else {
      nx = x - A * std::sin(std::sin(k * (z + y)) + g * y);
      ny = y - A * std::sin(std::sin(k * (x + z)) + g * z);
      nz = z - A * std::sin(std::sin(k * (y + x)) + g * x);
    }
    // All three coordinates change together after the new values are known; updating them one at a
    // time would feed new values into the later lines.
    x = nx, y = ny, z = nz;
  }
  put_moved(out, in[0], in[1], in[2], x, y, z);
  return true;
}

bool XD127::apply(double* out, const double* in) const {
  double x = in[0], y = in[1], z = in[2];
  const double k = 15 * B, g = 5 * B;
  for (int n = pass_count(abs_C); n > 0; --n) {
    // The three sines are taken from the old point once per pass and shared by both variants,
    // products for C >= 0 and sums for C < 0.
    const double p = std::sin(k * x), q = std::sin(k * y), r = std::sin(k * z);
    double nx, ny, nz;
    if (C >= 0) {
      nx = x - A * std::sin(r * q + g * y);
      ny = y - A * std::sin(g * z + r * p);
      nz = z - A * std::sin(q * p + g * x);
    } else {
      nx = x - A * std::sin(g * y + q + r);
      ny = y - A * std::sin(g * z + r + p);
      nz = z - A * std::sin(g * x + p + q);
    }
    x = nx, y = ny, z = nz;
  }
  put_moved(out, in[0], in[1], in[2], x, y, z);
  return true;
}

// Scales each coordinate by a pattern built from the other two: t from y and z moves x, r moves y
// and u moves z. Both forms agree at the ends: two peaks give 1 + c and two zeros give -c, so C =
// 5 gives 1.2 and -0.2.
bool XD131::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double c = 0.04 * C;
  const double hx = 1 - std::fabs(std::cos(10 * B * x));
  const double hy = 1 - std::fabs(std::cos(10 * B * y));
  const double hz = 1 - std::fabs(std::cos(10 * B * z));
  double r, t, u;
  if (B >= 0) {
    r = sq(hz * hx) + c * (hz + hx - 1);
    t = sq(hz * hy) + c * (hz + hy - 1);
    u = sq(hy * hx) + c * (hy + hx - 1);
  } else {
    r = hz * hx + c * (hx * hx + hz * hz - 1);
    t = hz * hy + c * (hy * hy + hz * hz - 1);
    u = hy * hx + c * (hx * hx + hy * hy - 1);
  }
  put(out, x * (1 + A * t), y * (1 + A * r), z * (1 + A * u), r + t + u, hx + hy + hz, r * t * u);
  return true;
}

bool XD132::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double phi = std::atan2(y, x);
  // The small term avoids 0 / 0 at the origin, where theta becomes pi / 2.
  const double theta = std::acos(z / std::sqrt(x * x + y * y + z * z + 1e-4));
  const double l = std::cos(10 * B * phi);
  const double s = l + std::cos(10 * B * theta);
  // s lies between -2 and 2, so both forms keep m within 0 to 1; the square gives rounder valleys
  // than the absolute value.
  const double m = B <= 0 ? 0.5 * std::fabs(s) : 0.25 * s * s;
  // C <= 0 fills the valleys up to a floor. C > 0 folds the peaks down: at C = 50 the limit is 1 -
  // m³, so m = 0.5 stays while m = 1 drops to 0.
  double r = C <= 0 ? std::max(m, -0.01 * C) : std::min(m, 2 - m * m * m - 0.02 * C);
  r = r + 1;
  const double k = A * r + one_minus_A;
  put(out, k * x, k * y, k * z, r, phi, theta);
  return true;
}

bool XD134::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double k = 5 * abs_B;
  const double i = rnd(k * x), j = rnd(k * y);
  const double fx = k * x - i, fy = k * y - j;
  // o reaches zero at a distance of about 0.5 from the cell centre, so the swirl fades out at the
  // circle that touches the cell's sides and joins the untouched area without a jump.
  const double o = 1 / std::sqrt(fx * fx + fy * fy + 0.001) - 1.9961;
  if (o <= 0) {
    put(out, x, y, z, o, fx, fy);
    return true;
  }
  double S = std::sin(A * o);
  // Reverses the spin in alternate cells like a checkerboard. The cosine is even in the angle, so
  // changing the sine is enough.
  if (B < 0 && odd(i + j)) S = -S;
  const double K = std::cos(A * o);
  const double m = 0.2 * std::fabs(inv_B);
  put(out, x + m * (K * fx - S * fy - fx), y + m * (K * fy + S * fx - fy),
      z + 0.002 * C * inv_B * abs_A * o, o, fx, fy);
  return true;
}

bool XD135::apply(double* out, const double* in) const {
  const double k = 5 * abs_B;
  double c[3], s[3];
  for (int i = 0; i < 3; ++i) {
    // The phase is zero at each grid point, where both the sine and 1 - cos vanish, so an axis
    // that sits on a grid plane is not displaced.
    const double phi = kTwoPi * (k * in[i] - rnd(k * in[i]));
    c[i] = 1 - std::cos(phi);
    s[i] = std::sin(phi);
    if (B < 0) s[i] *= c[i];
  }
  const double e = 0.1 * std::fabs(inv_B) * A, f = 0.1 * C;
  put(out, in[0] - (c[2] * c[1] + f) * s[0] * e, in[1] - (c[2] * c[0] + f) * s[1] * e,
      in[2] - (c[1] * c[0] + f) * s[2] * e, c[0] * c[1] * c[2], c[0] + c[1] + c[2],
      s[0] + s[1] + s[2]);
  return true;
}

// Mixes each coordinate with the product and the sum of the other two, by an angle that grows with
// the squared distance from the origin. The subtracted coordinate makes A a blend: 0 keeps the
// input and 1 gives the full result.
bool XD139::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double s = B * (x * x + y * y + z * z);
  const double S = std::sin(s), K = std::cos(s);
  const double h = 0.1 * C * S;
  put(out, x + A * (x * K - y * z * S + (y + z) * h - x), y + A * (y * K - z * x * S + (z + x) * h - y),
      z + A * (z * K - x * y * S + (x + y) * h - z), s, K, z);
  return true;
}

// Puts a copy of the input at a random one of n points spread over a sphere, heights from o and
// turns from t. The mirrors for odd l apply before placement.
bool XD140::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double n = rnd(10 * C * C) + 3.0;
  const double e = 10 * abs_A / (abs_C + 1);
  const double f = 1 / (2 * n - 1) - 1;
  const double l = rnd(n * draw() - 0.5);
  // For n = 3, f = -0.8, and l = 0, 1, 2 gives heights of -0.8, -0.133 and 0.533. These are inside
  // -1 to 1, so the square root below is real.
  const double o = 2 * l / n + f;
  const double v = std::sqrt(1 - o * o);
  const double t = 2.399963229728653 * l;
  const double S = std::sin(t), K = std::cos(t);
  const double p = A < 0 && odd(l) ? -x : x;
  const double q = B < 0 && odd(l) ? -y : y;
  if (C >= 0) {
    // Tilts the copy so that the input's y axis points straight out from the sphere. The C < 0
    // branch moves the copy without tilting it.
    const double g = q * v + p * o;
    put(out, ((S * z + g * K) * e + K * v) * abs_B, ((q * o - p * v) * e + o) * abs_B,
        ((K * z - g * S) * e - S * v) * abs_B, o, t, K);
  } else {
    put(out, (K * v + p * e) * abs_B, (q * e + o) * abs_B, (e * z - S * v) * abs_B, o, t, K);
  }
  return true;
}

// Draws a point on a torus, ignoring the input. |C| is the percentage of the ring covered, so 25
// gives a quarter turn, and C < 0 keeps the half of the tube with z at or below zero.
bool XD141::apply(double* out, const double*) const {
  const double b = kTwoPi * 0.01 * abs_C * draw();
  const double u2 = draw();
  const double c = C >= 0 ? kTwoPi * u2 : kPi * u2 + kPi;
  const double d = A < 0 ? std::fabs(std::sin(8 * c)) : 0;
  const double e = B < 0 ? std::fabs(std::sin(24 * b)) : 0;
  // The tube radius, relative to a ring radius of 1. Each ripple adds up to 20 percent, and the
  // two multiply to at most 1.44.
  const double f = (1 + 0.2 * e) * abs_A * (1 + 0.2 * d);
  const double h = 1 - f * std::cos(c);
  put(out, abs_B * h * std::cos(b), abs_B * h * std::sin(b), abs_B * f * std::sin(c), b, c, e + d);
  return true;
}

// Draws a point on a thick-walled pipe of height a and hole radius b, both in units of |B|. t
// picks the outer wall, inner wall or end faces; the number of draws depends on the part, so
// reordering them changes the later points.
bool XD142::apply(double* out, const double*) const {
  const double a = 100 * abs_A, b = 0.01 * abs_C;
  // For B >= 0 the parts are weighted by area: with a = 1 and b = 0.5, the outer wall gets 1, the
  // inner 0.5 and the two ends together 0.75. For B < 0 the inner wall is taller by 1 - b.
  const double c = B >= 0 ? a + b * a : a + (a + 1 - b) * b;
  const double f = kTwoPi * draw();
  const double S = std::sin(f), K = std::cos(f);
  const double t = draw() * (c + 1 - b * b);
  double X, Y, Z, u;
  if (t < a) {
    u = draw();
    X = K * abs_B, Y = S * abs_B, Z = (u - 0.5) * abs_B * a;
  } else if (t >= c) {
    const double u3 = draw(), u4 = draw();
    // This distribution favours large radii and so covers a full disc evenly. A radius inside the
    // hole is drawn again evenly between b and 1.
    u = 1 - std::fabs(u3 - u4);
    if (b > u) u = draw() * (1 - b) + b;
    // The sloping end has height a at the rim and a + 1 - b at the hole, which meets both walls.
    // The bulge added for C < 0 is zero at both edges, and b < 1 keeps its divisor from being
    // zero.
    double H = B < 0 ? 1 - u + a : a;
    if (C < 0 && b < 1) H += std::sin((1 - u) * kPi / (1 - b)) * (1 - b);
    Z = 0.5 * abs_B * H;
    if (draw() > 0.5) Z = -Z;
    X = u * abs_B * K, Y = u * abs_B * S;
  } else {
    u = draw();
    X = K * abs_B * b, Y = S * abs_B * b;
    Z = B >= 0 ? (u - 0.5) * abs_B * a : (a + 1 - b) * (u - 0.5) * abs_B;
  }
  if (A < 0) {
    const double g = 1 + 0.2 * std::fabs(std::sin(8 * f));
    X *= g, Y *= g;
  }
  put(out, X, Y, Z, u, f, S);
  return true;
}

// Draws a point on a gear with a round hole of radius c. u picks the hole wall, the toothed outer
// wall or the flat faces, and w is the tooth height at angle f, which wall and faces share so that
// they meet.
bool XD143::apply(double* out, const double*) const {
  const double b = A >= 0 ? 4 * abs_A : 8 * abs_A;
  const double c = 0.6 - 0.3 * abs_A;
  const double d = 2 * b + 1 + c;
  const double o = 0.5 * b + 1;
  const double f = kTwoPi * draw();
  const double S = std::sin(f), K = std::cos(f);
  // The weights are c for the hole wall, 2b + 1 for the outer wall and o² - c² for the faces,
  // where o is the mean outer radius.
  const double u = draw() * (o * o - c * c + d);
  double X, Y, Z, v, w = 0;
  if (u < c) {
    v = draw();
    X = K * abs_B * c, Y = S * abs_B * c, Z = (v - 0.5) * abs_B;
  } else {
    const double g = f * abs_C;
    if (C >= 0) {
      // A triangle wave with the same peaks and zeros as the cos² branch: g = 0 gives 1 and g = pi
      // / 2 gives 0. A whole |C| therefore makes 2|C| teeth per turn.
      w = 2 * 0.3183098861837907 * g + 1;
      const double i = rnd(w - 0.5);
      w = odd(i) ? 1 - w + i : w - i;
    } else {
      w = sq(std::cos(g));
    }
    // Clips the wave to 0.3 to 0.75 and moves it down to 0 to 0.45, which gives the teeth flat
    // tops and bottoms.
    if (A < 0) {
      if (!(w <= 0.75))
        w = 0.75;
      else if (w < 0.3)
        w = 0.3;
      w -= 0.3;
    }
    if (u >= d) {
      Z = 0.5 * abs_B;
      double D = 1;
      if (draw() > 0.5) {
        Z = -0.5 * abs_B;
        // Matches the slanted wall below, whose radius at v = 0 is w * b + 2 - c and at v = 1 is w
        // * b + 1.
        D = B < 0 ? 2 - c : 1;
      }
      const double E = w * b + D;
      const double u4 = draw(), u5 = draw();
      v = (1 - std::fabs(u4 - u5)) * E;
      if (c > v) v = draw() * (E - c) + c;
      X = v * abs_B * K, Y = v * abs_B * S;
    } else {
      v = draw();
      const double R = (w * b + (B < 0 ? (1 - v) * (1 - c) + 1 : 1)) * abs_B;
      X = R * K, Y = R * S, Z = (v - 0.5) * abs_B;
    }
  }
  put(out, X, Y, Z, v, f, w);
  return true;
}

// Draws a point on a sphere and then shifts its height by m, which pulls the surface out near the
// poles.
bool XD148::apply(double* out, const double*) const {
  const double u1 = draw(), u2 = draw();
  const double b = 2 * u1 - 1, d = kTwoPi * u2;
  // The excess over 1 keeps l positive at b = 1 and b = -1, so the square root stays real.
  const double l = 1.000000001 - b * b;
  double m = 0;
  if (A != 0) {
    // The divisor falls to about 0.02 at the poles, so the shift is largest there, and a larger
    // |C| narrows it to a spike. The factor b + 1 cancels it at the lower pole, while plain b
    // pulls the two poles opposite ways.
    m = A / (C * 0.1 * 0.1 * C * l + 0.02);
    m *= B >= 0 ? b + 1 : b;
    if (C < 0) m += l;
  }
  const double sl = std::sqrt(l), sd = std::sin(d), cd = std::cos(d);
  put(out, sl * cd * abs_B, (m + b) * abs_B, sl * sd * abs_B, d, b, sd * sd * cd * cd * l);
  return true;
}

bool XD149::apply(double* out, const double* in) const {
  double Y, Z, X;  // turns (y, z), scales x
  sector(*this, in[1], in[2], in[0], Y, Z, X, out + 3);
  out[0] = X, out[1] = Y, out[2] = Z;
  return true;
}

bool XD150::apply(double* out, const double* in) const {
  double Z, X, Y;  // turns (z, x), scales y
  sector(*this, in[2], in[0], in[1], Z, X, Y, out + 3);
  out[0] = X, out[1] = Y, out[2] = Z;
  return true;
}

// Sends the point either to a central copy of the input or to one of six copies sitting on a
// cube's faces. The central choice uses one draw, the others two.
bool XD151::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double a = 0.0001 * C * C;
  const double u1 = draw();
  // The weights follow the squared scales of the copies: A = 0.1 and C = 10 give a = 0.01 out of
  // 0.07, a one in seven chance of the centre.
  if (!(a <= (6 * A * A + a) * u1)) {
    const double k = 0.1 * abs_C * abs_B;
    put(out, k * x, k * y, k * z, x, y, z);
    return true;
  }
  int face = rnd(6 * draw() - 0.5);
  if (face < 0 || face > 5) face = 5;  // -1 and 6 count as 5
  double px = 10 * abs_A * x, py = 10 * abs_A * y, pz = 10 * abs_A * z;
  const bool cn = C < 0, an = A < 0;
  double X = 0, Y = 0, Z = 0;
  switch (face) {
    case 0: {
      // Face 0 is not turned by B; the other faces are, each in its own way. A < 0 swaps the roles
      // of y and z, and C < 0 then makes the input's x point outward, as it also does on face 1.
      const double w = an ? -pz : py;
      X = cn ? -w : px, Y = cn ? px + 1 : w + 1, Z = an ? py : pz;
      break;
    }
    case 1: {
      if (B < 0) py = -py, pz = -pz;
      const double F = an ? -pz : py;
      X = cn ? F : px, Y = cn ? -px - 1 : F - 1, Z = an ? py : pz;
      break;
    }
    case 2: {
      // Turns the copy a quarter within x and y before placement; face 3 turns the opposite way.
      // With C < 0 both faces let the input's z point outward.
      if (B < 0) {
        const double t = px;
        px = py, py = -t;
      }
      const double F = an ? -py : px;
      X = cn ? pz + 1 : F + 1, Y = an ? px : py, Z = cn ? -F : pz;
      break;
    }
    case 3: {
      if (B < 0) {
        const double t = px;
        px = -py, py = t;
      }
      const double F = an ? -py : px;
      X = cn ? -pz - 1 : F - 1, Y = an ? px : py, Z = cn ? F : pz;
      break;
    }
    case 4: {
      // Faces 4 and 5 turn in y and z, again in opposite senses, and with C < 0 the input's
      // negative y points outward on both.
      if (B < 0) {
        const double t = py;
        py = -pz, pz = t;
      }
      const double G = an ? -px : pz;
      X = an ? pz : px, Y = cn ? G : py, Z = cn ? -py + 1 : G + 1;
      break;
    }
    default: {
      if (B < 0) {
        const double t = py;
        py = pz, pz = -t;
      }
      const double G = an ? -px : pz;
      X = an ? pz : px, Y = cn ? -G : py, Z = cn ? py - 1 : G - 1;
      break;
    }
  }
  put(out, X * abs_B, Y * abs_B, Z * abs_B, x, y, z);
  return true;
}

// Lifts x by a bump pattern with rows along y and columns along z. The helper has already filled
// the three extras, so just the coordinates are written here.
bool XD152::apply(double* out, const double* in) const {
  const double gain = row_bump(*this, in[1], in[2], out + 3);
  out[0] = in[0] + gain, out[1] = in[1], out[2] = in[2];
  return true;
}

bool XD153::apply(double* out, const double* in) const {
  const double gain = row_bump(*this, in[2], in[0], out + 3);
  out[0] = in[0], out[1] = in[1] + gain, out[2] = in[2];
  return true;
}

bool XD154::apply(double* out, const double* in) const {
  const double gain = row_bump(*this, in[1], in[0], out + 3);
  out[0] = in[0], out[1] = in[1], out[2] = in[2] + gain;
  return true;
}

// Divides space into bricks and scales the point about its brick's centre, most strongly in the
// middle and not at all on the borders, where w is zero.
bool XD155::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double b = 2 * abs_B;
  const double e = 0.25 * std::fabs(inv_B), g = e / 2;
  const double h = std::sin(2 * b * kPi * y), m = std::sin(2 * b * kPi * z);
  double v, t, k;
  // Compares the parity of the y row and the z layer; where they differ, the bricks shift by half
  // a length along x. With |B| = 1 and matching signs, x = 0.3 gives k = 2 and the centre 0.5, and
  // the brick spans 0.25 to 0.75.
  if ((h < 0) != (m < 0)) {
    v = std::sin(b * kPi * x), t = rnd(b * x - 0.5), k = 2 * t + 1;
  } else {
    v = std::cos(b * kPi * x), t = rnd(b * x), k = 2 * t;
  }
  double w = std::fabs(m) * std::fabs(h) * std::fabs(v);
  if (B < 0) w = std::max(1.08 * w - 0.08, 0.0);
  const double j = rnd(2 * b * y - 0.5);
  // The extras are written before the early return, so they are set for A = 0 as well.
  out[3] = w, out[4] = 0.1 * inv_B * t, out[5] = 0.1 * inv_B * j;
  if (A == 0) {
    out[0] = x, out[1] = y, out[2] = z;
    return true;
  }
  const double cx = k * e, cy = (j + 0.5) * e, cz = (rnd(2 * b * z - 0.5) + 0.5) * e;
  const double W = C != 0 ? std::tanh((0.2 * abs_C + 1) * w) : w;
  const double F = 5 * A * W;
  double X = x + (x - cx) * F, Y = y + (y - cy) * F, Z = z + (z - cz) * F;
  if (C < 0) {
    // Below the lower bound, or NaN, takes the lower bound.
    auto hold = [](double v, double lo, double hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); };
    // Keeps the scaled point inside its own brick: the half length is e along x but g, half of
    // that, along y and z.
    X = hold(X, cx - e, cx + e), Y = hold(Y, cy - g, cy + g), Z = hold(Z, cz - g, cz + g);
  }
  out[0] = X, out[1] = Y, out[2] = Z;
  return true;
}

// Raises z in bumps on a hexagonal lattice. The nearest centre is found by comparing one candidate
// in the nearest row with one in the next nearest.
bool XD156::apply(double* out, const double* in) const {
  const double x = in[0], y = in[1], z = in[2];
  const double a = 3.4641 * abs_B * x, b = 4 * abs_B * y;
  const double c = rnd(b);
  double e = rnd(a);
  // Odd rows are offset by half a column, so e moves to the nearer half step. f then does the same
  // for the neighbouring row.
  if (odd(c)) e = a <= e ? e - 0.5 : e + 0.5;
  const double f = a <= e ? e - 0.5 : e + 0.5;
  const double l = b <= c ? c - 1 : c + 1;
  // The factor 0.75 corrects for rows lying closer together than columns. For a = 0.3 and b = 0.4,
  // the centre (0, 0) has h = 0.21 and the rival (0.5, 1) has m = 0.31, so the first wins.
  const double h = 0.75 * sq(b - c) + sq(a - e);
  double m = 0.75 * sq(b - l) + sq(a - f);
  double col = f, row = l;
  if (h <= m) col = e, row = c, m = h;
  const double o = m + 0.1;
  // Both curves give 1 at the centre. The first falls to just below 0 at the farthest corner, m =
  // 1/3; the second reaches 0 at about m = 0.227, which leaves a flat gap between bumps.
  double r = B >= 0 ? 0.131 / o - 0.31 : std::max(0.144 / o - 0.44, 0.0);
  if (C > 0)
    r = std::tanh((0.5 * C + 1) * r);
  else if (C < 0)
    r = sq(std::sin((abs_C + kPi) * 0.5 * r));
  put(out, x, y, z + std::fabs(inv_B) * r * A, 3 * m, 0.1 * inv_B * col, 0.1 * inv_B * row);
  return true;
}

}  // namespace olm
