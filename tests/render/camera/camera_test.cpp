// Cameras as scripts see them: the camera table, the methods, and how a
// camera takes points up to its quality target.
#include "render/camera/ifs_camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/lua/lua_main.h"
#include "host/lua/lua_util.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "render/camera/camera_observer.h"
#include "render/camera/env_output.h"
#include "render/camera/ifs_light.h"
#include "render/camera/image_output.h"
#include "render/control/design_context.h"
#include "tests/support/render_host.h"

namespace olm {
namespace {

// read_camera(camera, t): the table reader's own result, which ifs.update
// turns into a queued restart.
int read_camera(lua_State* L) {
  auto* cam = dynamic_cast<ifs_camera*>(node_of_table(L, 1));
  if (!cam) return luaL_error(L, "not a camera");
  lua_remove(L, 1);
  lua_pushboolean(L, cam->update_from_lua(L));
  return 1;
}

// Scripts run on the test's thread.
class CameraTest : public testing::RenderHostTest {
 protected:
  CameraTest() : RenderHostTest("") {}
  void SetUp() override {
    RenderHostTest::SetUp();
    lua_register(host->state(), "read_camera", read_camera);
  }

  // Runs a chunk; its results as text ("nil", "true", numbers as %.14g),
  // or the error message as the only element with ok = false.
  std::vector<std::string> run(const std::string& code, bool* ok = nullptr) {
    lua_State* L = host->state();
    lua_settop(L, 0);
    std::vector<std::string> out;
    const bool good = luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, LUA_MULTRET, 0) == 0;
    if (ok) *ok = good;
    if (!good) {
      out.push_back(error_text(L, -1));
      lua_settop(L, 0);
      return out;
    }
    for (int i = 1; i <= lua_gettop(L); ++i) {
      if (lua_isnil(L, i))
        out.push_back("nil");
      else if (lua_isboolean(L, i))
        out.push_back(lua_toboolean(L, i) ? "true" : "false");
      else if (lua_type(L, i) == LUA_TNUMBER) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L, i));
        out.push_back(buf);
      } else
        out.push_back(luaL_typename(L, i));
    }
    lua_settop(L, 0);
    return out;
  }
  std::string error_of(const std::string& code) {
    bool ok = true;
    auto r = run(code, &ok);
    return ok ? "(no error)" : r.at(0);
  }
  ifs_camera* camera(const char* global = "cam") {
    lua_State* L = host->state();
    lua_getglobal(L, global);
    auto* cam = dynamic_cast<ifs_camera*>(node_of_table(L, -1));
    lua_pop(L, 1);
    return cam;
  }
};

using Results = std::vector<std::string>;

