// The set-graph analysis on small set graphs whose attractors are known.
#include "render/sets/set_analysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>

#include "math/mat3.h"
#include "render/render_limits.h"
#include "render/sets/dimension_weights.h"
#include "render/sets/restructure.h"
#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using testing::scaled;

// A union that is the union of its images under the given maps; the
// destructor breaks the cycles as release_sets does.
struct self_similar {
  fset_union* u = new fset_union;
  std::vector<affine_map> maps;
  explicit self_similar(std::vector<affine_map> m) : maps(std::move(m)) {
    for (const affine_map& a : maps) {
      fset_ref f = fset_ref::adopt(new fmap_affine(a));
      fset_ref c = fset_ref::adopt(compose_sets(f.get(), u));
      u->add(c.get());
    }
  }
  ~self_similar() {
    u->clear();
    u->release();
  }
};

// The analysis's output graph, released as render_graph::release_sets does.
struct output_graph {
  fset_union* u;
  explicit output_graph(fset_union* out) : u(out) {}
  ~output_graph() { release_union_graph(u); }
  output_graph(const output_graph&) = delete;
  output_graph& operator=(const output_graph&) = delete;
};

std::vector<affine_map> segment_maps() { return {scaled(0.5, {0, 0, 0}), scaled(0.5, {1, 0, 0})}; }
std::vector<affine_map> triangle_maps() {
  return {scaled(0.5, {0, 0, 0}), scaled(0.5, {1, 0, 0}), scaled(0.5, {0.5, std::sqrt(3.0) / 2, 0})};
}
std::vector<affine_map> tetrahedron_maps() {
  std::vector<affine_map> m;
  for (vec3 c : {vec3{1, 1, 1}, vec3{1, -1, -1}, vec3{-1, 1, -1}, vec3{-1, -1, 1}})
    m.push_back(scaled(0.5, scale(c, 0.5)));
  return m;
}

bool inside(const vec3& p, const vec3& c, double r) { return length(sub(p, c)) <= r * (1 + 1e-12); }

struct known_case {
  std::string name;
  std::vector<affine_map> maps;
  double dimension;
};

// Attractors whose dimension is known exactly.
std::vector<known_case> exact_cases() {
  return {
      {"segment [0,2]", segment_maps(), 1.0},
      {"Sierpinski triangle", triangle_maps(), std::log(3.0) / std::log(2.0)},
      {"Sierpinski tetrahedron", tetrahedron_maps(), 2.0},
  };
}

TEST(SetAnalysis, SpheresHoldEveryChaosGamePointAndDimensionsAreExact) {
  for (const known_case& k : exact_cases()) {
    SCOPED_TRACE(k.name);
    self_similar s(k.maps);
    output_graph out(analyse_set_graph(s.u));
    ASSERT_TRUE(out.u);
    ASSERT_GT(out.u->radius, 0);
    EXPECT_NEAR(out.u->dimension, k.dimension, 1e-6);
    EXPECT_NEAR(out.u->weight, 1.0, 1e-9);

    // Each member's bound: the image of the union's sphere.
    std::vector<sphere> pieces;
    for (fset_union::member* m = out.u->first; m; m = m->next) {
      set_bounds b;
      ASSERT_TRUE(m->set->map_bounds(b));
      pieces.push_back({b.centre, b.radius});
    }
    ASSERT_EQ(pieces.size(), k.maps.size());
    std::mt19937 gen(7);
    vec3 p{0, 0, 0};
    size_t outside = 0;
    for (int i = 0; i < 1000000; ++i) {
      const size_t j = gen() % k.maps.size();
      p = affine_apply(k.maps[j], p);
      if (i < 64) continue;  // p is on the attractor up to 2^-64
      if (!inside(p, out.u->centre, out.u->radius) || !inside(p, pieces[j].centre, pieces[j].radius))
        ++outside;
    }
    EXPECT_EQ(outside, 0u);
  }
}

TEST(SetAnalysis, SegmentRootSphereIsTight) {
  self_similar s(segment_maps());
  output_graph out(analyse_set_graph(s.u));
  ASSERT_TRUE(out.u);
  EXPECT_GE(out.u->radius, 1.0);
  EXPECT_LE(out.u->radius, 1.05);
  EXPECT_NEAR(out.u->centre[0], 1.0, 0.05);
}

