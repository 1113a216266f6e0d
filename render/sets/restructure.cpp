// Restructuring of the set graph and the output union graph.
//
// Restructuring changes member structure only, never a node's sphere.
// - A piece is wide when s1*R_target/R_owner > 0.25; that splitting stops at
//   10000 pieces rather than failing the analysis, since its pieces are
//   discarded anyway.
// - Refinement expands, one a pass, the piece whose image under a piece of
//   its owner leaves that piece's doubled running sphere the most, by
//   (|c_p - c'| + r' - d)/d, positive only when it sticks out (with 1 added
//   every image would count and the passes would never end). It stops when
//   none sticks out, at 9999 passes, 10000 pieces or 4,000,000 points mapped
//   and pairs compared.
// - A split piece becomes a new union bounded by the smaller of the merge of
//   its pieces' bounds and the image of its target's sphere, with the image
//   of its target's ellipsoid as its own (else a thin piece turns round below
//   it), and sum of phi_d(map)*w_target over its pieces as its weight.
// - The output graph copies the restructured graph into new unions (spheres,
//   ellipsoids, weights, dimensions); a piece gets a union of its own when
//   its map makes its target's sphere anisotropic (never for affine maps).
//   release_union_graph empties it; render_graph::analysed_sets holds it.
#include "render/sets/restructure.h"

#include <algorithm>
#include <cmath>

#include "math/mat3.h"
#include "render/render_limits.h"
#include "render/sets/dimension_weights.h"

