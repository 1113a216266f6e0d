// Clean-up of a polygonised triangle soup: weld equal vertices, drop
// degenerate triangles, drop components that face inwards (the inner walls
// of hollow shells), collapse very short edges, flip edges of thin
// triangles, compact.
//
// An edge flip is made only when the new edge surely does not exist yet (the
// fan around its end is walked): a flip onto an existing edge would join
// three triangles to it. Two triangles over the same three vertices that are
// each other's only neighbours (a closed sliver of no volume) are removed; an
// edge with one triangle is left alone.
//
// The mesh is in grid units (every coordinate >= 0, a cell has edge 1), so a
// vertex is marked as replaced by writing x = -2, and the number of the
// vertex that replaces it is kept in the bit pattern of its y: stored and
// read with std::bit_cast, never through float arithmetic, which could turn
// the pattern into another number (or a signalling NaN into a quiet one).
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <vector>

#include "host/mesh/mesh.h"

namespace olm {
namespace {

constexpr double kShortEdge2 = 0.2 * 0.2;
constexpr double kThin = 0.1;

bool replaced(const mesh_vertex& v) { return v.x < -1; }
void mark_replaced(mesh_vertex& v, uint32_t by) {
  v.x = -2;
  v.y = std::bit_cast<float>(by);
}
uint32_t replacement(const mesh_vertex& v) { return std::bit_cast<uint32_t>(v.y); }

bool degenerate(const mesh_triangle& t) { return t.v[0] == t.v[1] || t.v[1] == t.v[2] || t.v[0] == t.v[2]; }
bool has(const mesh_triangle& t, uint32_t a) { return t.v[0] == a || t.v[1] == a || t.v[2] == a; }
// The slot (0..2) of the side with corners a and b, or -1.
int side_of(const mesh_triangle& t, uint32_t a, uint32_t b) {
  for (int k = 0; k < 3; ++k) {
    const uint32_t p = t.v[k], q = t.v[(k + 1) % 3];
    if ((p == a && q == b) || (p == b && q == a)) return k;
  }
  return -1;
}
uint32_t opposite(const mesh_triangle& t, uint32_t a, uint32_t b) {
  for (uint32_t v : t.v)
    if (v != a && v != b) return v;
  return t.v[0];
}
uint32_t other_triangle(const mesh_edge& e, uint32_t t) { return e.tri_a == t ? e.tri_b : e.tri_a; }
void replace_triangle(mesh_edge& e, uint32_t from, uint32_t to) {
  if (e.tri_a == from) e.tri_a = to;
  if (e.tri_b == from) e.tri_b = to;
}

struct d3 {
  double x, y, z;
};
d3 operator-(d3 a, d3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(d3 a, d3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(d3 a) { return std::sqrt(dot(a, a)); }
d3 cross(d3 a, d3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
d3 unit(d3 a) {
  const double l = len(a);
  return l > 0 ? d3{a.x / l, a.y / l, a.z / l} : d3{0, 0, 0};
}

struct component {
  uint32_t vert[6] = {0, 0, 0, 0, 0, 0};  // -x, +x, -y, +y, -z, +z
  float ext[6] = {FLT_MAX, FLT_MIN, FLT_MAX, FLT_MIN, FLT_MAX, FLT_MIN};
  double normal[6][3] = {};
};

}  // namespace

uint32_t mesh::representative(uint32_t v) const {
  while (replaced(vertices[v])) v = replacement(vertices[v]);
  return v;
}

double mesh::flatness(uint32_t x, uint32_t y, uint32_t z) const {
  const mesh_vertex &X = vertices[x], &Y = vertices[y], &Z = vertices[z];
  const d3 px{X.x, X.y, X.z}, py{Y.x, Y.y, Y.z}, pz{Z.x, Z.y, Z.z};
  return (len(px - pz) + len(py - pz)) / len(px - py) - 1;
}

void mesh::compact_vertices() {
  for (uint64_t i = 0; i < triangles.size(); ++i)
    for (uint32_t& c : triangles[i].v) c = representative(c);
  uint32_t kept = 0;
  for (uint64_t i = 0; i < vertices.size(); ++i)
    if (!replaced(vertices[i])) vertices[i].index = kept++;
  for (uint64_t i = 0; i < triangles.size(); ++i)
    for (uint32_t& c : triangles[i].v) c = vertices[c].index;
  const bool colours = texcoords.size() == vertices.size();
  uint64_t n = 0;
  for (uint64_t i = 0; i < vertices.size(); ++i) {
    if (replaced(vertices[i])) continue;
    vertices[n] = vertices[i];
    if (colours) texcoords[n] = texcoords[i];
    ++n;
  }
  vertices.truncate(n);
  if (colours) texcoords.truncate(n);
}

void mesh::drop_degenerate_triangles() {
  uint64_t n = 0;
  for (uint64_t i = 0; i < triangles.size(); ++i)
    if (!degenerate(triangles[i])) triangles[n++] = triangles[i];
  triangles.truncate(n);
}

void mesh::drop_unused_vertices() {
  if (triangles.empty()) {
    vertices.free();
    texcoords.free();
    return;
  }
  for (uint64_t i = 0; i < vertices.size(); ++i) vertices[i].index = 0;
  for (uint64_t i = 0; i < triangles.size(); ++i)
    for (uint32_t c : triangles[i].v) ++vertices[c].index;
  bool any = false;
  const uint32_t keep = triangles[0].v[0];
  for (uint64_t i = 0; i < vertices.size(); ++i)
    if (vertices[i].index == 0) {
      mark_replaced(vertices[i], keep);
      any = true;
    }
  for (uint64_t i = 0; i < vertices.size(); ++i) vertices[i].index = static_cast<uint32_t>(i);
  if (any) compact_vertices();
}

void mesh::build_edges() {
  edges.free();
  for (uint64_t t = 0; t < triangles.size(); ++t) {
    const uint32_t p = triangles[t].v[0], q = triangles[t].v[1], r = triangles[t].v[2];
    const uint32_t ti = static_cast<uint32_t>(t);
    edges.append() = {std::min(p, q), std::max(p, q), ti, ti};
    edges.append() = {std::min(p, r), std::max(p, r), ti, ti};
    edges.append() = {std::min(q, r), std::max(q, r), ti, ti};
  }
  sort_edges();
  uint64_t n = 0;
  for (uint64_t i = 0; i < edges.size();) {
    uint64_t j = i + 1;
    while (j < edges.size() && edges[j].lo == edges[i].lo && edges[j].hi == edges[i].hi) ++j;
    mesh_edge e = edges[i];
    e.tri_b = edges[j - 1].tri_a;
    edges[n++] = e;
    i = j;
  }
  edges.truncate(n);
}

void mesh::build_adjacency() {
  adjacency.free();
  for (uint64_t t = 0; t < triangles.size(); ++t)
    adjacency.append() = {{kNoEdge, kNoEdge, kNoEdge}, kNoEdge};
  for (uint64_t e = 0; e < edges.size(); ++e) {
    const mesh_edge& E = edges[e];
    for (uint32_t t : {E.tri_a, E.tri_b}) {
      const int s = side_of(triangles[t], E.lo, E.hi);
      if (s >= 0) adjacency[t].edge[s] = static_cast<uint32_t>(e);
    }
  }
}

bool mesh::cleanup(const std::function<bool()>& stop) {
  auto stopped = [&] { return stop && stop(); };
  for (uint64_t i = 0; i < vertices.size(); ++i) vertices[i].index = static_cast<uint32_t>(i);
  sort_vertices_by_position();
  if (stopped()) return false;
  // Weld: equal positions are adjacent after the sort.
  uint64_t rep = 0;
  for (uint64_t i = 1; i < vertices.size(); ++i) {
    mesh_vertex& v = vertices[i];
    const mesh_vertex& r = vertices[rep];
    if (v.x == r.x && v.y == r.y && v.z == r.z)
      mark_replaced(v, r.index);
    else
      rep = i;
  }
  sort_vertices_by_index();
  if (stopped()) return false;
  compact_vertices();
  drop_degenerate_triangles();
  build_edges();
  build_adjacency();
  if (stopped()) return false;

  // Connected components, through a queue rather than recursion.
  uint32_t n_comp = 0;
  {
    chunk_array<uint32_t> queue;
    for (uint64_t t0 = 0; t0 < triangles.size(); ++t0) {
      if (adjacency[t0].component != kNoEdge) continue;
      const uint32_t c = n_comp++;
      adjacency[t0].component = c;
      queue.append() = static_cast<uint32_t>(t0);
      for (uint64_t q = 0; q < queue.size(); ++q) {
        const uint32_t t = queue[q];
        for (uint32_t e : adjacency[t].edge) {
          if (e == kNoEdge) continue;
          for (uint32_t u : {edges[e].tri_a, edges[e].tri_b})
            if (adjacency[u].component == kNoEdge) {
              adjacency[u].component = c;
              queue.append() = u;
            }
        }
      }
      queue.free();
    }
  }

  // Orientation: at its extreme points a closed surface's normals point
  // away from its box; an inner wall's point into it.
  std::vector<component> comps(n_comp);
  for (uint64_t t = 0; t < triangles.size(); ++t) {
    component& c = comps[adjacency[t].component];
    for (uint32_t v : triangles[t].v) {
      const float p[3] = {vertices[v].x, vertices[v].y, vertices[v].z};
      for (int a = 0; a < 3; ++a) {
        if (p[a] < c.ext[2 * a]) c.ext[2 * a] = p[a], c.vert[2 * a] = v;
        if (p[a] > c.ext[2 * a + 1]) c.ext[2 * a + 1] = p[a], c.vert[2 * a + 1] = v;
      }
    }
  }
  for (uint64_t t = 0; t < triangles.size(); ++t) {
    component& c = comps[adjacency[t].component];
    double n[3];
    face_normal(triangles[t].v[0], triangles[t].v[1], triangles[t].v[2], n);
    for (int k = 0; k < 6; ++k)
      if (has(triangles[t], c.vert[k]))
        for (int j = 0; j < 3; ++j) c.normal[k][j] += n[j];
  }
  std::vector<uint8_t> inward(n_comp, 0);
  for (uint32_t i = 0; i < n_comp; ++i) {
    component& c = comps[i];
    double value = 0;
    for (int k = 0; k < 6; ++k) {
      const d3 u = unit({c.normal[k][0], c.normal[k][1], c.normal[k][2]});
      const double along = k / 2 == 0 ? u.x : (k / 2 == 1 ? u.y : u.z);
      value += (k % 2 == 1) ? along : -along;
    }
    inward[i] = value < 0;
  }
  for (uint64_t t = 0; t < triangles.size(); ++t)
    if (inward[adjacency[t].component]) {
      mesh_triangle& tri = triangles[t];
      tri.v[1] = tri.v[2] = tri.v[0];
    }
  for (uint64_t e = 0; e < edges.size(); ++e)
    if (inward[adjacency[edges[e].tri_a].component]) edges[e].hi = edges[e].lo;
  comps.clear();
  comps.shrink_to_fit();

  for (uint64_t i = 0; i < vertices.size(); ++i) vertices[i].index = static_cast<uint32_t>(i);
  for (int pass = 0; pass < 10; ++pass) {
    if (stopped()) return false;
    if (!improve_pass(false)) break;
  }
  if (stopped()) return false;
  improve_pass(true);

  edges.free();
  adjacency.free();
  drop_degenerate_triangles();
  compact_vertices();
  drop_unused_vertices();
  return true;
}

void mesh::repair_adjacency(uint32_t e) {
  mesh_edge& E = edges[e];
  if (E.lo == E.hi) return;
  const bool da = degenerate(triangles[E.tri_a]), db = degenerate(triangles[E.tri_b]);
  if (da == db) return;
  const uint32_t good = da ? E.tri_b : E.tri_a;
  uint32_t cur = da ? E.tri_a : E.tri_b;
  uint32_t cur_edge = e;
  for (;;) {
    edges[cur_edge].hi = edges[cur_edge].lo;
    uint32_t next = kNoEdge;
    for (int s : {0, 2, 1}) {
      const uint32_t x = adjacency[cur].edge[s];
      if (x != kNoEdge && x != cur_edge && edges[x].lo != edges[x].hi) {
        next = x;
        break;
      }
    }
    if (next == kNoEdge) break;
    cur = other_triangle(edges[next], cur);
    cur_edge = next;
    if (!degenerate(triangles[cur])) break;
  }
  mesh_edge& L = edges[cur_edge];
  if (L.tri_a != cur) L.tri_a = good;
  else if (L.tri_b != cur) L.tri_b = good;
  for (uint32_t& slot : adjacency[good].edge)
    if (slot == e) slot = cur_edge;
}

bool mesh::flip_allowed_by_bend(uint32_t e, uint32_t t1, uint32_t t2, uint32_t a, uint32_t b, uint32_t c,
                                uint32_t d) const {
  (void)e;
  // The corner across the side (p, q) of triangle t, from the triangle on the
  // other side; false when there is none fit to use.
  auto across = [&](uint32_t t, uint32_t p, uint32_t q, uint32_t& out) {
    const int s = side_of(triangles[t], p, q);
    if (s < 0) return false;
    const uint32_t x = adjacency[t].edge[s];
    if (x == kNoEdge) return false;
    const mesh_edge& E = edges[x];
    if (E.tri_a == E.tri_b) return false;
    const uint32_t o = other_triangle(E, t);
    const mesh_triangle& T = triangles[o];
    if (degenerate(T) || !has(T, p) || !has(T, q)) return false;
    out = opposite(T, p, q);
    return true;
  };
  uint32_t Ci, Fi, Ii, Li;
  if (!across(t1, a, c, Ci) || !across(t1, b, c, Fi) || !across(t2, b, d, Ii) || !across(t2, a, d, Li))
    return false;
  auto P = [&](uint32_t v) { return d3{vertices[v].x, vertices[v].y, vertices[v].z}; };
  const d3 A = P(a), B = P(b), Cc = P(c), D = P(d), C = P(Ci), F = P(Fi), I = P(Ii), L = P(Li);
  const d3 N1 = unit(cross(B - A, Cc - A)), N2 = unit(cross(B - A, D - A));
  double hC = dot(C - A, N1), hF = dot(F - A, N1);
  if (dot(D - A, N1) > 0) hC = -hC, hF = -hF;
  double hL = dot(L - A, N2), hI = dot(I - A, N2);
  if (dot(Cc - A, N2) > 0) hL = -hL, hI = -hI;
  if (hC < 0 || hF < 0 || hL < 0 || hI < 0) return false;
  auto term = [](double h, d3 v) { return h > 0 ? h / len(v) : 0.0; };
  const double V = std::max({0.0, term(hC, C - A), term(hF, F - A), term(hL, L - A), term(hI, I - A)});
  if (!(V > 0)) return false;
  const d3 M1 = unit(cross(Cc - D, A - D)), M2 = unit(cross(Cc - D, B - D));
  double gL = dot(L - D, M1), gC = dot(C - D, M1);
  if (dot(B - D, M1) > 0) gL = -gL, gC = -gC;
  double gI = dot(I - D, M2), gF = dot(F - D, M2);
  if (dot(A - D, M2) > 0) gI = -gI, gF = -gF;
  const double W = std::max({0.0, term(gL, L - D), term(gC, C - D), term(gI, I - D), term(gF, F - D)});
  return V > W;
}

bool mesh::joined(uint32_t t0, uint32_t c, uint32_t d) const {
  // Walks the fan of triangles around c from t0, both ways, looking for d.
  // Where the fan cannot be followed the answer is yes: a flip is only made
  // when the new edge surely does not exist yet (it would join a third
  // triangle to it).
  const mesh_triangle& T0 = triangles[t0];
  int ends = 0;
  for (uint32_t start_side : T0.v) {
    if (start_side == c) continue;
    uint32_t t = t0, side = start_side;
    for (int steps = 0;; ++steps) {
      if (steps > 256) return true;
      const int s = side_of(triangles[t], c, side);
      const uint32_t e = s < 0 ? kNoEdge : adjacency[t].edge[s];
      if (e == kNoEdge || edges[e].lo == edges[e].hi || edges[e].tri_a == edges[e].tri_b) {
        ++ends;
        break;
      }
      const uint32_t next = other_triangle(edges[e], t);
      if (next == t0) return false;  // round the whole fan
      const mesh_triangle& T = triangles[next];
      if (degenerate(T) || !has(T, c) || !has(T, side)) return true;
      const uint32_t x = opposite(T, c, side);
      if (x == d) return true;
      t = next;
      side = x;
    }
  }
  return ends < 2;
}

bool mesh::improve_pass(bool final_pass) {
  bool changed = false;
  // 1. Very short edges: the end with the larger number joins the other.
  if (!edges.empty()) {
    bool collapsed = false;
    for (uint64_t e = 0; e < edges.size(); ++e) {
      const mesh_edge& E = edges[e];
      if (E.lo == E.hi) continue;
      const uint32_t ra = representative(E.lo), rb = representative(E.hi);
      if (ra == rb) continue;
      const mesh_vertex &A = vertices[ra], &B = vertices[rb];
      const double dx = double(A.x) - B.x, dy = double(A.y) - B.y, dz = double(A.z) - B.z;
      if (dx * dx + dy * dy + dz * dz < kShortEdge2) {
        mark_replaced(vertices[std::max(ra, rb)], std::min(ra, rb));
        collapsed = true;
      }
    }
    if (collapsed) {
      changed = true;
      for (uint64_t i = 0; i < triangles.size(); ++i)
        for (uint32_t& c : triangles[i].v) c = representative(c);
      for (uint64_t e = 0; e < edges.size(); ++e) {
        edges[e].lo = representative(edges[e].lo);
        edges[e].hi = representative(edges[e].hi);
      }
    }
  }
  // 2. Strips of degenerate triangles close up.
  for (uint64_t e = 0; e < edges.size(); ++e) repair_adjacency(static_cast<uint32_t>(e));
  // 3. Two triangles over the same three vertices whose sides pair only with
  // each other are a closed sliver of no volume: both go. An edge with one
  // triangle is a border, not a pair, and stays.
  for (uint64_t e = 0; e < edges.size(); ++e) {
    mesh_edge& E = edges[e];
    if (E.lo == E.hi || E.tri_a == E.tri_b) continue;
    const mesh_triangle &T1 = triangles[E.tri_a], &T2 = triangles[E.tri_b];
    if (degenerate(T1) || degenerate(T2) || !has(T1, E.lo) || !has(T1, E.hi) || !has(T2, E.lo) ||
        !has(T2, E.hi) || opposite(T1, E.lo, E.hi) != opposite(T2, E.lo, E.hi))
      continue;
    bool closed = true;
    for (uint32_t x : adjacency[E.tri_a].edge) {
      if (x == kNoEdge) {
        closed = false;
        break;
      }
      const mesh_edge& S = edges[x];
      if (!((S.tri_a == E.tri_a && S.tri_b == E.tri_b) || (S.tri_a == E.tri_b && S.tri_b == E.tri_a)))
        closed = false;
    }
    if (!closed) continue;
    for (uint32_t x : adjacency[E.tri_a].edge) edges[x].hi = edges[x].lo;
    for (uint32_t t : {E.tri_a, E.tri_b}) {
      mesh_triangle& T = triangles[t];
      T.v[1] = T.v[2] = T.v[0];
    }
    changed = true;
  }
  // 4. Flips of thin triangles.
  for (uint64_t e = 0; e < edges.size(); ++e) {
    mesh_edge& E = edges[e];
    if (E.lo == E.hi) continue;
    const uint32_t a = E.lo, b = E.hi, t1 = E.tri_a, t2 = E.tri_b;
    if (t1 == t2) continue;
    mesh_triangle &T1 = triangles[t1], &T2 = triangles[t2];
    if (degenerate(T1) || degenerate(T2) || side_of(T1, a, b) < 0 || side_of(T2, a, b) < 0) continue;
    const uint32_t c = opposite(T1, a, b), d = opposite(T2, a, b);
    if (c == d) continue;  // a doubled pair: a flip would fold it flat
    const double h = std::min(flatness(a, b, c), flatness(a, b, d));
    if (!final_pass && !(h <= kThin)) continue;  // no flip whatever k is
    const double k = std::min(flatness(c, d, a), flatness(c, d, b));
    bool flip;
    if (final_pass && h > kThin && k > kThin)
      flip = flip_allowed_by_bend(static_cast<uint32_t>(e), t1, t2, a, b, c, d);
    else
      flip = h <= kThin && h < k;
    if (!flip || joined(t1, c, d)) continue;
    const int s_ab1 = side_of(T1, a, b), s_bc1 = side_of(T1, b, c);
    const int s_ab2 = side_of(T2, a, b), s_da2 = side_of(T2, d, a);
    const uint32_t e_bc = adjacency[t1].edge[s_bc1], e_da = adjacency[t2].edge[s_da2];
    const uint32_t ei = static_cast<uint32_t>(e);
    adjacency[t1].edge[s_ab1] = e_da;
    adjacency[t1].edge[s_bc1] = ei;
    adjacency[t2].edge[s_ab2] = e_bc;
    adjacency[t2].edge[s_da2] = ei;
    if (e_bc != kNoEdge) replace_triangle(edges[e_bc], t1, t2);
    if (e_da != kNoEdge) replace_triangle(edges[e_da], t2, t1);
    for (uint32_t& v : T1.v)
      if (v == b) v = d;
    for (uint32_t& v : T2.v)
      if (v == a) v = c;
    E.lo = std::min(c, d);
    E.hi = std::max(c, d);
    changed = true;
  }
  return changed;
}

}  // namespace olm
