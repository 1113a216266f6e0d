// Dimension exponents and measure weights.
//
// A zero singular value gives phi = 0. The weakly contracting expansion stops
// at 8 products deep and 4096 edges per node. Newton ends on a non-finite step
// or after 100 recoveries from a negative value. A power iteration with
// nothing to normalise by shares the weights equally.
#include "render/sets/dimension_weights.h"

#include <algorithm>
#include <cmath>

#include "math/sym3.h"
#include "render/render_limits.h"

namespace olm {

namespace {

// One term of a node's weight equation. make_edge fills s and ln once, while phi and log_d belong
// to the d last passed to set_phi and go stale when d moves.
struct sv_edge {
  vec3 s;    // singular values, largest first
  vec3 ln;   // their logarithms
  int target;
  int depth;  // products made of it (weakly contracting expansion)
  double phi = 0, log_d = 0;
};

// φ_d spends d on the singular values from the largest down: the first two take at most 1 each,
// the third the rest. For s = (0.5, 0.25, 0.1) and d = 1.5 it is 0.5·0.25^0.5 = 0.25. log_d is the
// derivative of ln φ by d.
void set_phi(sv_edge& e, double d) {
  if (d < 1) {
    e.log_d = e.ln[0];
    e.phi = std::exp(d * e.ln[0]);
  } else if (d < 2) {
    e.log_d = e.ln[1];
    e.phi = e.s[0] * std::exp((d - 1) * e.ln[1]);
  } else {
    e.log_d = e.ln[2];
    e.phi = e.s[0] * e.s[1] * std::exp((d - 2) * e.ln[2]);
  }
  // A zero singular value gives φ = 0 (0·−∞ would be NaN).
  if (!std::isfinite(e.phi)) e.phi = 0;
  // An infinite logarithm times φ = 0 would put NaN into Newton's sums.
  if (!std::isfinite(e.log_d)) e.log_d = 0;
}

// Singular values of the piece's linear part restricted to the target's
// spread: flat directions of the target do not count.
sv_edge make_edge(const set_graph& g, const set_node::piece& p) {
  mat3 j = mat3_identity;
  if (p.map) {
    set_bounds b;
    b.valid = 1;
    b.reset(1);
    // Without a map, or when map_bounds gives false, j stays the identity and the piece counts as
    // an isometry.
    if (p.map->map_bounds(b)) j = b.linear;
  }
  const set_node& t = g.nodes[p.target];
  mat3 rt = mat3_identity;  // R⁻¹ = Rᵀ
  double e = 1, f = 1;
  if (t.moments.sums.n >= 1) {
    affine_map frame;
    vec3 dev;
    principal_axes(t.moments, frame, dev);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) rt[3 * r + k] = frame.m[3 * k + r];
    // Deviations of (1, 0.5, 0.00001) give e = 1 and f = 0: the target is flat along its third
    // axis, and that column of the product is zeroed.
    e = dev[1] >= 1e-4 * dev[0] ? 1 : 0;
    f = dev[2] >= 1e-4 * dev[0] ? 1 : 0;
  }
  mat3 bm{};
  const double diag[3] = {1, e, f};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      double v = 0;
      for (int m = 0; m < 3; ++m) v += j[3 * r + m] * rt[3 * m + k];
      bm[3 * r + k] = v * diag[k];
    }
  mat3 gram{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      gram[3 * r + k] = bm[3 * r] * bm[3 * k] + bm[3 * r + 1] * bm[3 * k + 1] + bm[3 * r + 2] * bm[3 * k + 2];
  vec3 ev;
  sym3_eigen(gram, ev, nullptr);
  sv_edge out{};
  // The eigenvalues of B·Bᵀ are the squared singular values; rounding can push a zero one below 0,
  // where the root would be NaN.
  for (int k = 0; k < 3; ++k) out.s[k] = ev[k] > 0 ? std::sqrt(ev[k]) : 0;
  // Zero values take the next larger one: (0.5, 0.3, 0) becomes (0.5, 0.3, 0.3) and (0.5, 0, 0)
  // becomes 0.5 three times. A flattening map thus keeps a finite logarithm, and only an all-zero
  // one has φ = 0.
  if (out.s[2] == 0) out.s[2] = out.s[1];
  if (out.s[2] == 0) out.s[1] = out.s[2] = out.s[0];
  for (int k = 0; k < 3; ++k) out.ln[k] = std::log(out.s[k]);
  out.target = p.target;
  out.depth = 0;
  return out;
}

}  // namespace

double singular_value_function(const vec3& s, double d) {
  sv_edge e{s, {std::log(s[0]), std::log(s[1]), std::log(s[2])}, 0, 0};
  set_phi(e, d);
  return e.phi;
}