namespace olm {

namespace {

// A node's size: its running sphere when it has moment data, else its bound.
double radius_of(const set_node& n) {
  if (n.moments.used != 0 && n.moments.running.radius > 0) return n.moments.running.radius;
  return n.bound.radius;
}

sphere bound_of(const fset* s) {
  set_bounds b;
  if (!s->map_bounds(b) || !(b.radius >= 0) || !std::isfinite(b.radius) || !finite3(b.centre)) return {};
  return {b.centre, b.radius};
}

// Nodes with a loop straight back to themselves: those have fixed points.
std::vector<char> nodes_with_loops(const set_graph& g) {
  std::vector<char> loops(g.nodes.size(), 0);
  std::vector<set_node::piece> flat;
  for (size_t q = 0; q < g.nodes.size(); ++q) {
    flat.clear();
    if (g.nodes[q].set->kind() != fk_union || !flatten_pieces(g, static_cast<int>(q), flat)) continue;
    for (const set_node::piece& p : flat)
      if (p.target == static_cast<int>(q)) loops[q] = 1;
  }
  return loops;
}

set_piece make_piece(const set_graph& g, fset* outer, const set_node::piece& member, int owner, int parent) {
  set_piece p;
  p.map = fset_ref::adopt(compose_sets(outer, member.map));
  p.target = member.target;
  p.set = fset_ref::adopt(compose_sets(p.map.get(), g.nodes[member.target].set));
  p.owner = owner;
  p.parent = parent;
  return p;
}

bool expandable(const set_graph& g, int t) {
  return g.nodes[t].set->kind() == fk_union && !g.nodes[t].pieces.empty();
}

// The piece's largest stretch at its target's fixed points: for the affine
// maps of the graph the same at every point.
double piece_factor(const set_graph& g, const set_piece& p, const std::vector<char>& loops) {
  if (!p.map) return 1;
  if (!loops[p.target]) return 0;
  set_bounds b;
  b.centre = g.nodes[p.target].bound.centre;
  b.radius = 0;
  b.valid = 1;
  b.reset(0);
  if (!p.map->map_bounds(b)) return 0;
  return b.sigma[0];
}

// A piece's points: its target's extreme points through its map, or its own
// sample points when the target has no moment data.
bool seed_moments(const set_graph& g, set_piece& p) {
  const set_node& t = g.nodes[p.target];
  if (t.moments.used != 0) {
    for (std::uint32_t i = 0; i < t.moments.used; ++i) {
      vec3 x = t.moments.extreme_point(i);
      if (p.map && !p.map->map_point(x)) return false;
      if (!finite3(x)) return false;
      p.moments.add(x);
    }
    return true;
  }
  vec3 x;
  for (int i = 0; i < 64 && p.set->sample_point(x, i); ++i) {
    if (!finite3(x)) return false;
    p.moments.add(x);
  }
  return p.moments.used != 0;
}

// Per node, the pieces of its list that pass the test.
template <class Test>
void marked_lists(const piece_tree& tree, std::vector<std::vector<int>>& out, Test test) {
  out.resize(tree.lists.size());
  for (size_t k = 0; k < tree.lists.size(); ++k) {
    out[k].clear();
    for (int i : tree.lists[k])
      if (test(tree.pieces[i])) out[k].push_back(i);
  }
}

}  // namespace

bool split_wide_pieces(const set_graph& g, int c, piece_tree& tree, const stop_poll& stop) {
  const std::vector<int>& comp = g.components[c];
  tree = piece_tree{};
  tree.component = c;
  tree.tops.resize(comp.size());
  tree.lists.resize(comp.size());
  const std::vector<char> loops = nodes_with_loops(g);
  std::vector<int> work;
  int pushed = 0;
  for (size_t k = 0; k < comp.size(); ++k)
    for (const set_node::piece& m : g.nodes[comp[k]].pieces) {
      tree.pieces.push_back(make_piece(g, nullptr, m, comp[k], -1));
      tree.tops[k].push_back(static_cast<int>(tree.pieces.size()) - 1);
      work.push_back(static_cast<int>(tree.pieces.size()) - 1);
      ++pushed;
    }
  std::reverse(work.begin(), work.end());
  for (int step = 0; !work.empty(); ++step) {
    // The deeper pieces only show where the component is wide: at the
    // limit the splitting stops, and the spheres stay valid.
    if (pushed >= kRestructurePieces) {
      tree.complete = false;
      break;
    }
    if ((step & 255) == 0 && stopped(stop)) return false;
    const int i = work.back();
    work.pop_back();
    const set_piece& p = tree.pieces[i];
    const double owner = radius_of(g.nodes[p.owner]);
    if (!(owner > 0) || !expandable(g, p.target)) continue;
    if (!(piece_factor(g, p, loops) * radius_of(g.nodes[p.target]) / owner > kWidePiece)) continue;
    tree.pieces[i].split = true;
    const size_t before = work.size();
    for (const set_node::piece& m : g.nodes[tree.pieces[i].target].pieces) {
      tree.pieces.push_back(make_piece(g, tree.pieces[i].map.get(), m, tree.pieces[i].owner, i));
      const int child = static_cast<int>(tree.pieces.size()) - 1;
      tree.pieces[i].children.push_back(child);
      work.push_back(child);
      ++pushed;
    }
    std::reverse(work.begin() + static_cast<std::ptrdiff_t>(before), work.end());
  }
  // The unsplit pieces, in tree order.
  for (size_t k = 0; k < comp.size(); ++k) {
    std::vector<int> walk(tree.tops[k].rbegin(), tree.tops[k].rend());
    while (!walk.empty()) {
      const int i = walk.back();
      walk.pop_back();
      const set_piece& p = tree.pieces[i];
      if (!p.split) {
        tree.lists[k].push_back(i);
        continue;
      }
      walk.insert(walk.end(), p.children.rbegin(), p.children.rend());
    }
  }
  return true;
}

bool restructure_component(const set_graph& g, int c, piece_tree& tree, const stop_poll& stop) {
  const std::vector<int>& comp = g.components[c];
  std::vector<int> slot(g.nodes.size(), -1);
  for (size_t k = 0; k < comp.size(); ++k) slot[comp[k]] = static_cast<int>(k);
  auto inside = [&](int node) { return slot[node] >= 0; };

  // The first-level pieces, new and unsplit; the deeper ones are dropped.
  {
    piece_tree first;
    first.component = c;
    first.tops.resize(comp.size());
    first.lists.resize(comp.size());
    for (size_t k = 0; k < comp.size(); ++k)
      for (const set_node::piece& m : g.nodes[comp[k]].pieces) {
        first.pieces.push_back(make_piece(g, nullptr, m, comp[k], -1));
        first.tops[k].push_back(static_cast<int>(first.pieces.size()) - 1);
      }
    first.lists = first.tops;
    tree = std::move(first);
  }
  auto seed = [&](set_piece& p) {
    if (!inside(p.target)) {
      p.cached = bound_of(p.set.get());
      if (p.cached.radius < 0) return false;
    }
    return seed_moments(g, p);
  };
  for (set_piece& p : tree.pieces)
    if (!seed(p)) return false;

  std::vector<std::vector<int>> moved;
  // Points mapped and pairs compared: pieces split into thousands of pieces
  // would otherwise compare each new one with all the others for thousands
  // of passes. The structure reached so far is as valid as the last.
  long work = 0;
  for (tree.passes = 0; tree.passes < kRestructurePasses;) {
    if (stopped(stop)) return false;
    if (work > kRestructureWork) break;
    ++tree.passes;
    for (const std::vector<int>& list : tree.lists)
      for (int i : list) {
        set_piece& p = tree.pieces[i];
        p.was_changed = p.changed;
        p.changed = p.fresh;
      }
    // (1) Every piece takes the extreme points of its target's pieces
    // through its map: all of them when it is new, else the moved ones.
    marked_lists(tree, moved, [](const set_piece& t) { return t.was_changed; });
    for (const std::vector<int>& list : tree.lists)
      for (int i : list) {
        set_piece& p = tree.pieces[i];
        if (!inside(p.target)) continue;
        for (int j : p.fresh ? tree.lists[slot[p.target]] : moved[slot[p.target]]) {
          const set_piece& t = tree.pieces[j];
          work += t.moments.used;
          for (std::uint32_t e = 0; e < t.moments.used; ++e) {
            vec3 x = t.moments.extreme_point(e);
            if (p.map && !p.map->map_point(x)) return false;
            if (!finite3(x)) return false;
            if (p.moments.add(x)) p.changed = true;
          }
        }
      }
    for (const std::vector<int>& list : tree.lists)
      for (int i : list) {
        set_piece& t = tree.pieces[i];
        if (t.ratio_source >= 0) {
          const set_piece& s = tree.pieces[t.ratio_source];
          if (s.was_changed || s.split) t.changed = true;
        }
        if (t.changed) {
          t.ratio = 0;
          t.ratio_source = -1;
        }
      }
    marked_lists(tree, moved, [](const set_piece& t) { return t.changed; });
    // (2) How far each target piece's image sticks out of the doubled
    // running sphere of the piece that maps it. Positive only when the
    // image leaves that sphere, so the passes end once every image fits.
    for (const std::vector<int>& list : tree.lists)
      for (int i : list) {
        set_piece& p = tree.pieces[i];
        if (!inside(p.target)) continue;
        const double d = 2 * p.moments.running.radius;
        p.cached = {p.moments.running.centre, d};
        if (!(d > 0)) continue;
        for (int j : p.fresh ? tree.lists[slot[p.target]] : moved[slot[p.target]]) {
          set_piece& t = tree.pieces[j];
          ++work;
          const sphere from = inside(t.target) ? sphere{t.moments.running.centre, 2 * t.moments.running.radius}
                                               : t.cached;
          sphere image;
          double ratio = 1e10;
          if (!p.map) {
            image = from;
          } else if (!p.map->map_sphere(from, image)) {
            image.radius = -1;
          }
          if (image.radius >= 0 && finite3(image.centre) && std::isfinite(image.radius))
            ratio = (length(sub(p.cached.centre, image.centre)) + image.radius - d) / d;
          if (!(ratio > 0)) ratio = 0;
          if (ratio > t.ratio) {
            t.ratio = ratio;
            t.ratio_source = i;
          }
        }
      }
    for (const std::vector<int>& list : tree.lists)
      for (int i : list) tree.pieces[i].fresh = false;
    // (3) The piece sticking out most is expanded in its place.
    int best = -1;
    size_t best_k = 0, best_at = 0;
    for (size_t k = 0; k < tree.lists.size(); ++k)
      for (size_t at = 0; at < tree.lists[k].size(); ++at) {
        const int i = tree.lists[k][at];
        if (tree.pieces[i].ratio > 0 && (best < 0 || tree.pieces[i].ratio > tree.pieces[best].ratio)) {
          best = i;
          best_k = k;
          best_at = at;
        }
      }
    if (best < 0) break;
    if (!expandable(g, tree.pieces[best].target)) {
      // A point set or an empty union has nothing to split into.
      tree.pieces[best].ratio = 0;
      continue;
    }
    const std::vector<set_node::piece>& members = g.nodes[tree.pieces[best].target].pieces;
    if (tree.pieces.size() + members.size() > static_cast<size_t>(kRestructurePieces)) break;
    std::vector<int> made;
    for (const set_node::piece& m : members) {
      set_piece q = make_piece(g, tree.pieces[best].map.get(), m, tree.pieces[best].owner, best);
      if (!seed(q)) return false;
      tree.pieces.push_back(std::move(q));
      made.push_back(static_cast<int>(tree.pieces.size()) - 1);
    }
    set_piece& b = tree.pieces[best];
    b.split = true;
    b.children = made;
    std::vector<int>& list = tree.lists[best_k];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(best_at));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(best_at), made.begin(), made.end());
  }
  return true;
}

