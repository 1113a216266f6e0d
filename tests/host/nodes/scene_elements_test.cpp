// Elements, shaders and the small maps, as scripts and workers use them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/lua/thread_context.h"
#include "host/nodes/ifs_shader.h"
#include "host/nodes/ifs_static.h"
#include "host/nodes/small_maps.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "tests/support/test_host.h"

namespace olm {
namespace {

// Hands every collected map back so that tests can bind nodes.
struct list_collector final : map_collector {
  // Keeps a borrowed pointer in the order of collection; the collector frees nothing.
  void collect(ifs* node) override { nodes.push_back(node); }
  std::vector<ifs*> nodes;
};

class SceneElements : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.started) << h.startup_error; }
  // Returns the C++ node behind a Lua global, or null when the node is of another type. The
  // pointer is borrowed, so use it while the global still holds the element.
  template <class T>
  T* node(const char* global) {
    lua_getglobal(h.L(), global);
    T* n = dynamic_cast<T*>(node_of_table(h.L(), -1));
    lua_pop(h.L(), 1);
    return n;
  }
  std::string eval(const std::string& expr) { return h.eval(expr); }
  testing::TestHost h{""};
};

TEST_F(SceneElements, FogAndSsaoUpdates) {
  ASSERT_EQ(h.run("fog = ifs.fog() ao = ifs.SSAO()"), "");
  ifs_fog* fog = node<ifs_fog>("fog");
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->density.load(), 0);
  ASSERT_EQ(h.run("fog:update{0.5, 0.5, 0.5, 0.1}"), "");
  EXPECT_EQ(fog->density.load(), 0.1);
  EXPECT_EQ(fog->fog_color[0].load(), 0.5);
  ASSERT_EQ(h.run("fog:update{0, 0.25, 'x'}"), "");  // 0 is below the smallest accepted
  // An entry that is refused leaves its old value: 0 and 'x' keep 0.5, while 0.25 is taken between
  // them. A bad entry does not stop the ones after it.
  EXPECT_EQ(fog->fog_color[0].load(), 0.5);
  EXPECT_EQ(fog->fog_color[1].load(), 0.25);
  EXPECT_EQ(fog->fog_color[2].load(), 0.5);
  ifs_SSAO* ao = node<ifs_SSAO>("ao");
  ASSERT_EQ(h.run("ao:update{300, 20}"), "");
  // Neither 300 nor 20 is taken, and neither is clamped to a nearby limit: the radius reads 0 and
  // the strength 1.
  EXPECT_EQ(ao->radius.load(), 0);
  EXPECT_EQ(ao->strength.load(), 1.0);
  ASSERT_EQ(h.run("ao:update{4, '2'}"), "");
  EXPECT_EQ(ao->radius.load(), 4);
  // A numeric string counts as a number here, unlike the 'x' given to the fog.
  EXPECT_EQ(ao->strength.load(), 2);
}

TEST_F(SceneElements, ElementsBindTheirArgumentsChain) {
  ASSERT_EQ(h.run("m = ifs.affine3d.scale{2} bg = ifs.background(m) none = ifs.ambient(m, m)"), "");
  list_collector c;
  ifs_background* bg = node<ifs_background>("bg");
  // Binding hands each map of the argument's chain to the collector and sets the chain's
  // dimensions, here the three inputs of scale.
  ASSERT_TRUE(bg->bind(&c));
  ASSERT_EQ(c.nodes.size(), 1u);
  EXPECT_EQ(c.nodes[0], node<ifs>("m"));
  EXPECT_EQ(bg->chain.in_dim, 3);
  // Without a collector, bind reports failure and also empties the chain left by the earlier bind.
  EXPECT_FALSE(bg->bind(nullptr));
  EXPECT_TRUE(bg->chain.maps.empty());
  EXPECT_EQ(node<ifs_ambient>("none")->argument.get(), nullptr);  // two arguments: none kept
}

TEST_F(SceneElements, ShaderConstructors) {
  EXPECT_EQ(eval("ifs.shader()"), "");
  EXPECT_NE(eval("ifs.shader(5)").find("invalid argument"), std::string::npos);
  // shader_reset builds an element even when given arguments, while shader returns nothing without
  // one and raises an error for a number.
  EXPECT_EQ(eval("ifs.check(ifs.shader(ifs.affine3d.scale{1})), ifs.check(ifs.shader_reset(1, 2))"),
            "true true");
}

