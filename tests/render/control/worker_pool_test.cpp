// The worker pool: seeds, the rendezvous under random requests, pause and
// resume, and the ifs.worker table.
#include "render/control/render_worker.h"
#include "render/control/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "host/lua/lua_main.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/threads.h"
#include "render/control/design_context.h"
#include "tests/support/render_host.h"
#include "tests/support/scene_builder.h"

namespace olm {
namespace {

using testing::recording_camera;
using testing::scene_builder;

// The tetrahedron as a recursive union U of four halving maps.
const char kTetrahedronUnion[] =
    "local s = ifs.affine3d.scale{0.5}\n"
    "local U = {}\n"
    "U[1] = {ifs.affine3d.translate{0.5, 0.5, 0.5}, s, U}\n"
    "U[2] = {ifs.affine3d.translate{0.5, -0.5, -0.5}, s, U}\n"
    "U[3] = {ifs.affine3d.translate{-0.5, 0.5, -0.5}, s, U}\n"
    "U[4] = {ifs.affine3d.translate{-0.5, -0.5, 0.5}, s, U}\n"
    "U[5] = '+'\n";

// A map that checks that the leader works alone: prepare() runs only while
// no worker applies a map and no other leader prepares.
class guard_map final : public ifs {
 public:
  guard_map() : ifs(3, 3) {}
  bool prepare(const app_settings& settings) override {
    if (preparing.fetch_add(1) != 0) overlaps.fetch_add(1);
    if (applying.load() != 0) overlaps.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (applying.load() != 0) overlaps.fetch_add(1);
    preparing.fetch_sub(1);
    prepared.fetch_add(1);
    return true;
  }
  bool apply(double* out, const double* in, point_state&) const override {
    applying.fetch_add(1);
    for (int i = 0; i < 3; ++i) out[i] = in[i];
    applying.fetch_sub(1);
    return true;
  }
  mutable std::atomic<int> applying{0};
  std::atomic<int> preparing{0}, overlaps{0}, prepared{0};
};

// The test thread is the host's user-interface thread, which has a Lua
// context, as the script thread does.
class WorkerPool : public testing::RenderHostTest {
 protected:
  ifs_base* tetrahedron(ifs* extra = nullptr) {
    auto maps = testing::tetrahedron_maps(sb);
    if (extra) maps.push_back(extra);
    return testing::recursive_union(sb, camera, maps);
  }
  uint64_t points() const {
    uint64_t sum = 0;
    for (const point_counter& c : dc->pool.points) sum += c.n.load();
    return sum;
  }
  // Polls until the condition holds; false after the guard against hangs
  // (10 s, longer for a long load in a sanitizer build on a busy machine).
  template <class F>
  bool eventually(F f, int64_t guard_ms = 10000) {
    const int64_t start = platform::monotonic_ms();
    while (!f())
      if (platform::monotonic_ms() - start > guard_ms) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  scene_builder sb;  // destroyed after TearDown has closed the host
  recording_camera* camera = sb.make<recording_camera>();
};

TEST_F(WorkerPool, WorkersTakeTheirSeedsFromAFreshlySeededGenerator) {
  host->settings.thread_count = 4;
  EXPECT_FALSE(dc->pool.start_workers());  // no scene
  dc->pool.set_scene(tetrahedron());
  for (int start = 0; start < 2; ++start) {
    (*current_random)();  // whatever the generator did before
    ASSERT_TRUE(dc->pool.start_workers());
    EXPECT_FALSE(dc->pool.start_workers());  // running
    ASSERT_EQ(dc->pool.worker_total(), 4u);
    const uint32_t expected[] = {3499211612u, 581869302u, 3890346734u, 3586334585u};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(dc->pool.worker(i).seed(), expected[i]) << i;
    dc->pool.stop_workers();
    EXPECT_FALSE(dc->pool.has_workers());
  }
}

TEST_F(WorkerPool, OneLeaderWorksAloneUnderRandomRequests) {
  host->settings.thread_count = 8;
  auto* guard = sb.make<guard_map>();
  ifs_base* scene = tetrahedron(guard);
  dc->pool.set_scene(scene);
  ASSERT_TRUE(dc->pool.start_workers());
  std::mt19937 rng(12345);
  for (int i = 0; i < 300; ++i) {
    switch (rng() % 5) {
      case 0:
        dc->pool.queue_update(*guard, true);
        break;
      case 1:
        dc->pool.queue_update(*guard, false);
        dc->pool.update_workers();
        break;
      case 2:
        dc->pool.set_scene(scene);
        break;
      case 3:
        dc->pool.pause_workers();
        dc->pool.update_workers();
        break;
      case 4:
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        break;
    }
  }
  dc->pool.stop_workers();
  EXPECT_FALSE(dc->pool.has_workers());
  EXPECT_EQ(guard->overlaps.load(), 0);
  EXPECT_GT(guard->prepared.load(), 0);
  EXPECT_GT(camera->restarts.load(), 0);
}

TEST_F(WorkerPool, PauseResumeAndStop) {
  dc->pool.pause_workers();  // no workers: returns at once
  host->settings.thread_count = 3;
  dc->pool.set_scene(tetrahedron());
  ASSERT_TRUE(dc->pool.start_workers());
  ASSERT_TRUE(eventually([&] { return points() > 0; }));

  dc->pool.pause_workers();
  EXPECT_TRUE(dc->status.load() & st_paused);
  dc->pool.pause_workers();  // already paused: returns at once
  const uint64_t at_pause = points();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(points(), at_pause);  // nobody iterates while paused

  dc->pool.update_workers();  // resumes
  EXPECT_TRUE(eventually([&] { return points() > at_pause; }));

  dc->pool.pause_workers();
  dc->pool.stop_workers();  // wakes the paused leader
  EXPECT_FALSE(dc->pool.has_workers());
  EXPECT_FALSE(dc->status.load() & st_running);
  dc->pool.pause_workers();  // stopped: returns at once
}

// Shared work runs on the caller and on the iterating workers, which then go
// back to their chaos game; without helpers it runs on the caller alone.
TEST_F(WorkerPool, IteratingWorkersTakePartInSharedWorkAndComeBack) {
  std::atomic<int> runs{0};
  dc->pool.run_shared([&] { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 1) << "no workers: the caller alone";

  host->settings.thread_count = 3;
  dc->pool.set_scene(tetrahedron());
  ASSERT_TRUE(dc->pool.start_workers());
  ASSERT_TRUE(eventually([&] { return points() > 0; }));
  std::mutex mutex;
  std::set<std::thread::id> threads;
  // Each run waits until all three workers have joined (or gives up after a
  // while, which the count below then shows).
  dc->pool.run_shared([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return threads.size() == 4;
    });
  });
  EXPECT_EQ(threads.size(), 4u) << "the caller and three workers";
  EXPECT_FALSE(dc->pool.help_wanted());
  const uint64_t after = points();
  EXPECT_TRUE(eventually([&] { return points() > after; })) << "the workers iterate again";
  dc->pool.stop_workers();
}

// Workers waiting at the rendezvous (here: two beside the paused leader)
// take part in shared work too, and wait again afterwards.
TEST_F(WorkerPool, WaitingWorkersTakePartInSharedWork) {
  host->settings.thread_count = 3;
  dc->pool.set_scene(tetrahedron());
  ASSERT_TRUE(dc->pool.start_workers());
  ASSERT_TRUE(eventually([&] { return points() > 0; }));
  dc->pool.pause_workers();
  ASSERT_TRUE(dc->status.load() & st_paused);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> runs{0};
  dc->pool.run_shared([&] {
    runs.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return threads.size() == 3;
    });
  });
  EXPECT_EQ(threads.size(), 3u) << "the caller and the two waiting workers";
  EXPECT_EQ(runs.load(), 3) << "each ran it once";
  const uint64_t at_pause = points();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(points(), at_pause) << "still paused";
  dc->pool.update_workers();  // resumes
  EXPECT_TRUE(eventually([&] { return points() > at_pause; }));
  dc->pool.stop_workers();
}

