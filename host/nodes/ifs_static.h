// Scene elements (background, ambient light, fog, ambient occlusion): nodes
// that act through the cameras that collect them, never on points.
#ifndef OLM_HOST_IFS_STATIC_H
#define OLM_HOST_IFS_STATIC_H

#include <atomic>

#include "host/scene/ifs_node.h"
#include "host/scene/map_chain.h"

struct lua_State;

namespace olm {

class ifs_static : public ifs {
 public:
  explicit ifs_static(node_kind kind) : ifs(0, 0, mode_leading, kind) {}
  ~ifs_static() override;
  bool bind(map_collector* collector) override;

  ref_ptr<ifs_base> argument;  // may be null
  map_chain chain;             // built from the argument while a render holds it
  int argument_ref = 0;
};

// The chain gives the background colour.
class ifs_background final : public ifs_static {
 public:
  ifs_background() : ifs_static(node_kind::background) {}
};
// The chain, evaluated without input, gives the ambient light colour.
class ifs_ambient final : public ifs_static {
 public:
  ifs_ambient() : ifs_static(node_kind::ambient) {}
};

// Read by shading workers while ifs.update writes them: relaxed atomics.
class ifs_fog final : public ifs_static {
 public:
  ifs_fog() : ifs_static(node_kind::fog) {}
  bool update_from_lua(lua_State* L) override;
  std::atomic<double> fog_color[3] = {0.0, 0.0, 0.0};
  std::atomic<double> density{0.0};
};

class ifs_SSAO final : public ifs_static {
 public:
  ifs_SSAO() : ifs_static(node_kind::ssao) {}
  bool update_from_lua(lua_State* L) override;
  std::atomic<double> radius{0.0};  // in samples of the oversampled picture
  std::atomic<double> strength{1.0};
};

void open_elements(lua_State* L);

}  // namespace olm

#endif
