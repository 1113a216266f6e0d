// The simplest per-point maps: affine and Möbius maps, noise functions, and
// the trace marker that flags a branch for ray tracing.
#ifndef OLM_HOST_MAP_NODES_H
#define OLM_HOST_MAP_NODES_H

#include <cstdint>

#include "host/scene/ifs_node.h"
#include "math/affine_map.h"
#include "math/mobius_matrix.h"
#include "math/noise.h"

struct lua_State;

namespace olm {

// The constructors of ifs.affine3d, named as scripts call them. A kind is
// its row of kAffineKinds (map_nodes.cpp): the name, the count of numbers and
// how they make the map; the table does not build without it.
enum class affine_kind : uint8_t {
  affine2d, affine, matrix, translate, scale, scale3, rotate1, rotate, rotate4, rotate6,
  rotated1, rotated, rotated4, rotated6, vrotate, count
};

class ifs_affine final : public ifs_formula {
 public:
  explicit ifs_affine(affine_kind kind)
      : ifs_formula(3, 3, mode_leading, node_kind::affine), kind(kind) {}
  bool prepare(const app_settings& settings) override;
  bool apply(double* out, const double* in, point_state& ps) const override;
  int param_count() const override;

  affine_kind kind;
  affine_map map;  // identity until prepared
};

// The constructors of ifs.mobius3d; one row each in kMobiusKinds.
enum class mobius_kind : uint8_t { stretch, stretch4, inverse, count };

class ifs_mobius final : public ifs_formula {
 public:
  explicit ifs_mobius(mobius_kind kind)
      : ifs_formula(3, 3, mode_leading, node_kind::mobius), kind(kind) {}
  bool prepare(const app_settings& settings) override;
  // Points sent to infinity leave with non-finite components; never false.
  bool apply(double* out, const double* in, point_state& ps) const override;
  int param_count() const override;

  mobius_kind kind;
  mobius_matrix matrix;
};

// Noise nodes: no parameters, no working data.
class ifs_noise : public ifs_formula {
 public:
  using ifs_formula::ifs_formula;
  int param_count() const override { return 0; }
};

template <class Kernel>
class noise_node final : public ifs_noise {
 public:
  explicit noise_node(Kernel k = {}) : ifs_noise(Kernel::in_dim, Kernel::out_dim), kernel(k) {}
  bool apply(double* out, const double* in, point_state&) const override {
    kernel(out, in);
    return true;
  }
  Kernel kernel;
};

using WorleyNoise = noise_node<worley_noise_eval>;

// Leaves the vector alone; the render-graph compiler removes it and marks
// the edge it stood on as traced.
class ifs_trace final : public ifs {
 public:
  ifs_trace() : ifs(0, 0, mode_leading, node_kind::trace) {}
};

void open_affine3d(lua_State* L);
void open_mobius3d(lua_State* L);
void open_noise(lua_State* L);
void open_trace(lua_State* L);

}  // namespace olm

#endif
