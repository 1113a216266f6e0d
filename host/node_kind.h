// The closed list of scene-node kinds that the engine tells apart.
//
// Every node's constructor gives its kind; the engine dispatches with a
// switch over node_kind and no default, and the build makes a missing case
// an error. A map that the engine treats only through its virtual functions
// (formulas, noise, images, meshes...) is node_kind::map and needs no entry.
// A new kind that the engine must treat apart is added here: the compiler
// then names every switch that has to decide it.
#ifndef OLM_HOST_NODE_KIND_H
#define OLM_HOST_NODE_KIND_H

#include <cstdint>

namespace olm {

enum class node_kind : uint8_t {
  // Maps: they act on points.
  map,     // any other map
  affine,  // ifs.affine3d: folded into one matrix, and read by the set analysis
  mobius,  // ifs.mobius3d: applied without a virtual call
  trace,   // ifs.trace: leaves its chain and marks the edge traced
  shader,  // ifs.shader_*: numbered in the render graph's shader table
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
};

constexpr bool is_structure(node_kind k) {
  switch (k) {
    case node_kind::map:
    case node_kind::affine:
    case node_kind::mobius:
    case node_kind::trace:
    case node_kind::shader:
    case node_kind::camera:
    case node_kind::light:
    case node_kind::background:
    case node_kind::ambient:
    case node_kind::fog:
    case node_kind::ssao:
      return false;
    case node_kind::union_:
    case node_kind::compos:
    case node_kind::product:
    case node_kind::case_:
      return true;
  }
  return false;
}

}  // namespace olm

#endif
