/*
 * Checks how a view's location, target and sky become an orthonormal frame, and how that frame
 * maps world points to pixels and back. The tests share one starting view, ten units up the z axis
 * and facing the origin. The frame must be made before the image size is set, and projection needs
 * both.
 */
#include "render/camera/camera_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olm {
namespace {

camera_view looking_down_z() {
  camera_view v;
  v.location = {0, 0, 10};
  v.look_at = {0, 0, 0};
  v.sky = {0, 1, 0};
  v.flags = view_location | view_look_at | view_sky;
  return v;
}

TEST(CameraView, FrameIsOrthonormalWithUpFromSky) {
  camera_view v = looking_down_z();
  v.sky = {0.3, 2, 0.5};  // not perpendicular: only its direction across the view counts
  ASSERT_TRUE(v.make_frame());
  EXPECT_NEAR(dot(v.forward, v.up), 0, 1e-15);
  EXPECT_NEAR(length(v.up), 1, 1e-15);
  EXPECT_NEAR(length(v.right), 1, 1e-15);
  EXPECT_NEAR(v.forward[2], -1, 1e-15);
  EXPECT_TRUE(v.flags & view_frame);
  EXPECT_FALSE(v.flags & view_projection);
}

TEST(CameraView, FrameFailures) {
  // Each case spoils one thing in a view that otherwise works. The sky of length 1e-11 shows that
  // a nearly zero vector is refused, even with its flag set.
  const struct {
    const char* what;
    void (*spoil)(camera_view&);
  } cases[] = {
      {"no location", [](camera_view& v) { v.flags &= ~view_location; }},
      {"no sky", [](camera_view& v) { v.flags &= ~view_sky; }},
      {"zero sky", [](camera_view& v) { v.sky = {0, 1e-11, 0}; }},
      {"eye on target", [](camera_view& v) { v.look_at = v.location; }},
  };
  for (const auto& c : cases) {
    camera_view v = looking_down_z();
    c.spoil(v);
    EXPECT_FALSE(v.make_frame()) << c.what;
  }
}

TEST(CameraView, ProjectionRoundTrip) {
  camera_view v = looking_down_z();
  ASSERT_TRUE(v.make_frame());
  v.set_image_size(640, 481);
  EXPECT_EQ(v.offset_x, -320);
  // Halving drops the fraction: 481 / 2 gives 240, not 240.5.
  EXPECT_EQ(v.offset_y, -240);
  EXPECT_DOUBLE_EQ(v.focal, 481 * 0.5 / 0.5);
  pixel_hit hit;
  // The target lands on the picture's centre; rows grow along up.
  ASSERT_TRUE(v.world_to_pixel({0, 0, 0}, hit));
  EXPECT_DOUBLE_EQ(hit.x, 320);
  EXPECT_DOUBLE_EQ(hit.y, 240);
  EXPECT_DOUBLE_EQ(hit.distance2, 100);
  ASSERT_TRUE(v.world_to_pixel({0, 1, 0}, hit));
  EXPECT_GT(hit.y, 240);
  const vec3 p{1.5, -2.25, 3};
  ASSERT_TRUE(v.world_to_pixel(p, hit));
  // A pixel alone fixes only a ray from the eye; the squared distance picks the point on it.
  const vec3 back = v.pixel_to_world(hit.x, hit.y, hit.distance2);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-12);
  // Behind the eye or in its plane: nothing.
  EXPECT_FALSE(v.world_to_pixel({0, 0, 11}, hit));
  EXPECT_FALSE(v.world_to_pixel({3, 0, 10}, hit));
}

}  // namespace
}  // namespace olm
