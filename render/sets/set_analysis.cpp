// Set-graph analysis: the node table, components, invariant spheres and
// their tightening.
//
// Every union gets a sphere from an invariant family, not by refining
// moments, so each sphere contains its attractor however early a loop stops:
// - Components (Tarjan, sinks first) are taken lowest first. Centres are the
//   fixed point of "mean of the members' images of their targets' centres"
//   (at most 1001 passes; a diverging mean keeps its last finite centres, as
//   any centre is valid). Radii are the fixed point of
//   r_q = max over members |A(c_t) - c_q| + s1(A)*r_t, from 0 (at most
//   200000 passes).
// - A component passes when every cycle multiplies its s1 to less than 1, so
//   one map may stretch: bisection on a rate rho with Bellman-Ford (longest
//   paths of log(s1/rho) exist only when every cycle's gain is below
//   rho^length). Those paths give node weights in which the radius map
//   contracts by rho; the tail bound rho/(1 - rho)*(last change) in that norm
//   is added when iteration stops. A cycle of gain >= 1 fails the component,
//   so do a union without members and any non-finite value. Bare unions
//   inside a component are flattened into their users.
// - tighten_sphere (factor 0.05, a frontier of at most 1,000,000
//   examinations whose unexamined pieces keep their own bounds) shrinks each
//   sphere and leaves the frontier's centres as the node's point cloud, from
//   which the dimension step takes its principal axes.
// - Long thin pieces get bounds, not splits: every union also gets an
//   ellipsoid about its centre, shaped by the principal axes of the measure
//   spreading each union's mass equally over its members (mean and second
//   moments are the fixed point of x = A*y + b, at most 20000 passes; thin
//   axes kept at 1/1000 of the longest), scaled by the least fixed point of
//   l_q = max over members of the farthest reach of A(c_t + l_t*F_t*ball) in
//   q's shape (a trust-region bound: any multiplier of it is an upper bound),
//   with the same weighted tail bound. It is kept when its longest axis is
//   below the radius; a component whose maps do not contract in these shapes
//   keeps its spheres alone. fset_union::map_bounds starts from the
//   ellipsoid with the sphere about its centre as base and
//   set_bounds::apply_linear takes the smaller image, so a squashing map
//   gives a piece its thin image's bound, not s1 times the sphere.
// - A second tightening (same budget, cloud untouched) shrinks the spheres
//   the first could not reach.
// - Dimensions and weights are computed on this graph, before restructuring:
//   the restructured graph has the same dimensions, and its bare unions made
//   the weak-edge expansion seven times slower on a slowly contracting loop.
// The single-member collapse runs at most 64 passes.
#include "render/sets/set_analysis.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "math/mat3.h"
#include "math/miniball.h"
#include "math/sym3.h"
#include "render/render_limits.h"
#include "render/sets/dimension_weights.h"
#include "render/sets/restructure.h"

