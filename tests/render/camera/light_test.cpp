// Lights as scripts make them: the table, restarts and updates, preparation,
// the shadow samples, and updates while a render reads the light.
#include "render/camera/ifs_light.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/lua/lua_util.h"
#include "host/lua/thread_context.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "render/camera/full_shading.h"
#include "render/camera/ifs_camera.h"
#include "render/control/design_context.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/render_host.h"
#include "tests/support/scene_texts.h"

namespace olm {
namespace {

// read_light(light, t): the table reader's own result.
int read_light(lua_State* L) {
  auto* light = dynamic_cast<ifs_light*>(node_of_table(L, 1));
  if (!light) return luaL_error(L, "not a light");
  lua_remove(L, 1);
  lua_pushboolean(L, light->update_from_lua(L));
  return 1;
}

class LightTest : public testing::RenderHostTest {
 protected:
  LightTest() : RenderHostTest("") {}
  void SetUp() override {
    RenderHostTest::SetUp();
    lua_register(host->state(), "read_light", read_light);
  }

  // Runs a chunk; its error text, or "" and the first result as text.
  std::string run(const std::string& code) {
    lua_State* L = host->state();
    lua_settop(L, 0);
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      std::string e = error_text(L, -1);
      lua_settop(L, 0);
      return e;
    }
    std::string r = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "";
    lua_settop(L, 0);
    return r;
  }
  ifs_light* light(const char* global = "l") {
    lua_State* L = host->state();
    lua_getglobal(L, global);
    auto* l = dynamic_cast<ifs_light*>(node_of_table(L, -1));
    lua_pop(L, 1);
    return l;
  }
};

bool same3(const double* a, std::vector<double> b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Bit for bit, so that a NaN that stays a NaN counts as the same.
bool same_numbers(const light_params& a, const light_params& b) {
  auto eq = [](const double* x, const double* y, size_t n) { return std::memcmp(x, y, n * sizeof(double)) == 0; };
  return eq(a.location, b.location, 3) && eq(a.direction, b.direction, 3) && eq(a.color, b.color, 3) &&
         eq(&a.intensity, &b.intensity, 1) && eq(a.attenuation, b.attenuation, 3) && eq(a.cone, b.cone, 3);
}

TEST_F(LightTest, TheTableSetsWhatItGivesAndLeavesTheRest) {
  using enum light_kind;
  struct Case {
    const char* make;    // the constructor's table
    const char* update;  // then read again
    light_kind type;
    bool shadows;
    std::vector<double> location, direction, color;
    double intensity;
    std::vector<double> attenuation, cone;
  } cases[] = {
      {"{}", "{}", point, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{}", "{shadows = true}", point, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{}", "{shadows = '1'}", point, true, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{shadows = 1}", "{shadows = 2}", point, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{shadows = 1}", "{shadows = true}", point, true, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      // The type is kept, so that spot and directional lights shade as such.
      {"{type = 'spot'}", "{}", spot, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{type = 'spot'}", "{type = 'directional'}", directional, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{type = 'spot'}", "{type = 'Point'}", spot, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{type = 'spot'}", "{type = 0}", spot, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{location = {1, 2, 3}}", "{location = {4, 5}}", point, false, {4, 5, 3}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{}", "{direction = {0, 3, 4}}", point, false, {0, 0, 0}, {0, 0.6, 0.8}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{}", "{direction = {0, 0, 0}}", point, false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{color = {1, 1, 1, 2}}", "{color = {0.5, 0.25, 1}}", point, false, {0, 0, 0}, {0, 0, 1}, {0.5, 0.25, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{color = {1, 1, 1, 2}}", "{color = {0.5, 0.25}}", point, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 2, {0, 0, 1}, {0, 0.2, 10}},
      {"{}", "{attenuation = {1, 0.5}}", point, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {1, 0.5, 1}, {0, 0.2, 10}},
      {"{}", "{cone = {0.9, 0.8}}", point, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0, 0.2, 10}},
      {"{}", "{cone = {0.9, 0.8, 2}}", point, false, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1, {0, 0, 1}, {0.9, 0.8, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.make) + " then " + c.update);
    ASSERT_EQ(run(std::string("l = ifs.light") + c.make), "");
    ASSERT_EQ(run(std::string("read_light(l, ") + c.update + ")"), "");
    ifs_light* l = light();
    ASSERT_NE(l, nullptr);
    l->prepare({});
    // What the outputs read after preparation is what the table gave.
    for (const light_params& p : {l->stored(), l->parameters()}) {
      EXPECT_EQ(p.type, c.type);
      EXPECT_EQ(p.shadows, c.shadows);
      EXPECT_TRUE(same3(p.location, c.location));
      EXPECT_TRUE(same3(p.direction, c.direction));
      EXPECT_TRUE(same3(p.color, c.color));
      EXPECT_EQ(p.intensity, c.intensity);
      EXPECT_TRUE(same3(p.attenuation, c.attenuation));
      EXPECT_TRUE(same3(p.cone, c.cone));
    }
  }
}

TEST_F(LightTest, TableErrors) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"ifs.light()", "expected 1 arguments"},
      {"ifs.light({}, {})", "expected 1 arguments"},
      {"ifs.light(5)", "table expected, got number"},
      {"ifs.light{type = {}}", "string expected, got table"},
      {"ifs.light{location = 5}", "table expected, got number"},
  };
  for (const auto& c : cases) {
    const std::string e = run(c.code);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.code << ": " << e;
  }
}

