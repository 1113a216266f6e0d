// The render settings (ifs.system.update_settings, the window's settings):
// held by the Lua host, handed to the render control, and from there to the
// nodes that size their buffers by them when they are prepared.
#ifndef OLM_HOST_APP_SETTINGS_H
#define OLM_HOST_APP_SETTINGS_H

#include <cstdint>

namespace olm {

struct app_settings {
  int32_t image_width = 640;
  int32_t image_height = 480;
  int32_t shadow_size = 512;
  int32_t volume_size = 256;
  int32_t env_size = 1024;
  int32_t preview_points = 100000;
  int32_t thread_count = 0;  // 0: the hardware's thread count
  uint8_t check_for_updates = 1;
};

}  // namespace olm

#endif
