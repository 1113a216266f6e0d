// Shaders: maps that leave the point alone and add a sample to its list. The
// render graph numbers them so that outputs can tell their samples apart.
#ifndef OLM_HOST_IFS_SHADER_H
#define OLM_HOST_IFS_SHADER_H

#include "host/ifs_node.h"
#include "host/shader_sample.h"

namespace olm {

class ifs_shader : public ifs {
 public:
  ifs_shader() : ifs(0, 0) {}

  int32_t shader_index = 0;  // 1-based place in the render graph's list; 0 outside one
};

}  // namespace olm

#endif