namespace olm {

namespace {

// Every union reachable from root through child(), each once.
std::vector<fset_union*> reachable_unions(fset_union* root) {
  std::vector<fset_union*> out, stack{root};
  std::unordered_map<fset*, bool> seen{{root, true}};
  while (!stack.empty()) {
    fset_union* u = stack.back();
    stack.pop_back();
    out.push_back(u);
    for (int i = 0; fset* c = u->child(i); ++i)
      if (c->kind() == fk_union && seen.emplace(c, true).second)
        stack.push_back(static_cast<fset_union*>(c));
  }
  return out;
}

bool single(const fset* s) {
  return s->kind() == fk_union && static_cast<const fset_union*>(s)->first &&
         !static_cast<const fset_union*>(s)->first->next;
}

// A union given a sphere from outside keeps it unless what replaces it has
// one too.
bool guarded(const fset* u, const fset* m) {
  if (static_cast<const fset_union*>(u)->radius < 0) return false;
  const fset* inner = m->kind() == fk_compos ? static_cast<const fset_compos*>(m)->inner : m;
  return !(inner && inner->kind() == fk_union && static_cast<const fset_union*>(inner)->radius >= 0);
}

}  // namespace

bool collapse_single_members(fset_union* root, const stop_poll& stop) {
  for (int pass = 0; pass < kCollapsePasses; ++pass) {
    if (stopped(stop)) return false;
    bool changed = false;
    for (fset_union* u : reachable_unions(root)) {
      for (fset_union::member* rec = u->first; rec; rec = rec->next) {
        fset* s = rec->set;
        fset* replacement = nullptr;
        if (s->kind() == fk_compos) {
          auto* c = static_cast<fset_compos*>(s);
          if (c->inner && single(c->inner) && !guarded(c->inner, static_cast<fset_union*>(c->inner)->first->set))
            replacement = compose_sets(c->outer, static_cast<fset_union*>(c->inner)->first->set);
        } else if (single(s)) {
          fset* m = static_cast<fset_union*>(s)->first->set;
          if (m != s && !guarded(s, m)) {
            m->acquire();
            replacement = m;
          }
        }
        if (!replacement) continue;
        rec->set = replacement;
        s->release();
        changed = true;
      }
    }
    if (!changed) break;
  }
  return true;
}

bool build_set_graph(fset_union* root, set_graph& g) {
  g = set_graph{};
  std::unordered_map<fset*, int> index;
  auto node_of = [&](fset* s) {
    auto [it, fresh] = index.emplace(s, static_cast<int>(g.nodes.size()));
    if (fresh) {
      g.nodes.emplace_back();
      g.nodes.back().set = s;
    }
    return std::pair<int, bool>{it->second, fresh};
  };
  std::vector<int> stack{node_of(root).first};
  g.root = 0;
  while (!stack.empty()) {
    const int q = stack.back();
    stack.pop_back();
    fset* s = g.nodes[q].set;
    if (s->kind() != fk_union) continue;
    for (fset_union::member* m = static_cast<fset_union*>(s)->first; m; m = m->next) {
      set_node::piece p;
      fset* target = m->set;
      if (target->kind() == fk_compos) {
        auto* c = static_cast<fset_compos*>(target);
        if (!c->outer || !c->inner) return false;
        p.map = c->outer;
        target = c->inner;
      }
      auto [t, fresh] = node_of(target);
      p.target = t;
      g.nodes[q].pieces.push_back(p);
      if (fresh) stack.push_back(t);
    }
  }

  // Strongly connected components (Tarjan, with an explicit stack): they
  // come out sinks first, so every piece's target lies in the same or an
  // earlier component.
  const int n = static_cast<int>(g.nodes.size());
  std::vector<int> order(n, -1), low(n, 0), scc_stack;
  std::vector<char> on_stack(n, 0);
  int counter = 0;
  struct frame {
    int node;
    size_t next_piece;
  };
  for (int start = 0; start < n; ++start) {
    if (order[start] >= 0) continue;
    std::vector<frame> call{{start, 0}};
    order[start] = low[start] = counter++;
    scc_stack.push_back(start);
    on_stack[start] = 1;
    while (!call.empty()) {
      frame& f = call.back();
      const set_node& v = g.nodes[f.node];
      if (f.next_piece < v.pieces.size()) {
        const int w = v.pieces[f.next_piece++].target;
        if (order[w] < 0) {
          order[w] = low[w] = counter++;
          scc_stack.push_back(w);
          on_stack[w] = 1;
          call.push_back({w, 0});
        } else if (on_stack[w]) {
          low[f.node] = std::min(low[f.node], order[w]);
        }
        continue;
      }
      const int u = f.node;
      call.pop_back();
      if (!call.empty()) low[call.back().node] = std::min(low[call.back().node], low[u]);
      if (low[u] == order[u]) {
        std::vector<int> comp;
        int w;
        do {
          w = scc_stack.back();
          scc_stack.pop_back();
          on_stack[w] = 0;
          g.nodes[w].component = static_cast<int>(g.components.size());
          comp.push_back(w);
        } while (w != u);
        std::sort(comp.begin(), comp.end());
        g.components.push_back(std::move(comp));
      }
    }
  }
  return true;
}

namespace {

// A node whose set is not a union: its sample points.
bool bound_point_set(set_node& q) {
  miniball mb;
  vec3 p;
  for (int i = 0; i < 1024 && q.set->sample_point(p, i); ++i) {
    if (!finite3(p)) return false;
    q.moments.add(p);
    mb.add(p);
  }
  if (mb.size() == 0) return false;
  mb.build();
  q.bound = {mb.centre(), std::sqrt(std::max(mb.squared_radius(), 0.0))};
  return true;
}

// A piece as the sphere iteration sees it: the image of the target's
// centre and the map's largest stretch, or (for a target in an earlier
// component) the fixed image of the target's sphere.
struct bound_edge {
  int from, target;  // target in this component, or -1
  vec3 centre;       // image of the target's centre (fixed for outside targets)
  double stretch;    // σ1 of the map, or the fixed image radius
  fset* map;
};

}  // namespace

bool flatten_pieces(const set_graph& g, int q, std::vector<set_node::piece>& out) {
  std::vector<std::pair<int, size_t>> walk{{q, 0}};
  std::vector<int> path{q};
  while (!walk.empty()) {
    auto& [v, i] = walk.back();
    const set_node& node = g.nodes[v];
    if (i == node.pieces.size()) {
      walk.pop_back();
      path.pop_back();
      continue;
    }
    const set_node::piece p = node.pieces[i++];
    const set_node& t = g.nodes[p.target];
    if (!p.map && t.component == g.nodes[q].component && t.set->kind() == fk_union) {
      // A cycle of bare unions has no contraction at all.
      if (std::find(path.begin(), path.end(), p.target) != path.end()) return false;
      if (out.size() > kMaxEdgesPerNode) return false;
      walk.push_back({p.target, 0});
      path.push_back(p.target);
      continue;
    }
    out.push_back(p);
  }
  return true;
}

namespace {

double stretch_of(const fset* map) {
  if (!map) return 1;
  set_bounds b;
  b.valid = 1;
  b.reset(1);
  if (!map->map_bounds(b)) return -1;
  return b.sigma[0];
}

vec3 image_of(const fset* map, vec3 p) {
  if (map && !map->map_point(p)) return {NAN, NAN, NAN};
  return p;
}

// The loops of a component contract when every cycle of in-component
// pieces multiplies its stretches to less than 1; a single map may stretch.
struct gain_edge {
  int from, to;
  double log_stretch;
};

// Weights v (largest 1) with stretch·v[to] <= rho·v[from] on every edge, so
// the radius iteration contracts by rho in the norm max |r_k| / v_k: the
// longest paths of log(stretch / rho). False when some cycle's gain reaches
// rho^length (the paths then grow without end).
bool contraction_weights(int n, const std::vector<gain_edge>& edges, double rho, std::vector<double>& v) {
  std::vector<double> lv(n, 0.0);
  const double lr = std::log(rho);
  for (int pass = 0;; ++pass) {
    bool changed = false;
    for (const gain_edge& e : edges) {
      const double through = e.log_stretch - lr + lv[e.to];
      if (through > lv[e.from]) {
        lv[e.from] = through;
        changed = true;
      }
    }
    if (!changed) break;
    if (pass >= n) return false;
  }
  const double top = *std::max_element(lv.begin(), lv.end());
  v.resize(n);
  for (int k = 0; k < n; ++k) {
    // A spread beyond this is no sensible scene, and the weights would
    // underflow.
    if (!(top - lv[k] < 600)) return false;
    v[k] = std::exp(lv[k] - top);
  }
  return true;
}

// The rate and weights of the radius iteration: halfway (in logarithm)
// between the loops' largest gain, found by bisection, and 1. False when
// the loops do not contract.
bool contraction_rate(int n, const std::vector<gain_edge>& edges, const stop_poll& stop, double& rho,
                      std::vector<double>& v) {
  // A floor keeps the weights finite when no loop stretches at all.
  double lo = std::log(1e-3), hi = 0;
  if (contraction_weights(n, edges, std::exp(lo), v)) {
    rho = 1e-3;
    return true;
  }
  if (!contraction_weights(n, edges, std::nextafter(1.0, 0.0), v)) return false;
  for (int step = 0; step < 40; ++step) {
    if (stopped(stop)) return false;
    const double mid = (lo + hi) / 2;
    if (contraction_weights(n, edges, std::exp(mid), v))
      hi = mid;
    else
      lo = mid;
  }
  rho = std::exp(hi / 2);
  if (!(rho < 1)) rho = std::exp(hi);
  return rho < 1 && contraction_weights(n, edges, rho, v);
}

using component_step = bool (*)(set_graph&, const std::vector<int>&, const stop_poll&);

// Runs step on the components in order; false at the first that fails.
bool every_component(set_graph& g, const stop_poll& stop, component_step step) {
  for (const std::vector<int>& comp : g.components)
    if (!step(g, comp, stop)) return false;
  return true;
}

enum class fixed_point_end { found, stopped, not_finite };

// The least fixed point of a max-plus map x_k = value(k, x) that contracts
// by rho in the norm max_k |x_k| / weight_k. Iterated from 0 the values rise
// to it, and it lies within rho/(1 − rho)·(last change) of them in that
// norm: x gets the last values raised by so much, each a bound. The stop is
// polled every poll_mask + 1 passes.
template <class Value>
fixed_point_end least_fixed_point(size_t n, const std::vector<double>& weight, double rho, int passes,
                                  int poll_mask, const stop_poll& stop, std::vector<double>& x, Value value) {
  x.assign(n, 0);
  std::vector<double> next(n, 0);
  double change = 0;  // in the weighted norm
  for (int pass = 0; pass < passes; ++pass) {
    if ((pass & poll_mask) == 0 && stopped(stop)) return fixed_point_end::stopped;
    change = 0;
    double largest = 0;
    for (size_t k = 0; k < n; ++k) {
      const double v = value(k, x);
      if (!std::isfinite(v)) return fixed_point_end::not_finite;
      next[k] = v;
      change = std::max(change, std::fabs(v - x[k]) / weight[k]);
      largest = std::max(largest, v);
    }
    x.swap(next);
    if (change * rho <= 1e-13 * largest * (1 - rho)) break;
  }
  const double tail = change * rho / (1 - rho);
  for (size_t k = 0; k < n; ++k) x[k] += tail * weight[k];
  return fixed_point_end::found;
}

bool bound_component(set_graph& g, const std::vector<int>& comp, const stop_poll& stop) {
  for (int q : comp)
    if (g.nodes[q].set->kind() != fk_union) {
      if (comp.size() > 1) return false;
      return bound_point_set(g.nodes[q]);
    }
  const int c = g.nodes[comp.front()].component;
  std::vector<std::vector<set_node::piece>> pieces(comp.size());
  std::unordered_map<int, int> slot;
  for (size_t k = 0; k < comp.size(); ++k) slot[comp[k]] = static_cast<int>(k);
  std::vector<gain_edge> gains;
  for (size_t k = 0; k < comp.size(); ++k) {
    if (g.nodes[comp[k]].pieces.empty() || !flatten_pieces(g, comp[k], pieces[k]) || pieces[k].empty())
      return false;
    for (const set_node::piece& p : pieces[k])
      if (g.nodes[p.target].component == c) {
        const double s = stretch_of(p.map);
        if (!(s >= 0) || !std::isfinite(s)) return false;
        if (s > 0) gains.push_back({static_cast<int>(k), slot[p.target], std::log(s)});
      }
  }
  // The spheres are an invariant family only when every loop contracts.
  double contraction = 0;
  std::vector<double> weight;
  if (!contraction_rate(static_cast<int>(comp.size()), gains, stop, contraction, weight)) return false;

  // Centres: the mean of the members' images of their targets' centres,
  // iterated towards its fixed point. Any centre gives a valid sphere; a
  // good one gives a small sphere.
  const size_t n = comp.size();
  std::vector<vec3> centre(n, vec3{0, 0, 0}), next(n);
  for (int pass = 0; pass < kCentrePasses; ++pass) {
    if ((pass & 63) == 0 && stopped(stop)) return false;
    double moved = 0, size = 0;
    for (size_t k = 0; k < n; ++k) {
      vec3 sum{0, 0, 0};
      for (const set_node::piece& p : pieces[k]) {
        const set_node& t = g.nodes[p.target];
        const vec3 from = t.component == c ? centre[slot[p.target]] : t.bound.centre;
        sum = add(sum, image_of(p.map, from));
      }
      next[k] = scale(sum, 1.0 / static_cast<double>(pieces[k].size()));
      // A stretching map may drive the mean away; the last finite centres
      // still give valid spheres.
      if (!finite3(next[k])) {
        moved = 0;
        break;
      }
      moved = std::max(moved, length(sub(next[k], centre[k])));
      size = std::max(size, length(next[k]));
    }
    if (moved == 0) break;
    centre.swap(next);
    if (moved <= 1e-15 * (1 + size)) break;
  }

  // Radii: r_q = max over pieces of |A(c_t) − c_q| + σ1(A)·r_t, a max-plus
  // map that contracts by `contraction` in the weighted norm.
  std::vector<bound_edge> edges;
  std::vector<size_t> first(n + 1, 0);
  for (size_t k = 0; k < n; ++k) {
    first[k] = edges.size();
    for (const set_node::piece& p : pieces[k]) {
      const set_node& t = g.nodes[p.target];
      if (t.component == c) {
        const vec3 img = image_of(p.map, centre[slot[p.target]]);
        if (!finite3(img)) return false;
        edges.push_back({static_cast<int>(k), slot[p.target], img, stretch_of(p.map), p.map});
      } else {
        sphere img;
        if (!p.map) {
          img = t.bound;
        } else if (!p.map->map_sphere(t.bound, img)) {
          return false;
        }
        if (!finite3(img.centre) || !std::isfinite(img.radius) || img.radius < 0) return false;
        edges.push_back({static_cast<int>(k), -1, img.centre, img.radius, p.map});
      }
    }
  }
  first[n] = edges.size();
  std::vector<double> r;
  const auto radius = [&](size_t k, const std::vector<double>& x) {
    double v = 0;
    for (size_t e = first[k]; e < first[k + 1]; ++e) {
      const bound_edge& b = edges[e];
      const double d = length(sub(b.centre, centre[k]));
      v = std::max(v, b.target >= 0 ? d + b.stretch * x[b.target] : d + b.stretch);
    }
    return v;
  };
  if (least_fixed_point(n, weight, contraction, kBoundPasses, 1023, stop, r, radius) != fixed_point_end::found)
    return false;
  for (size_t k = 0; k < n; ++k) {
    set_node& q = g.nodes[comp[k]];
    // A radius of 0 would read as "no bound"; a point attractor gets a
    // sphere of rounding size.
    const double rad = std::max(r[k], 1e-12 * (1 + length(centre[k])));
    if (!std::isfinite(rad)) return false;
    q.bound = {centre[k], rad};
    auto* u = static_cast<fset_union*>(q.set);
    u->centre = centre[k];
    u->radius = rad;
  }
  return true;
}

}  // namespace

bool bound_components(set_graph& g, const stop_poll& stop) {
  return every_component(g, stop, bound_component);
}

bool tighten_sphere(set_graph& g, int qi, double factor, const stop_poll& stop, bool collect) {
  set_node& q = g.nodes[qi];
  if (q.set->kind() != fk_union || !(q.bound.radius > 0)) return false;
  const double threshold = q.bound.radius * 2 / 3 * factor;
  std::vector<fset_ref> open;
  open.push_back(fset_ref::share(q.set));
  std::vector<sphere> frontier;
  auto bound_of = [](const fset* s) {
    set_bounds b;
    if (!s->map_bounds(b) || !(b.radius >= 0) || !finite3(b.centre)) return sphere{};
    return sphere{b.centre, b.radius};
  };
  int examined = 0;
  while (!open.empty() && examined < kTightenExaminations) {
    if ((++examined & 4095) == 0 && stopped(stop)) return false;
    fset_ref e = std::move(open.back());
    open.pop_back();
    const sphere s = bound_of(e.get());
    if (s.radius >= 0 && s.radius < threshold) {
      frontier.push_back(s);
      continue;
    }
    fset_iter* it = e->children();
    bool any = false;
    if (it) {
      while (fset* c = it->next()) {
        open.push_back(fset_ref::adopt(c));
        any = true;
      }
      delete it;
    }
    if (!any) {
      if (s.radius < 0) return false;
      frontier.push_back(s);
    }
  }
  // Pieces left unexamined when the budget ran out keep their own bounds.
  for (const fset_ref& e : open) {
    const sphere s = bound_of(e.get());
    if (s.radius < 0) return false;
    frontier.push_back(s);
  }
  if (frontier.empty()) return false;
  miniball mb;
  mb.reserve(frontier.size());
  double rho = 0;
  for (const sphere& s : frontier) {
    mb.add(s.centre);
    if (collect) q.moments.add(s.centre);
    rho = std::max(rho, s.radius);
  }
  mb.build();
  const double rad = std::sqrt(std::max(mb.squared_radius(), 0.0)) + rho;
  if (!(rad > 0) || !std::isfinite(rad) || rad > q.bound.radius) return true;
  q.bound = {mb.centre(), rad};
  auto* u = static_cast<fset_union*>(q.set);
  u->centre = q.bound.centre;
  u->radius = rad;
  return true;
}

namespace {

// An image ellipsoid o + M·(unit ball) seen from the origin: its farthest
// point's distance. It is sqrt(|o|² + max over unit u of uᵀSu + 2gᵀu), S =
// MᵀM and g = Mᵀo, and every γ above S's largest eigenvalue bounds that
// maximum by γ + Σ g_i²/(γ − μ_i); the best γ lies within |g| of it.
struct image_reach {
  vec3 mu{0, 0, 0};  // eigenvalues of MᵀM, largest first
  vec3 g{0, 0, 0};   // Mᵀo in their eigenvectors
  double oo = 0, norm = 0;
  image_reach() = default;
  image_reach(const vec3& o, const mat3& m) {
    mat3 mt, gram, vectors;
    mat3_transpose(mt, m);
    mat3_row_gram(gram, mt);
    sym3_eigen(gram, mu, &vectors);
    complete_frame(vectors);
    const vec3 mto = mat3_apply(mt, o);
    for (int i = 0; i < 3; ++i) g[i] = dot(mat3_column(vectors, i), mto);
    oo = dot(o, o);
    norm = std::sqrt(std::max(mu[0], 0.0));
  }
  // The reach when M is scaled by k ≥ 0.
  double operator()(double k) const {
    const double trivial = std::sqrt(oo) + k * norm;
    const vec3 mk{mu[0] * k * k, mu[1] * k * k, mu[2] * k * k};
    const vec3 gk = scale(g, k);
    const double gg = length(gk);
    if (!(gg > 0)) return std::sqrt(oo + std::max(mk[0], 0.0)) * (1 + 1e-12);
    const double floor = mk[0] + 1e-12 * (std::fabs(mk[0]) + gg);
    auto value = [&](double gamma) {
      double v = gamma;
      for (int i = 0; i < 3; ++i) v += gk[i] * gk[i] / (gamma - mk[i]);
      return v;
    };
    double lo = floor, hi = floor + gg, best = value(hi);
    for (int step = 0; step < 80; ++step) {
      const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
      const double va = value(a), vb = value(b);
      best = std::min(best, std::min(va, vb));
      if (va < vb)
        hi = b;
      else
        lo = a;
    }
    const double reach = std::sqrt(std::max(oo + best, 0.0)) * (1 + 1e-12);
    return std::isfinite(reach) ? std::min(reach, trivial * (1 + 1e-12)) : trivial;
  }
};

// The shape of a node's ellipsoid from the covariance of its points: the
// principal frame, thin axes kept at a thousandth of the longest so the
// shape stays invertible. Columns are semi-axis vectors.
bool node_shape(const mat3& cov, mat3& shape, mat3& inverse) {
  vec3 values;
  mat3 v;
  sym3_eigen(cov, values, &v);
  complete_frame(v);
  if (!(values[0] > 0) || !std::isfinite(values[0])) return false;
  const double top = std::sqrt(values[0]);
  for (int i = 0; i < 3; ++i) {
    const double a = std::max(std::sqrt(std::max(values[i], 0.0)), 1e-3 * top);
    for (int j = 0; j < 3; ++j) {
      shape[3 * j + i] = v[3 * j + i] * a;
      inverse[3 * i + j] = v[3 * j + i] / a;
    }
  }
  return true;
}

// First and second moments of the measure that spreads a node's mass
// equally over its pieces, the fixed point of x = A·y + b over the pieces:
// the cloud's own principal axes are biased to wherever the tightening
// stopped.
struct second_moments {
  vec3 mean{0, 0, 0};
  mat3 second{};  // E[x·xᵀ]
};

second_moments moments_of_cloud(const set_node& q) {
  second_moments m;
  const point_sums& s = q.moments.sums;
  if (s.n == 0) return m;
  const double k = 1.0 / s.n;
  m.mean = {s.sx * k, s.sy * k, s.sz * k};
  m.second = {s.sxx * k, s.sxy * k, s.sxz * k, s.sxy * k, s.syy * k, s.syz * k, s.sxz * k, s.syz * k, s.szz * k};
  return m;
}

second_moments image_moments(const affine_map& a, const second_moments& y) {
  second_moments x;
  x.mean = affine_apply(a, y.mean);
  mat3 at, t;
  mat3_transpose(at, a.m);
  mat3_multiply(t, a.m, y.second);
  mat3_multiply(x.second, t, at);
  const vec3 am = mat3_apply(a.m, y.mean);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) x.second[3 * i + j] += am[i] * a.t[j] + a.t[i] * am[j] + a.t[i] * a.t[j];
  return x;
}

struct frame_edge {
  int target;  // slot in the component, or -1 for a fixed image
  image_reach reach;
};

bool frame_component(set_graph& g, const std::vector<int>& comp, const stop_poll& stop) {
  const int c = g.nodes[comp.front()].component;
  const size_t n = comp.size();
  std::unordered_map<int, int> slot;
  std::vector<mat3> shape(n), inverse(n);
  std::vector<std::vector<std::pair<affine_map, int>>> parts(n);  // map, target node
  for (size_t k = 0; k < n; ++k) {
    const set_node& q = g.nodes[comp[k]];
    if (q.set->kind() != fk_union || !(q.bound.radius > 0)) return true;
    slot[comp[k]] = static_cast<int>(k);
    std::vector<set_node::piece> pieces;
    if (!flatten_pieces(g, comp[k], pieces) || pieces.empty()) return true;
    for (const set_node::piece& p : pieces) {
      affine_map a{mat3_identity, {0, 0, 0}};
      if (p.map) {
        if (p.map->kind() != fk_affine) return true;
        a = static_cast<const fmap_affine*>(p.map)->map;
      }
      parts[k].push_back({a, p.target});
    }
  }
  // Moments: lower nodes keep theirs; this component's settle by passes.
  std::vector<second_moments> mom(n), next_mom(n);
  for (size_t k = 0; k < n; ++k) mom[k] = moments_of_cloud(g.nodes[comp[k]]);
  bool settled = false;
  for (int pass = 0; pass < kFramePasses && !settled; ++pass) {
    if ((pass & 255) == 0 && stopped(stop)) return false;
    double moved = 0, size = 0;
    for (size_t k = 0; k < n; ++k) {
      second_moments sum;
      const double share = 1.0 / static_cast<double>(parts[k].size());
      for (const auto& [a, t] : parts[k]) {
        const set_node& tn = g.nodes[t];
        const second_moments y = tn.component == c     ? mom[slot[t]]
                                 : tn.has_second ? second_moments{tn.mean, tn.second}
                                                 : moments_of_cloud(tn);
        const second_moments x = image_moments(a, y);
        sum.mean = add(sum.mean, scale(x.mean, share));
        for (int i = 0; i < 9; ++i) sum.second[i] += x.second[i] * share;
      }
      for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(sum.second[i])) return true;
        moved = std::max(moved, std::fabs(sum.second[i] - mom[k].second[i]));
        size = std::max(size, std::fabs(sum.second[i]));
      }
      next_mom[k] = sum;
    }
    mom.swap(next_mom);
    settled = moved <= 1e-12 * size;
  }
  if (!settled) return true;
  for (size_t k = 0; k < n; ++k) {
    g.nodes[comp[k]].second = mom[k].second;
    g.nodes[comp[k]].mean = mom[k].mean;
    g.nodes[comp[k]].has_second = true;
    mat3 cov = mom[k].second;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) cov[3 * i + j] -= mom[k].mean[i] * mom[k].mean[j];
    if (!node_shape(cov, shape[k], inverse[k])) return true;
  }
  std::vector<std::vector<frame_edge>> edges(n);
  std::vector<gain_edge> gains;
  for (size_t k = 0; k < n; ++k) {
    const set_node& q = g.nodes[comp[k]];
    for (const auto& [a, target] : parts[k]) {
      const set_node& t = g.nodes[target];
      mat3 m;
      if (t.component == c) {
        const int ts = slot[target];
        mat3_multiply(m, a.m, shape[ts]);
        mat3_multiply(m, inverse[k], m);
        const vec3 o = mat3_apply(inverse[k], sub(affine_apply(a, t.bound.centre), q.bound.centre));
        edges[k].push_back({ts, image_reach(o, m)});
        const double s = edges[k].back().reach.norm;
        if (!std::isfinite(s)) return true;
        if (s > 0) gains.push_back({static_cast<int>(k), ts, std::log(s)});
      } else {
        // A lower node's ellipsoid, or its sphere.
        vec3 centre = t.bound.centre;
        mat3 e{t.bound.radius, 0, 0, 0, t.bound.radius, 0, 0, 0, t.bound.radius};
        if (t.set->kind() == fk_union) {
          const auto* u = static_cast<const fset_union*>(t.set);
          centre = u->centre;
          if (u->has_frame) e = u->frame;
        }
        mat3_multiply(m, a.m, e);
        mat3_multiply(m, inverse[k], m);
        const vec3 o = mat3_apply(inverse[k], sub(affine_apply(a, centre), q.bound.centre));
        edges[k].push_back({-1, image_reach(o, m)});
      }
    }
  }
  double rho = 0;
  std::vector<double> weight;
  if (!contraction_rate(static_cast<int>(n), gains, stop, rho, weight)) return !stopped(stop);

  // Scales of the shapes: the least fixed point of λ_q = max over pieces of
  // the reach of the piece's image of its target's ellipsoid, bounded as the
  // radii are.
  std::vector<double> lam;
  const auto scale = [&](size_t k, const std::vector<double>& x) {
    double v = 0;
    for (const frame_edge& e : edges[k]) v = std::max(v, e.reach(e.target >= 0 ? x[e.target] : 1.0));
    return v;
  };
  switch (least_fixed_point(n, weight, rho, kFramePasses, 255, stop, lam, scale)) {
    case fixed_point_end::found: break;
    case fixed_point_end::stopped: return false;
    case fixed_point_end::not_finite: return true;
  }
  for (size_t k = 0; k < n; ++k) {
    const double l = lam[k];
    if (!std::isfinite(l) || !(l > 0)) continue;
    auto* u = static_cast<fset_union*>(g.nodes[comp[k]].set);
    mat3 f = shape[k];
    for (double& x : f) x *= l;
    vec3 axes;
    for (int i = 0; i < 3; ++i) axes[i] = length(mat3_column(f, i));
    if (!(axes[0] < u->radius)) continue;  // the sphere is as good
    u->frame = f;
    u->frame_axes = axes;
    u->frame_centre = u->centre;
    u->has_frame = true;
  }
  return true;
}

}  // namespace