TEST_F(LightTest, ChangesNeedARestartOrArePublishedAtOnce) {
  const struct {
    const char* make;
    const char* change;
    bool restart;
    bool published;  // the prepared parameters show the change before any preparation
  } cases[] = {
      {"{}", "{}", false, false},
      {"{}", "{location = {1, 0, 0}}", false, true},
      {"{shadows = 1}", "{location = {1, 0, 0}}", true, false},
      {"{shadows = 1}", "{shadows = 0}", true, false},
      {"{}", "{shadows = 1, location = {1, 0, 0}}", true, false},
      {"{}", "{type = 'point'}", true, false},
      {"{shadows = 1}", "{color = {0.5, 0.5, 0.5}}", false, true},
      {"{}", "{attenuation = {1, 0, 0}}", false, true},
      {"{}", "{cone = {0.5, 0.4, 1}}", false, true},
      {"{}", "{direction = {0, 0, 2}}", false, false},  // the same unit direction
      {"{}", "{direction = {0 / 0, 0, 1}}", false, true},  // a NaN always differs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.make) + " then " + c.change);
    ASSERT_EQ(run(std::string("l = ifs.light") + c.make), "");
    ifs_light* l = light();
    l->prepare({});
    const light_params before = l->parameters();
    EXPECT_EQ(run(std::string("return read_light(l, ") + c.change + ")"), c.restart ? "true" : "false");
    const light_params now = l->parameters();
    EXPECT_EQ(!same_numbers(before, now), c.published);
  }
}

TEST_F(LightTest, PreparationSizesTheShadowCubeOfLightsThatHaveAPlace) {
  const struct {
    const char* make;
    bool cube;
  } cases[] = {
      {"{location = {1, 2, 3}}", false},
      {"{location = {1, 2, 3}, shadows = 1}", true},
      {"{location = {1, 2, 3}, shadows = 1, type = 'spot'}", true},
      // A directional light has no position to look from.
      {"{location = {1, 2, 3}, shadows = 1, type = 'directional'}", false},
  };
  host->settings.shadow_size = 256;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_EQ(run(std::string("l = ifs.light") + c.make), "");
    ifs_light* l = light();
    l->prepare(host->settings);
    EXPECT_EQ(l->has_shadow_cube(), c.cube);
    EXPECT_EQ(l->cube().n, c.cube ? 256u : 0u);
    EXPECT_TRUE(same3(l->cube().position, {1, 2, 3}));
  }
}