TEST_F(CameraTest, TableReaderTakesValidValuesAndIgnoresTheRest) {
  struct Case {
    const char* table;
    camera_type type;
    int width, height, oversampling;
    camera_mode mode;
    int flat;
    const char* holds = "true";  // a Lua condition on the table t afterwards
  } cases[] = {
      {"{}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{type = 'volume'}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{type = {'volume'}, size = {'x', 480}}", camera_type::volume, 256, 0, 1, camera_mode::full, 0,
       "t.size[1] == 256 and t.size[2] == nil"},
      {"{type = {'env'}}", camera_type::env, 1024, 0, 1, camera_mode::full, 0},
      {"{type = {'image'}, size = {320, 200}}", camera_type::image, 320, 200, 1, camera_mode::full, 0,
       "t.size[1] == 320 and t.size[2] == 200"},
      {"{type = {'bogus'}}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{type = {flat = true}}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{type = {flat = 1}}", camera_type::image, 640, 480, 1, camera_mode::full, 1},
      {"{type = {flat = '1'}}", camera_type::image, 640, 480, 1, camera_mode::full, 1},
      {"{type = {flat = 2}}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{type = {oversampling = 5}}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{type = {oversampling = 0}}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{type = {oversampling = 2.9}}", camera_type::image, 640, 480, 2, camera_mode::full, 0},
      {"{type = {oversampling = '4'}}", camera_type::image, 640, 480, 4, camera_mode::full, 0},
      {"{type = {oversampling = 0/0}}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{oversampling = 3}", camera_type::image, 640, 480, 1, camera_mode::full, 0},  // belongs in type
      {"{mode = 'grayscale'}", camera_type::image, 640, 480, 1, camera_mode::grayscale, 0},
      {"{mode = 'color'}", camera_type::image, 640, 480, 1, camera_mode::color, 0},
      {"{mode = 'full'}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{mode = 'Color'}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{mode = 1}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
      {"{size = {0, 300}}", camera_type::image, 640, 300, 1, camera_mode::full, 0,
       "t.size[1] == 640 and t.size[2] == 300"},
      {"{size = {40000, 300}}", camera_type::image, 640, 300, 1, camera_mode::full, 0},
      {"{size = {32768, '2'}}", camera_type::image, 32768, 2, 1, camera_mode::full, 0},
      {"{size = {-5, 7.9}}", camera_type::image, 640, 7, 1, camera_mode::full, 0},
      {"{size = 800}", camera_type::image, 640, 480, 1, camera_mode::full, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(run(std::string("t = ") + c.table + " cam = ifs.camera(t) return " + c.holds),
              Results{"true"});
    ifs_camera* cam = camera();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->view.type, c.type);
    EXPECT_EQ(cam->view.width, c.width);
    EXPECT_EQ(cam->view.height, c.height);
    EXPECT_EQ(cam->view.oversampling, c.oversampling);
    EXPECT_EQ(cam->mode.load(), c.mode);
    EXPECT_EQ(cam->flat, c.flat);
    // Every read marks the eye, target, sky and angle as given.
    EXPECT_EQ(cam->view.flags & 15, 15);
  }
}

TEST_F(CameraTest, FieldOfViewAndTheThreeVectors) {
  struct Case {
    const char* table;
    double fov;
    vec3 location, look_at, sky;
  } cases[] = {
      {"{fov = 60}", 60, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
      {"{fov = 0}", 53.13010235415598, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
      {"{fov = -10}", 53.13010235415598, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
      {"{fov = 'wide'}", 53.13010235415598, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
      {"{location = {3, 4, 5}, look_at = {1}, sky = {0, 0, 1}}", 53.13010235415598,
       {3, 4, 5}, {1, 0, 0}, {0, 0, 1}},
      {"{location = {7, 'a', 9}}", 53.13010235415598, {7, 0, 1}, {0, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(run(std::string("cam = ifs.camera") + c.table), Results{});
    const camera_view& v = camera()->view;
    EXPECT_DOUBLE_EQ(v.fov, c.fov);
    EXPECT_NEAR(v.tan_half_fov, std::tan(c.fov * M_PI / 360), 1e-12);
    EXPECT_EQ(v.location, c.location);
    EXPECT_EQ(v.look_at, c.look_at);
    EXPECT_EQ(v.sky, c.sky);
    EXPECT_TRUE(v.flags & view_frame);
  }
}

TEST_F(CameraTest, TableErrors) {
  EXPECT_NE(error_of("ifs.camera(5)").find("table expected, got number"), std::string::npos);
  EXPECT_NE(error_of("ifs.camera()").find("expected 1 arguments"), std::string::npos);
  EXPECT_NE(error_of("ifs.camera({}, {})").find("expected 1 arguments"), std::string::npos);
  // A field's error names the scene's place and the field, in the
  // constructor as in ifs.update.
  const struct {
    const char* code;
    const char* error;
  } fields[] = {
      {"ifs.camera{location = 5}",
       "[string \"ifs.camera{location = 5}\"]:1: camera location: table expected, got number"},
      {"\nifs.camera{sky = 'up'}", "[string \"...\"]:2: camera sky: table expected, got string"},
      {"local c = ifs.camera{}\nifs.update(c, {look_at = true})",
       "[string \"local c = ifs.camera{}...\"]:2: camera look_at: table expected, got boolean"},
      {"ifs.light{color = 1}", "[string \"ifs.light{color = 1}\"]:1: light color: table expected, got number"},
      {"ifs.light{type = {}}", "[string \"ifs.light{type = {}}\"]:1: string expected, got table"},
  };
  for (const auto& f : fields) EXPECT_EQ(error_of(f.code), f.error);
}

// Whether a change needs a restart (true) or only an image update (false,
// with an update asked for), by the camera's type.
TEST_F(CameraTest, ChangesNeedARestartOrAnUpdate) {
  struct Case {
    const char* type;
    const char* change;
    bool restart, update;
  } cases[] = {
      {"image", "{}", false, false},
      {"image", "{fov = 40, location = {0, 0, 5}, mode = 'grayscale'}", false, false},
      {"image", "{fov = 50}", true, false},
      {"image", "{location = {0, 0, 6}}", true, false},
      {"image", "{look_at = {0, 0.1, 0}}", true, false},
      {"image", "{sky = {1, 1, 0}}", true, false},
      {"image", "{size = {640, 480}}", false, false},
      {"image", "{size = {320, 480}}", true, false},
      {"image", "{type = {'image', oversampling = 2}}", true, false},
      {"image", "{type = {'image', oversampling = 1}}", false, false},
      {"image", "{type = {'image', colors = 1}}", true, false},
      {"image", "{type = {'image', flat = 1}}", false, true},
      {"image", "{type = {'image', wireframe = 1}}", false, false},
      {"image", "{type = {'volume'}}", true, false},
      {"image", "{mode = 'color'}", false, true},
      {"image", "{redraw = 1}", false, true},
      {"image", "{redraw = 'now'}", false, false},
      {"env", "{fov = 50}", false, true},
      {"env", "{look_at = {0, 0.1, 0}}", false, true},
      {"env", "{location = {0, 0, 6}}", true, false},
      {"env", "{size = {512}}", true, false},
      {"volume", "{fov = 50, location = {1, 2, 3}, sky = {1, 0, 0}}", false, false},
      {"volume", "{size = {128}}", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.change);
    ASSERT_EQ(run(std::string("cam = ifs.camera{type = {'") + c.type +
                  "'}, location = {0, 0, 5}, look_at = {0, 0, 0}, sky = {0, 1, 0}, fov = 40, "
                  "mode = 'grayscale'}"),
              Results{});
    ifs_camera* cam = camera();
    // Before its first preparation a camera always restarts.
    EXPECT_EQ(run("return read_camera(cam, {})"), Results{"true"});
    cam->prepare({});
    cam->update_requested = 0;
    EXPECT_EQ(run(std::string("return read_camera(cam, ") + c.change + ")"),
              Results{c.restart ? "true" : "false"});
    EXPECT_EQ(cam->update_requested.load() != 0, c.update);
    EXPECT_EQ(cam->view.changed != 0, c.restart);
  }
}

TEST_F(CameraTest, AViewWithoutAFrameIsStoredButNotStarted) {
  const char* broken[] = {
      "{location = {0, 0, 0}}",  // the eye on the target
      "{sky = {0, 0, 0}}",
      "{fov = 360}",             // tan(180°) < 0
      "{fov = 270}",
  };
  for (const char* change : broken) {
    SCOPED_TRACE(change);
    ASSERT_EQ(run("cam = ifs.camera{location = {0, 0, 5}, look_at = {0, 0, 0}, sky = {0, 1, 0}}"),
              Results{});
    ifs_camera* cam = camera();
    cam->prepare({});
    EXPECT_EQ(run(std::string("return read_camera(cam, ") + change + ")"), Results{"false"});
    EXPECT_FALSE(cam->view.flags & view_frame);
    EXPECT_TRUE(cam->view.changed);  // kept for the next valid view
    // Mending the view restarts, as the broken change itself would have.
    EXPECT_EQ(run("return read_camera(cam, {location = {0, 0, 4}, sky = {0, 1, 0}, fov = 40})"),
              Results{"true"});
    EXPECT_TRUE(cam->view.flags & view_frame);
  }
}

TEST_F(CameraTest, SetQualityClampsTheTarget) {
  const struct {
    const char* q;
    uint64_t target, checkpoint;
  } cases[] = {
      {"0.5", 500000, 500000},
      {"-3", 0, 65536},
      {"0/0", 0, 65536},
      {"0", 0, 65536},
      {"2e6", 1000000000000ull, 1000000000000ull},
      {"1/0", 1000000000000ull, 1000000000000ull},
      {"'3'", 3000000, 3000000},
      {"1e-7", 0, 65536},  // a tenth of a point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    ASSERT_EQ(run(std::string("cam = ifs.camera{} return cam:set_quality(") + c.q + ")"),
              Results{});
    EXPECT_EQ(camera()->counters.quality_target.load(), c.target);
    EXPECT_EQ(camera()->counters.next_checkpoint.load(), c.checkpoint);
  }
  // Clearing leaves the checkpoint where the old target put it.
  ASSERT_EQ(run("cam:set_quality(0.5) cam:set_quality(-3)"), Results{});
  EXPECT_EQ(camera()->counters.quality_target.load(), 0u);
  EXPECT_NE(error_of("cam:set_quality('much')").find("number expected, got string"),
            std::string::npos);
  EXPECT_EQ(run("return ifs.camera{}.set_quality({}, 5)"), Results{});  // not a camera
}

TEST_F(CameraTest, MethodsOnNonCamerasReturnNothing) {
  ASSERT_EQ(run("cam = ifs.camera{} other = ifs.affine3d.scale{2}"), Results{});
  for (const char* call : {
           "cam.get_bounding_sphere(other)", "cam.get_bounding_sphere({})",
           "cam.get_bounding_sphere(5)", "cam.get_pixel(other, {0, 0})",
           "cam.get_pixel({}, {0, 0})", "cam.get_image(other)", "cam.get_image('x')",
           "cam.render(other, {0, 0, 10, 10})", "cam:get_bounding_sphere()",
           "cam:get_pixel{0, 0}", "cam:get_pixel()", "cam:get_pixel(5)",
           "cam:get_pixel({0, 0}, 1)", "cam:get_image()",
       }) {
    SCOPED_TRACE(call);
    EXPECT_EQ(run(std::string("return ") + call), Results{});
  }
}

TEST_F(CameraTest, RenderChecksItsArguments) {
  ASSERT_EQ(run("cam = ifs.camera{}"), Results{});
  EXPECT_NE(error_of("cam:render()").find("expected 2 arguments"), std::string::npos);
  EXPECT_NE(error_of("cam:render({0, 0, 1, 1}, 2)").find("expected 2 arguments"),
            std::string::npos);
  // A method call does not count the camera itself.
  EXPECT_NE(error_of("cam:render(5)").find("bad argument #1 to 'render'"), std::string::npos);
  EXPECT_NE(error_of("cam.render(cam, 5)").find("bad argument #2 to 'render'"), std::string::npos);
  EXPECT_NE(error_of("cam:render(5)").find("table expected, got number"), std::string::npos);
  EXPECT_NE(error_of("cam.render(cam, nil)").find("table expected, got nil"), std::string::npos);
  // Out of range or missing: nothing is drawn, so the view keeps having no
  // projection constants (drawing would need a GL context here).
  for (const char* rect : {"{0, 0, 0, 10}", "{0, 0, 10}", "{-1, 0, 10, 10}", "{0, 0, 10, 65537}",
                           "{65537, 0, 10, 10}", "{0, 0, 'w', 10}", "{0, 0, 0/0, 10}"}) {
    SCOPED_TRACE(rect);
    EXPECT_EQ(run(std::string("return cam:render") + rect), Results{});
    EXPECT_FALSE(camera()->view.flags & view_projection);
  }
}

// A camera fed points by hand, as a worker of a render would.
class CameraPointsTest : public CameraTest {
 protected:
  void join(const char* table) {
    ifs_camera::flush_point_counts();
    ASSERT_EQ(run(std::string("cam = ifs.camera") + table), Results{});
    cam = camera();
    map_collector* any = reinterpret_cast<map_collector*>(this);  // only its presence counts
    cam->bind(any);
    cam->prepare({});
  }
  void feed(const vec3& p) {
    point_state ps(3);
    ps.warmed = 1;
    double out[3];
    cam->apply(out, p.data(), ps);
  }
  // As a worker does at each rendezvous, while the cameras fed live: this
  // thread's batches of counts name them.
  void TearDown() override {
    ifs_camera::flush_point_counts();
    if (cam) cam->bind(nullptr);
    CameraTest::TearDown();
  }
  ifs_camera* cam = nullptr;
};

TEST_F(CameraPointsTest, BoundingSphereOfTheBox) {
  join("{location = {0, 0, 10}}");
  EXPECT_EQ(run("return cam:get_bounding_sphere()"), Results{});
  // Points that are not finite never reach the box.
  const double inf = INFINITY;
  feed({NAN, 0, 0});
  feed({inf, 1, 1});
  EXPECT_EQ(run("return cam:get_bounding_sphere()"), Results{});
  feed({1, 2, 3});
  EXPECT_EQ(run("return cam:get_bounding_sphere()"), (Results{"1", "2", "3", "0"}));
  feed({-1, 0, 3});
  feed({3, 2, -1});
  // Box (-1, 0, -1) .. (3, 2, 3): centre (1, 1, 1), half diagonal 3.
  EXPECT_EQ(run("return cam:get_bounding_sphere()"), (Results{"1", "1", "1", "3"}));
}

TEST_F(CameraPointsTest, QualityTargetStopsTheCameraAndNotifiesOnce) {
  join("{location = {0, 0, 10}, mode = 'grayscale'}");
  cam->set_observer(dc);
  dc->pool.active_counters = &cam->counters;
  ASSERT_EQ(run("cam:set_quality(0.1)"), Results{});
  for (int i = 0; i < 150000; ++i) feed({(i % 100) * 0.01, (i / 100 % 100) * 0.01, 0});
  EXPECT_EQ(cam->counters.point_count.load(), 100000u);
  EXPECT_EQ(cam->counters.quality_reached.load(), 100000u);
  EXPECT_EQ(dc->target_pictures.load(), 1u);
  // The update made the picture.
  EXPECT_EQ(run("return cam:get_image()"), Results{"userdata"});
  dc->pool.active_counters = nullptr;
  cam->set_observer(nullptr);
}

// Points that passed a traced edge are not recorded but count, whoever
// runs the render: a camera over traced branches alone reaches its target.
TEST_F(CameraPointsTest, TracedPointsCountTowardTheTargetWithoutBeingRecorded) {
  join("{location = {0, 0, 10}, mode = 'grayscale'}");
  cam->set_observer(dc);
  dc->pool.active_counters = &cam->counters;
  ASSERT_EQ(run("cam:set_quality(0.1)"), Results{});
  for (int i = 0; i < 120000; ++i) {
    point_state ps(3);
    ps.warmed = 1;
    ps.not_recorded = 1;
    const vec3 p{(i % 100) * 0.01, 0, 0};
    double out[3];
    cam->apply(out, p.data(), ps);
  }
  EXPECT_EQ(cam->counters.point_count.load(), 100000u);
  EXPECT_EQ(cam->counters.quality_reached.load(), 100000u);
  EXPECT_EQ(dc->target_pictures.load(), 1u);
  // Not recorded: the box, which recorded points extend, stays empty.
  EXPECT_EQ(run("return cam:get_bounding_sphere()"), Results{});
  dc->pool.active_counters = nullptr;
  cam->set_observer(nullptr);
}

TEST_F(CameraPointsTest, AnUpdateWaitingWhenTheTargetIsReachedStillRuns) {
  // The worker that reaches the target finds another one busy with an
  // update; once that one is done, the next point must run the new update
  // although the camera records no more points.
  join("{location = {0, 0, 10}, mode = 'grayscale'}");
  cam->set_observer(dc);
  dc->pool.active_counters = &cam->counters;
  ASSERT_EQ(run("cam:set_quality(0.1)"), Results{});
  cam->busy = 1;
  for (int i = 0; i < 100000; ++i) feed({(i % 100) * 0.01, (i / 100 % 100) * 0.01, 0});
  EXPECT_EQ(cam->counters.quality_reached.load(), 100000u);
  EXPECT_EQ(dc->target_pictures.load(), 0u);
  cam->busy = 0;
  feed({0.5, 0.5, 0});
  EXPECT_EQ(dc->target_pictures.load(), 1u);
  EXPECT_EQ(cam->counters.point_count.load(), 100000u);
  dc->pool.active_counters = nullptr;
  cam->set_observer(nullptr);
}

TEST_F(CameraPointsTest, PointsThatAlternateBetweenCamerasAreAllCounted) {
  join("{location = {0, 0, 10}, mode = 'grayscale'}");
  ifs_camera* first = cam;
  ASSERT_EQ(run("cam2 = ifs.camera{location = {0, 0, -10}, mode = 'grayscale'}"), Results{});
  ifs_camera* second = camera("cam2");
  map_collector* any = reinterpret_cast<map_collector*>(this);
  second->bind(any);
  second->prepare({});
  for (int i = 0; i < 5000; ++i) {
    cam = i % 2 ? second : first;
    feed({(i % 100) * 0.01, 0, 0});
  }
  cam = first;
  ifs_camera::flush_point_counts();
  EXPECT_EQ(first->counters.point_count.load(), 2500u);
  EXPECT_EQ(second->counters.point_count.load(), 2500u);
  second->bind(nullptr);
}

// get_pixel counts in samples of the depth buffer and needs no drawing first.
TEST_F(CameraPointsTest, GetPixelGivesThePointSeenThere) {
  for (int o : {1, 2, 3}) {
    SCOPED_TRACE(o);
    join(("{size = {40, 30}, type = {'image', oversampling = " + std::to_string(o) +
          "}, location = {0, 0, 10}, fov = 40}")
             .c_str());
    const vec3 p{0.3, -0.2, 1.0};
    feed(p);
    auto* out = dynamic_cast<subcam2d*>(cam->output().get());
    ASSERT_NE(out, nullptr);
    pixel_hit hit;
    ASSERT_TRUE(out->view.world_to_pixel(p, hit));
    const int x = static_cast<int>(hit.x * o), y = static_cast<int>(hit.y * o);
    const std::string at = "{" + std::to_string(x) + ", " + std::to_string(y) + "}";
    ASSERT_EQ(run("x, y, z = cam:get_pixel" + at + " return x ~= nil"), Results{"true"});
    vec3 q;
    lua_State* L = host->state();
    const char* names[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
      lua_getglobal(L, names[i]);
      q[i] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    // Given for the sample's corner: within a sample's diagonal of the point.
    const double sample = std::sqrt(hit.distance2) / (out->view.focal * o);
    EXPECT_LT(length(sub(q, p)), 1.5 * sample) << q[0] << " " << q[1] << " " << q[2];
    EXPECT_NEAR(length(sub(q, cam->view.location)), std::sqrt(hit.distance2), 1e-5);
    // Empty samples and samples outside the buffer give nothing.
    EXPECT_EQ(run("return cam:get_pixel{0, 0}"), Results{});
    EXPECT_EQ(run("return cam:get_pixel{" + std::to_string(40 * o) + ", 0}"), Results{});
    EXPECT_EQ(run("return cam:get_pixel{0, " + std::to_string(30 * o) + "}"), Results{});
    EXPECT_EQ(run("return cam:get_pixel{-1, 0}"), Results{});
    cam->bind(nullptr);
    cam = nullptr;
  }
}

// Whoever holds the output (a drawing, get_pixel) keeps it whole while the
// leader prepares the camera for a new size.
TEST_F(CameraPointsTest, ANewSizeGivesANewOutputAndLeavesTheHeldOneWhole) {
  join("{size = {40, 30}, location = {0, 0, 10}}");
  const std::shared_ptr<subcam> held = cam->output();
  auto* img = dynamic_cast<subcam2d*>(held.get());
  ASSERT_NE(img, nullptr);
  const std::shared_ptr<platform::Image> picture = img->picture();
  // The same size keeps the output, and with it the picture scripts hold.
  ASSERT_EQ(run("first = cam:get_image() read_camera(cam, {mode = 'color'})"), Results{});
  cam->prepare({});
  EXPECT_EQ(cam->output(), held);
  EXPECT_EQ(run("return rawequal(first, cam:get_image())"), Results{"true"});

  const struct {
    const char* change;
    uint32_t width, height;
  } cases[] = {
      {"{size = {20, 10}}", 20, 10},
      {"{type = {'image', oversampling = 2}}", 40, 20},
  };
  std::shared_ptr<subcam> before = held;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_EQ(run(std::string("return read_camera(cam, ") + c.change + ")"), Results{"true"});
    cam->prepare({});
    const std::shared_ptr<subcam> now = cam->output();
    EXPECT_NE(now, before);
    auto* fresh = dynamic_cast<subcam2d*>(now.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->pixels.width(), c.width);
    EXPECT_EQ(fresh->pixels.height(), c.height);
    before = now;
  }
  EXPECT_EQ(img->pixels.width(), 40u);
  EXPECT_EQ(img->pixels.height(), 30u);
  EXPECT_EQ(img->picture(), picture);
  EXPECT_EQ(picture->width(), 40);
  EXPECT_EQ(run("return rawequal(first, cam:get_image())"), Results{"false"});
}

// Counts what a camera tells the render control.
class counting_observer : public camera_observer {
 public:
  void notify_update_image(const camera_counters*) override { ++notified; }
  bool stop_requested() const override { return false; }
  std::span<ifs_shader* const> shader_table() const override { return {}; }
  std::atomic<int> notified{0};
};

// A render control that asks for a pause or a stop.
class interrupting_observer : public counting_observer {
 public:
  bool stop_requested() const override { return stop.load(); }
  bool pause_requested() const override { return pause.load(); }
  std::atomic<bool> stop{false}, pause{false};
};

// An update cut short by a pause stays to do, background included, and runs
// once the pause is over; one cut by a stop is dropped.
TEST_F(CameraPointsTest, AnUpdateCutByAPauseRunsAgainAfterIt) {
  join("{type = {'image'}, size = {40, 30}, location = {0, 0, 10}, mode = 'grayscale'}");
  interrupting_observer observer;
  cam->set_observer(&observer);
  const struct {
    bool pause, stop;
    uint8_t update_after;
  } cases[] = {{true, false, 1}, {false, true, 0}, {true, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pause ? (c.stop ? "both" : "pause") : "stop");
    observer.pause = c.pause;
    observer.stop = c.stop;
    cam->request_update(true);
    feed({0, 0, 0});
    EXPECT_EQ(observer.notified.load(), 0);
    EXPECT_EQ(cam->update_requested.load(), c.update_after);
    EXPECT_EQ(cam->background_needed.load(), 1);
    EXPECT_EQ(cam->counters.phase.load(), phase_calculating);
  }
  observer.pause = observer.stop = false;
  cam->request_update(false);
  feed({0, 0, 0});
  EXPECT_EQ(observer.notified.load(), 1);
  EXPECT_EQ(cam->update_requested.load(), 0);
  EXPECT_EQ(cam->background_needed.load(), 0);
  cam->set_observer(nullptr);
}

// A picture must be shaded again for a changed light; a mesh is lit as it is
// drawn, so it only needs drawing again. Lights of other cameras change
// nothing.
TEST_F(CameraPointsTest, ALightChangeUpdatesPicturesAndRedrawsMeshes) {
  const struct {
    const char* table;
    uint8_t update;
    int notified;
  } cases[] = {
      {"{type = {'image'}, size = {40, 30}, location = {0, 0, 10}}", 1, 0},
      {"{type = {'env'}, size = {16}, location = {0, 0, 0}}", 1, 0},
      {"{type = {'volume'}, size = {32}, location = {0, 0, 10}}", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    join(c.table);
    counting_observer observer;
    cam->set_observer(&observer);
    const ref_ptr<ifs_light> own = ref_ptr<ifs_light>::adopt(new ifs_light);
    const ref_ptr<ifs_light> other = ref_ptr<ifs_light>::adopt(new ifs_light);
    cam->collect_element(own.get());
    cam->update_requested = 0;
    cam->light_changed(other.get());
    EXPECT_EQ(cam->update_requested.load(), 0);
    EXPECT_EQ(observer.notified.load(), 0);
    cam->light_changed(own.get());
    EXPECT_EQ(cam->update_requested.load(), c.update);
    EXPECT_EQ(observer.notified.load(), c.notified);
    cam->set_observer(nullptr);
    cam->bind(nullptr);
    cam = nullptr;
  }
}

// Environment cameras give scripts their panorama like image cameras their
// picture: the same object until the size changes. Volumes have no picture.
TEST_F(CameraPointsTest, GetImageOfEnvironmentAndVolumeCameras) {
  join("{type = {'env'}, size = {16}, location = {0, 0, 0}}");
  auto* env = dynamic_cast<subcam_env*>(cam->output().get());
  ASSERT_NE(env, nullptr);
  ASSERT_NE(env->picture(), nullptr);
  EXPECT_EQ(env->picture()->width(), 96);
  EXPECT_EQ(env->picture()->height(), 16);
  EXPECT_EQ(run("first = cam:get_image() return first ~= nil, rawequal(first, cam:get_image())"),
            (Results{"true", "true"}));
  ASSERT_EQ(run("read_camera(cam, {size = {8}})"), Results{});
  cam->prepare({});
  EXPECT_EQ(run("return rawequal(first, cam:get_image())"), Results{"false"});
  EXPECT_EQ(dynamic_cast<subcam_env*>(cam->output().get())->picture()->width(), 48);
  cam->bind(nullptr);
  cam = nullptr;

  join("{type = {'volume'}, size = {32}, location = {0, 0, 10}}");
  EXPECT_EQ(run("return cam:get_image()"), Results{});
}

}  // namespace
}  // namespace olm
