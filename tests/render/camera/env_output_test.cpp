// The environment output: faces, depth tests and shading.
#include "render/camera/env_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/scene/ifs_node.h"
#include "render/camera/ifs_camera.h"
#include "tests/support/render_host.h"

namespace olm {
namespace {

class EnvOutput : public testing::RenderHostTest {
 protected:
  EnvOutput() : RenderHostTest("") {}
  void SetUp() override {
    RenderHostTest::SetUp();
    cam = new ifs_camera;
    cam->mode = camera_mode::grayscale;
    env = std::make_unique<subcam_env>(cam);
  }
  void TearDown() override {
    env.reset();
    cam->release();
    RenderHostTest::TearDown();
  }
  ifs_camera* cam = nullptr;
  std::unique_ptr<subcam_env> env;
  point_state ps;
};

// The first sample of a face that holds a depth.
bool covered_sample(const pixel_buffer& px, size_t& at) {
  for (size_t i = 0; i < px.size(); ++i)
    if (px.depth(i) != 0) {
      at = i;
      return true;
    }
  return false;
}

TEST_F(EnvOutput, PointsLandOnTheirFaces) {
  env->location = {1, 2, 3};
  env->resize_faces(16, 1);
  env->add_point({1, 2, 5}, nullptr, ps);  // straight along +z
  ASSERT_TRUE(env->face_ready(0));
  size_t at = 0;
  ASSERT_TRUE(covered_sample(env->face(0), at));
  EXPECT_EQ(at, 8u * 16 + 8);  // the middle sample
  EXPECT_FLOAT_EQ(env->face(0).depth(at), 4.f);
  for (int f = 1; f < 6; ++f) EXPECT_FALSE(env->face_ready(f));
  // A point at the eye has no direction and is ignored.
  EXPECT_EQ(env->add_point({1, 2, 3}, nullptr, ps).first, 0.0);
  // On the edge of a face (u = v = 1) it lands in the last row and column.
  env->resize_faces(8, 1);
  EXPECT_FALSE(env->face_ready(0));  // resized faces start over
  env->add_point({0, 3, 4}, nullptr, ps);  // direction (-1, 1, 1): u = v = 1
  ASSERT_TRUE(env->face_ready(0));
  ASSERT_TRUE(covered_sample(env->face(0), at));
  EXPECT_EQ(at, 7u * 8 + 7);
}

TEST_F(EnvOutput, ShadesSixFacesSideBySide) {
  env->location = {0, 0, 0};
  env->resize_faces(8, 1);
  env->make_image(8);
  ASSERT_NE(env->picture(), nullptr);
  EXPECT_EQ(env->picture()->width(), 48);
  EXPECT_EQ(env->picture()->height(), 8);
  // A flat wall in front of face 0 (covering it); nothing elsewhere.
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) env->add_point({(i - 31.5) / 32, (j - 31.5) / 32, 1}, nullptr, ps);
  ASSERT_TRUE(env->compute());
  const platform::Image& img = *env->picture();
  const uint8_t* a = img.plane_as<uint8_t>(img.alpha_plane());
  const uint8_t* r = img.plane_as<uint8_t>(0);
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 48; ++col) {
      const bool on_face0 = col < 8;
      EXPECT_EQ(a[row * 48 + col], on_face0 ? 255 : 0) << row << " " << col;
      if (!on_face0) {
        EXPECT_EQ(r[row * 48 + col], 0);
      }
    }
  // "full" gives no environment picture.
  cam->mode = camera_mode::full;
  EXPECT_FALSE(env->compute());
  testing::TempDir dir;
  EXPECT_TRUE(env->save(dir.path() + "e.png"));
}

TEST_F(EnvOutput, GrayscaleWithNeighboursOnOneAxisIsHalf) {
  env->location = {0, 0, 0};
  env->resize_faces(8, 1);
  env->make_image(8);
  // One row of face 0: neighbours left and right, none above or below.
  for (int j = 0; j < 64; ++j) env->add_point({(j - 31.5) / 32, 0.01, 1}, nullptr, ps);
  ASSERT_TRUE(env->compute());
  const platform::Image& img = *env->picture();
  const uint8_t* g = img.plane_as<uint8_t>(1);
  EXPECT_EQ(g[4 * 48 + 4], 128);
}

TEST_F(EnvOutput, ThreadsMakingOneFaceKeepEachOthersPoints) {
  env->location = {0, 0, 0};
  env->resize_faces(64, 1);
  // Every thread's first point creates the face; none may wipe the others'.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      point_state local;
      env->add_point({(t - 1.5) / 4, 0.3, 1}, nullptr, local);
    });
  for (auto& th : threads) th.join();
  size_t n = 0;
  for (size_t i = 0; i < env->face(0).size(); ++i) n += env->face(0).depth(i) != 0;
  EXPECT_EQ(n, 4u);
}

}  // namespace
}  // namespace olm