TEST(SetAnalysis, ComponentsComeLowestFirst) {
  // outer = {A∘inner, B∘inner}, inner a segment: two components, inner first.
  self_similar inner(segment_maps());
  fset_union* outer = new fset_union;
  for (const affine_map& a : {scaled(2, {0, 5, 0}), scaled(1, {0, -5, 0})}) {
    fset_ref f = fset_ref::adopt(new fmap_affine(a));
    fset_ref c = fset_ref::adopt(compose_sets(f.get(), inner.u));
    outer->add(c.get());
  }
  set_graph g;
  ASSERT_TRUE(build_set_graph(outer, g));
  ASSERT_EQ(g.nodes.size(), 2u);
  ASSERT_EQ(g.components.size(), 2u);
  EXPECT_EQ(g.nodes[g.root].component, 1);
  ASSERT_TRUE(bound_components(g, {}));
  // outer holds both images of the segment: x in [0,4] at y = 5, [0,2] at y = −5.
  for (vec3 p : {vec3{0, 5, 0}, vec3{4, 5, 0}, vec3{0, -5, 0}, vec3{2, -5, 0}})
    EXPECT_TRUE(inside(p, outer->centre, outer->radius)) << p[0] << "," << p[1];
  {
    output_graph out(analyse_set_graph(outer));
    ASSERT_TRUE(out.u);
    // A component with no loop of its own takes the dimension of what it holds.
    EXPECT_NEAR(out.u->dimension, 1.0, 1e-6);
  }
  outer->clear();
  outer->release();
}

TEST(SetAnalysis, SingleMemberChainsCollapse) {
  // top = {mid}, mid = {A∘seg}: top's member becomes A∘seg.
  self_similar seg(segment_maps());
  fset_union* mid = new fset_union;
  fset_ref a = fset_ref::adopt(new fmap_affine(scaled(3, {0, 0, 0})));
  fset_ref as = fset_ref::adopt(compose_sets(a.get(), seg.u));
  mid->add(as.get());
  fset_union* top = new fset_union;
  top->add(mid);
  ASSERT_TRUE(collapse_single_members(top, {}));
  ASSERT_EQ(top->first->set->kind(), fk_compos);
  EXPECT_EQ(static_cast<fset_compos*>(top->first->set)->inner, seg.u);
  top->clear();
  top->release();
  mid->clear();
  mid->release();
}

TEST(SetAnalysis, BoundedOrFailingCleanly) {
  {
    SCOPED_TRACE("a slowly contracting loop ends within the bounds");
    self_similar s({scaled(0.999, {1, 0, 0}), scaled(0.999, {0, 1, 0})});
    output_graph out(analyse_set_graph(s.u));
    ASSERT_TRUE(out.u);
    EXPECT_TRUE(std::isfinite(out.u->radius));
    EXPECT_TRUE(std::isfinite(out.u->dimension));
    EXPECT_TRUE(std::isfinite(out.u->weight));
  }
  {
    SCOPED_TRACE("a loop of scale 1 fails");
    self_similar s({scaled(1, {1, 0, 0}), scaled(0.5, {0, 0, 0})});
    EXPECT_FALSE(analyse_set_graph(s.u));
  }
  {
    SCOPED_TRACE("an expanding loop fails");
    self_similar s({scaled(3, {1, 0, 0}), scaled(0.5, {0, 0, 0})});
    EXPECT_FALSE(analyse_set_graph(s.u));
  }
  {
    SCOPED_TRACE("a union without members fails");
    fset_union* empty = new fset_union;
    EXPECT_FALSE(analyse_set_graph(empty));
    empty->release();
    self_similar s({scaled(0.5, {0, 0, 0})});
    fset_union* holder = new fset_union;
    fset_union* nothing = new fset_union;
    holder->add(s.u);
    holder->add(nothing);
    EXPECT_FALSE(analyse_set_graph(holder));
    holder->clear();
    holder->release();
    nothing->release();
  }
  {
    SCOPED_TRACE("a union whose only member is its own image collapses a bounded number of times");
    self_similar s({scaled(0.5, {1, 0, 0})});
    output_graph out(analyse_set_graph(s.u));
    ASSERT_TRUE(out.u);
    // The attractor is the fixed point (2, 0, 0).
    EXPECT_TRUE(inside({2, 0, 0}, out.u->centre, out.u->radius));
  }
}

