// Random points on a mesh group: area bins, then a uniform point on the
// chosen face, optionally pushed onto a curved surface through the corners'
// normals by repeated subdivision.
#include <algorithm>
#include <cmath>

#include "host/mesh/mesh.h"

namespace olm {
namespace {

// Picks random points on a mesh group in proportion to face area, in two stages. build_bins orders
// the group's faces by area and cuts them into bins with a probability each; random_point then
// draws a bin, a face in it and a place on that face. With subdivision, edge_curve bends the three
// edges by the corner normals and span_curve tracks which part of a curve an edge still covers.
// build_bins must have run on a group with at least one face before random_point is called.
struct v3 {
  double x, y, z;
};
v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 operator*(v3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
v3 unit(v3 a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1 / l) : v3{0, 0, 0};
}

// A cubic bulge from P (normal N) to Q (normal R) that leaves each end
// perpendicular to its normal.
struct edge_curve {
  v3 p{}, t{}, s{}, w{};
  double len = 0, i = 0, h = 0;
  double a[3]{}, b[3]{};

  edge_curve() = default;
  edge_curve(v3 P, v3 N, v3 Q, v3 R) : p(P) {
    // Two equal corners give len and t zero, so the curve stays at P instead of dividing by zero.
    // An N exactly along the edge makes s and w zero, which leaves the edge straight.
    const v3 e = Q - P;
    len = std::sqrt(dot(e, e));
    t = len > 0 ? e * (1 / len) : v3{0, 0, 0};
    s = unit(N - t * dot(N, t));
    w = cross(t, s);
    const v3 la = unit({0, dot(N, s), dot(N, w)});
    const v3 lb = unit({0, dot(R, s), dot(R, w)});
    a[0] = la.x, a[1] = la.y, a[2] = la.z;
    b[0] = lb.x, b[1] = lb.y, b[2] = lb.z;
    i = dot(t, N);
    h = dot(t, R);
  }

  void at(double x, v3& point, v3& normal) const {
    // f is 0 at both ends, so the curve meets P and Q, with slope -i at x = 0 and -h at x = 1. For
    // i = -0.5 and h = 0.5, f(0.5) is 0.125: the middle lifts off the chord by an eighth of len.
    const double f = (-h - i) * x * x * x + (2 * i + h) * x * x - i * x;
    const double df = 3 * (-h - i) * x * x + 2 * (2 * i + h) * x - i;
    v3 k = {(1 - x) * a[0] + x * b[0], (1 - x) * a[1] + x * b[1], (1 - x) * a[2] + x * b[2]};
    // Opposite bulge directions cancel halfway, so the direction at P stands in for a zero vector.
    k = dot(k, k) > 0 ? unit(k) : v3{a[0], a[1], a[2]};
    point = p + t * (len * x) + s * (len * f * k.y) + w * (len * f * k.z);
    normal = unit(t * (-df) + s * k.y + w * k.z);
  }
};

// Halving narrows lo and hi but keeps the curve, so the pieces of an edge stay on the bend first
// computed for it.
struct span_curve {
  edge_curve c;
  double lo = 0, hi = 1;
  void mid(v3& point, v3& normal) const { c.at(0.5 * (lo + hi), point, normal); }
  void first_half() { hi = 0.5 * (lo + hi); }
  void second_half() { lo = 0.5 * (lo + hi); }
};

}  // namespace

void mesh_group::build_bins(mesh& m) {
  bins.clear();
  if (count == 0) return;
  sort_faces_by_area(m);
  std::vector<double> sums;
  double first_area = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const double area = m.faces[uint64_t{start} + k].area;
    // Relies on ascending areas, since only the bin's first face is compared. Areas 1, 1.5, 2, 3,
    // 7 give the bins {1, 1.5, 2}, {3} and {7}. Faces in a bin are later picked evenly, although
    // their areas may differ by up to a factor of two.
    if (bins.empty() || area > 2 * first_area) {
      bins.push_back({start + k, 0, 0});
      sums.push_back(0);
      first_area = area;
    }
    ++bins.back().count;
    sums.back() += area;
  }
  double total = 0;
  for (double s : sums) total += s;
  // Faces of no area (or areas that do not add up) give no weights: every
  // face is then equally likely rather than the division making NaN.
  if (!(total > 0) || !std::isfinite(total)) {
    for (size_t k = 0; k < bins.size(); ++k) bins[k].probability = double(bins[k].count) / count;
    return;
  }
  for (size_t k = 0; k < bins.size(); ++k) bins[k].probability = sums[k] / total;
}