namespace {

// The moment sums of points x mapped by a, added to to.
void add_image_sums(point_sums& to, const point_sums& x, const affine_map& a) {
  if (x.n == 0) return;
  const double n = x.n;
  const vec3 s{x.sx, x.sy, x.sz};
  const mat3 second{x.sxx, x.sxy, x.sxz, x.sxy, x.syy, x.syz, x.sxz, x.syz, x.szz};
  // Σ(Ax + t) = A·s + n·t; Σ(Ax + t)(Ax + t)ᵀ = A·S·Aᵀ + A·s·tᵀ + t·(A·s)ᵀ + n·t·tᵀ.
  const vec3 as = mat3_apply(a.m, s);
  mat3 at, m, ss;
  mat3_transpose(at, a.m);
  mat3_multiply(m, a.m, second);
  mat3_multiply(ss, m, at);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ss[3 * i + j] += as[i] * a.t[j] + a.t[i] * as[j] + n * a.t[i] * a.t[j];
  to.sx += as[0] + n * a.t[0];
  to.sy += as[1] + n * a.t[1];
  to.sz += as[2] + n * a.t[2];
  to.sxx += ss[0];
  to.sxy += ss[1];
  to.sxz += ss[2];
  to.syy += ss[4];
  to.syz += ss[5];
  to.szz += ss[8];
  to.n += x.n;
}

// The moment sums of a piece: its target's cloud through its map.
void add_piece_sums(point_sums& to, const set_graph& g, const set_piece& p) {
  const point_sums& x = g.nodes[p.target].moments.sums;
  if (!p.map) {
    add_image_sums(to, x, affine_map{});
  } else if (p.map->kind() == fk_affine) {
    add_image_sums(to, x, static_cast<const fmap_affine*>(p.map.get())->map);
  } else {
    // Only affine maps reach the graph; any other keeps its own points.
    const point_sums& own = p.moments.sums;
    to.sx += own.sx, to.sy += own.sy, to.sz += own.sz, to.n += own.n;
    to.sxx += own.sxx, to.sxy += own.sxy, to.sxz += own.sxz;
    to.syy += own.syy, to.syz += own.syz, to.szz += own.szz;
  }
}

// The measure of a piece: φ_d of its map times its target's weight, d the
// dimension of the component that holds it.
double piece_weight(const set_graph& g, const set_piece& p) {
  const set_node& t = g.nodes[p.target];
  const double w = t.set->kind() == fk_union ? static_cast<const fset_union*>(t.set)->weight : 1;
  if (!p.map) return w;
  set_bounds b;
  b.valid = 1;
  b.reset(1);
  if (!p.map->map_bounds(b)) return 0;
  const double v = singular_value_function(b.sigma, g.nodes[p.owner].dimension) * w;
  return std::isfinite(v) && v >= 0 ? v : 0;
}

}  // namespace