// A chain must fit its shader at both ends: enough outputs to make a colour, and no fewer inputs
// than the shader asks for. A shader_reset without any chain still has to bind.
TEST_F(SceneElements, ShaderBindRefusesShortChains) {
  ASSERT_EQ(h.run("ok = ifs.shader(ifs.affine3d.scale{1})\n"
                  "short = ifs.shader(ifs.noise.perlin(3))\n"  // one output
                  "amb = ifs.shader_amb(ifs.affine3d.scale{1})\n"  // 3 inputs < 12
                  "bare = ifs.shader_reset()"),
            "");
  list_collector c;
  EXPECT_TRUE(node<ifs_shader>("ok")->bind(&c));
  EXPECT_FALSE(node<ifs_shader>("short")->bind(&c));
  EXPECT_FALSE(node<ifs_shader>("amb")->bind(&c));
  EXPECT_TRUE(node<ifs_shader>("bare")->bind(&c));
}

TEST_F(SceneElements, MaterialFromChainOutputs) {
  // The number of outputs picks the model: three colours and a fourth value give Blinn-Phong, five
  // give Cook-Torrance with roughness and fresnel last. The trailing () binds no parameters, so
  // all three arguments remain inputs.
  ASSERT_EQ(h.run("f = ifs.luafunc(function(x, y, z) return x, y, z, -30 end, 3, 4)\n"
                  "s = ifs.shader(f())\n"
                  "ct = ifs.shader(ifs.luafunc(function(x, y, z) return x, y, z, 0.3, 0.8 end, 3, 5)())"),
            "");
  list_collector c;
  ifs_shader* s = node<ifs_shader>("s");
  ASSERT_TRUE(s->bind(&c));
  const float v[] = {0.2f, 0.4f, 0.6f};
  material m;
  ASSERT_TRUE(s->eval_material(v, 3, m));
  EXPECT_EQ(m.model, model_blinn_phong);
  // The sign of -30 is dropped from the shininess, and the specular colour below equals the
  // surface colour.
  EXPECT_EQ(m.shininess, 30);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(m.diffuse[i], v[i]);
    EXPECT_FLOAT_EQ(m.specular[i], v[i]);
    EXPECT_FLOAT_EQ(m.ambient[i], v[i]);
  }
  ifs_shader* ct = node<ifs_shader>("ct");
  ASSERT_TRUE(ct->bind(&c));
  // Fills the same material again, so the model left by the first shader has to be replaced.
  ASSERT_TRUE(ct->eval_material(v, 3, m));
  EXPECT_EQ(m.model, model_cook_torrance);
  EXPECT_DOUBLE_EQ(m.roughness, 0.3);
  EXPECT_DOUBLE_EQ(m.fresnel, 0.8);
}