TEST_F(LightTest, ShadowSamplesFillTheCubeUntilARestart) {
  ASSERT_EQ(run("l = ifs.light{location = {0, 0, 0}, shadows = 1}"), "");
  ifs_light* l = light();
  l->prepare({});
  const double near[3] = {0, 0, 1}, behind[3] = {0, 0, 2};
  point_state ps(3);
  auto give = [&](const double* p, bool warmed) {
    ps.length = 3;
    ps.warmed = warmed ? 1 : 0;
    return l->apply(nullptr, p, ps);
  };
  EXPECT_TRUE(give(near, false));  // before the warm-up: ignored
  EXPECT_EQ(l->sample_count(), 0u);
  EXPECT_TRUE(l->cube().occluded(behind, 1, 0));
  EXPECT_TRUE(give(near, true));
  EXPECT_EQ(l->sample_count(), 1u);
  EXPECT_FALSE(l->cube().occluded(behind, 1, 0));
  const double nan[3] = {0, std::nan(""), 1};
  EXPECT_FALSE(give(nan, true));
  // A shorter vector fills the missing components with 0.
  ps.length = 2;
  ps.warmed = 1;
  const double flat[2] = {3, 0};
  EXPECT_TRUE(l->apply(nullptr, flat, ps));
  EXPECT_EQ(l->sample_count(), 2u);
  const double beyond[3] = {4, 0, 0};
  EXPECT_FALSE(l->cube().occluded(beyond, 1, 0));

  // Moving the light: the reader asks for a restart; the leader prepares the
  // new place and empties the cube, and meanwhile samples are ignored.
  EXPECT_EQ(run("return read_light(l, {location = {0, 0, 3}})"), "true");
  l->request_restart();
  EXPECT_TRUE(l->restarting());
  l->prepare({});
  EXPECT_TRUE(give(near, true));
  EXPECT_EQ(l->sample_count(), 2u);
  l->restart();
  EXPECT_FALSE(l->restarting());
  EXPECT_EQ(l->sample_count(), 0u);
  EXPECT_TRUE(same3(l->cube().position, {0, 0, 3}));
  EXPECT_TRUE(l->cube().occluded(near, 1, 0));
  // From above, (0, 0, 2) now hides (0, 0, 1).
  EXPECT_TRUE(give(behind, true));
  EXPECT_FALSE(l->cube().occluded(near, 1, 0));
}

// A plane z = 0 seen from (0, 0, 5) straight down, 8 x 8 pixels, with an
// occluding disc of points at z = 1 over its centre. The shadow lamp starts
// far to the side and is moved straight above the disc through its table.
TEST_F(LightTest, MovingTheLampBehindAnOccluderDarkensWhatItNowShadows) {
  constexpr int kW = 8, kH = 8;
  constexpr size_t kCentre = 4 * kW + 4;
  const camera_view v = testing::eye_above(kW, kH);
  pixel_buffer px;
  ASSERT_TRUE(px.resize(kW, kH));
  for (uint32_t j = 0; j < kH; ++j)
    for (uint32_t c = 0; c < kW; ++c) {
      vec3 d = v.pixel_direction(c, j);
      normalize3_len(d);
      const double t = 5 / -d[2];
      px.depth_write(j * kW + c, t * t, {});
      px.set_record(j * kW + c, 0, 0, 1);
    }

  ASSERT_EQ(run("l = ifs.light{location = {6, 0, 4}, color = {1, 1, 1, 0.5}, attenuation = {1, 0, 0},"
                "shadows = 1}"),
            "");
  ifs_light* l = light();
  l->prepare({});
  // The points that reach the lamp: the plane's and the disc's.
  auto fill_cube = [&] {
    point_state ps(3);
    ps.warmed = 1;
    for (double x = -3; x <= 3; x += 0.01)
      for (double y = -3; y <= 3; y += 0.01) {
        const double floor_point[3] = {x, y, 0}, disc[3] = {x, y, 1};
        ps.length = 3;
        l->apply(nullptr, floor_point, ps);
        if (x * x + y * y < 0.25) l->apply(nullptr, disc, ps);
      }
  };
  auto centre = [&] {
    shading_scene scene;
    shading_light sl;
    sl.params = l->parameters();
    if (l->has_shadow_cube() && !l->restarting()) sl.cube = &l->cube();
    scene.lights = {sl};
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.1;
    std::vector<uint8_t> r(kW * kH), g(r.size()), b(r.size()), a(r.size());
    const rgba_planes planes{r.data(), g.data(), b.data(), a.data(), kW, kH};
    shading_rows rows;
    EXPECT_TRUE(shade_picture(px, 1, v, scene, {}, rows, [] { return false; }, {}, planes));
    return std::array<uint8_t, 2>{r[kCentre], r[0]};
  };
  fill_cube();
  const auto aside = centre();
  EXPECT_GT(aside[0], 60);

  EXPECT_EQ(run("return read_light(l, {location = {0, 0, 4}})"), "true");
  l->request_restart();
  l->prepare({});
  l->restart();
  fill_cube();
  const auto above = centre();
  EXPECT_EQ(above[0], 26);  // the ambient light alone
  EXPECT_GT(above[1], 30);  // a corner far from the disc stays lit
}