TEST_F(WorkerPool, PauseReturnsWhenTheWorkersStopFirst) {
  host->settings.thread_count = 2;
  dc->pool.set_scene(tetrahedron());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(dc->pool.start_workers());
    std::thread script([&] { dc->pool.pause_workers(); });
    dc->pool.stop_workers();
    script.join();
  }
}

TEST_F(WorkerPool, ASceneThatDoesNotCompilePausesTheLeader) {
  host->settings.thread_count = 2;
  dc->pool.set_scene(sb.make<testing::test_map>("alone"));  // produces no points
  ASSERT_TRUE(dc->pool.start_workers());
  ASSERT_TRUE(eventually([&] { return (dc->status.load() & st_paused) != 0; }));
  EXPECT_EQ(dc->pool.level_count.load(), 0);
  EXPECT_FALSE(dc->status.load() & st_running);
  // A new scene restarts the pool, which no longer counts as running.
  dc->pool.set_scene(tetrahedron());
  EXPECT_TRUE(dc->pool.has_workers());
  ASSERT_TRUE(eventually([&] { return points() > 0; }));
  dc->pool.stop_workers();
}

TEST_F(WorkerPool, TheLeaderCompilesScenesDeeperThanAThreadStack) {
  // The compile walks keep their own stacks: 50000 nested compositions,
  // which fold into one chain, are no burden to the leader's thread. (Its
  // points cross 50000 maps each: the test waits for the load alone.)
  constexpr int kDepth = 50000;
  host->settings.thread_count = 2;
  ifs_base* inner = sb.compos({sb.make<testing::test_map>("m"), sb.make<testing::dim_map>("src", 0, 3, true)});
  for (int i = 0; i < kDepth; ++i) inner = sb.compos({sb.make<testing::test_map>("m"), inner});
  dc->pool.set_scene(sb.compos({camera, inner}));
  ASSERT_TRUE(dc->pool.start_workers());
  ASSERT_TRUE(eventually([&] { return dc->pool.level_count.load() > 0; }, 120000));
  dc->pool.stop_workers();
  ASSERT_EQ(dc->pool.graph.nodes.size(), 2u);
  EXPECT_EQ(dc->pool.graph.root()->edges.front().chain.maps.size(), kDepth + 3u);
}

