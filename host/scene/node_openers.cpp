// The host's node kinds.
#include "host/scene/node_openers.h"

#include "host/nodes/ifs_image.h"
#include "host/nodes/ifs_shader.h"
#include "host/nodes/ifs_static.h"
#include "host/nodes/map_nodes.h"
#include "host/nodes/mesh_source.h"
#include "host/nodes/small_maps.h"

namespace olm {

std::span<const host_opener> host_openers() {
  static const host_opener kOpeners[] = {
      {ifs_opener_slot::image, open_image},
      {ifs_opener_slot::text, open_text},
      {ifs_opener_slot::luafunc, open_luafunc},
      {ifs_opener_slot::mesh, open_mesh},
      {ifs_opener_slot::shaders, open_shaders},
      {ifs_opener_slot::shift, open_shift},
      {ifs_opener_slot::resize, open_resize},
      {ifs_opener_slot::elements, open_elements},
      {ifs_opener_slot::affine3d, open_affine3d},
      {ifs_opener_slot::mobius3d, open_mobius3d},
      {ifs_opener_slot::noise, open_noise},
      {ifs_opener_slot::trace, open_trace},
  };
  return kOpeners;
}

}  // namespace olm
