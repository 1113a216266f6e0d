// Set-graph analysis: bounding spheres, measure weights and dimension
// exponents for the unions of a set graph.
//
// The set graph is a graph-directed iterated function system: every union
// is the union of images of unions under affine maps. The analysis gives
// every union a sphere that contains its attractor (each member's image of
// its target's sphere lies inside it, so the spheres are an invariant
// family), then tightens each sphere over a frontier of small pieces, and
// finally computes the dimension and weights of every strongly connected
// component (dimension_weights.h). It runs on the render leader alone; its
// loops are bounded and poll the stop request.
#ifndef OLM_RENDER_SETS_SET_ANALYSIS_H
#define OLM_RENDER_SETS_SET_ANALYSIS_H

#include <cmath>
#include <functional>
#include <vector>

#include "math/point_stats.h"
#include "render/sets/fset.h"

namespace olm {

// Polled by every long loop of the analysis and the ray pass.
using stop_poll = std::function<bool()>;
inline bool stopped(const stop_poll& stop) { return stop && stop(); }
inline bool finite3(const vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// One distinct set of the graph.
struct set_node {
  struct piece {
    fset* map = nullptr;  // outer map of the member; null for a bare union
    int target = -1;      // node index
  };
  fset* set = nullptr;  // not counted: the graph holds it
  std::vector<piece> pieces;
  int component = -1;
  sphere bound;
  moment_sums moments;
  // Mean and E[x·xᵀ] of the measure spread equally over the pieces, when
  // the ellipsoid step found them.
  vec3 mean{0, 0, 0};
  mat3 second{};
  bool has_second = false;
  // dimension step
  double weight = 1, scratch = 0, dimension = 0;
  int tag = -1;  // component whose dimension dominates this node's
  bool dimension_final = false;
};

// The node table of one analysis; components lowest first (every piece's
// target lies in the same or an earlier component).
struct set_graph {
  std::vector<set_node> nodes;
  std::vector<std::vector<int>> components;
  int root = -1;
};

// Single-member unions folded into their users, at most this many passes:
// a union whose only member is its own image folds once more every pass.
bool collapse_single_members(fset_union* root, const stop_poll& stop);
// Nodes reachable from root, their pieces and components. False when a
// member is neither a union, a composition nor a set with points.
bool build_set_graph(fset_union* root, set_graph& g);
// Spheres of every node, component by component: an invariant family
// solved by bounded iteration. False when a value is not finite, a loop
// does not contract, a union has no members or the stop was requested.
bool bound_components(set_graph& g, const stop_poll& stop);
// q's pieces with the bare unions of its own component replaced by their
// pieces, so that every piece inside the component carries a map.
bool flatten_pieces(const set_graph& g, int q, std::vector<set_node::piece>& out);
// Shrinks q's sphere to a ball around a frontier of pieces smaller than
// factor·(2/3)·r; also fills q's moment sums with the frontier's centres
// when collect is set.
bool tighten_sphere(set_graph& g, int q, double factor, const stop_poll& stop, bool collect = true);

// Ellipsoids about the spheres' centres that hold the attractors, for the
// unions whose ellipsoid's longest axis is shorter than their radius: an
// invariant family over each node's principal frame, so long thin pieces
// get bounds as thin as they are. A component whose loops do not contract
// in these shapes keeps its spheres alone. False only on a stop request.
bool bound_frames(set_graph& g, const stop_poll& stop);

// The whole analysis; a new reference to the root union (whose members, in
// order, are the pieces for the root's edges) or null on failure.
fset_union* analyse_set_graph(fset_union* root, const stop_poll& stop = {});

}  // namespace olm

#endif