// Scenes run on the script thread.
class LightThreads : public testing::RenderHostTest {
 protected:
  ifs_light* light(const char* global) {
    lua_State* L = host->state();
    lua_getglobal(L, global);
    auto* l = lua_istable(L, -1) ? dynamic_cast<ifs_light*>(node_of_table(L, -1)) : nullptr;
    lua_pop(L, 1);
    return l;
  }
};

// Light updates that need no restart are published while workers shade
// with the light and fill its cube: every set read is whole.
TEST_F(LightThreads, UpdatesDuringARenderAreSeenWhole) {
  host->settings.thread_count = 3;
  host->settings.shadow_size = 128;
  // Other than the default, and as large, so the render keeps its pace.
  host->settings.preview_points = 101000;
  ifs_light* watched = nullptr;
  int torn = 0, reads = 0;
  const bool ended = run_scene(
      std::string(testing::kTetrahedronLua) +
      "cam = ifs.camera{type = {'image'}, size = {32, 24}, mode = 'full',\n"
      "  location = {2, -3, 1.5}, look_at = {0, 0, 0}, sky = {0, 0, 1}, fov = 40}\n"
      "lamp = ifs.light{location = {3, 0, 3}, shadows = 1}\n"
      "fill = ifs.light{location = {0, 0, 0}, color = {0, 0, 0, 0}}\n"
      "ifs.worker.set_ifs{cam, lamp, fill, t}\n"
      "ifs.worker.set_ifs(cam)\n"
      "ifs.worker.start()\n"
      "updates, go_on = 0, true\n"
      "while go_on do\n"
      "  updates = updates + 1\n"
      "  local k = updates % 7\n"
      "  ifs.update(fill, {location = {k, k, k}, color = {k, k, k, k}, attenuation = {k, 0, 0}})\n"
      "  if updates == 100 then ifs.update(lamp, {location = {3, 1, 3}}) ifs.worker.update() end\n"
      "end\n"
      "ifs.worker.stop()\n",
      [&](int64_t) {
        if (!watched) watched = light("fill");
        if (!watched) return;
        // The updates go on until the render has filled the moved lamp's
        // cube, however slow the machine.
        ifs_light* lamp = light("lamp");
        if (lamp && lamp->parameters().location[1] == 1 && lamp->sample_count() > 0 &&
            std::stoi(global("updates")) > 1000) {
          lua_State* L = host->state();
          lua_pushboolean(L, 0);
          lua_setglobal(L, "go_on");
        }
        for (int i = 0; i < 100; ++i) {
          const light_params p = watched->parameters();
          const double k = p.location[0];
          ++reads;
          if (!(p.location[1] == k && p.location[2] == k && p.color[0] == k && p.intensity == k &&
                p.attenuation[0] == k))
            ++torn;
        }
      });
  ASSERT_TRUE(ended);
  EXPECT_EQ(dc->error_text(), "");
  EXPECT_EQ(torn, 0) << "of " << reads;
  ASSERT_NE(light("fill"), nullptr);
  const int updates = std::stoi(global("updates"));
  EXPECT_GT(updates, 1000);
  EXPECT_EQ(light("fill")->parameters().location[0], updates % 7);
  // The render ran meanwhile: the moved lamp filled its cube again.
  EXPECT_EQ(light("lamp")->parameters().location[1], 1);
  EXPECT_GT(light("lamp")->sample_count(), 0u);
  // The render prepared its nodes with the host's settings.
  EXPECT_EQ(light("lamp")->cube().n, 128u);
  lua_State* L = host->state();
  lua_getglobal(L, "cam");
  auto* cam = dynamic_cast<ifs_camera*>(node_of_table(L, -1));
  lua_pop(L, 1);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->preview.capacity(), 101000u);
}

}  // namespace
}  // namespace olm