affine_map diagonal(vec3 d, vec3 t) { return {{d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}, t}; }

bool inside_bound(const vec3& p, const set_bounds& b) { return inside(p, b.centre, b.radius); }

// Inside the ellipsoid centre + frame·(unit ball).
// A's inverse as its adjugate over its determinant; false when singular.
bool invert(mat3& a) {
  const double c00 = a[4] * a[8] - a[5] * a[7];
  const double c01 = a[3] * a[8] - a[5] * a[6];
  const double c02 = a[3] * a[7] - a[4] * a[6];
  const double det = a[0] * c00 - a[1] * c01 + a[2] * c02;
  if (det == 0) return false;
  const double k = 1 / det;
  a = mat3{c00 * k,  (a[2] * a[7] - a[1] * a[8]) * k, (a[1] * a[5] - a[2] * a[4]) * k,
           -c01 * k, (a[0] * a[8] - a[2] * a[6]) * k, (a[2] * a[3] - a[0] * a[5]) * k,
           c02 * k,  (a[1] * a[6] - a[0] * a[7]) * k, (a[0] * a[4] - a[1] * a[3]) * k};
  return true;
}

bool inside_frame(const vec3& p, const fset_union& u) {
  mat3 f = u.frame;
  if (!invert(f)) return false;
  return length(mat3_apply(f, sub(p, u.frame_centre))) <= 1 + 1e-9;
}

TEST(SetAnalysis, ThinAttractorsGetThinPieceBounds) {
  struct thin_case {
    std::string name;
    std::vector<affine_map> maps;
    double sigma;  // the maps' largest stretch
  };
  const thin_case cases[] = {
      // Squashed across more than along: a segment along x whose pieces'
      // sphere bounds (0.9 of the root's) would be far wider than the pieces.
      {"segment of squashing maps", {diagonal({0.5, 0.9, 0.9}, {0, 0, 0}), diagonal({0.5, 0.9, 0.9}, {1, 0, 0})}, 0.9},
      {"thin dust in a plane",
       {diagonal({0.45, 0.3, 0.95}, {0, 0, 0}), diagonal({0.45, 0.3, 0.95}, {1, 0, 0}),
        diagonal({0.45, 0.3, 0.95}, {0.5, 0.1, 0})},
       0.95},
  };
  for (const thin_case& k : cases) {
    SCOPED_TRACE(k.name);
    self_similar s(k.maps);
    output_graph out(analyse_set_graph(s.u));
    ASSERT_TRUE(out.u);
    ASSERT_TRUE(out.u->has_frame);
    std::vector<set_bounds> pieces;
    for (fset_union::member* m = out.u->first; m; m = m->next) {
      set_bounds b;
      ASSERT_TRUE(m->set->map_bounds(b));
      pieces.push_back(b);
    }
    // Three levels down a sphere would give sigma³·r; the pieces are far
    // smaller along the stretch.
    for (const affine_map& a : k.maps) {
      fset_ref f = fset_ref::adopt(new fmap_affine(a));
      fset_ref deep = fset_ref::share(out.u);
      for (int level = 0; level < 3; ++level) deep = fset_ref::adopt(compose_sets(f.get(), deep.get()));
      set_bounds b;
      ASSERT_TRUE(deep->map_bounds(b));
      EXPECT_LE(b.radius, 0.5 * std::pow(k.sigma, 3) * out.u->radius);
    }
    std::mt19937 gen(5);
    vec3 p{0, 0, 0};
    size_t outside = 0;
    for (int i = 0; i < 1000000; ++i) {
      const size_t j = gen() % k.maps.size();
      p = affine_apply(k.maps[j], p);
      if (i < 400) continue;  // 0.95^400: on the attractor to rounding
      if (!inside(p, out.u->centre, out.u->radius) || !inside_frame(p, *out.u) || !inside_bound(p, pieces[j]))
        ++outside;
    }
    EXPECT_EQ(outside, 0u);
  }
}

