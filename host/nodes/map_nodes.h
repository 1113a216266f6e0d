// The simplest per-point maps: affine and Möbius maps, noise functions, and
// the trace marker that flags a branch for ray tracing.
#ifndef OLM_HOST_MAP_NODES_H
#define OLM_HOST_MAP_NODES_H

#include "host/scene/ifs_node.h"
#include "math/affine_map.h"
#include "math/mobius_matrix.h"
#include "math/noise.h"

struct lua_State;

namespace olm {

// The constructors of ifs.affine3d, by kind number.
enum affine_kind : int {
  affine_2d, affine_full, affine_matrix, affine_translate, affine_scale, affine_scale3,
  affine_rotate1, affine_rotate, affine_rotate4, affine_rotate6, affine_rotated1,
  affine_rotated, affine_rotated4, affine_rotated6, affine_vrotate, affine_kind_count
};

class ifs_affine final : public ifs_formula {
 public:
  explicit ifs_affine(int kind) : ifs_formula(3, 3, mode_leading, node_kind::affine), kind(kind) {}
  bool prepare() override;
  bool apply(double* out, const double* in, point_state& ps) const override;
  int param_count() const override;

  int kind;
  affine_map map;  // identity until prepared
};

enum mobius_kind : int { mobius_stretch_kind, mobius_stretch4, mobius_inverse_kind, mobius_kind_count };

class ifs_mobius final : public ifs_formula {
 public:
  explicit ifs_mobius(int kind) : ifs_formula(3, 3, mode_leading, node_kind::mobius), kind(kind) {}
  bool prepare() override;
  // Points sent to infinity leave with non-finite components; never false.
  bool apply(double* out, const double* in, point_state& ps) const override;
  int param_count() const override;

  int kind;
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
