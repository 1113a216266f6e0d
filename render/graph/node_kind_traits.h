// What the render engine does with each node kind: one row per kind of
// host/node_kind.h. The switch has no default, so a new kind does not build
// until its row says how the chaos game, the set analysis, the graph
// compiler and the cameras treat it.
#ifndef OLM_RENDER_NODE_KIND_TRAITS_H
#define OLM_RENDER_NODE_KIND_TRAITS_H

#include <cstdint>

#include "host/scene/node_kind.h"
#include "render/graph/chaos_game.h"
#include "render/graph/render_graph.h"

namespace olm {

// What a camera keeps of an element below it.
enum class camera_slot : uint8_t { none, light, background, ambient, fog, ssao };

// ep_affine and set_analysis read the node as an ifs_affine, ep_mobius as
// an ifs_mobius, ep_camera as an ifs_camera: only those classes may say so.
struct node_kind_traits {
  edge_path path;     // how the chaos game may apply the map alone on an edge
  bool set_analysis;  // the set analysis reads the map; it passes over the rest
  graph_kind graph;   // the graph node a structure compiles into
  camera_slot slot;   // what a camera collecting the node keeps
};

constexpr node_kind_traits traits_of(node_kind k) {
  // The camera's path holds for ifs_camera itself only: subclasses that
  // replace apply() (the tests' recording cameras) take the chain.
  switch (k) {
    case node_kind::map:        return {ep_general, false, gk_choice, camera_slot::none};
    case node_kind::affine:     return {ep_affine, true, gk_choice, camera_slot::none};
    case node_kind::mobius:     return {ep_mobius, false, gk_choice, camera_slot::none};
    case node_kind::trace:      return {ep_general, false, gk_choice, camera_slot::none};
    case node_kind::shader:     return {ep_general, false, gk_choice, camera_slot::none};
    case node_kind::camera:     return {ep_camera, false, gk_choice, camera_slot::none};
    case node_kind::light:      return {ep_general, false, gk_choice, camera_slot::light};
    case node_kind::background: return {ep_general, false, gk_choice, camera_slot::background};
    case node_kind::ambient:    return {ep_general, false, gk_choice, camera_slot::ambient};
    case node_kind::fog:        return {ep_general, false, gk_choice, camera_slot::fog};
    case node_kind::ssao:       return {ep_general, false, gk_choice, camera_slot::ssao};
    case node_kind::union_:     return {ep_general, false, gk_choice, camera_slot::none};
    case node_kind::compos:     return {ep_general, false, gk_choice, camera_slot::none};
    case node_kind::product:    return {ep_general, false, gk_product, camera_slot::none};
    case node_kind::case_:      return {ep_general, false, gk_case, camera_slot::none};
  }
  return {ep_general, false, gk_choice, camera_slot::none};
}

}  // namespace olm

#endif
