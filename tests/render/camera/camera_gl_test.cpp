// Drawing cameras into an offscreen context: the preview of a camera that
// never rendered, a finished picture framed in a larger viewport, and the
// lights that the mesh display sets up.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/lua/lua_main.h"
#include "host/lua/lua_util.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/ifs_light.h"
#include "render/camera/image_output.h"
#include "render/control/design_context.h"
#include "tests/platform/gl_testing.h"
#include "tests/support/render_host.h"

namespace olm {
namespace {

using platform::Pixels;
using platform::Rgba;
using platform::pixel_at;

class CameraGlTest : public testing::RenderHostTest {
 protected:
  CameraGlTest() : RenderHostTest("") {}
  void TearDown() override {
    if (cam) {
      cam->bound = 0;
      cam->bind(nullptr);
    }
    RenderHostTest::TearDown();
  }
  void run(const std::string& code) {
    lua_State* L = host->state();
    if (luaL_dostring(L, code.c_str()) != 0) {
      ADD_FAILURE() << error_text(L, -1);
    }
    lua_settop(L, 0);
  }
  ifs_camera* camera() {
    lua_State* L = host->state();
    lua_getglobal(L, "cam");
    auto* c = dynamic_cast<ifs_camera*>(node_of_table(L, -1));
    lua_pop(L, 1);
    return c;
  }

  ifs_camera* cam = nullptr;
};

double distance_to_segment(double px, double py, const pixel_hit& a, const pixel_hit& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

TEST_F(CameraGlTest, APreviewWithoutPointsShowsTheThreeAxes) {
  const int w = 64, h = 48;
  auto gl = platform::make_context(w, h);
  run("cam = ifs.camera{location = {2.5, 1.8, 3}, look_at = {0.3, 0.3, 0.3}, sky = {0, 1, 0}}");
  cam = camera();
  ASSERT_NE(cam, nullptr);
  glClearColor(0.2f, 0.2f, 0.2f, 1);
  run("cam:render{0, 0, 64, 48}");
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Pixels pixels = platform::read_all(*gl);

  // Where the axes should land, by the camera's own projection.
  camera_view v = cam->view;
  v.set_image_size(w, h);
  pixel_hit origin, ends[3];
  ASSERT_TRUE(v.world_to_pixel({0, 0, 0}, origin));
  const Rgba colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (int a = 0; a < 3; ++a) {
    vec3 e{0, 0, 0};
    e[a] = 1;
    ASSERT_TRUE(v.world_to_pixel(e, ends[a]));
  }
  int count[3] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba c = pixel_at(pixels, w, x, y);
      int axis = -1;
      for (int a = 0; a < 3; ++a)
        if (c == colours[a]) axis = a;
      if (axis < 0) {
        EXPECT_EQ(c, (Rgba{51, 51, 51, 255})) << "at " << x << ", " << y;
        continue;
      }
      ++count[axis];
      EXPECT_LT(distance_to_segment(x + 0.5, y + 0.5, origin, ends[axis]), 1.5)
          << "axis " << axis << " at " << x << ", " << y;
    }
  for (int a = 0; a < 3; ++a) {
    const double length = std::hypot(ends[a].x - origin.x, ends[a].y - origin.y);
    EXPECT_GE(count[a], length - 3) << "axis " << a;
  }
}

TEST_F(CameraGlTest, AFinishedPictureIsCentredAndFramed) {
  const int w = 40, h = 30, iw = 20, ih = 10;
  auto gl = platform::make_context(w, h);
  run("cam = ifs.camera{size = {20, 10}, location = {0, 0, 5}}");
  cam = camera();
  ASSERT_NE(cam, nullptr);
  // Joined to a render as the render graph would join it.
  cam->bind(reinterpret_cast<map_collector*>(this));  // only its presence counts
  cam->bound = 1;
  cam->prepare({});
  auto* out = dynamic_cast<subcam2d*>(cam->output().get());
  ASSERT_NE(out, nullptr);
  std::shared_ptr<platform::Image> img = out->picture();
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width(), iw);
  ASSERT_EQ(img->height(), ih);
  // A picture whose every pixel tells where it is.
  auto colour = [](int col, int row) { return Rgba{uint8_t(10 + col * 10), uint8_t(20 + row * 20), 77, 255}; };
  for (int row = 0; row < ih; ++row)
    for (int col = 0; col < iw; ++col)
      for (int p = 0; p < 4; ++p) img->plane_as<uint8_t>(p)[row * iw + col] = colour(col, row)[p];

