// Restructuring of an analysed set graph and its output union graph.
//
// The member structure of every union is refined so that its sub-pieces fit
// inside it: wide pieces are split, then the pieces whose images stick out
// of the piece holding them are expanded, one per pass. A split piece
// becomes a union of its own whose sphere contains its attractor, so the
// spheres stay an invariant family. The output graph is a copy of the
// restructured graph made of new unions, which the ray pass and the cameras
// use; the input unions stay the render graph's.
#ifndef OLM_RENDER_SETS_RESTRUCTURE_H
#define OLM_RENDER_SETS_RESTRUCTURE_H

#include <unordered_map>
#include <vector>

#include "render/sets/set_analysis.h"

namespace olm {

// A piece while restructuring: the image of its target node's set under map.
struct set_piece {
  fset_ref map;               // outer map; null for a bare member
  fset_ref set;               // compose_sets(map, the target's set)
  int target = -1;            // node
  int owner = -1;             // node whose member it stems from
  int parent = -1;            // the piece it was split from
  std::vector<int> children;  // its pieces once split, in member order
  moment_sums moments;        // images of the target's extreme points
  sphere cached;              // doubled running sphere, or the bound of a piece leaving the component
  double ratio = 0;           // how far it sticks out of the piece holding its image
  int ratio_source = -1;
  bool split = false;
  bool fresh = true;          // made in the previous pass
  bool changed = true;        // its points moved in this pass
  bool was_changed = false;   // ... in the previous pass
};

// The pieces of one component. tops[k] are the pieces of the component's
// k-th node in member order; lists[k] are its unsplit pieces.
struct piece_tree {
  int component = -1;
  std::vector<set_piece> pieces;
  std::vector<std::vector<int>> tops, lists;
  int passes = 0;        // restructuring passes run
  bool complete = true;  // false when the splitting met the piece limit
};

// Expands the pieces of component c's nodes while stretch·R_target/R_owner
// exceeds a quarter, up to the piece limit. False on a stop.
bool split_wide_pieces(const set_graph& g, int c, piece_tree& tree, const stop_poll& stop);

// From the first-level pieces of component c's nodes, expands one piece a
// pass: the one whose image under a piece of its owner leaves that piece's
// doubled running sphere the most. Ends when none does, at the pass or
// piece limit, or on failure (false).
bool restructure_component(const set_graph& g, int c, piece_tree& tree, const stop_poll& stop);

// Replaces each node's member list by its restructured one: a split piece
// becomes a new union with its share of the owner's weight. The moment
// sums of the new unions go into sums.
bool apply_restructure(const set_graph& g, const piece_tree& tree,
                       std::unordered_map<const fset*, moment_sums>& sums);

// A new union per union node with the node's sphere, weight and dimension;
// members are images of the targets' new unions, an anisotropic piece a
// union of its own. The new root with one reference, or null.
fset_union* output_unions(const set_graph& g);

// Empties every union reachable from root (breaking the cycles) and drops
// the caller's reference to root.
void release_union_graph(fset_union* root);

}  // namespace olm

#endif
