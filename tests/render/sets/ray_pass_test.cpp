// The ray pass on the analysed Sierpinski tetrahedron.
#include "render/sets/ray_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "render/sets/restructure.h"

namespace olm {
namespace {

affine_map half_towards(vec3 c) {
  affine_map a;
  a.m = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
  a.t = scale(c, 0.5);
  return a;
}

// One ray per pixel centre of a w by h view (whose image size is w by h).
std::unique_ptr<ray[]> primary_rays(const camera_view& v, uint32_t w, uint32_t h) {
  std::unique_ptr<ray[]> rays(new ray[size_t{w} * h]);
  make_tile_rays(rays.get(), v, 0, 0, w, h);
  return rays;
}

const vec3 kCorners[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

// The analysed tetrahedron, and its cycles broken at the end.
struct traced_tetrahedron : ::testing::Test {
  fset_union* u = new fset_union;
  fset_union* out = nullptr;  // the analysis's output graph, which rays are cast into
  traced_tetrahedron() {
    for (const vec3& c : kCorners) {
      fset_ref f = fset_ref::adopt(new fmap_affine(half_towards(c)));
      fset_ref m = fset_ref::adopt(compose_sets(f.get(), u));
      u->add(m.get());
    }
    out = analyse_set_graph(u);
    EXPECT_TRUE(out);
  }
  ~traced_tetrahedron() override {
    release_union_graph(out);
    u->clear();
    u->release();
  }
  camera_view view(int w, int h, vec3 eye = {2.2, -3.4, 1.6}) const {
    camera_view v;
    v.location = eye;
    v.look_at = {0, 0, -0.1};
    v.sky = {0, 0, 1};
    v.flags = view_location | view_look_at | view_sky;
    v.tan_half_fov = std::tan(20 * M_PI / 180);
    EXPECT_TRUE(v.make_frame());
    v.set_image_size(w, h);
    return v;
  }
  ray_pass pass(std::atomic<double>* progress = nullptr) const {
    ray_pass p;
    p.root_set = fset_ref::share(out);
    p.progress = progress;
    EXPECT_TRUE(p.prepare());
    return p;
  }
  static ray_list list_of(ray* rays, size_t n) {
    ray_list l;
    for (size_t k = 0; k < n; ++k) l.push(&rays[k]);
    return l;
  }
};

// Squared depths of 4 million chaos-game points splatted into a w by h
// buffer, as the untraced render stores them.
std::vector<double> splatted_depths(const camera_view& v, int w, int h) {
  std::vector<double> depth(static_cast<size_t>(w) * h, 0);
  std::mt19937 gen(11);
  vec3 p{0, 0, 0};
  for (int i = 0; i < 4000000; ++i) {
    p = affine_apply(half_towards(kCorners[gen() % 4]), p);
    if (i < 64) continue;
    pixel_hit hit;
    if (!v.world_to_pixel(p, hit)) continue;
    const int x = static_cast<int>(hit.x), y = static_cast<int>(hit.y);
    if (x < 0 || y < 0 || x >= w || y >= h) continue;
    double& d = depth[static_cast<size_t>(y) * w + x];
    if (d == 0 || hit.distance2 < d) d = hit.distance2;
  }
  return depth;
}

TEST_F(traced_tetrahedron, DepthsAgreeWithSplattedPointsAndNormalsFaceTheEye) {
  const int w = 320, h = 240;
  const camera_view v = view(w, h);
  std::unique_ptr<ray[]> rays = primary_rays(v, w, h);
  std::atomic<double> progress{0};
  ray_pass p = pass(&progress);
  ray_list hits = cast_rays(p, list_of(rays.get(), size_t{w} * h));
  ASSERT_GT(hits.size, 0u);
  EXPECT_NEAR(progress.load(), 0.5, 1e-9);
  ASSERT_TRUE(estimate_normals(p, hits));
  EXPECT_NEAR(progress.load(), 1.0, 1e-9) << "the building progress reaches 1";

  const std::vector<double> splat = splatted_depths(v, w, h);
  size_t covered = 0, agree = 0, facing = 0, hit_count = 0;
  for (size_t k = 0; k < splat.size(); ++k) {
    const ray& r = rays[k];
    if (r.travelled >= 0) {
      ++hit_count;
      EXPECT_NEAR(length(r.normal), 1.0, 1e-6);
      if (dot(r.normal, r.dir) < 0) ++facing;
    } else {
      EXPECT_EQ(r.travelled, -1);
    }
    if (splat[k] == 0) continue;
    ++covered;
    if (r.travelled < 0) continue;
    // A few footprints: the pixel's size at that distance, times 4.
    const double tolerance = 4 * r.travelled * r.footprint;
    if (std::fabs(std::sqrt(splat[k]) - r.travelled) <= tolerance) ++agree;
  }
  EXPECT_GE(agree, covered * 95 / 100) << agree << " of " << covered;
  EXPECT_GE(facing, hit_count * 99 / 100) << facing << " of " << hit_count;
}

TEST_F(traced_tetrahedron, RaysThatMissLeaveTheSet) {
  ray rays[2]{};
  for (ray& r : rays) {
    r.origin = {0, -40, 0};
    r.hit = -1;
    r.footprint = 1e-3f;
  }
  rays[0].dir = {0, 1, 0};  // through (0, -1, 0), the middle of an edge
  rays[1].dir = {0, 0, 1};  // upward, past the set
  ray_pass p = pass();
  ray_list hits = cast_rays(p, list_of(rays, 2));
  ASSERT_EQ(hits.size, 1u);
  EXPECT_EQ(hits.head, &rays[0]);
  EXPECT_NEAR(rays[0].travelled, 39, 0.1);
  EXPECT_EQ(rays[1].travelled, -1);
  EXPECT_EQ(rays[1].hit, -1);
}

TEST_F(traced_tetrahedron, EyeOnTheAttractorEnds) {
  // (1, 1, 1) is the fixed point of its corner's map: every state around it
  // contains the eye.
  const camera_view v = view(16, 12, {1, 1, 1});
  std::unique_ptr<ray[]> rays = primary_rays(v, 16, 12);
  ray_pass p = pass();
  ray_list hits = cast_rays(p, list_of(rays.get(), 16 * 12));
  EXPECT_TRUE(estimate_normals(p, hits));
  for (ray* r = hits.head; r; r = r->next) EXPECT_TRUE(std::isfinite(r->normal[0]));
}

TEST_F(traced_tetrahedron, StopRequestEndsBothPasses) {
  const int w = 160, h = 120;
  std::unique_ptr<ray[]> rays = primary_rays(view(w, h), w, h);
  ray_pass p = pass();
  int polls = 0;
  p.stop = [&] { return ++polls > 5; };
  ray_list hits = cast_rays(p, list_of(rays.get(), size_t{w} * h));
  EXPECT_LE(polls, 7);
  polls = 0;
  ray_list all = list_of(rays.get(), size_t{w} * h);
  for (ray* r = all.head; r; r = r->next) r->travelled = 0;
  EXPECT_FALSE(estimate_normals(p, all));
  EXPECT_EQ(all.size, size_t{w} * h) << "every ray comes back";
  static_cast<void>(hits);
}

TEST(RayPass, BundleSphere) {
  ray r[2]{};
  r[0].origin = {0, 0, 0};
  r[1].origin = {2, 0, 0};
  ray_list one;
  one.push(&r[0]);
  EXPECT_EQ(ray_bundle_sphere(one).radius, 0);
  ray_list two;
  two.push(&r[0]);
  two.push(&r[1]);
  const sphere s = ray_bundle_sphere(two);
  EXPECT_EQ(s.centre, (vec3{1, 0, 0}));
  EXPECT_DOUBLE_EQ(s.radius, 2);
}

}  // namespace
}  // namespace olm

namespace olm {
namespace {

// Weights that would divide by zero are shared equally: a NaN here would
// reach the building progress.
TEST(RayPass, DegenerateWeightsAreSharedEqually) {
  fset_union* u = new fset_union;  // weight 0: never analysed
  u->centre = {0, 0, 0};
  u->radius = 1;
  u->dimension = 2;
  affine_map flat;
  flat.m = {0.5, 0, 0, 0, 0, 0, 0, 0, 0};  // two zero singular values
  for (int i = 0; i < 3; ++i) {
    flat.t = {double(i), 0, 0};
    fset_ref f = fset_ref::adopt(new fmap_affine(flat));
    fset_ref m = fset_ref::adopt(compose_sets(f.get(), u));
    u->add(m.get());
  }
  u->acquire();
  state parent(u);
  parent.w = 0.6;
  state_list children = expand_state(parent);
  split_weight(children, parent);
  for (state* c = children.head; c; c = c->next) EXPECT_DOUBLE_EQ(c->w, 0.2);

  ray_pass p;
  p.root_set = fset_ref::share(u);
  ASSERT_TRUE(p.prepare());
  // Every piece has radius 0.5 but lies on a line: by area they share too.
  state_list by_area = refine_states(p, parent, {{100, 0, 0}, 0}, true);
  ASSERT_EQ(by_area.size(), 3u);
  for (state* c = by_area.head; c; c = c->next) EXPECT_DOUBLE_EQ(c->w, 0.2);
  children.clear();
  by_area.clear();
  p.release_set();
  u->clear();
  u->release();
}

// Every loop of the ray pass asks for a stop before its first piece of
// work: a stop that is already set ends it at once.
TEST_F(traced_tetrahedron, AStopSetBeforehandEndsEveryPassAtOnce) {
  const int w = 64, h = 48;
  const camera_view v = view(w, h);
  std::unique_ptr<ray[]> rays = primary_rays(v, w, h);
  std::atomic<double> progress{0};
  ray_pass p = pass(&progress);
  int polls = 0;
  p.stop = [&] { return ++polls > 0; };

  EXPECT_EQ(cast_rays(p, list_of(rays.get(), size_t{w} * h)).size, 0u) << "no state was visited";
  ray_list all = list_of(rays.get(), size_t{w} * h);
  for (ray* r = all.head; r; r = r->next) r->travelled = 1;
  EXPECT_FALSE(estimate_normals(p, all));
  for (ray* r = all.head; r; r = r->next) ASSERT_EQ(r->normal, (vec3{0, 0, 0}));
  size_t sunk = 0;
  tiled_trace trace(p, v, w, h, [&](size_t, double, const vec3&) { ++sunk; });
  trace.run();
  EXPECT_FALSE(trace.finished());
  EXPECT_EQ(sunk, 0u);
  EXPECT_EQ(progress.load(), 0.0);
  EXPECT_GT(polls, 0);
}

// What the tiled trace writes for each sample.
struct traced_sample {
  double distance2 = 0;
  vec3 normal{0, 0, 0};
  int writes = 0;
};

std::vector<traced_sample> trace_in_tiles(const ray_pass& p, const camera_view& v, uint32_t w, uint32_t h,
                                          int threads, std::atomic<double>& progress) {
  std::vector<traced_sample> out(size_t{w} * h);
  ray_pass q = p;
  q.progress = &progress;
  tiled_trace trace(q, v, w, h, [&](size_t index, double d2, const vec3& n) {
    // Tiles own their samples: no two threads write one.
    out[index] = {d2, n, out[index].writes + 1};
  });
  shared_set_graph shared(p.root_set.get());
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i) helpers.emplace_back([&trace] { trace.run(); });
  trace.run();
  for (std::thread& t : helpers) t.join();
  EXPECT_TRUE(trace.finished());
  return out;
}

using TiledTraceThreads = traced_tetrahedron;

// Four threads sharing the tiles give the one-thread trace, bit for bit; the
// tiles cover every sample once, also where the picture's edge cuts a tile,
// and agree with the whole picture cast as one bundle.
TEST_F(TiledTraceThreads, FourThreadsGiveTheOneThreadTraceBitForBit) {
  const uint32_t w = 150, h = 100;  // not whole tiles
  const camera_view v = view(w, h);
  const ray_pass p = pass();
  std::atomic<double> one_progress{0}, four_progress{0};
  const std::vector<traced_sample> one = trace_in_tiles(p, v, w, h, 1, one_progress);
  const std::vector<traced_sample> four = trace_in_tiles(p, v, w, h, 4, four_progress);
  EXPECT_NEAR(one_progress.load(), 1.0, 1e-9);
  EXPECT_NEAR(four_progress.load(), 1.0, 1e-9);

  std::unique_ptr<ray[]> rays = primary_rays(v, w, h);
  ray_pass whole = pass();
  const ray_list hits = cast_rays(whole, list_of(rays.get(), size_t{w} * h));
  ASSERT_GT(hits.size, 0u);
  size_t written = 0;
  for (size_t k = 0; k < one.size(); ++k) {
    ASSERT_LE(one[k].writes, 1) << k;
    ASSERT_EQ(one[k].writes, four[k].writes) << k;
    ASSERT_EQ(one[k].distance2, four[k].distance2) << k;
    ASSERT_EQ(one[k].normal, four[k].normal) << k;
    // Primary rays share the eye: a ray's hit does not depend on the others.
    ASSERT_EQ(one[k].writes, rays[k].travelled >= 0 ? 1 : 0) << k;
    if (one[k].writes) {
      ASSERT_EQ(one[k].distance2, length_squared(sub(rays[k].origin, v.location))) << k;
      ASSERT_NEAR(length(one[k].normal), 1.0, 1e-6) << k;
    }
    written += one[k].writes;
  }
  EXPECT_EQ(written, hits.size);
}

}  // namespace
}  // namespace olm
