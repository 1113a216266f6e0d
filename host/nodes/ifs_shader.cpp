// Shaders: binding their chains, recording samples, materials.
#include "host/nodes/ifs_shader.h"

#include <algorithm>

#include "host/lua/lua_util.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm {

// Builds a node's chain from its argument and hands the maps to the collector.
bool build_chain(map_chain& chain, ifs_base* argument, map_collector* collector) {
  chain.clear();
  // Without a collector the call just empties the chain and reports failure.
  if (!collector) return false;
  if (argument) {
    if (!argument->append_maps(chain)) {
      chain.clear();
      return false;
    }
    if (!chain.validate()) return false;
  }
  // Maps are handed over only once the whole chain is valid, so a chain rejected above leaves
  // nothing in the collector.
  for (const ref_ptr<ifs>& m : chain.maps) collector->collect(m.get());
  return true;
}

namespace {

template <class Shader>
int new_shader(lua_State* L) {
  if (lua_gettop(L) != 1) return 0;
  ifs_base* arg = lua_to_ifs(L, 1);
  if (!arg) return luaL_error(L, "Invalid argument");
  auto* s = new Shader;
  // Pushed before luaL_ref, which can raise an error, so that the node already has an owner. The
  // ref_ptr holds the argument node, the registry reference its Lua object.
  push_node(L, s);
  s->argument = ref_ptr<ifs_base>(arg);
  lua_pushvalue(L, 1);
  s->argument_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return 1;
}

int new_reset(lua_State* L) {
  lua_settop(L, 0);
  push_node(L, new ifs_shader_reset);
  return 1;
}

}  // namespace

ifs_shader::~ifs_shader() { release_registry_ref(argument_ref); }

bool ifs_shader::bind(map_collector* collector) {
  if (!build_chain(chain, argument.get(), collector)) return false;
  // An empty chain counts as three values in and three out. The kinds up to shader_brdf need three
  // outputs, as eval_material takes the diffuse colour from the first three; this test depends on
  // the order of the enum.
  const int in = chain.maps.empty() ? 3 : chain.in_dim;
  const int out = chain.maps.empty() ? 3 : chain.out_dim;
  if (in < min_dim() || (shader_type() <= shader_brdf && out < 3)) {
    chain.clear();
    return false;
  }
  return true;
}

uint32_t ifs_shader::sample_size() const {
  const int in = chain.maps.empty() ? 3 : chain.in_dim;
  // The inputs beyond min_dim: 5 inputs with a min_dim of 3 give 2. The max stops a negative
  // difference from wrapping to a huge unsigned size.
  return static_cast<uint32_t>(std::max(0, in - min_dim()));
}

bool ifs_shader::apply(double*, const double* in, point_state& ps) const {
  if (!ps.free_samples || !ps.free_lists) return false;  // not a chaos-game point
  if (shader_type() == shader_reset_kind) {
    if (!ps.samples) return true;
    // A list is shared by use counts (the node the point came from, points
    // queued for a camera): the other holders keep their samples, and the
    // point goes on with an empty list of its own.
    if (ps.samples->use_count > 1) {
      drop_samples(ps.samples, ps.free_samples, ps.free_lists);
      ps.samples = use_samples(take_list(ps.free_lists));
    } else {
      ps.samples->clear(ps.free_samples);
    }
    return true;
  }
  // The point's list may be shared, so the sample goes into a fresh list merged with the old one.
  // The old list is dropped only after merge has read it.
  shader_sample_list* list = take_list(ps.free_lists);
  shader_sample* sample = take_sample(ps.free_samples);
  double values[kMaxVector] = {};
  const uint32_t n = std::min(sample_size(), kMaxVector);
  // Copies no more than the point holds; the rest of the sample stays zero.
  std::copy(in, in + std::min(n, ps.length), values);
  sample->fill(this, values, n);
  list->merge(ps.samples, sample, ps.free_samples);
  drop_samples(ps.samples, ps.free_samples, ps.free_lists);
  ps.samples = use_samples(list);
  return true;
}

bool ifs_shader::eval_chain(const float* values, uint32_t count, double* out,
                            uint32_t& n_out) const {
  double in[kMaxVector] = {};
  // Clips the input to the buffer size. n_out is set only on success, to the length the chain
  // leaves in ps.
  const uint32_t n = std::min(count, kMaxVector);
  for (uint32_t i = 0; i < n; ++i) in[i] = values[i];
  point_state ps(n);
  if (!chain.apply(out, in, ps)) return false;
  n_out = ps.length;
  return true;
}

bool ifs_shader::eval_material(const float* values, uint32_t count, material& m) const {
  double o[kMaxVector];
  uint32_t n = 0;
  if (!eval_chain(values, count, o, n)) return false;
  m = material{};
  if (n > 2) std::copy(o, o + 3, m.diffuse);
  // Specular and ambient start as the diffuse colour and are replaced only if the chain returns
  // six or nine values.
  std::copy(m.diffuse, m.diffuse + 3, m.specular);
  std::copy(m.diffuse, m.diffuse + 3, m.ambient);
  if (n > 5) std::copy(o + 3, o + 6, m.specular);
  if (n > 8) std::copy(o + 6, o + 9, m.ambient);
  // Whole colours come in threes, so the remainder tells which extra values follow them. Seven
  // values ending in -30 mean two colours and Blinn-Phong with shininess 30; eight mean two
  // colours, then roughness and fresnel.
  switch (n % 3) {
    case 0:
      m.shininess = 20, m.model = model_phong;
      break;
    case 1: {
      const double s = o[n - 1];
      m.shininess = s >= 0 ? s : -s;
      m.model = s >= 0 ? model_phong : model_blinn_phong;
      break;
    }
    default:
      m.model = model_cook_torrance;
      m.roughness = o[n - 2];
      m.fresnel = o[n - 1];
      break;
  }
  return true;
}

void open_shaders(lua_State* L) {
  const luaL_Reg kinds[] = {{"shader", new_shader<ifs_shader_phong>},
                            {"shader_ex", new_shader<ifs_shader_brdf>},
                            {"shader_amb", new_shader<ifs_shader_amb>},
                            {"shader_reset", new_reset},
                            {nullptr, nullptr}};
  // With a null name the functions go into the table on top of the stack.
  luaL_register(L, nullptr, kinds);
}

}  // namespace olm