// The render leader unbinds the maps of the loaded scene before it compiles
// a new one: a gate among them holds the leader there, once, until the test
// opens it.
class gate_map final : public ifs {
 public:
  gate_map(std::atomic<bool>& armed, std::atomic<bool>& reached, std::atomic<bool>& open)
      : ifs(3, 3), armed_(armed), reached_(reached), open_(open) {}
  bool bind(map_collector* collector) override {
    if (!collector && on_render_worker() && armed_.exchange(false)) {
      reached_ = true;
      while (!open_) std::this_thread::yield();
    }
    return true;
  }

 private:
  std::atomic<bool>& armed_;
  std::atomic<bool>& reached_;
  std::atomic<bool>& open_;
};

// A map that says when it is gone.
class watched_map final : public ifs {
 public:
  explicit watched_map(std::atomic<bool>& gone) : ifs(3, 3), gone_(gone) {}
  ~watched_map() override { gone_ = true; }

 private:
  std::atomic<bool>& gone_;
};

// The script hands the leader a scene, and while the leader is about to
// compile it, replaces it and collects: the leader's scene, with every node
// under it, lives until the leader is done with it, and no longer.
TEST_F(WorkerPool, TheSceneBeingCompiledOutlivesTheScriptsLastReference) {
  host->settings.thread_count = 2;
  std::atomic<bool> armed{false}, reached{false}, open{false}, gone{false};
  lua_State* L = host->state();
  push_node(L, new gate_map(armed, reached, open));
  lua_setglobal(L, "gate");
  push_node(L, new watched_map(gone));
  lua_setglobal(L, "watched");
  auto run = [&](const std::string& chunk) {
    const bool ok = luaL_dostring(L, chunk.c_str()) == 0;
    const std::string error = ok ? "" : lua_tostring(L, -1);
    lua_settop(L, 0);
    return error;
  };
  ASSERT_EQ(run(std::string("function fresh(extra)\n") + kTetrahedronUnion +
                "  return {extra or ifs.affine3d.scale{1}, U}\n"
                "end\n"
                "ifs.worker.set_ifs(fresh(gate))\n"
                "gate = nil\n"
                "ifs.worker.start()\n"),
            "");
  ASSERT_TRUE(eventually([&] { return dc->pool.level_count.load() > 0; }, 120000));

  armed = true;
  ASSERT_EQ(run("ifs.worker.set_ifs(fresh(watched)) watched = nil"), "");
  while (!reached) std::this_thread::yield();
  // The leader holds the scene with the watched map and waits at the gate.
  ASSERT_EQ(run("ifs.worker.set_ifs(fresh()) collectgarbage('collect')"), "");
  EXPECT_FALSE(gone) << "a scene the leader compiles was collected under it";
  open = true;

  // Once the leader has loaded the next scene, which unbinds the maps of
  // this one, nothing holds it any more.
  EXPECT_TRUE(
      eventually([&] { return run("collectgarbage('collect')").empty() && gone; }, 120000));
  dc->pool.stop_workers();
}