void mesh::random_point(const mesh_group& g, int subdivision, twister& gen, double out[6]) const {
  double u = uniform01(gen);
  size_t b = 0;
  // What is left of u also selects the face. With probabilities 0.25 and 0.75, u = 0.4 becomes
  // 0.15 in the second bin; if that holds 10 faces, pick is 2, its third face.
  while (b + 1 < g.bins.size() && !(u < g.bins[b].probability)) {
    u -= g.bins[b].probability;
    ++b;
  }
  const area_bin& bin = g.bins[b];
  // Clamped on both sides: rounding (or a NaN) may leave u outside the bin.
  double pick = bin.probability > 0 ? bin.count * u / bin.probability : 0;
  if (!(pick >= 0)) pick = 0;
  uint64_t face = uint64_t{bin.start} + static_cast<uint64_t>(std::min(pick, double(bin.count)));
  face = std::clamp<uint64_t>(face, g.start, uint64_t{g.start} + g.count - 1);
  const mesh_face& f = faces[face];

  double gg = uniform01(gen), l = uniform01(gen);
  // Folds the unit square onto the triangle, keeping the density uniform: (0.75, 0.5) becomes
  // (0.25, 0.5).
  if (gg + l > 1) gg = 1 - gg, l = 1 - l;

  // Texture coordinates must be computed before the subdivision loop, which rewrites gg and l
  // relative to ever smaller triangles.
  out[3] = out[4] = out[5] = 0;
  if (texcoord_dims > 0) {
    mesh_texcoord t[3];
    for (int k = 0; k < 3; ++k)
      t[k] = f.c[k].texture > 0 ? texcoords[f.c[k].texture - 1] : mesh_texcoord{0, 0, 0};
    out[3] = t[0].u + gg * (t[1].u - t[0].u) + l * (t[2].u - t[0].u);
    out[4] = t[0].v + gg * (t[1].v - t[0].v) + l * (t[2].v - t[0].v);
    out[5] = t[0].w + gg * (t[1].w - t[0].w) + l * (t[2].w - t[0].w);
  }

  v3 P[3], N[3];
  for (int k = 0; k < 3; ++k) {
    const mesh_vertex& v = vertices[f.c[k].vertex - 1];
    P[k] = {v.x, v.y, v.z};
  }
  bool curved = subdivision > 0 && !normals.empty();
  for (int k = 0; k < 3 && curved; ++k) {
    // Indices count from 1. A corner with no normal index uses its vertex index, and one unusable
    // index makes the whole face flat.
    const int64_t n = f.c[k].normal > 0 ? f.c[k].normal : f.c[k].vertex;
    if (n < 1 || static_cast<uint64_t>(n) > normals.size()) {
      curved = false;
      break;
    }
    const mesh_normal& nn = normals[n - 1];
    N[k] = {nn.x, nn.y, nn.z};
  }
  if (curved) {
    v3 A = P[0], B = P[1], C = P[2], NA = N[0], NB = N[1], NC = N[2];
    span_curve ab{edge_curve(A, NA, B, NB)}, bc{edge_curve(B, NB, C, NC)}, ca{edge_curve(C, NC, A, NA)};
    for (int level = 0; level < subdivision; ++level) {
      v3 mab, nab, mbc, nbc, mca, nca;
      ab.mid(mab, nab);
      bc.mid(mbc, nbc);
      ca.mid(mca, nca);
      // gg weighs B and l weighs C, so this is the quarter at A: (0.2, 0.1) becomes (0.4, 0.2). ca
      // runs from C to A, hence its second half. The edge cut across the face gets a new curve.
      if (gg + l <= 0.5) {
        B = mab, NB = nab, C = mca, NC = nca;
        ab.first_half();
        ca.second_half();
        bc = {edge_curve(B, NB, C, NC)};
        gg *= 2, l *= 2;
      } else if (l > 0.5) {
        A = mca, NA = nca, B = mbc, NB = nbc;
        ca.first_half();
        bc.second_half();
        ab = {edge_curve(A, NA, B, NB)};
        gg *= 2, l = 2 * (l - 0.5);
      } else if (gg > 0.5) {
        A = mab, NA = nab, C = mbc, NC = nbc;
        ab.second_half();
        bc.first_half();
        ca = {edge_curve(C, NC, A, NA)};
        gg = 2 * (gg - 0.5), l *= 2;
      } else {
        // The middle quarter is turned around, with each new corner on the midpoint opposite the
        // old one. No old edge survives, so all three curves are rebuilt; (0.4, 0.3) becomes (0.2,
        // 0.4).
        A = mbc, NA = nbc, B = mca, NB = nca, C = mab, NC = nab;
        ab = {edge_curve(A, NA, B, NB)};
        bc = {edge_curve(B, NB, C, NC)};
        ca = {edge_curve(C, NC, A, NA)};
        gg = 2 * (0.5 - gg), l = 2 * (0.5 - l);
      }
    }
    P[0] = A, P[1] = B, P[2] = C;
  }
  const v3 p = P[0] + (P[1] - P[0]) * gg + (P[2] - P[0]) * l;
  out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

}  // namespace olm
