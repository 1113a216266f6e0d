// Cameras as the render graph and the worker pool see them: the map at the
// end of a root edge that records every point reaching the root through it.
#ifndef OLM_RENDER_IFS_CAMERA_H
#define OLM_RENDER_IFS_CAMERA_H

#include <algorithm>
#include <vector>

#include "host/ifs_node.h"
#include "host/ifs_static.h"
#include "render/camera_counters.h"
#include "render/ifs_light.h"

namespace olm {

class DesignContext;

class ifs_camera : public ifs {
 public:
  ifs_camera() : ifs(0, 0) {}

  // A map met on the single-edge path below the camera's edge: the lights
  // and scene elements among them belong to this camera.
  virtual void collect_element(ifs* map) {
    if (auto* light = dynamic_cast<ifs_light*>(map)) {
      lights.push_back(ref_ptr<ifs_light>(light));
    } else if (auto* element = dynamic_cast<ifs_static*>(map)) {
      elements.push_back(ref_ptr<ifs>(element));
    }
  }
  // Each collected light once.
  virtual void unique_lights() {
    std::sort(lights.begin(), lights.end(),
              [](const ref_ptr<ifs_light>& a, const ref_ptr<ifs_light>& b) {
                return a.get() < b.get();
              });
    lights.erase(std::unique(lights.begin(), lights.end()), lights.end());
  }

  virtual void request_restart() {}
  virtual void restart() {}
  // An image update, with the background when asked.
  virtual void request_update(bool background) {}
  virtual void clear_preview() {}
  virtual void reset_point_box() {}
  virtual void light_changed(ifs_light* light) {}
  // Where the camera tells that its output has new data.
  virtual void set_observer(DesignContext* context) {}

  camera_counters counters;
  std::vector<ref_ptr<ifs_light>> lights;
  std::vector<ref_ptr<ifs>> elements;
};

}  // namespace olm

#endif
