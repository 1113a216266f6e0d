// The render-graph compiler: scenes compiled to graphs, compared as text.
#include "render/graph/render_graph.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "host/nodes/map_nodes.h"
#include "render/render_limits.h"
#include "tests/support/scene_builder.h"

namespace olm {
namespace {

using testing::dim_map;
using testing::recording_camera;
using testing::scene_builder;
using testing::test_map;

// Compiles small scenes from a scene_builder into a render_graph and checks what comes out. Most
// graph shapes are compared as text: dump() prints nodes and edges, naming the maps through
// map_name(), and a table holds the expected print for each scene. The later tests look at the
// graph's state directly: the nesting limit, readiness, the binding and release of maps, and the
// lists of cameras, lights and shaders. The last one skips compilation and numbers the levels of a
// graph linked by hand.
std::string map_name(const ifs* m) {
  if (auto* t = dynamic_cast<const test_map*>(m)) return t->name;
  if (auto* d = dynamic_cast<const dim_map*>(m)) return d->name;
  if (dynamic_cast<const ifs_camera*>(m)) return "cam";
  if (dynamic_cast<const ifs_light*>(m)) return "light";
  if (dynamic_cast<const ifs_cutoff*>(m)) return "cut";
  if (dynamic_cast<const ifs_shader*>(m)) return "shader";
  return "?";
}

// One line per node: index, kind, level, size, offset (and selector); one
// per edge: target, chain, input and output offsets, traced.
std::string dump(const render_graph& g) {
  // Indexed by the node's kind, so the order must follow that enum.
  static const char* const kinds[] = {"choice", "product", "case"};
  std::ostringstream s;
  for (const auto& n : g.nodes) {
    s << "N" << n->index << " " << kinds[n->kind] << " L" << n->level << " s" << n->size << " @"
      << n->offset;
    // Printed just for nodes that have a selector; among the expected texts that is the case node.
    if (n->selector) s << " sel N" << n->selector->index;
    s << "\n";
    for (const graph_edge& e : n->edges) {
      s << "  -> N" << e.target->index << " [";
      for (size_t i = 0; i < e.chain.maps.size(); ++i)
        s << (i ? " " : "") << map_name(e.chain.maps[i].get());
      s << "]";
      // Zero offsets are left out, so an edge without "in" or "out" starts at component 0 on that
      // side.
      if (e.input_offset) s << " in" << e.input_offset;
      if (e.output_offset) s << " out" << e.output_offset;
      if (e.traced) s << " T";
      s << "\n";
    }
  }
  return s.str();
}

struct graph_case {
  const char* name;
  // Builds its nodes in the builder it is given, so the table holds recipes and a scene exists
  // only while its own case runs.
  std::function<ifs_base*(scene_builder&)> scene;
  const char* expected;  // null: the scene must not load
};

TEST(RenderGraph, CompilesScenesToTheExpectedGraphs) {
  const graph_case cases[] = {
      {"a single map produces no points",
       [](scene_builder& sb) { return sb.make<test_map>("a"); }, nullptr},
      {"an empty union produces no points",
       [](scene_builder& sb) { return sb.unite({}); }, nullptr},
      {"a composition of maps without a source produces no points",
       [](scene_builder& sb) { return sb.compos({sb.make<test_map>("a"), sb.make<test_map>("b")}); },
       nullptr},
      {"a composition ending in a source",
       [](scene_builder& sb) {
         // The source reads 0 components and writes 3. N0 thus holds 3 at offset 0, and the
         // terminal N1 holds none and lies behind it at offset 3.
         return sb.compos({sb.make<test_map>("a"), sb.make<dim_map>("src", 0, 3, true)});
       },
       "N0 choice L1 s3 @0\n"
       "  -> N1 [src a]\n"
       "N1 choice L0 s0 @3\n"},
      {"what follows a source is never compiled",
       [](scene_builder& sb) {
         return sb.compos({sb.make<test_map>("a"), sb.make<dim_map>("src", 0, 3, true),
                           sb.make<test_map>("never")});
       },
       "N0 choice L1 s3 @0\n"
       "  -> N1 [src a]\n"
       "N1 choice L0 s0 @3\n"},
      {"an empty composition ends its branch at the terminal node",
       [](scene_builder& sb) {
         // The union is made before its members are filled in, because one of them refers back to
         // it.
         ifs_union* u = sb.make<ifs_union>();
         // The u behind the empty composition is not reached: [a] leads to the terminal N1, not
         // back to N0. That terminal has 3 components, which a reads, where a source alone would
         // leave it 0.
         u->members = {sb.compos({sb.make<test_map>("a"), sb.compos({}), u}),
                       sb.make<dim_map>("src", 0, 3, true)};
         return u;
       },
       "N0 choice L1 s3 @0\n"
       "  -> N1 [a]\n"
       "  -> N1 [src]\n"
       "N1 choice L0 s3 @3\n"},
      {"a recursive union of two maps under a camera",
       [](scene_builder& sb) {
         // Both members lead back to the union, so their edges target N1 itself and no terminal
         // node appears.
         return testing::recursive_union(sb, sb.make<recording_camera>(),
                                         {sb.make<test_map>("a"), sb.make<test_map>("b")});
       },
       "N0 choice L1 s3 @0\n"
       "  -> N1 [cam]\n"
       "N1 choice L0 s3 @3\n"
       "  -> N1 [a]\n"
       "  -> N1 [b]\n"},
      {"map chains between junctions fold, the farthest map first",
       [](scene_builder& sb) {
         // A point travels from the edge's target towards its owner, so {a1, a2, u} folds to [a2
         // a1]: a2 is applied first. In the same way c comes before the camera.
         ifs_union* u = sb.make<ifs_union>();
         u->members = {sb.compos({sb.make<test_map>("a1"), sb.make<test_map>("a2"), u}),
                       sb.compos({sb.make<test_map>("b"), u})};
         return sb.compos({sb.make<recording_camera>(), sb.make<test_map>("c"), u});
       },
       "N0 choice L1 s3 @0\n"
       "  -> N1 [c cam]\n"
       "N1 choice L0 s3 @3\n"
       "  -> N1 [a2 a1]\n"
       "  -> N1 [b]\n"},
      {"255 components load",
       [](scene_builder& sb) { return sb.compos({sb.make<dim_map>("src", 0, 255, true)}); },
       "N0 choice L1 s255 @0\n"
       "  -> N1 [src]\n"
       "N1 choice L0 s0 @255\n"},
      {"256 components fail",
       [](scene_builder& sb) { return sb.compos({sb.make<dim_map>("src", 0, 256, true)}); },
       nullptr},
      {"a recursion that grows its vector fails",
       [](scene_builder& sb) {
         // grow turns 3 components into 6 and leads back to the union that it is a member of, so
         // the load must fail.
         ifs_union* u = sb.make<ifs_union>();
         u->members = {sb.compos({sb.make<dim_map>("grow", 3, 6), u}),
                       sb.compos({sb.make<test_map>("b"), u})};
         return sb.compos({sb.make<recording_camera>(), u});
       },
       nullptr},
      {"a case takes its selector from what follows it; a branch that fails is cut off",
       [](scene_builder& sb) {
         // The selector source writes 4 components: the first picks the branch and the branches
         // read the other three, hence in1. The empty union does not compile, but its edge stays
         // as [cut], so the branches keep their numbers. Offsets add up the sizes: 0, 3, 3 + 3 =
         // 6, 6 + 4 = 10.
         ifs_case* c = sb.choose({sb.make<test_map>("x"), sb.unite({})});
         return sb.compos({sb.make<recording_camera>(), c, sb.make<dim_map>("sel", 0, 4, true)});
       },
       "N0 choice L3 s3 @0\n"
       "  -> N1 [cam]\n"
       "N1 case L2 s3 @3 sel N2\n"
       "  -> N2 [x] in1\n"
       "  -> N2 [cut] in1\n"
       "N2 choice L1 s4 @6\n"
       "  -> N3 [sel]\n"
       "N3 choice L0 s0 @10\n"},
      {"product members write behind each other",
       [](scene_builder& sb) {
         // x writes components 0 to 2 and y writes its two from 3 on, hence out3 and a size of 3 +
         // 2 = 5. Both read the same N2. The offsets follow as 0, 5, 10 and 13.
         ifs_product* p = sb.product({sb.make<test_map>("x"), sb.make<dim_map>("y", 3, 2)});
         return sb.compos({sb.make<recording_camera>(), p, sb.make<dim_map>("src", 0, 3, true)});
       },
       "N0 choice L3 s5 @0\n"
       "  -> N1 [cam]\n"
       "N1 product L2 s5 @5\n"
       "  -> N2 [x]\n"
       "  -> N2 [y] out3\n"
       "N2 choice L1 s3 @10\n"
       "  -> N3 [src]\n"
       "N3 choice L0 s0 @13\n"},
      {"a traced recursion marks its whole level",
       [](scene_builder& sb) {
         // Only the first member has the marker, yet the edge of b and the camera's edge are
         // traced too. The marker itself leaves no entry in the chain.
         ifs_union* u = sb.make<ifs_union>();
         u->members = {sb.compos({sb.make<ifs_trace>(), sb.make<test_map>("a"), u}),
                       sb.compos({sb.make<test_map>("b"), u})};
         return sb.compos({sb.make<recording_camera>(), u});
       },
       "N0 choice L1 s3 @0\n"
       "  -> N1 [cam] T\n"
       "N1 choice L0 s3 @3\n"
       "  -> N1 [a] T\n"
       "  -> N1 [b] T\n"},
      {"a root over traced and untraced parts puts the untraced edges first",
       [](scene_builder& sb) {
         // The traced part is listed first in the scene but comes second in the graph, as N2 at
         // the lowest level. Its marker does not spread to the plain recursion or to that one's
         // camera edge.
         ifs_union* traced = sb.make<ifs_union>();
         traced->members = {sb.compos({sb.make<ifs_trace>(), sb.make<test_map>("a"), traced})};
         ifs_union* plain = sb.make<ifs_union>();
         plain->members = {sb.compos({sb.make<test_map>("b"), plain})};
         return sb.unite({sb.compos({sb.make<recording_camera>(), traced}),
                          sb.compos({sb.make<recording_camera>(), plain})});
       },
       "N0 choice L2 s3 @0\n"
       "  -> N1 [cam]\n"
       "  -> N2 [cam] T\n"
       "N1 choice L1 s3 @3\n"
       "  -> N1 [b]\n"
       "N2 choice L0 s3 @6\n"
       "  -> N2 [a] T\n"},
  };
  for (const graph_case& c : cases) {
    // Declared before the graph, so the graph is destroyed first, while the builder still exists.
    scene_builder sb;
    render_graph g;
    const bool loaded = compile_render_graph(c.scene(sb), g);
    if (!c.expected) {
      EXPECT_FALSE(loaded) << c.name << "\n" << dump(g);
      // A refused scene must not leave a half-built graph behind.
      EXPECT_TRUE(g.nodes.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(dump(g), c.expected) << c.name;
  }
}

// The compile walks keep their own stacks: nesting is bounded by a limit
// with a message, not by the thread's stack (this one's is a few MB). The
// worker-pool tests load a scene nested 50000 deep.
TEST(RenderGraph, ScenesNestedPastTheDepthLimitFailWithAMessage) {
  for (bool unions : {false, true}) {
    scene_builder sb;
    auto* m = sb.make<test_map>("m");
    ifs_base* s = sb.compos({m, sb.make<dim_map>("src", 0, 3, true)});
    // The innermost composition is a level of its own, so kMaxSceneDepth wraps around it go one
    // past the limit.
    for (size_t i = 0; i < kMaxSceneDepth; ++i)
      s = unions ? static_cast<ifs_base*>(sb.unite({s, m})) : sb.compos({m, s});
    render_graph g;
    std::string why;
    EXPECT_FALSE(compile_render_graph(s, g, &why)) << unions;
    EXPECT_EQ(why, "structures nest more than 100000 levels deep");
    EXPECT_TRUE(g.nodes.empty());
  }
}

TEST(RenderGraph, TraceStatesDecideReadiness) {
  scene_builder sb;
  render_graph g;
  auto* cam = sb.make<recording_camera>();
  ASSERT_TRUE(compile_render_graph(
      testing::recursive_union(sb, cam, {sb.make<test_map>("a"), sb.make<test_map>("b")}), g));
  EXPECT_FALSE(g.is_ready());  // no trace marker: no set graph
  // Loads into the graph that still holds the first scene, without a reset in between; readiness
  // must follow the new scene.
  ASSERT_TRUE(compile_render_graph(
      testing::recursive_union(sb, cam, {sb.make<test_map>("a"), sb.make<ifs_trace>()}), g));
  EXPECT_TRUE(g.is_ready());
  g.reset();
  EXPECT_FALSE(g.is_ready());
}

TEST(RenderGraph, BindsEveryMapOncePerLoadAndUnbindsItOnce) {
  scene_builder sb;
  render_graph g;
  // Meets the compiler twice, in the chains of both union members, but must be bound a single
  // time.
  auto* shared = sb.make<test_map>("shared");  // on two edges of the graph
  auto* other = sb.make<test_map>("other");
  auto* extra = sb.make<test_map>("extra");  // handed over by other's bind
  other->hand_over = extra;
  auto* bg = sb.make<ifs_background>();
  auto* cam = sb.make<recording_camera>();
  ifs_union* u = sb.make<ifs_union>();
  u->members = {sb.compos({shared, u}), sb.compos({other, shared, u})};
  ifs_base* root = sb.compos({cam, bg, u});
  // The counters run on across loads, so equality with the load's number means exactly one bind
  // and one unbind per round. The second round also shows that a graph can be loaded again after a
  // reset.
  for (int load = 1; load <= 2; ++load) {
    ASSERT_TRUE(compile_render_graph(root, g));
    EXPECT_EQ(shared->binds, load);
    EXPECT_EQ(other->binds, load);
    EXPECT_TRUE(shared->bound && other->bound);
    // The element is held by the graph and given to the camera.
    EXPECT_TRUE(bg->in_graph);
    // An element such as the background is held without being bound as a map.
    EXPECT_FALSE(bg->bound);
    EXPECT_TRUE(extra->in_graph);
    EXPECT_EQ(cam->background.get(), bg);
    // The two are the background and the map that other handed over.
    EXPECT_EQ(g.held.size(), 2u);
    ASSERT_EQ(g.cameras.size(), 1u);
    g.reset();
    EXPECT_EQ(shared->unbinds, load);
    EXPECT_EQ(other->unbinds, load);
    EXPECT_FALSE(shared->bound || bg->in_graph || extra->in_graph);
    // The reset also takes the background back from the camera, so that nothing of the old load
    // stays with it.
    EXPECT_FALSE(cam->background);
  }
}

TEST(RenderGraph, ListsCamerasAndLightsOnceEvenUnreachable) {
  scene_builder sb;
  render_graph g;
  auto* cam = sb.make<recording_camera>();
  auto* late = sb.make<recording_camera>();  // after the source: no point reaches it
  auto* light = sb.make<testing::test_light>();
  ifs_union* u = sb.make<ifs_union>();
  // The camera stands in both members and must be listed once. The light follows it in the first
  // member only, and late stands behind a source, where the compile of the chains ends.
  u->members = {sb.compos({cam, light, sb.make<dim_map>("src", 0, 3, true), late}),
                sb.compos({cam, sb.make<test_map>("m"), sb.make<dim_map>("src2", 0, 3, true)})};
  ASSERT_TRUE(compile_render_graph(u, g));
  // Counts late as well: the list covers the scene, not just what points can reach. The loop at
  // the end checks that late is in no chain.
  EXPECT_EQ(g.cameras.size(), 2u);
  EXPECT_EQ(g.lights.size(), 1u);
  ASSERT_EQ(cam->lights.size(), 1u);  // collected below the camera, once
  EXPECT_EQ(cam->lights[0].get(), light);
  for (const auto& n : g.nodes)
    for (const graph_edge& e : n->edges)
      for (const auto& m : e.chain.maps) EXPECT_NE(m.get(), late);
}

TEST(RenderGraph, NumbersShadersFromOne) {
  scene_builder sb;
  render_graph g;
  auto* s1 = sb.make<ifs_shader_phong>();
  auto* s2 = sb.make<ifs_shader_phong>();
  ASSERT_TRUE(compile_render_graph(
      testing::recursive_union(sb, sb.make<recording_camera>(),
                               {s1, s2, s1}),
      g));
  // s1 is used by two members but gets one number, so the indices are 1 and 2 and no listed shader
  // has 0.
  ASSERT_EQ(g.shaders.size(), 2u);
  for (size_t i = 0; i < g.shaders.size(); ++i)
    EXPECT_EQ(g.shaders[i]->shader_index, static_cast<int>(i + 1));
}

// Graphs made by hand for the level numbering.
struct hand_graph {
  render_graph g;
  // The graph owns the node. The returned pointer stays valid while more nodes are added, as the
  // vector moves only the owning pointers.
  graph_node* add() { return g.nodes.emplace_back(std::make_unique<graph_node>()).get(); }
  // Sets just the target; the chain and the offsets keep their defaults, which is enough for
  // numbering levels.
  static void link(graph_node* from, graph_node* to) { from->edges.emplace_back().target = to; }
};

TEST(RenderGraph, LevelsOfACycleEndAndAreShared) {
  hand_graph h;
  graph_node* root = h.add();
  graph_node* a = h.add();
  graph_node* b = h.add();
  graph_node* end = h.add();
  hand_graph::link(root, a);
  hand_graph::link(a, b);
  hand_graph::link(b, a);  // two-node cycle
  hand_graph::link(b, end);
  // Expected are level 0 for end, 1 shared by a and b, and 2 for root: an edge out of a cycle
  // leads to a lower level.
  h.g.assign_levels();
  // Numbering must leave the root in front, since the root is looked up as the first node.
  EXPECT_EQ(h.g.nodes[0].get(), root);
  EXPECT_EQ(a->level, b->level);
  EXPECT_GT(root->level, a->level);
  EXPECT_GT(a->level, end->level);
  ASSERT_EQ(h.g.levels.size(), 3u);
  const graph_level& cycle = h.g.levels[a->level];
  EXPECT_EQ(cycle.count, 2u);
  // The edges between a and b are internal, one for each node, and the edge from b to end is the
  // external one.
  EXPECT_TRUE(cycle.internal && cycle.external && cycle.single_internal);
  for (auto& n : h.g.nodes) n->edges.clear();
}

}  // namespace
}  // namespace olm
