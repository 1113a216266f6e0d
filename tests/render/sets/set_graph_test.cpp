// The set graph that the render graph builds for its traced part.
#include <gtest/gtest.h>

#include "host/nodes/map_nodes.h"
#include "render/sets/fset.h"
#include "tests/support/scene_builder.h"

namespace olm {
namespace {

using testing::recording_camera;
using testing::scene_builder;

ifs_affine* half_towards(scene_builder& sb, vec3 corner) {
  auto* a = sb.make<ifs_affine>(affine_kind::affine2d);
  a->map.m = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
  a->map.t = scale(corner, 0.5);
  return a;
}

// A traced Sierpinski tetrahedron: {trace, corner map, T} for each corner.
ifs_union* traced_tetrahedron(scene_builder& sb) {
  ifs_union* t = sb.make<ifs_union>();
  for (vec3 c : {vec3{1, 1, 1}, vec3{1, -1, -1}, vec3{-1, 1, -1}, vec3{-1, -1, 1}})
    t->members.push_back(sb.compos({sb.make<ifs_trace>(), half_towards(sb, c), t}));
  return t;
}

TEST(SetGraph, TwoTracedCamerasEachGetTheirPiece) {
  scene_builder sb;
  render_graph g;
  ifs_union* t = traced_tetrahedron(sb);
  auto* near_cam = sb.make<recording_camera>();
  auto* far_cam = sb.make<recording_camera>();
  // The second camera sees the tetrahedron moved by (10, 0, 0).
  auto* shift = sb.make<ifs_affine>(affine_kind::affine2d);
  shift->map.t = {10, 0, 0};
  ASSERT_TRUE(compile_render_graph(
      sb.unite({sb.compos({near_cam, t}), sb.compos({far_cam, shift, t})}), g));
  ASSERT_TRUE(g.is_ready());
  fset_union* root = g.build_sets();
  ASSERT_TRUE(root);
  EXPECT_TRUE(g.has_sets());
  EXPECT_FALSE(g.is_ready()) << "built once per load";
  ASSERT_TRUE(near_cam->camera_set);
  ASSERT_TRUE(far_cam->camera_set);
  set_bounds bn, bf;
  ASSERT_TRUE(near_cam->camera_set->map_bounds(bn));
  ASSERT_TRUE(far_cam->camera_set->map_bounds(bf));
  // The tetrahedron's corners (±1) lie within √3 of the centre.
  EXPECT_NEAR(bn.centre[0], 0, 0.1);
  EXPECT_NEAR(bf.centre[0], 10, 0.1);
  EXPECT_GE(bn.radius, std::sqrt(3.0) - 1e-9);
  EXPECT_LE(bn.radius, std::sqrt(3.0) * 1.05);

  g.release_sets();
  EXPECT_FALSE(near_cam->camera_set);
  EXPECT_FALSE(far_cam->camera_set);
  EXPECT_TRUE(g.is_ready());
}

TEST(SetGraph, FailedAnalysisGivesNoSetsAndIsNotRetried) {
  scene_builder sb;
  render_graph g;
  auto* cam = sb.make<recording_camera>();
  // test_map is no affine map: the loop keeps no map and cannot contract.
  ASSERT_TRUE(compile_render_graph(testing::recursive_union(
                                       sb, cam, {sb.make<testing::test_map>("a"), sb.make<ifs_trace>()}),
                                   g));
  EXPECT_FALSE(g.build_sets());
  EXPECT_FALSE(cam->camera_set);
  EXPECT_FALSE(g.is_ready());
  g.reset();
}

}  // namespace
}  // namespace olm