bool apply_restructure(const set_graph& g, const piece_tree& tree,
                       std::unordered_map<const fset*, moment_sums>& sums) {
  const std::vector<int>& comp = g.components[tree.component];
  // Children are made after their parents: the new unions of split pieces
  // are built from the last piece back.
  std::vector<fset_ref> member(tree.pieces.size());
  std::vector<point_sums> cloud(tree.pieces.size());
  std::vector<double> weight(tree.pieces.size(), 0);
  for (size_t i = tree.pieces.size(); i-- > 0;) {
    const set_piece& p = tree.pieces[i];
    if (!p.split) {
      member[i] = p.set;
      add_piece_sums(cloud[i], g, p);
      weight[i] = piece_weight(g, p);
      continue;
    }
    fset_ref u = fset_ref::adopt(new fset_union);
    if (!u) return false;
    auto* pu = static_cast<fset_union*>(u.get());
    sphere merged;
    bool bounded = true;
    for (int ch : p.children) {
      if (!member[ch] || !pu->add(member[ch].get())) return false;
      const sphere s = bound_of(member[ch].get());
      bounded = bounded && s.radius >= 0;
      if (bounded && merged.radius < 0)
        merged = s;
      else if (bounded)
        sphere_merge(merged, s.centre, s.radius);
      weight[i] += weight[ch];
      const point_sums& x = cloud[ch];
      point_sums& to = cloud[i];
      to.sx += x.sx, to.sy += x.sy, to.sz += x.sz, to.n += x.n;
      to.sxx += x.sxx, to.sxy += x.sxy, to.sxz += x.sxz;
      to.syy += x.syy, to.syz += x.syz, to.szz += x.szz;
    }
    // Both contain the piece: the merge of its pieces' bounds and the image
    // of its target's sphere.
    sphere own = bound_of(p.set.get());
    if (bounded && merged.radius >= 0 && (own.radius < 0 || merged.radius < own.radius)) own = merged;
    if (!(own.radius > 0)) return false;
    pu->centre = own.centre;
    pu->radius = own.radius;
    pu->dimension = g.nodes[p.owner].dimension;
    pu->weight = weight[i];
    // The image of the target's ellipsoid (or sphere): a thin piece keeps a
    // thin bound as a union of its own, for the maps applied below it, even
    // where its longest axis is longer than the sphere.
    set_bounds e;
    if (p.set->map_bounds(e) && finite3(e.centre) && std::isfinite(e.axes[0]) && e.axes[0] > 0) {
      pu->has_frame = true;
      pu->frame = e.frame;
      pu->frame_axes = e.axes;
      pu->frame_centre = e.centre;
    }
    moment_sums m;
    m.sums = cloud[i];
    m.running = own;
    m.used = 0;
    sums[pu] = m;
    member[i] = std::move(u);
  }
  for (size_t k = 0; k < comp.size(); ++k) {
    auto* u = static_cast<fset_union*>(g.nodes[comp[k]].set);
    // clear() also forgets the sphere and the ellipsoid: they stay valid.
    const vec3 centre = u->centre, frame_centre = u->frame_centre, frame_axes = u->frame_axes;
    const double radius = u->radius;
    const bool has_frame = u->has_frame;
    const mat3 frame = u->frame;
    // The old members may hold the only references to the maps.
    std::vector<fset_ref> keep;
    for (int i : tree.tops[k]) keep.push_back(member[i]);
    u->clear();
    for (const fset_ref& m : keep)
      if (!u->add(m.get())) return false;
    u->centre = centre;
    u->radius = radius;
    u->has_frame = has_frame;
    u->frame = frame;
    u->frame_centre = frame_centre;
    u->frame_axes = frame_axes;
  }
  return true;
}