// Follows one point through a, b, a and a reset. The list goes from a(p1) to a(p1), b(p1), then to
// b(p1), a(p2), and ends empty.
TEST_F(SceneElements, SamplesFollowThePoint) {
  ASSERT_EQ(h.run("a = ifs.shader(ifs.affine3d.scale{1}) b = ifs.shader(ifs.affine3d.scale{1})\n"
                  "r = ifs.shader_reset()"),
            "");
  list_collector c;
  ifs_shader* a = node<ifs_shader>("a");
  ifs_shader* b = node<ifs_shader>("b");
  ifs_shader* r = node<ifs_shader>("r");
  ASSERT_TRUE(a->bind(&c) && b->bind(&c) && r->bind(&c));
  a->shader_index = 1, b->shader_index = 2;
  shader_sample* free_samples = nullptr;
  shader_sample_list* free_lists = nullptr;
  point_state ps(3);
  // A shader takes its records from these pools, whose heads live in the test. The state named
  // plain at the end has none, and apply on it must fail.
  ps.free_samples = &free_samples;
  ps.free_lists = &free_lists;
  const double p1[] = {1, 2, 3}, p2[] = {4, 5, 6};
  double out[3];
  ASSERT_TRUE(a->apply(out, p1, ps));
  ASSERT_TRUE(b->apply(out, p1, ps));
  ASSERT_TRUE(a->apply(out, p2, ps));  // a's sample is replaced and moves to the end
  ASSERT_NE(ps.samples, nullptr);
  ASSERT_EQ(ps.samples->samples.size(), 2u);
  EXPECT_EQ(ps.samples->samples[0]->shader, b);
  EXPECT_EQ(ps.samples->samples[1]->shader, a);
  // The sample stores the point as floats, and it is the second point: nothing of a's first sample
  // remains.
  EXPECT_EQ(ps.samples->samples[1]->values, (std::vector<float>{4, 5, 6}));
  double rgb[3];
  ASSERT_TRUE(ps.samples->eval_color(rgb));
  // The colour is that of b, now first in the list; a's sample would have given 4 and 6.
  EXPECT_EQ(rgb[0], 1);  // b's chain is the identity of (1, 2, 3)
  EXPECT_EQ(rgb[2], 3);
  ASSERT_TRUE(r->apply(out, p2, ps));
  // A reset leaves the point with an empty list rather than a null one, and an empty list yields
  // no colour.
  EXPECT_TRUE(ps.samples->samples.empty());
  EXPECT_FALSE(ps.samples->eval_color(rgb));
  // Everything goes back to the pools; nothing is lost.
  drop_samples(ps.samples, &free_samples, &free_lists);
  int lists = 0, samples = 0;
  // Counts without unlinking. Lists are chained by next_free and samples by next, and the loops
  // below move the head on before they delete a record.
  for (auto* l = free_lists; l; l = l->next_free) ++lists;
  for (auto* s = free_samples; s; s = s->next) ++samples;
  EXPECT_EQ(lists, 2);  // the first list was reused for the third point
  // One record for each of the three shader applies: a's old sample was still held when its
  // replacement was taken, so it could not be reused.
  EXPECT_EQ(samples, 3);
  while (free_lists) delete std::exchange(free_lists, free_lists->next_free);
  while (free_samples) delete std::exchange(free_samples, free_samples->next);
  // Outside the chaos game a shader fails.
  point_state plain(3);
  EXPECT_FALSE(a->apply(out, p1, plain));
}

// A point's list is shared with the node it came from and with points
// queued for a camera: a reset emptied it in place for all of them, and a
// large picture, whose camera queues its points, lost every colour.
TEST_F(SceneElements, AResetLeavesSharedListsAlone) {
  ASSERT_EQ(h.run("a = ifs.shader(ifs.affine3d.scale{1}) r = ifs.shader_reset()"), "");
  list_collector c;
  ifs_shader* a = node<ifs_shader>("a");
  ifs_shader* r = node<ifs_shader>("r");
  ASSERT_TRUE(a->bind(&c) && r->bind(&c));
  a->shader_index = 1;
  shader_sample* free_samples = nullptr;
  shader_sample_list* free_lists = nullptr;
  point_state ps(3);
  ps.free_samples = &free_samples;
  ps.free_lists = &free_lists;
  const double p[] = {1, 2, 3};
  double out[3];
  ASSERT_TRUE(a->apply(out, p, ps));
  // Stands in for a camera's queue. With a second holder the reset may not empty the list in place
  // and must give the point another one.
  shader_sample_list* queued = use_samples(ps.samples);  // another holder
  ASSERT_TRUE(r->apply(out, p, ps));
  ASSERT_NE(ps.samples, nullptr);
  EXPECT_TRUE(ps.samples->samples.empty());
  ASSERT_EQ(queued->samples.size(), 1u);
  EXPECT_EQ(queued->samples[0]->shader, a);
  double rgb[3];
  // The queued list must still evaluate after the point's reset, with the third component of p as
  // its last colour.
  ASSERT_TRUE(queued->eval_color(rgb));
  EXPECT_EQ(rgb[2], 3);
  // A list the point alone holds is emptied where it is.
  ASSERT_TRUE(a->apply(out, p, ps));
  ASSERT_TRUE(r->apply(out, p, ps));
  EXPECT_TRUE(ps.samples->samples.empty());
  // Every record goes back to the pools once its holders let go.
  drop_samples(queued, &free_samples, &free_lists);
  drop_samples(ps.samples, &free_samples, &free_lists);
  int lists = 0, samples = 0;
  for (auto* l = free_lists; l; l = l->next_free) ++lists;
  for (auto* s = free_samples; s; s = s->next) ++samples;
  // The three are the queued list, the empty one made by the first reset, and the one made by the
  // second a->apply. The second reset adds none, as the point alone held its list.
  EXPECT_EQ(lists, 3);
  // The queued list still held the first sample, so the second a->apply needed a record of its
  // own.
  EXPECT_EQ(samples, 2);
  while (free_lists) delete std::exchange(free_lists, free_lists->next_free);
  while (free_samples) delete std::exchange(free_samples, free_samples->next);
}

