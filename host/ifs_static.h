// Scene elements (background, ambient light, fog, ambient occlusion): nodes
// that act through the cameras that collect them, never on points.
#ifndef OLM_HOST_IFS_STATIC_H
#define OLM_HOST_IFS_STATIC_H

#include "host/ifs_node.h"

namespace olm {

class ifs_static : public ifs {
 public:
  ifs_static() : ifs(0, 0) {}
};

}  // namespace olm

#endif