// Two unions that hold each other's images: u = {A∘v, E∘v}, v = {B∘u, D∘u}.
struct two_cycle {
  fset_union* u = new fset_union;
  fset_union* v = new fset_union;
  std::vector<affine_map> into_u, into_v;  // maps of u's and v's members
  two_cycle(std::vector<affine_map> mu, std::vector<affine_map> mv) : into_u(std::move(mu)), into_v(std::move(mv)) {
    for (const affine_map& a : into_u) add(u, a, v);
    for (const affine_map& a : into_v) add(v, a, u);
  }
  static void add(fset_union* to, const affine_map& a, fset_union* target) {
    fset_ref f = fset_ref::adopt(new fmap_affine(a));
    fset_ref c = fset_ref::adopt(compose_sets(f.get(), target));
    to->add(c.get());
  }
  ~two_cycle() {
    u->clear();
    v->clear();
    u->release();
    v->release();
  }
};

TEST(SetAnalysis, LoopsThatContractOverallPassWithAStretchingMap) {
  // u's maps stretch by 1.5 and v's shrink by 0.5: every way around the
  // loop contracts by 0.75 or less.
  two_cycle g({scaled(1.5, {0, 0, 0}), scaled(0.4, {3, 0, 0})}, {scaled(0.5, {0, 1, 0}), scaled(0.5, {1, 0, 0})});
  output_graph out(analyse_set_graph(g.u));
  ASSERT_TRUE(out.u);
  ASSERT_GT(g.u->radius, 0);
  ASSERT_GT(g.v->radius, 0);
  EXPECT_TRUE(std::isfinite(out.u->dimension));
  // Chaos game backwards along the edges: a point of v's attractor mapped
  // by one of u's maps is a point of u's, and the other way round.
  std::mt19937 gen(11);
  vec3 p{0, 0, 0};
  bool in_u = true;
  size_t outside = 0;
  for (int i = 0; i < 1000000; ++i) {
    const std::vector<affine_map>& maps = in_u ? g.into_v : g.into_u;
    p = affine_apply(maps[gen() % maps.size()], p);
    in_u = !in_u;
    if (i < 200) continue;
    const fset_union* holder = in_u ? g.u : g.v;
    if (!inside(p, holder->centre, holder->radius)) ++outside;
  }
  EXPECT_EQ(outside, 0u);

  SCOPED_TRACE("a loop whose product is 1 still fails");
  two_cycle flat({scaled(2, {0, 0, 0}), scaled(0.4, {3, 0, 0})}, {scaled(0.5, {0, 1, 0}), scaled(0.5, {1, 0, 0})});
  EXPECT_FALSE(analyse_set_graph(flat.u));
}

TEST(SetAnalysis, StopRequestEndsIt) {
  self_similar s({scaled(0.9999, {1, 0, 0}), scaled(0.9999, {0, 1, 0}), scaled(0.5, {0, 0, 1})});
  int polls = 0;
  EXPECT_FALSE(analyse_set_graph(s.u, [&] { return ++polls > 3; }));
  EXPECT_GT(polls, 3);
}

// A graph analysed up to the restructuring: spheres, tightening, ellipsoids.
bool bounded_graph(fset_union* root, set_graph& g) {
  if (!collapse_single_members(root, {}) || !build_set_graph(root, g) || !bound_components(g, {})) return false;
  for (const std::vector<int>& comp : g.components)
    for (int q : comp)
      if (g.nodes[q].set->kind() == fk_union) tighten_sphere(g, q, 0.05, {});
  return bound_frames(g, {});
}

std::vector<affine_map> thin_pair_maps() {
  return {diagonal({0.5, 0.9, 0.9}, {0, 0, 0}), diagonal({0.5, 0.9, 0.9}, {1, 0, 0})};
}

TEST(Restructure, WidePiecesAreSplitAndNothingElse) {
  struct wide_case {
    std::string name;
    std::vector<affine_map> maps;
    size_t pieces;  // each node's unsplit pieces after the splitting
  };
  const wide_case cases[] = {
      // Halving maps: a piece is half as wide as its owner (split), its
      // pieces a quarter (kept).
      {"segment [0,2]", segment_maps(), 4},
      {"Sierpinski triangle", triangle_maps(), 9},
      {"Sierpinski tetrahedron", tetrahedron_maps(), 16},
      {"dust of fifths", {scaled(0.2, {0, 0, 0}), scaled(0.2, {1, 0, 0}), scaled(0.2, {0, 1, 0})}, 3},
  };
  for (const wide_case& k : cases) {
    SCOPED_TRACE(k.name);
    self_similar s(k.maps);
    set_graph g;
    ASSERT_TRUE(bounded_graph(s.u, g));
    piece_tree tree;
    ASSERT_TRUE(split_wide_pieces(g, 0, tree, {}));
    EXPECT_TRUE(tree.complete);
    ASSERT_EQ(tree.lists.size(), 1u);
    EXPECT_EQ(tree.lists[0].size(), k.pieces);
    for (int i : tree.tops[0]) EXPECT_EQ(tree.pieces[i].split, k.pieces > k.maps.size());
    for (int i : tree.lists[0]) EXPECT_FALSE(tree.pieces[i].split);
  }
  SCOPED_TRACE("slow contraction meets the piece limit and stops splitting");
  self_similar slow({scaled(0.95, {0, 0, 0}), scaled(0.95, {1, 0, 0})});
  set_graph g;
  ASSERT_TRUE(bounded_graph(slow.u, g));
  piece_tree tree;
  ASSERT_TRUE(split_wide_pieces(g, 0, tree, {}));
  EXPECT_FALSE(tree.complete);
}