TEST_F(SceneElements, LuaFunctionMaps) {
  // Parameters in braces fill the last arguments of the function: with {7}, two arguments leave
  // one input, so x = 2 gives 2 * 7 = 14 and 2 + 7 = 9. The result 'x' is no number and becomes 0,
  // while '0x10' converts to 16.
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"ifs.to_function(ifs.luafunc(function(x, k) return x * k, x + k, 'x' end, 2, 3){7})(2)",
       "14 9 0"},
      {"ifs.to_function(ifs.luafunc(function(x) return '0x10', ' 2.5 ' end, 1, 2)())(0)", "16 2.5"},
      {"ifs.to_function(ifs.luafunc(function(x) error('no') end, 1, 1)())(1)", ""},
      {"ifs.luafunc(function() end, 2, 3){7, 8, 9}", "invalid dimension"},
      {"ifs.luafunc(1, 2, 3)", "invalid arguments"},
      {"ifs.luafunc(print, 2)", "invalid arguments"},
      {"ifs.luafunc(print, -1, 3)", "invalid arguments"},
      {"ifs.luafunc(print, 256, 3)", "invalid arguments"},
      {"ifs.luafunc(print, 'x', 3)", "bad argument #2"},
  };
  for (const auto& c : cases) {
    const std::string got = eval(c.code);
    // An empty expectation needs its own branch, because searching for an empty string succeeds in
    // any error text.
    if (!*c.result)
      EXPECT_EQ(got, "") << c.code;
    else if (got.rfind("error: ", 0) == 0)
      EXPECT_NE(got.find(c.result), std::string::npos) << c.code << " gave " << got;
    else
      EXPECT_EQ(got, c.result) << c.code;
  }
  ASSERT_EQ(h.run("n = ifs.luafunc(function() end, 2, 3){7}"), "");
  ifs_luafunc* n = node<ifs_luafunc>("n");
  // Two arguments less one bound parameter leave one input. Three parameters for two arguments, as
  // in the table above, are an error.
  EXPECT_EQ(n->in_dim, 1);
  EXPECT_EQ(n->out_dim, 3);
}

// Output i of shift(n) is input (i - n) mod 3, so shift(1) starts with the third value and 7 acts
// like 1. The smallest 32-bit integer is included because negating it overflows.
TEST_F(SceneElements, ShiftAndResize) {
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"ifs.to_function(ifs.shift(-1))(1, 2, 3)", "2 3 1"},
      {"ifs.to_function(ifs.shift(1))(1, 2, 3)", "3 1 2"},
      {"ifs.to_function(ifs.shift(7))(1, 2, 3)", "3 1 2"},
      {"ifs.to_function(ifs.shift(-2147483648))(1, 2, 3)", "3 1 2"},  // -2^31 = 1 mod 3
      {"ifs.to_function(ifs.resize(5))(1, 2)", "1 2 0 0 0"},
      {"ifs.to_function(ifs.resize(1))(1, 2, 3)", "1"},
      {"ifs.resize(0)", "Invalid argument"},
      {"ifs.resize(256)", "Invalid argument"},
      {"ifs.resize()", "Number of arguments"},
      {"ifs.shift(1, 2)", "Number of arguments"},
  };
  for (const auto& c : cases) {
    const std::string got = eval(c.code);
    if (got.rfind("error: ", 0) == 0)
      EXPECT_NE(got.find(c.result), std::string::npos) << c.code << " gave " << got;
    else
      EXPECT_EQ(got, c.result) << c.code;
  }
}

