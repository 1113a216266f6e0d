// The chaos game: determinism, edge choice, warm-up and case selection.
#include "render/graph/chaos_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>

#include "host/lua/thread_context.h"
#include "host/nodes/map_nodes.h"
#include "render/camera/image_output.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/scene_builder.h"

namespace olm {
namespace {

using testing::dim_map;
using testing::recording_camera;
using testing::scene_builder;
using testing::test_map;

// Publishes a generator seeded 5489 as the thread's for the test's duration.
class ChaosGame : public ::testing::Test {
 protected:
  void SetUp() override { current_random = &generator; }
  void TearDown() override { current_random = nullptr; }

  // Compiles the scene and starts a game on it.
  void start(ifs_base* scene) {
    ASSERT_TRUE(compile_render_graph(scene, graph));
    game = std::make_unique<chaos_game>(graph);
    game->resize_buffers();
    game->start();
  }

  twister generator{5489u};
  scene_builder sb;
  render_graph graph;
  std::unique_ptr<chaos_game> game;
};

TEST_F(ChaosGame, FirstAcceptedPointsRepeatFromRunToRun) {
  std::vector<std::array<double, 3>> runs[2];
  for (auto& points : runs) {
    generator.seed(5489u);
    scene_builder local;
    auto* cam = local.make<recording_camera>();
    cam->record = true;
    render_graph g;
    ASSERT_TRUE(compile_render_graph(
        testing::recursive_union(local, cam, testing::tetrahedron_maps(local)), g));
    chaos_game cg(g);
    cg.resize_buffers();
    cg.start();
    for (int accepted = 0; accepted < 1000;) accepted += cg.step();
    // The camera also sees the warm-up walks, which are not accepted.
    points.assign(cam->points.end() - 1000, cam->points.end());
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Points lie in the tetrahedron and are not all the same.
  EXPECT_NE(runs[0].front(), runs[0].back());
  for (const auto& p : runs[0])
    EXPECT_LE(std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]), 3.0 + 1e-9);
}

TEST_F(ChaosGame, EqualMapsAreChosenEquallyOften) {
  auto* cam = sb.make<recording_camera>();
  cam->record = true;
  start(testing::recursive_union(sb, cam, testing::tetrahedron_maps(sb)));
  const int n = 1000000;
  int counts[4] = {};
  int accepted = 0;
  while (accepted < n) {
    cam->map_ids.clear();
    cam->points.clear();
    if (!game->step()) continue;
    ++accepted;
    // The last map applied before the camera is the one the root's union chose.
    ASSERT_FALSE(cam->map_ids.empty());
    const int id = cam->map_ids.back();
    ASSERT_GE(id, 0);
    ASSERT_LT(id, 4);
    ++counts[id];
  }
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(counts[i] / double(n), 0.25, 0.01) << "map " << i;
  EXPECT_GT(game->adaptation_count, 0u);  // the counts passed adaptations
}

TEST_F(ChaosGame, NoStepIsAcceptedBeforeTheRootHas500Visits) {
  // A recursion warms up within its first walk, after every reset of the
  // vectors too.
  auto* cam = sb.make<recording_camera>();
  start(testing::recursive_union(sb, cam, testing::tetrahedron_maps(sb)));
  const graph_node& root = *graph.root();
  int accepted = 0;
  for (int i = 0; i < 30000; ++i) {
    if (game->step()) {
      ++accepted;
      ASSERT_GE(game->state(root).visits, kWarmVisits) << "step " << i;
    }
  }
  EXPECT_GT(accepted, 0);
}

TEST_F(ChaosGame, AProductRejectsItsFirstStepThoughTheCameraAcceptsIt) {
  // Until its members are refreshed a product's vector counts no visits.
  auto* cam = sb.make<recording_camera>();
  ifs_product* p = sb.product({sb.make<test_map>("x"), sb.make<dim_map>("y", 3, 2)});
  start(sb.compos({cam, p, sb.make<dim_map>("src", 0, 3, true)}));
  EXPECT_FALSE(game->step());
  EXPECT_EQ(cam->seen.load(), 1u);
  EXPECT_LT(game->state(*graph.root()).visits, kWarmVisits);
  EXPECT_TRUE(game->step());
}

TEST_F(ChaosGame, ATerminalKeepsItsVectorAndWarmsTheRootAtOnce) {
  auto* cam = sb.make<recording_camera>();
  cam->record = true;
  start(sb.compos({cam, sb.make<test_map>("half"), sb.make<dim_map>("src", 0, 3, true, 4.0)}));
  EXPECT_TRUE(game->step());
  EXPECT_EQ(game->state(*graph.root()).visits, kWarmVisits + 1);
  ASSERT_EQ(cam->points.size(), 1u);
  EXPECT_EQ(cam->points[0][0], 2.0);  // the source's 4 halved
}

TEST(ChaosGameCase, SelectorValuesPickEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    double h;
    size_t count, edge;
  } cases[] = {
      {0.5, 3, 1},   {-3, 3, 0},     {10, 3, 2},  {0, 3, 0},     {-0.0, 3, 0},
      {1, 3, 1},     {1.000001, 3, 2}, {2, 3, 2}, {2.5, 3, 2},   {1e-300, 3, 1},
      {nan, 3, 0},   {-nan, 3, 0},   {inf, 3, 2}, {-inf, 3, 0},  {1e300, 3, 2},
      {9.3e18, 4, 3}, {2.0, 1, 0},   {0.5, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(case_edge(c.h, c.count), c.edge) << "h " << c.h << " of " << c.count;
}

TEST_F(ChaosGame, ACaseNodeFollowsItsSelectorAndDropsCutOffBranches) {
  // The selector source writes h first; branch k marks x with 10 * (k + 1).
  struct { double h; double x; } cases[] = {{-1, 10}, {0.5, 20}, {7, 30}, {2, -1}};
  for (const auto& c : cases) {
    scene_builder local;
    auto* cam = local.make<recording_camera>();
    cam->record = true;
    ifs_case* choice = local.choose({local.make<test_map>("b0", 0.0, std::array<double, 3>{10, 0, 0}),
                                     local.make<test_map>("b1", 0.0, std::array<double, 3>{20, 0, 0}),
                                     local.unite({}),  // does not compile: cut off
                                     local.make<test_map>("b3", 0.0, std::array<double, 3>{30, 0, 0})});
    render_graph g;
    ASSERT_TRUE(compile_render_graph(
        local.compos({cam, choice, local.make<dim_map>("sel", 0, 4, true, c.h)}), g));
    chaos_game cg(g);
    cg.resize_buffers();
    cg.start();
    int accepted = 0;
    for (int i = 0; i < 2000; ++i) accepted += cg.step();
    if (c.x < 0) {
      EXPECT_EQ(accepted, 0) << "h " << c.h;
      continue;
    }
    ASSERT_GT(accepted, 0) << "h " << c.h;
    EXPECT_EQ(cam->points.back()[0], c.x) << "h " << c.h;
  }
}

TEST_F(ChaosGame, NonFiniteVectorsFallBackToUniformWeights) {
  auto* cam = sb.make<recording_camera>();
  auto maps = testing::tetrahedron_maps(sb);
  maps.push_back(sb.make<test_map>("blowup", std::numeric_limits<double>::infinity()));
  start(testing::recursive_union(sb, cam, maps));
  for (int i = 0; i < 1000; ++i) game->step();
  game->adapt_weights(false);
  const graph_node& u = *graph.nodes[1];
  ASSERT_EQ(u.edges.size(), 5u);
  for (size_t k = 0; k < 5; ++k)
    EXPECT_DOUBLE_EQ(game->stats(u.edges[k]).cumulative, (k + 1) / 5.0);
}

TEST_F(ChaosGame, StepsDoNotAllocateAfterWarmUp) {
  auto* cam = sb.make<recording_camera>();
  ifs_product* p = sb.product({sb.make<test_map>("x"), sb.make<dim_map>("y", 3, 2)});
  ifs_case* c = sb.choose({sb.make<test_map>("b0"), sb.make<test_map>("b1")});
  ifs_union* u = sb.make<ifs_union>();
  for (ifs* m : testing::tetrahedron_maps(sb)) u->members.push_back(sb.compos({m, u}));
  u->members.push_back(sb.compos({p, sb.make<dim_map>("src", 0, 3, true)}));
  u->members.push_back(sb.compos({c, sb.make<dim_map>("sel", 0, 3, true, 0.5)}));
  start(sb.compos({cam, u}));
  for (int i = 0; i < 1000; ++i) game->step();
  size_t allocations;
  {
    olm::testing::allocation_counter counter;
    // Past a reset of the vectors and an adaptation of the weights.
    for (int i = 0; i < 200000; ++i) game->step();
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(game->adaptation_count, 0u);
}

// Fails every point, or every point after the first `passes`.
class failing_map final : public ifs {
 public:
  explicit failing_map(int passes = 0) : ifs(3, 3), passes(passes) {}
  bool apply(double* out, const double* in, point_state&) const override {
    if (calls.fetch_add(1) >= passes) return false;
    for (int i = 0; i < 3; ++i) out[i] = in[i];
    return true;
  }
  int passes;
  mutable std::atomic<int> calls{0};
};

TEST_F(ChaosGame, LoopsThatNeverChangeTheirVectorStayWithinThePathBound) {
  // A walk refreshes a vector that its edge has used by walking further;
  // on a loop without maps, or through a map that has failed, nothing on
  // the loop changes, so only the bound on the path length ends the walk.
  struct Case {
    const char* name;
    std::function<ifs_base*(scene_builder&)> loop;
  };
  const Case cases[] = {
      {"a structure of itself", [](scene_builder& b) { return b.compos({nullptr}); }},
      {"a union of itself", [](scene_builder& b) { return b.unite({nullptr}); }},
      {"a product of itself", [](scene_builder& b) { return b.product({nullptr}); }},
      {"a loop through a failing map",
       [](scene_builder& b) { return b.compos({b.make<failing_map>(), nullptr}); }},
      {"a loop through a map that fails after a while",
       [](scene_builder& b) { return b.compos({b.make<failing_map>(2000), nullptr}); }},
  };
  for (const Case& c : cases) {
    scene_builder b;
    render_graph g;
    ifs_base* scene = b.compos({b.make<recording_camera>(), c.loop(b)});
    if (!compile_render_graph(scene, g)) continue;  // refused: nothing to walk
    chaos_game game(g);
    game.resize_buffers();
    game.start();
    for (int i = 0; i < 3000; ++i) game.step();
    // By now every map on the loop fails: no point is accepted any more.
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(game.step()) << c.name;
  }
}

TEST_F(ChaosGame, AStopRequestFailsTheWalkAtOnce) {
  auto* cam = sb.make<recording_camera>();
  start(testing::recursive_union(sb, cam, testing::tetrahedron_maps(sb)));
  std::atomic<uint32_t> requests{0};
  game->poll_stop(&requests, 0x01);
  int accepted = 0;
  for (int i = 0; i < 2000; ++i) accepted += game->step();
  EXPECT_GT(accepted, 0);
  requests = 0x02;  // another request: the walk goes on
  EXPECT_TRUE(game->step());
  requests = 0x01;
  const size_t seen = cam->seen.load();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(game->step());
  EXPECT_EQ(cam->seen.load(), seen);  // not a single map applied
}

// Shared work offered while run() plays ends the run at the end of that
// block of steps; work that the worker has already run does not.
TEST_F(ChaosGame, RunLeavesForOfferedWorkAtTheEndOfTheBlock) {
  struct offering_camera final : ifs_camera {
    bool apply(double*, const double*, point_state& ps) const override {
      ps.weight_signal = 1;
      if (++taken == 1000) serial->store(7);
      return true;
    }
    std::atomic<uint64_t>* serial = nullptr;
    mutable uint64_t taken = 0;  // one per step
  };
  std::atomic<uint64_t> serial{0};
  auto* cam = sb.make<offering_camera>();
  cam->serial = &serial;
  start(testing::recursive_union(sb, cam, testing::tetrahedron_maps(sb)));
  uint64_t accepted = 0;
  EXPECT_EQ(game->run(100000, nullptr, accepted, {&serial, 0}), 1024u) << "the 1000th step's block ends at 1024";
  EXPECT_EQ(game->run(5000, nullptr, accepted, {&serial, 7}), 5000u) << "already run";
  EXPECT_EQ(game->run(5000, nullptr, accepted, {&serial, 6}), 0u) << "offered before the run";
}

TEST_F(ChaosGame, PerturbationFactorCycles) {
  start(testing::recursive_union(sb, sb.make<recording_camera>(), testing::tetrahedron_maps(sb)));
  // start() left the uniform weights' factor 3.
  std::vector<double> seen;
  for (int i = 0; i < 4; ++i) {
    game->adapt_weights(true);
    seen.push_back(game->perturbation());
  }
  EXPECT_EQ(seen, (std::vector<double>{6, 0, 3, 6}));
}


// run() queues the camera's points and takes them after each block, and
// plays a plain camera over a node of affine loops in one fused loop; what
// it leaves (pixels, rewards, edge probabilities, accepted and counted
// points, the point box) must be what as many step() calls leave, and what
// run() leaves through the general walk. Scenes: the tetrahedron and a
// triangle of folded affine maps (the fused shape), and a union of two parts
// (whose edges adapt to the camera's rewards) of general and of affine maps.
// Pictures: one small, taken at once, and one large enough to be queued;
// each without a quality target and with one that the run passes (the
// points after it are not recorded, whatever block they fall in).
TEST(ChaosGameBlocks, RunLeavesWhatStepsLeave) {
  struct outcome {
    uint64_t accepted = 0;
    uint64_t counted = 0;
    std::vector<float> depth;
    std::vector<double> rewards, cumulative;
    vec3 centre{0, 0, 0};
    double radius = 0;
    bool operator==(const outcome&) const = default;
  };
  enum mode { steps, blocks, general_blocks };
  auto play = [](int scene, bool large, bool target, mode m) {
    twister generator(5489u);
    current_random = &generator;
    outcome o;
    {
      scene_builder sb;
      auto* cam = sb.make<ifs_camera>();
      cam->view.location = {0.3, -4.5, 2};
      cam->view.look_at = {0, 0, 0};
      cam->view.sky = {0, 0, 1};
      cam->view.width = large ? 1024 : 64;
      cam->view.height = large ? 768 : 48;
      cam->view.flags = view_location | view_look_at | view_sky;
      EXPECT_TRUE(cam->view.make_frame());
      if (target) cam->set_quality(0.0455);
      // As scenes write it: U = {}; U = {{maps, U}, ..., "+"}, which
      // compiles into one node of loops under the camera.
      auto loops = [&](const std::vector<vec3>& corners) {
        ifs_compos* named = sb.make<ifs_compos>();
        ifs_union* u = sb.make<ifs_union>();
        for (const vec3& c : corners) {
          auto* scale = sb.make<ifs_affine>(affine_kind::scale);
          scale->params = {0.5};
          scale->prepare({});
          auto* t = sb.make<ifs_affine>(affine_kind::translate);
          t->params = {c[0] / 2, c[1] / 2, c[2] / 2};
          t->prepare({});
          u->members.push_back(sb.compos({t, scale, named}));
        }
        named->members.push_back(u);
        return sb.compos({cam, named});
      };
      ifs_base* root;
      if (scene == 0) {
        root = loops({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}});
      } else if (scene == 1) {
        auto* general = testing::recursive_union(sb, cam, testing::tetrahedron_maps(sb));
        auto* affine = testing::affine_tetrahedron(sb, cam);
        root = sb.compos({cam, sb.unite({general->members[1], affine->members[1]})});
      } else {
        root = loops({{-1, -1, 0}, {1, -1, 0}, {0, 0.7320508, 0}});
      }
      render_graph graph;
      EXPECT_TRUE(compile_render_graph(root, graph));
      cam->prepare({});
      chaos_game game(graph);
      game.resize_buffers();
      game.start();
      game.general_only = m == general_blocks;
      // Past an adaptation, which finishes a block in its middle.
      constexpr uint32_t kSteps = kAdaptSteps + 1000;
      if (m == steps) {
        for (uint32_t i = 0; i < kSteps; ++i) o.accepted += game.step();
      } else {
        // Runs of odd lengths: blocks end everywhere.
        for (uint32_t done = 0, n = 1; done < kSteps; n = n * 7 % 301 + 1)
          done += game.run(std::min(n, kSteps - done), nullptr, o.accepted);
      }
      const auto* out = dynamic_cast<subcam2d*>(cam->output().get());
      EXPECT_NE(out, nullptr);
      if (out) {
        EXPECT_EQ(out->defers_points(), large);
        for (size_t i = 0; i < out->pixels.size(); ++i) o.depth.push_back(out->pixels.depth(i));
      }
      for (const auto& n : graph.nodes)
        for (const graph_edge& e : n->edges) {
          o.rewards.push_back(game.stats(e).reward);
          o.cumulative.push_back(game.stats(e).cumulative);
        }
      ifs_camera::flush_point_counts();
      o.counted = cam->counters.point_count.load();
      EXPECT_TRUE(cam->bounding_sphere(o.centre, o.radius));
    }
    current_random = nullptr;
    return o;
  };
  for (int scene : {0, 1, 2})
    for (bool large : {false, true})
      for (bool target : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "scene " << scene << (large ? ", large" : ", small")
                                          << (target ? ", target" : ""));
        const outcome reference = play(scene, large, target, steps);
        EXPECT_GT(reference.accepted, 500u);
        if (target)
          EXPECT_EQ(reference.counted, 45500u);
        else
          EXPECT_GT(reference.counted, 90000u);
        EXPECT_GT(std::count_if(reference.depth.begin(), reference.depth.end(), [](float d) { return d != 0; }),
                  100);
        EXPECT_TRUE(reference == play(scene, large, target, blocks));
        EXPECT_TRUE(reference == play(scene, large, target, general_blocks));
      }
}

}  // namespace
}  // namespace olm
