// Lights as the render graph and the worker pool see them: a map that
// records the points passing it, restarted by the rendezvous leader.
#ifndef OLM_RENDER_IFS_LIGHT_H
#define OLM_RENDER_IFS_LIGHT_H

#include "host/ifs_node.h"
#include "render/sets/fset.h"

namespace olm {

class ifs_light : public ifs {
 public:
  ifs_light() : ifs(0, 0) {}

  // The leader asks for a new start of the light's data at the next restart.
  virtual void request_restart() {}
  // Called by the leader after each rendezvous.
  virtual void restart() {}

  // What the OpenGL preview of lit outputs reads.
  double color[4] = {1, 1, 1, 1};  // r, g, b and intensity
  double location[3] = {0, 0, 0};
  double attenuation[3] = {1, 0, 0};  // constant, linear, quadratic
  // The light's piece of the set graph; the leader sets and drops it while
  // the workers wait.
  fset_ref set;
};

}  // namespace olm

#endif