// Lua maps applied by eight workers, each on its own Lua thread, as the
// chaos game applies them.
class LuaMapWorkers : public SceneElements {
 protected:
  static constexpr int kWorkers = 8;
  // Applies the map m to the points (i, w) for i < n on worker w; counts
  // the points whose results are not expected(i, w).
  template <class Expected>
  std::vector<int> run_workers(int n, Expected expected) {
    ifs_luafunc* m = node<ifs_luafunc>("m");
    // ASSERT_NE needs a function returning void, so the null case is reported here and left by
    // hand below.
    EXPECT_NE(m, nullptr);
    // Starts at -1, so a worker that never ran cannot pass for one with no wrong points.
    std::vector<int> wrong(kWorkers, -1);
    if (!m) return wrong;
    std::vector<thread_context_ptr> contexts;
    for (int i = 0; i < kWorkers; ++i) contexts.emplace_back(new thread_context());
    std::vector<std::thread> workers;
    // w is captured by value because the loop changes it while threads start. The rest is captured
    // by reference, which holds because every thread is joined before this function returns.
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        // Must come before the first apply, so that the map runs on this worker's own Lua thread.
        // It is withdrawn again before the thread ends.
        publish_thread_context(contexts[w].get());
        // Each worker writes only its own element, so the counts need no lock.
        wrong[w] = 0;
        for (int i = 0; i < n; ++i) {
          const double in[] = {static_cast<double>(i), static_cast<double>(w)};
          double out[2];
          point_state ps(2);
          const auto [e0, e1] = expected(i, w);
          // Compares exactly: the expected results are small whole numbers, which doubles hold
          // without rounding.
          if (!m->apply(out, in, ps) || out[0] != e0 || out[1] != e1) ++wrong[w];
        }
        publish_thread_context(nullptr);
      });
    // All workers have to finish before their contexts are destroyed on the next line.
    for (auto& t : workers) t.join();
    contexts.clear();
    return wrong;
  }
};

TEST_F(LuaMapWorkers, SimpleMapAtOnce) {
  ASSERT_EQ(h.run("m = ifs.luafunc(function(x, y, k) return x * k + y, x - y end, 3, 2){3}"), "");
  // k is bound to 3, so point (2, 1) gives 2 * 3 + 1 = 7 and 2 - 1 = 1. Results mixed up between
  // workers would show, since w enters both values.
  const auto wrong = run_workers(5000, [](int i, int w) {
    return std::pair<double, double>(i * 3.0 + w, i - w);
  });
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(wrong[w], 0) << w;
}

// The map grows its worker's stack and leaves garbage; another thread keeps
// collecting, so worker stacks are often oversized while their workers read
// the results.
TEST_F(LuaMapWorkers, RecursingMapThatMakesGarbageWhileAnotherThreadCollects) {
  // depth(n) returns n after n nested calls, so i = 150 recurses 30 + 50 = 80 deep and returns 80.
  // The tostring calls leave the garbage, and the fourth string read back gives x + y + 4.
  ASSERT_EQ(h.run("local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end\n"
                  "m = ifs.luafunc(function(x, y)\n"
                  "  local parts = {}\n"
                  "  for i = 1, 4 do parts[i] = tostring(x + y + i) end\n"
                  "  return depth(30 + x % 100), tonumber(parts[4])\n"
                  "end, 2, 2)()"),
            "");
  thread_context_ptr collector_context(new thread_context());
  std::atomic<bool> done{false};
  std::thread collector([&] {
    publish_thread_context(collector_context.get());
    // Collects at least once even if the workers finish before this thread gets going. The yield
    // lets other threads run between steps.
    do {
      lua_gc(current_lua_state, LUA_GCSTEP, 0);
      std::this_thread::yield();
    } while (!done);
    publish_thread_context(nullptr);
  });
  const auto wrong = run_workers(200, [](int i, int w) {
    return std::pair<double, double>(30 + i % 100, i + w + 4);
  });
  // Set only after run_workers has joined its threads, so collection goes on for as long as any
  // worker is applying the map.
  done = true;
  collector.join();
  // The collector thread publishes this context, so it may be destroyed only after the join.
  collector_context.reset();
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(wrong[w], 0) << w;
}

}  // namespace
}  // namespace olm