namespace {

struct output_builder {
  const set_graph& g;
  std::vector<fset_union*> unions;  // per node, null for other sets

  // Adds the image of target t under map to u: compose(map, t's new
  // union), or a union of its own when the map makes the target's sphere
  // anisotropic.
  bool add(fset_union* u, fset* map, int t, int depth) {
    const set_node& tn = g.nodes[t];
    fset* target = unions[t] ? unions[t] : tn.set;
    if (map && unions[t] && depth < kOutputSplitDepth && tn.bound.radius > 0) {
      // A sphere mapped by an affine map has the stretches of the map as its
      // axes, so this is 0 and no piece splits here while every map is
      // affine; it splits a piece only for a map that bends the sphere.
      set_bounds b;
      b.centre = tn.bound.centre;
      b.radius = tn.bound.radius;
      b.valid = 1;
      b.reset(tn.bound.radius);
      if (map->map_bounds(b) && b.radius > 0 && mapped_anisotropy(b) >= kAnisotropicPiece) {
        fset_ref v = fset_ref::adopt(new fset_union);
        if (!v) return false;
        auto* vu = static_cast<fset_union*>(v.get());
        vu->centre = b.centre;
        vu->radius = b.radius;
        // The same share as the image of the whole target would have.
        vu->dimension = static_cast<const fset_union*>(tn.set)->dimension;
        vu->weight = singular_value_function(b.sigma, vu->dimension) * static_cast<const fset_union*>(tn.set)->weight;
        for (const set_node::piece& p : tn.pieces) {
          fset_ref m2 = fset_ref::adopt(compose_sets(map, p.map));
          if (!add(vu, m2.get(), p.target, depth + 1)) return false;
        }
        return u->add(vu);
      }
    }
    fset_ref s = fset_ref::adopt(compose_sets(map, target));
    return s && u->add(s.get());
  }
};

}  // namespace