  glClearColor(0, 0, 1, 1);  // whatever the display leaves shows as blue
  glClear(GL_COLOR_BUFFER_BIT);
  run("cam:render{0, 0, 40, 30}");
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Pixels pixels = platform::read_all(*gl);
  // The picture at columns 10..29 and rows 10..19; the grey frame on the
  // pixels just around it; black margins beyond.
  const int x0 = (w - iw) / 2, y0 = (h - ih) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= x0 && x < x0 + iw && y >= y0 && y < y0 + ih;
      const bool frame = !inside && x >= x0 - 1 && x <= x0 + iw && y >= y0 - 1 && y <= y0 + ih;
      const Rgba expected = inside  ? colour(x - x0, y - y0)
                            : frame ? Rgba{128, 128, 128, 255}
                                    : Rgba{0, 0, 0, 255};
      EXPECT_EQ(pixel_at(pixels, w, x, y), expected) << "at " << x << ", " << y;
    }
}

// The floor z = 0 seen straight down from (0, 0, 5), lit by the camera's
// lights through gl_lights: a white diffuse material on a fine grid, since
// the fixed pipeline lights the vertices only.
class GlLightsTest : public CameraGlTest {
 protected:
  static constexpr int kSize = 64;
  static constexpr double kHalf = 2;  // the floor spans -2..2, more than the view

  // The floor's red channel per pixel, lit by a light made from the table.
  Pixels floor_lit_by(const std::string& light_table) {
    run("cam = ifs.camera{location = {0, 0, 5}, look_at = {0, 0, 0}, sky = {0, 1, 0}, fov = 40}");
    run("l = ifs.light" + light_table);
    cam = camera();
    lua_State* L = host->state();
    lua_getglobal(L, "l");
    auto* light = dynamic_cast<ifs_light*>(node_of_table(L, -1));
    lua_pop(L, 1);
    if (!cam || !light) {
      ADD_FAILURE() << "no camera or light";
      return {};
    }
    light->prepare({});
    cam->collect_element(light);
    glClearColor(0, 0, 1, 1);
    cam->gl_projection(kSize, kSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    cam->gl_lights();
    glDisable(GL_COLOR_MATERIAL);
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    const int cells = 128;
    const double step = 2 * kHalf / cells;
    glNormal3d(0, 0, 1);
    for (int j = 0; j < cells; ++j) {
      glBegin(GL_QUAD_STRIP);
      for (int i = 0; i <= cells; ++i) {
        glVertex3d(-kHalf + i * step, -kHalf + j * step, 0);
        glVertex3d(-kHalf + i * step, -kHalf + (j + 1) * step, 0);
      }
      glEnd();
    }
    glDisable(GL_LIGHTING);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return platform::read_all(*gl_);
  }
  // Where the ray through the pixel's centre meets the floor.
  vec3 floor_point(int x, int y) {
    camera_view v = cam->view;
    v.set_image_size(kSize, kSize);
    const vec3 d = v.pixel_direction(x + 0.5, y + 0.5);
    const double t = -v.location[2] / d[2];
    return add(v.location, scale(d, t));
  }

  std::unique_ptr<platform::GlContext> gl_ = platform::make_context(kSize, kSize);
};

// A spot light lights its cone only: drawn as a point light it would light
// the whole floor.
TEST_F(GlLightsTest, ASpotLightsOnlyItsCone) {
  // Two units above the floor, pointing down, 15 degrees wide: a disc of
  // radius 0.54 on the floor.
  const Pixels px = floor_lit_by(
      "{type = 'spot', location = {0, 0, 2}, direction = {0, 0, -1}, cone = {0.966, 0.966, 1}, "
      "attenuation = {1, 0, 0}}");
  ASSERT_FALSE(px.empty());
  int inside = 0, outside = 0, wrong = 0;
  std::string first;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const vec3 p = floor_point(x, y);
      const double r = std::hypot(p[0], p[1]);
      const int red = pixel_at(px, kSize, x, y)[0];
      bool bad = false;
      if (r < 0.3) {
        ++inside;
        bad = red < 200;
      } else if (r > 0.8) {
        ++outside;
        bad = red != 0;
      }
      if (bad && wrong++ == 0)
        first = "red " + std::to_string(red) + " at " + std::to_string(x) + ", " + std::to_string(y);
    }
  EXPECT_GT(inside, 20);
  EXPECT_GT(outside, 1000);
  EXPECT_EQ(wrong, 0) << "first: " << first;
}

// A directional light lights a flat floor evenly, however near its
// location: drawn as a point light there it would not.
TEST_F(GlLightsTest, ADirectionalLightLightsAFlatFloorEvenly) {
  const Pixels px = floor_lit_by(
      "{type = 'directional', location = {1, 0, 0.2}, direction = {0, 0.6, -0.8}, "
      "attenuation = {1, 0, 0}}");
  ASSERT_FALSE(px.empty());
  // N·L = 0.8 everywhere.
  const int expected = static_cast<int>(std::lround(0.8 * 255));
  int lo = 255, hi = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int red = pixel_at(px, kSize, x, y)[0];
      lo = std::min(lo, red);
      hi = std::max(hi, red);
    }
  EXPECT_GE(lo, expected - 2);
  EXPECT_LE(hi, expected + 2);
}

}  // namespace
}  // namespace olm
