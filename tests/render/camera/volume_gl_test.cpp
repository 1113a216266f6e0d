// Volume and environment outputs drawn into an offscreen context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <string>

#include "host/lua/lua_main.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "render/camera/env_output.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/volume_output.h"
#include "render/control/design_context.h"
#include "tests/platform/gl_testing.h"
#include "tests/support/render_host.h"

namespace olm {
namespace {

using platform::Pixels;
using platform::Rgba;
using platform::pixel_at;

class VolumeGlTest : public testing::RenderHostTest {
 protected:
  VolumeGlTest() : RenderHostTest("") {}
  // A camera made from the Lua table text and prepared, with its output.
  ifs_camera* camera(const std::string& table) {
    lua_State* L = host->state();
    EXPECT_EQ(luaL_dostring(L, ("cam = ifs.camera" + table).c_str()), 0);
    lua_settop(L, 0);
    lua_getglobal(L, "cam");
    auto* c = dynamic_cast<ifs_camera*>(node_of_table(L, -1));
    lua_pop(L, 1);
    if (c) c->prepare({});
    return c;
  }
};

// A ball of points around the origin, after the box that calibrates the grid.
void fill_ball(subcam3d& v, double radius) {
  point_state ps;
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 10000; ++i) v.add_point({u(gen), u(gen), u(gen)}, nullptr, ps);
  for (int i = 0; i < 200000; ++i) {
    const vec3 p{u(gen), u(gen), u(gen)};
    if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] < 1)
      v.add_point({p[0] * radius, p[1] * radius, p[2] * radius}, nullptr, ps);
  }
}

int count_not(const Pixels& px, int w, int h, Rgba background) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += pixel_at(px, w, x, y) != background;
  return n;
}

TEST_F(VolumeGlTest, MeshIsDrawnFilledOrAsWireframe) {
  const int w = 128, h = 128;
  auto gl = platform::make_context(w, h);
  ifs_camera* cam = camera("{type = {'volume'}, size = {10}, location = {0, 0, 4}, look_at = {0, 0, 0}, "
                           "sky = {0, 1, 0}, fov = 40}");
  ASSERT_NE(cam, nullptr);
  auto vol = std::dynamic_pointer_cast<subcam3d>(cam->output());
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(vol->resolution, 10u);
  const Rgba blue{0, 0, 255, 255};
  glClearColor(0, 0, 1, 1);
  // Nothing before a mesh exists.
  glClear(GL_COLOR_BUFFER_BIT);
  vol->display(0, 0, w, h);
  EXPECT_EQ(count_not(platform::read_all(*gl), w, h, blue), 0);

  fill_ball(*vol, 0.6);
  ASSERT_TRUE(vol->compute());
  vol->display(0, 0, w, h);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Pixels filled = platform::read_all(*gl);
  // Without lights the ball is black on the blue clear colour, in the middle.
  EXPECT_EQ(pixel_at(filled, w, 64, 64), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel_at(filled, w, 1, 1), blue);
  const int covered = count_not(filled, w, h, blue);
  EXPECT_GT(covered, 1500);

  cam->wireframe = 1;
  vol->display(0, 0, w, h);
  const int lines = count_not(platform::read_all(*gl), w, h, blue);
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, covered * 9 / 10);  // the clear colour shows between the lines
}

TEST_F(VolumeGlTest, ListsOfDroppedOutputsGoOnTheGlThread) {
  auto gl = platform::make_context(16, 16);
  ifs_camera* cam = camera("{type = {'volume'}, size = {16}, location = {0, 0, 4}, look_at = {0, 0, 0}, "
                           "sky = {0, 1, 0}}");
  ASSERT_NE(cam, nullptr);
  GLuint list = 0;
  {
    auto vol = std::make_unique<subcam3d>(cam);
    vol->resolution = 16;
    vol->clear();
    fill_ball(*vol, 0.6);
    ASSERT_TRUE(vol->compute());
    vol->display(0, 0, 16, 16);
    // The list is the newest one GL gave out.
    for (GLuint id = 1; id < 64; ++id)
      if (glIsList(id)) list = id;
    ASSERT_NE(list, 0u);
    // Dropped from another thread: it must wait for a display.
    std::thread([&] { vol.reset(); }).join();
  }
  EXPECT_TRUE(glIsList(list));
  subcam3d other(cam);
  other.display(0, 0, 16, 16);
  EXPECT_FALSE(glIsList(list));
}

TEST_F(VolumeGlTest, EnvironmentPanoramaShowsTheFacesAround) {
  const int w = 32, h = 32;
  auto gl = platform::make_context(w, h);
  ifs_camera* cam = camera("{type = {'env'}, size = {16}, mode = 'grayscale', location = {0, 0, 0}, "
                           "look_at = {0, 0, 1}, sky = {0, 1, 0}, fov = 60}");
  ASSERT_NE(cam, nullptr);
  auto env = std::dynamic_pointer_cast<subcam_env>(cam->output());
  ASSERT_NE(env, nullptr);
  ASSERT_NE(env->picture(), nullptr);
  EXPECT_EQ(env->picture()->width(), 96);
  // A wall ahead (+z) only.
  point_state ps;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) env->add_point({(i - 49.5) / 25, (j - 49.5) / 25, 1}, nullptr, ps);
  ASSERT_TRUE(env->compute());
  cam->draw(0, 0, w, h);  // sizes the view (an unbound camera draws its preview)
  env->display(0, 0, w, h);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Pixels px = platform::read_all(*gl);
  const Rgba mid = pixel_at(px, w, 16, 16);
  EXPECT_EQ(mid[3], 255);
  EXPECT_GT(mid[0], 0);
  // Looking backwards there is nothing.
  lua_State* L = host->state();
  ASSERT_EQ(luaL_dostring(L, "ifs.update(cam, {look_at = {0, 0, -1}})"), 0);
  cam->draw(0, 0, w, h);
  env->display(0, 0, w, h);
  EXPECT_EQ(pixel_at(platform::read_all(*gl), w, 16, 16), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace olm