fset_union* output_unions(const set_graph& g) {
  output_builder b{g, std::vector<fset_union*>(g.nodes.size(), nullptr)};
  auto drop = [&] {
    for (fset_union* u : b.unions)
      if (u) u->clear();
    for (fset_union* u : b.unions)
      if (u) u->release();
  };
  for (size_t q = 0; q < g.nodes.size(); ++q) {
    const set_node& n = g.nodes[q];
    if (n.set->kind() != fk_union) continue;
    auto* u = new fset_union;
    if (!u) {
      drop();
      return nullptr;
    }
    const auto* in = static_cast<const fset_union*>(n.set);
    u->centre = in->centre;
    u->radius = in->radius;
    u->weight = in->weight;
    u->dimension = in->dimension;
    u->has_frame = in->has_frame;
    u->frame = in->frame;
    u->frame_centre = in->frame_centre;
    u->frame_axes = in->frame_axes;
    b.unions[q] = u;
  }
  for (size_t q = 0; q < g.nodes.size(); ++q) {
    if (!b.unions[q]) continue;
    for (const set_node::piece& p : g.nodes[q].pieces)
      if (!b.add(b.unions[q], p.map, p.target, 0)) {
        drop();
        return nullptr;
      }
  }
  // The members hold the unions now; the root keeps the caller's reference.
  fset_union* root = b.unions[g.root];
  if (!root) {
    drop();
    return nullptr;
  }
  for (fset_union* u : b.unions)
    if (u && u != root) u->release();
  return root;
}

void release_union_graph(fset_union* root) {
  if (!root) return;
  std::vector<fset_union*> all{root};
  std::unordered_map<const fset*, bool> seen{{root, true}};
  for (size_t i = 0; i < all.size(); ++i)
    for (int k = 0; fset* c = all[i]->child(k); ++k)
      if (c->kind() == fk_union && seen.emplace(c, true).second) all.push_back(static_cast<fset_union*>(c));
  for (fset_union* u : all) u->acquire();
  for (fset_union* u : all) u->clear();
  for (fset_union* u : all) u->release();
  root->release();
}

}  // namespace olm