TEST(Restructure, EndsWhenEveryImageFitsItsPiece) {
  {
    SCOPED_TRACE("Sierpinski tetrahedron: every piece's image fits at once");
    self_similar s(tetrahedron_maps());
    set_graph g;
    piece_tree tree;
    ASSERT_TRUE(bounded_graph(s.u, g) && restructure_component(g, 0, tree, {}));
    EXPECT_EQ(tree.passes, 1);
    EXPECT_EQ(tree.lists[0].size(), 4u);
  }
  {
    SCOPED_TRACE("squashing maps: the sphere images stay wide, so pieces split, but not for ever");
    self_similar s(thin_pair_maps());
    set_graph g;
    piece_tree tree;
    ASSERT_TRUE(bounded_graph(s.u, g) && restructure_component(g, 0, tree, {}));
    EXPECT_GT(tree.lists[0].size(), 2u);
    EXPECT_LT(tree.passes, kRestructurePasses);
    EXPECT_LT(tree.pieces.size(), static_cast<size_t>(kRestructurePieces));
    SCOPED_TRACE("a stop request ends both steps");
    const stop_poll stop = [] { return true; };
    EXPECT_FALSE(split_wide_pieces(g, 0, tree, stop));
    EXPECT_FALSE(restructure_component(g, 0, tree, stop));
  }
}

// The chaos game with each point's address, most recent map first: the
// point must lie in every sphere on its way down the output graph, through
// the unions of split pieces, to the first image of a whole node.
size_t points_outside_their_pieces(const fset_union* root, const std::vector<affine_map>& maps, int count) {
  std::mt19937 gen(3);
  vec3 p{0, 0, 0};
  std::vector<size_t> address;
  size_t outside = 0;
  for (int i = 0; i < count; ++i) {
    const size_t j = gen() % maps.size();
    p = affine_apply(maps[j], p);
    address.insert(address.begin(), j);
    if (address.size() > 64) address.pop_back();
    if (i < 400) continue;
    const fset_union* u = root;
    for (size_t digit : address) {
      if (!inside(p, u->centre, u->radius)) ++outside;
      const fset_union::member* m = u->first;
      for (size_t k = 0; k < digit && m; ++k) m = m->next;
      if (!m) return count;  // a union that lost members
      set_bounds b;
      if (!m->set->map_bounds(b) || !inside(p, b.centre, b.radius)) ++outside;
      if (m->set->kind() != fk_union) break;
      u = static_cast<const fset_union*>(m->set);
    }
  }
  return outside;
}

// The output graph matches the restructured input: a union per split piece
// with the same sphere and members, an image of the target's new union
// (same map, same sphere) per whole piece.
int member_count(const fset_union* u) {
  int n = 0;
  for (const fset_union::member* m = u->first; m; m = m->next) ++n;
  return n;
}