// Scene churn as a script makes it: fresh scenes handed over while eight
// workers run, each followed by a full collection, so that the leader keeps
// compiling scenes whose last Lua reference is gone. The sanitizer builds
// run it for the races and the freed nodes.
TEST_F(WorkerPool, FreshScenesSwappedAndCollectedWhileWorkersRun) {
  host->settings.thread_count = 8;
  ASSERT_TRUE(run_scene(std::string("local function fresh(camera)\n") + kTetrahedronUnion +
                        "  return {camera, U}\n"
                        "end\n"
                        "local function cam()\n"
                        "  return ifs.camera{type = {'image', oversampling = 1}, size = {32, 24},\n"
                        "                    location = {2.2, -3.4, 1.6}, look_at = {0, 0, 0}}\n"
                        "end\n"
                        "ifs.worker.set_ifs(fresh(cam()))\n"
                        "ifs.worker.start()\n"
                        "for round = 1, 300 do\n"
                        "  local c = cam()\n"
                        "  ifs.worker.set_ifs(fresh(c))\n"
                        "  if round % 3 == 0 then ifs.worker.set_ifs(c) end\n"
                        "  collectgarbage('collect')\n"
                        "  rounds = round\n"
                        "end\n"
                        "ifs.worker.pause()\n"
                        "ifs.worker.stop()\n"));
  EXPECT_EQ(dc->error_text(), "");
  EXPECT_EQ(global("rounds"), "300");
}

// Runs a scene on the script thread, serving the main queue.
TEST_F(WorkerPool, TheLuaTableStartsPausesAndStops) {
  host->settings.thread_count = 2;
  dc->set_source(
      std::string("without = ifs.worker.start()\n") + kTetrahedronUnion +
      "assert(ifs.worker.set_ifs(U) == 1)\n"
      "first = ifs.worker.start()\n"
      "again = ifs.worker.start()\n"
      "ifs.worker.pause()\n"
      "ifs.worker.pause()\n"
      "ifs.worker.update()\n"
      "ifs.worker.stop()\n"
      "ifs.worker.pause()\n"
      "restart = ifs.worker.start()\n"
      "ok, err = pcall(ifs.worker.set_ifs, U, U)\n");
  dc->request_run();
  const int64_t start = platform::monotonic_ms();
  while (finished == 0 && platform::monotonic_ms() - start < 20000) main_queue.step(true, 20);
  ASSERT_EQ(finished, 1);
  EXPECT_EQ(dc->error_text(), "");
  auto global = [&](const char* name) {
    lua_State* L = host->state();
    lua_getglobal(L, name);
    std::string s = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  };
  EXPECT_EQ(global("without"), "0");
  EXPECT_EQ(global("first"), "1");
  EXPECT_EQ(global("again"), "0");
  EXPECT_EQ(global("restart"), "1");
  EXPECT_EQ(global("ok"), "false");
  EXPECT_NE(global("err").find("expected 1 arguments"), std::string::npos) << global("err");
  EXPECT_FALSE(dc->pool.has_workers());  // the end of the run stopped them
}

const std::string kTetrahedronScene = std::string(kTetrahedronUnion) +
    "ifs.worker.set_ifs(U)\n"
    "print(ifs.worker.start(), '\\n')\n"
    "ifs.worker.pause()\n"
    "ifs.worker.update()\n"
    "ifs.worker.stop()\n"
    "print('stopped\\n')\n";

TEST(WorkerPoolBatch, RunsTheTetrahedronAndExitsCleanly) {
  const char* bin = std::getenv("OLM_BIN_DIR");
  if (!bin) GTEST_SKIP() << "OLM_BIN_DIR is set by ctest";
  char tmpl[] = "/tmp/olm-wpb-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/scene.olm") << kTetrahedronScene;
  const std::string cmd = std::string(bin) + "/orbiloom-batch --timeout 60 " + dir +
                          "/scene.olm >" + dir + "/out 2>" + dir + "/err";
  const int status = std::system(cmd.c_str());
  std::ifstream out(dir + "/out"), err(dir + "/err");
  const std::string out_text((std::istreambuf_iterator<char>(out)), {});
  const std::string err_text((std::istreambuf_iterator<char>(err)), {});
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status)) << err_text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err_text;
  EXPECT_EQ(out_text, "1\nstopped\n") << err_text;
}

}  // namespace
}  // namespace olm
