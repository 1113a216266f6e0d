// Shaders: nodes that leave the point's vector alone and record a sample of
// it, from which the outputs later compute materials and colours.
#ifndef OLM_HOST_IFS_SHADER_H
#define OLM_HOST_IFS_SHADER_H

#include "host/scene/ifs_node.h"
#include "host/scene/map_chain.h"
#include "host/scene/shader_sample.h"

struct lua_State;

namespace olm {

enum shader_kind : int { shader_phong = 0, shader_ambient = 1, shader_brdf = 2, shader_reset_kind = 3 };
enum shading_model : int { model_phong = 0, model_blinn_phong = 1, model_cook_torrance = 2 };

struct material {
  double diffuse[3] = {1, 1, 1};
  double specular[3] = {1, 1, 1};
  double ambient[3] = {1, 1, 1};
  double shininess = 20;
  int model = model_phong;
  double roughness = 0, fresnel = 0;
};

class ifs_shader : public ifs {
 public:
  ifs_shader() : ifs(0, 0, mode_leading, node_kind::shader) {}
  ~ifs_shader() override;

  virtual int shader_type() const = 0;
  // Trailing chain inputs that the renderer supplies.
  virtual int min_dim() const = 0;

  bool bind(map_collector* collector) override;
  // Needs the chaos game's point state; with a plain length it fails.
  bool apply(double* out, const double* in, point_state& ps) const override;
  // The chain applied to sample values gives the material.
  bool eval_material(const float* values, uint32_t count, material& m) const;
  // Components of the point that a sample keeps.
  uint32_t sample_size() const;
  // The chain applied to float values; false when it fails.
  bool eval_chain(const float* values, uint32_t count, double* out, uint32_t& n_out) const;

  map_chain chain;
  ref_ptr<ifs_base> argument;
  int argument_ref = 0;      // keeps the Lua value of the argument
  int32_t shader_index = 0;  // 1-based place in the render graph's shader table
};

// A shader kind: its type number and the least dimension its chain gives.
template <int Type, int MinDim>
class ifs_shader_of final : public ifs_shader {
 public:
  int shader_type() const override { return Type; }
  int min_dim() const override { return MinDim; }
};

using ifs_shader_phong = ifs_shader_of<shader_phong, 0>;
using ifs_shader_amb = ifs_shader_of<shader_ambient, 12>;
using ifs_shader_brdf = ifs_shader_of<shader_brdf, 15>;
using ifs_shader_reset = ifs_shader_of<shader_reset_kind, 0>;

// Builds a node's chain from its argument (none: empty) and hands every map
// to the collector; false without a collector or when the chain fails.
bool build_chain(map_chain& chain, ifs_base* argument, map_collector* collector);

void open_shaders(lua_State* L);

}  // namespace olm

#endif
