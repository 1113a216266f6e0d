// Small fixtures of the resolve and shading tests: picture planes they own,
// and an eye looking down the z axis.
#ifndef OLM_TESTS_SUPPORT_PICTURE_FIXTURES_H
#define OLM_TESTS_SUPPORT_PICTURE_FIXTURES_H

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/camera/camera_view.h"
#include "render/camera/resolve.h"

namespace olm::testing {

// RGBA planes of w x h bytes, owned.
struct picture {
  picture(uint32_t w, uint32_t h) : r(w * h), g(w * h), b(w * h), a(w * h) {
    planes = {r.data(), g.data(), b.data(), a.data(), w, h};
  }
  std::vector<uint8_t> r, g, b, a;
  rgba_planes planes;
};

// An eye at (0, 0, 5) looking at the origin, y up, tan(fov / 2) = 0.5.
inline camera_view eye_above(int w, int h) {
  camera_view v;
  v.location = {0, 0, 5};
  v.look_at = {0, 0, 0};
  v.sky = {0, 1, 0};
  v.flags = view_location | view_look_at | view_sky;
  v.tan_half_fov = 0.5;
  EXPECT_TRUE(v.make_frame());
  v.set_image_size(w, h);
  return v;
}

}  // namespace olm::testing

#endif