// Gives false only when stopped, with the graph nodes half updated but the unions untouched.
// Components that edges lead out to must be done first, since their dimension, tag and weight are
// read here.
bool dimension_and_weights(set_graph& g, int c, const stop_poll& stop) {
  auto stopped = [&] { return stop && stop(); };
  const std::vector<int>& comp = g.components[c];
  for (int q : comp) {
    set_node& n = g.nodes[q];
    n.weight = 1;
    n.dimension = 0;
    n.tag = c;
    n.dimension_final = false;
  }
  // The first node's kind decides for the whole component; the cast to fset_union at the end
  // relies on it.
  if (g.nodes[comp.front()].set->kind() != fk_union) {
    g.nodes[comp.front()].dimension_final = true;
    return true;
  }
  auto inside = [&](int t) { return g.nodes[t].component == c; };

  std::vector<std::vector<sv_edge>> edges(comp.size());
  for (size_t k = 0; k < comp.size(); ++k) {
    for (const set_node::piece& p : g.nodes[comp[k]].pieces) edges[k].push_back(make_edge(g, p));
  }
  // Position of a node in comp and edges; −1 outside the component, so inside() has to be tested
  // before slot is used as an index.
  std::vector<int> slot(g.nodes.size(), -1);
  for (size_t k = 0; k < comp.size(); ++k) slot[comp[k]] = static_cast<int>(k);

  // Weakly contracting edges inside the component become their products
  // with the target's edges, so that Newton sees contractions. Bounded by
  // the depth of products and the edges per node: a loop whose factors
  // stay at 0.8 or above would expand for ever.
  for (size_t k = 0; k < comp.size(); ++k) {
    // Reversed, so that taking from the back keeps the edges in their order.
    std::vector<sv_edge> done, work(edges[k].rbegin(), edges[k].rend());
    while (!work.empty()) {
      sv_edge e = work.back();
      work.pop_back();
      const bool weak = e.s[0] >= 0.8 && inside(e.target) && e.depth < 8 &&
                        done.size() + work.size() + edges[slot[e.target]].size() <= kMaxEdgesPerNode;
      if (!weak) {
        done.push_back(e);
        continue;
      }
      // The values multiply one by one, so φ_d of a product is the product of the φ_d, and a
      // solution of the weight equations stays one. An edge of 0.9 into a node with edges 0.5 and
      // 0.9 gives 0.45, which is done, and 0.81, which is expanded again.
      const std::vector<sv_edge>& next = edges[slot[e.target]];
      for (auto it = next.rbegin(); it != next.rend(); ++it) {
        sv_edge p = e;
        for (int i = 0; i < 3; ++i) {
          p.s[i] = e.s[i] * it->s[i];
          p.ln[i] = e.ln[i] + it->ln[i];
        }
        p.target = it->target;
        p.depth = e.depth + 1;
        work.push_back(p);
      }
    }
    edges[k] = std::move(done);
  }

  size_t b = 0;
  bool outward = false;
  for (size_t k = 0; k < comp.size(); ++k) {
    size_t in = 0;
    for (const sv_edge& ed : edges[k]) {
      if (inside(ed.target)) ++in;
      else outward = true;
    }
    b = std::max(b, in);
  }

  double d = 0;
  auto weight_of = [&](int t) -> double { return g.nodes[t].weight; };
  // With at most one inner edge per node the component is no more than a cycle, and its own
  // dimension stays 0.
  if (b >= 2) {
    double e = 1;
    int recoveries = 0, power_passes = 0, rounds = 0;
    bool done = false;
    // Newton moves d with the weights held, then the power iteration moves the weights with d
    // held. e is the last change of the weights, and Newton works only to a third of it.
    while (e > 1e-15 && !done && ++rounds < 10000) {
      if (stopped()) return false;
      // Newton on the residuals S_r = Σ w_t·φ_d − w_r.
      for (int step_no = 0; step_no < kNewtonSteps; ++step_no) {
        // Minimises ½·ΣS_r²: num is its first derivative by d, den its second. Two loops of 0.5 on
        // one node of weight 1 at d = 0 give a = −1.386, s = 1 and a step of −0.481, towards the
        // solution d = 1.
        double num = 0, den = 0;
        for (size_t k = 0; k < comp.size(); ++k) {
          double a = 0, s = 0, q2 = 0;
          for (sv_edge& ed : edges[k]) {
            if (!inside(ed.target)) continue;
            set_phi(ed, d);
            const double wp = weight_of(ed.target) * ed.phi;
            a += ed.log_d * wp;
            s += wp;
            q2 += ed.log_d * ed.log_d * wp;
          }
          s -= g.nodes[comp[k]].weight;
          num += a * s;
          den += a * a + q2 * s;
        }
        const double step = num / den;
        if (!std::isfinite(step)) {
          done = true;
          break;
        }
        d -= step;
        if (d < 0) {
          // Back to a positive value: −0.5 becomes 2, −4 becomes 0.25.
          d = -1 / d;
          if (++recoveries > kNewtonRecoveries) {
            done = true;
            break;
          }
        }
        if (std::fabs(step) <= e / 3) break;
      }
      if (done) break;
      // Power iteration with the last φ_d.
      double last = INFINITY;
      for (;;) {
        if (++power_passes > kPowerPasses) {
          done = true;
          break;
        }
        if ((power_passes & 1023) == 0 && stopped()) return false;
        double largest = 0, change = 0;
        for (size_t k = 0; k < comp.size(); ++k) {
          double s = 0;
          for (sv_edge& ed : edges[k])
            if (inside(ed.target)) {
              set_phi(ed, d);
              s += weight_of(ed.target) * ed.phi;
            }
          set_node& n = g.nodes[comp[k]];
          n.scratch = s;
          largest = std::max(largest, s);
        }
        for (int q : comp) {
          set_node& n = g.nodes[q];
          change = std::max(change, std::fabs(n.scratch - n.weight));
          // The mean damps oscillation: weights 1 and 0.5 that merely swap places would do so for
          // ever, but both become 0.75.
          n.weight = (n.weight + n.scratch) / 2;
        }
        if (!(largest > 0) || !std::isfinite(largest)) {
          // Nothing to normalise by: the weights are shared equally.
          for (int q : comp) g.nodes[q].weight = 1;
          done = true;
          break;
        }
        for (int q : comp) g.nodes[q].weight /= largest;
        // Stops once the change no longer shrinks, so no fixed tolerance has to be reachable.
        if (!(change < last)) break;
        last = change;
      }
      e = last;
    }
    if (!std::isfinite(d)) d = 0;
  }

  // Taken before d may be raised to the outer dimension: an outer one counts as larger only beyond
  // this margin.
  const double e = d * 1.0000001;
  if (outward) {
    int tag = c;
    double outer = -1;
    for (size_t k = 0; k < comp.size(); ++k)
      for (const sv_edge& ed : edges[k])
        if (!inside(ed.target) && g.nodes[ed.target].dimension > outer) {
          outer = g.nodes[ed.target].dimension;
          tag = g.nodes[ed.target].tag;
        }
    if (outer > d) d = outer;
    else tag = c;
    for (int q : comp) {
      g.nodes[q].dimension = d;
      g.nodes[q].tag = tag;
    }
    if (e < d) {
      // An earlier component dominates: the weights come from the edges
      // into its nodes (and into this component, which carries its tag now).
      auto tagged = [&](int t) { return g.nodes[t].tag == tag; };
      // d is final from here, so one φ per edge serves all passes.
      for (size_t k = 0; k < comp.size(); ++k)
        for (sv_edge& ed : edges[k]) set_phi(ed, d);
      if (b != 0) {
        // No normalising here: the outer weights stay fixed and set the scale.
        double previous = INFINITY;
        for (int pass = 0; pass <= kPowerPasses; ++pass) {
          if ((pass & 1023) == 0 && stopped()) return false;
          double worst = 0;
          for (size_t k = 0; k < comp.size(); ++k) {
            double s = 0;
            for (const sv_edge& ed : edges[k])
              if (tagged(ed.target)) s += weight_of(ed.target) * ed.phi;
            g.nodes[comp[k]].scratch = s;
          }
          for (int q : comp) {
            set_node& n = g.nodes[q];
            const double sum = n.scratch + n.weight;
            worst = std::max(worst, sum > 0 ? std::fabs(n.scratch - n.weight) / sum : 0.0);
            n.weight = std::isfinite(n.scratch) ? n.scratch : 1;
          }
          if (worst < 1e-10 && worst < previous) break;
          previous = worst;
        }
      } else {
        // No inner edges: one sum over the edges with the dominant tag gives the weight.
        set_node& n = g.nodes[comp.front()];
        double s = 0;
        for (const sv_edge& ed : edges[0])
          if (tagged(ed.target)) s += weight_of(ed.target) * ed.phi;
        n.weight = std::isfinite(s) ? s : 1;
      }
      // One edge to a node of another tag, or to one not final itself, is enough to make this
      // false.
      bool final = true;
      for (size_t k = 0; k < comp.size(); ++k)
        for (const sv_edge& ed : edges[k])
          if (!inside(ed.target)) {
            const set_node& t = g.nodes[ed.target];
            final = final && t.tag == tag && t.dimension_final && t.dimension > e;
          }
      for (int q : comp) g.nodes[q].dimension_final = final;
    }
  } else {
    for (int q : comp) {
      g.nodes[q].dimension = d;
      g.nodes[q].tag = c;
      g.nodes[q].dimension_final = true;
    }
  }
  for (int q : comp) {
    set_node& n = g.nodes[q];
    if (!std::isfinite(n.weight) || n.weight < 0) n.weight = 1;
    auto* u = static_cast<fset_union*>(n.set);
    u->weight = n.weight;
    u->dimension = n.dimension;
  }
  return true;
}

}  // namespace olm