bool bound_frames(set_graph& g, const stop_poll& stop) {
  return every_component(g, stop, frame_component);
}

namespace {

// The analysed data of the nodes of a graph made again over the same sets:
// found by set, or for a union new to the graph its sphere and the sums
// recorded when it was made.
void copy_node_data(const set_graph& from, set_graph& to, const std::unordered_map<const fset*, moment_sums>& sums) {
  std::unordered_map<const fset*, int> by_set;
  for (size_t i = 0; i < from.nodes.size(); ++i) by_set[from.nodes[i].set] = static_cast<int>(i);
  for (set_node& n : to.nodes) {
    if (auto it = by_set.find(n.set); it != by_set.end()) {
      const int old = it->second;
      const set_node& o = from.nodes[old];
      n.bound = o.bound;
      n.moments = o.moments;
      n.mean = o.mean;
      n.second = o.second;
      n.has_second = o.has_second;
      continue;
    }
    if (n.set->kind() == fk_union) {
      const auto* u = static_cast<const fset_union*>(n.set);
      n.bound = {u->centre, u->radius};
    }
    if (auto it = sums.find(n.set); it != sums.end()) n.moments = it->second;
  }
}

}  // namespace

fset_union* analyse_set_graph(fset_union* root, const stop_poll& stop) {
  if (!collapse_single_members(root, stop)) return nullptr;
  set_graph g;
  if (!build_set_graph(root, g)) return nullptr;
  if (!bound_components(g, stop)) return nullptr;
  bool tightening = true;
  for (const std::vector<int>& comp : g.components)
    for (int q : comp)
      if (tightening && g.nodes[q].set->kind() == fk_union)
        tightening = tighten_sphere(g, q, kTightenFactor, stop);
  if (stopped(stop)) return nullptr;
  if (!bound_frames(g, stop)) return nullptr;
  // Thin pieces now have thin bounds, so a sphere that the first tightening
  // could not reach within its budget may shrink now.
  tightening = true;
  for (const std::vector<int>& comp : g.components)
    for (int q : comp)
      if (tightening && g.nodes[q].set->kind() == fk_union)
        tightening = tighten_sphere(g, q, kTightenFactor, stop, false);
  if (stopped(stop)) return nullptr;
  // Dimensions and weights before restructuring: the unions of split pieces
  // take their shares from them. The restructured graph has the same
  // dimensions, but its bare unions and deeper products cost the dimension
  // step's edge expansion many times the work.
  for (size_t c = 0; c < g.components.size(); ++c)
    if (!dimension_and_weights(g, static_cast<int>(c), stop)) return nullptr;

  // Restructuring: every component's pieces first, since replacing a
  // node's members frees the maps that the graph's pieces point to.
  std::vector<piece_tree> trees;
  for (size_t c = 0; c < g.components.size(); ++c) {
    if (g.nodes[g.components[c].front()].set->kind() != fk_union) continue;
    piece_tree tree;
    if (!split_wide_pieces(g, static_cast<int>(c), tree, stop)) return nullptr;
    if (!restructure_component(g, static_cast<int>(c), tree, stop)) return nullptr;
    trees.push_back(std::move(tree));
  }
  std::unordered_map<const fset*, moment_sums> sums;
  for (const piece_tree& tree : trees)
    if (!apply_restructure(g, tree, sums)) return nullptr;
  trees.clear();
  if (!collapse_single_members(root, stop)) return nullptr;
  set_graph h;
  if (!build_set_graph(root, h)) return nullptr;
  copy_node_data(g, h, sums);
  g = set_graph{};

  return output_unions(h);
}

}  // namespace olm
