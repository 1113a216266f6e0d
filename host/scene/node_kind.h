// The closed list of scene-node kinds that the engine tells apart.
//
// Every node's constructor gives its kind; the engine dispatches with a
// switch over node_kind, or over its node_role, and no default, and the
// build makes a missing case an error. A map that the engine treats only
// through its virtual functions (formulas, noise, images, meshes...) is
// node_kind::map and needs no entry. A new kind that the engine must treat
// apart is added here, with its role: the compiler then names every switch
// that has to decide it.
#ifndef OLM_HOST_NODE_KIND_H
#define OLM_HOST_NODE_KIND_H

#include <cstdint>

namespace olm {

// A new kind of node is added here and given its role in role_of below;
// tests/render/graph/node_kind_test.cpp wants its Lua constructor and its page in
// the reference.
enum class node_kind : uint8_t {
  // Nodes that stand in map chains.
  map,     // any map not listed apart
  affine,  // ifs.affine3d: folded into one matrix, and read by the set analysis
  mobius,  // ifs.mobius3d: applied without a virtual call
  trace,
  shader,
  camera,
  light,
  // Elements: they act through the cameras that collect them.
  background,
  ambient,
  fog,
  ssao,
  // Structures: the plain tables of a scene.
  union_,
  compos,
  product,
  case_,
  last_ = case_,  // the last kind above: a new kind moves it
};

// What the engine does with a node, whatever its kind: the dispatchers
// that need no more switch over the role.
enum class node_role : uint8_t {
  map,        // acts on points
  trace,      // leaves its chain and marks the edge traced
  shader,     // numbered in the render graph's shader table
  camera,
  light,
  element,    // acts through the cameras that collect it, never on points
  structure,  // combines its members
};

constexpr node_role role_of(node_kind k) {
  switch (k) {
    case node_kind::map:
    case node_kind::affine:
    case node_kind::mobius:
      return node_role::map;
    case node_kind::trace:
      return node_role::trace;
    case node_kind::shader:
      return node_role::shader;
    case node_kind::camera:
      return node_role::camera;
    case node_kind::light:
      return node_role::light;
    case node_kind::background:
    case node_kind::ambient:
    case node_kind::fog:
    case node_kind::ssao:
      return node_role::element;
    case node_kind::union_:
    case node_kind::compos:
    case node_kind::product:
    case node_kind::case_:
      return node_role::structure;
  }
  return node_role::map;
}

constexpr bool is_structure(node_kind k) { return role_of(k) == node_role::structure; }

}  // namespace olm

#endif