void expect_same_structure(const fset_union* in, const fset_union* out, int depth) {
  ASSERT_NE(in, out);
  ASSERT_EQ(member_count(in), member_count(out));
  EXPECT_EQ(in->centre, out->centre);
  EXPECT_EQ(in->radius, out->radius);
  for (const fset_union::member *a = in->first, *b = out->first; a; a = a->next, b = b->next) {
    ASSERT_EQ(a->set->kind(), b->set->kind());
    if (a->set->kind() == fk_union) {
      if (depth < 3) expect_same_structure(static_cast<fset_union*>(a->set), static_cast<fset_union*>(b->set), depth + 1);
      continue;
    }
    ASSERT_EQ(a->set->kind(), fk_compos);
    const auto* ca = static_cast<const fset_compos*>(a->set);
    const auto* cb = static_cast<const fset_compos*>(b->set);
    ASSERT_EQ(ca->outer->kind(), fk_affine);
    ASSERT_EQ(cb->outer->kind(), fk_affine) << "no piece is split for anisotropy under an affine map";
    EXPECT_EQ(static_cast<const fmap_affine*>(ca->outer)->map.m, static_cast<const fmap_affine*>(cb->outer)->map.m);
    EXPECT_EQ(static_cast<const fmap_affine*>(ca->outer)->map.t, static_cast<const fmap_affine*>(cb->outer)->map.t);
    ASSERT_EQ(ca->inner->kind(), fk_union);
    ASSERT_EQ(cb->inner->kind(), fk_union);
    EXPECT_EQ(static_cast<const fset_union*>(ca->inner)->radius, static_cast<const fset_union*>(cb->inner)->radius);
  }
}

TEST(Restructure, OutputGraphHoldsEveryPointInItsPieceAndMatchesTheInput) {
  std::vector<known_case> cases = exact_cases();
  cases.push_back({"thin pair", thin_pair_maps(), 1.0});
  for (const known_case& k : cases) {
    SCOPED_TRACE(k.name);
    self_similar s(k.maps);
    output_graph out(analyse_set_graph(s.u));
    ASSERT_TRUE(out.u);
    expect_same_structure(s.u, out.u, 0);
    EXPECT_NEAR(out.u->dimension, k.dimension, 1e-6);
    EXPECT_EQ(points_outside_their_pieces(out.u, k.maps, 200000), 0u);
    EXPECT_EQ(points_outside_their_pieces(s.u, k.maps, 20000), 0u);
  }
  SCOPED_TRACE("the thin pair's pieces are split");
  self_similar thin(thin_pair_maps());
  output_graph out(analyse_set_graph(thin.u));
  ASSERT_TRUE(out.u);
  size_t split = 0;
  for (const fset_union::member* m = out.u->first; m; m = m->next) split += m->set->kind() == fk_union;
  EXPECT_GT(split, 0u);
}

TEST(Restructure, SplitPiecesOfThinAttractorsStayThin) {
  // A square halved across and squashed by 0.9 through its thickness: the
  // pieces split (their sphere images stay wide), and one more halving map
  // must halve a split piece's bound, as it does the unsplit piece's.
  std::vector<affine_map> maps;
  for (vec3 t : {vec3{-0.5, -0.5, 0}, vec3{0.5, -0.5, 0}, vec3{-0.5, 0.5, 0}, vec3{0.5, 0.5, 0}})
    maps.push_back(diagonal({0.5, 0.5, 0.9}, t));
  self_similar s(maps);
  output_graph out(analyse_set_graph(s.u));
  ASSERT_TRUE(out.u);
  fset_ref f = fset_ref::adopt(new fmap_affine(maps[0]));
  size_t split = 0;
  for (const fset_union::member* m = out.u->first; m; m = m->next) {
    if (m->set->kind() != fk_union) continue;
    ++split;
    set_bounds whole, mapped;
    ASSERT_TRUE(m->set->map_bounds(whole));
    fset_ref image = fset_ref::adopt(compose_sets(f.get(), m->set));
    ASSERT_TRUE(image->map_bounds(mapped));
    EXPECT_LE(mapped.radius, 0.5 * whole.radius * (1 + 1e-9));
  }
  EXPECT_GT(split, 0u);
  EXPECT_EQ(points_outside_their_pieces(out.u, maps, 100000), 0u);
}

TEST(DimensionWeights, SingularValueFunction) {
  const vec3 s{0.5, 0.25, 0.125};
  EXPECT_DOUBLE_EQ(singular_value_function(s, 0.5), std::pow(0.5, 0.5));
  EXPECT_DOUBLE_EQ(singular_value_function(s, 1.5), 0.5 * std::pow(0.25, 0.5));
  EXPECT_DOUBLE_EQ(singular_value_function(s, 2.5), 0.5 * 0.25 * std::pow(0.125, 0.5));
  EXPECT_EQ(singular_value_function({0.5, 0.0, 0.0}, 2.5), 0.0) << "a zero singular value gives 0, not NaN";
}

}  // namespace
}  // namespace olm
