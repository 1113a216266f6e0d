// ifs.image: a picture as a per-point map, and ifs.image_hdr.
#ifndef OLM_HOST_IFS_IMAGE_H
#define OLM_HOST_IFS_IMAGE_H

#include <mutex>

#include "host/images/image_map.h"
#include "host/scene/ifs_node.h"
#include "platform/image.h"

struct lua_State;

namespace olm {

// A picture with how it is read. The use keeps the planes while the node
// holds the picture; the registry reference keeps the Lua object.
struct image_binding {
  platform::ImageUse image;
  int image_ref = 0;
  int filter = filter_bilinear;
  bool environment = false;
};

class ifs_image final : public ifs {
 public:
  ifs_image() : ifs(2, 4) {}
  ~ifs_image() override;
  bool update_from_lua(lua_State* L) override;
  bool prepare(const app_settings& settings) override;
  bool apply(double* out, const double* in, point_state& ps) const override;

  // Takes the binding as current and computes the layout.
  void take(image_binding binding);

  image_layout layout;
  image_binding current;  // changed only by prepare, while no worker applies
  image_binding pending;  // under pending_mutex: ifs.update writes it from the script thread
  mutable std::mutex pending_mutex;
};

// Reads (image[, filter[, environment]]) from index 1 on; raises the image
// binding's error for a userdata that is no image.
image_binding read_image_arguments(lua_State* L);

void open_image(lua_State* L);

}  // namespace olm

#endif
