// The host's node kinds.
#include "host/node_openers.h"

#include "host/map_nodes.h"

namespace olm {

// Pairs each opener function with its slot. The array is static, so the returned span stays valid
// after the call.
std::span<const host_opener> host_openers() {
  static const host_opener kOpeners[] = {
      {ifs_opener_slot::affine3d, open_affine3d},
      {ifs_opener_slot::mobius3d, open_mobius3d},
      {ifs_opener_slot::noise, open_noise},
      {ifs_opener_slot::trace, open_trace},
  };
  return kOpeners;
}

}  // namespace olm
