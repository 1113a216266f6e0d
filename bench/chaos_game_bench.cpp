// Chaos-game steps per second per thread on the Sierpinski tetrahedron:
// four ifs.affine3d maps in a recursive union, into a counting camera.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/lua/thread_context.h"
#include "host/nodes/map_nodes.h"
#include "host/scene/ifs_struct.h"
#include "render/camera/ifs_camera.h"
#include "render/graph/chaos_game.h"
#include "render/graph/render_graph.h"
#include "tests/support/scene_builder.h"

namespace olm {
namespace {

class counting_camera final : public ifs_camera {
 public:
  bool apply(double*, const double*, point_state& ps) const override {
    ps.weight_signal = 1;
    return true;
  }
};

// The scene and its compiled graph, shared read-only by every thread.
struct tetrahedron {
  tetrahedron() {
    if (!compile_render_graph(testing::affine_tetrahedron(sb, sb.make<counting_camera>()), graph))
      std::abort();
  }
  ~tetrahedron() { graph.reset(); }
  testing::scene_builder sb;
  render_graph graph;
};

tetrahedron& scene() {
  static tetrahedron t;
  return t;
}

// A started game on the shared scene, drawing from the thread's own
// generator while it lives.
struct thread_game {
  explicit thread_game(const benchmark::State& state)
      : generator(5489u + static_cast<unsigned>(state.thread_index())), game(scene().graph) {
    current_random = &generator;
    game.resize_buffers();
    game.start();
  }
  ~thread_game() { current_random = nullptr; }
  twister generator;
  chaos_game game;
};

void BM_ChaosGameTetrahedron(benchmark::State& state) {
  thread_game t(state);
  for (int i = 0; i < 100000; ++i) t.game.step();  // warm-up
  int64_t accepted = 0;
  for (auto _ : state) accepted += t.game.step();
  state.SetItemsProcessed(state.iterations());
  state.counters["accepted"] = static_cast<double>(accepted);
}

// The same steps as the workers make them: in blocks through run().
void BM_ChaosGameTetrahedronBlocks(benchmark::State& state) {
  thread_game t(state);
  uint64_t accepted = 0;
  t.game.run(100000, nullptr, accepted);  // warm-up
  accepted = 0;
  constexpr uint32_t kBatch = 4096;
  for (auto _ : state) t.game.run(kBatch, nullptr, accepted);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["accepted"] = static_cast<double>(accepted);
}

BENCHMARK(BM_ChaosGameTetrahedron)->Threads(1)->UseRealTime();
BENCHMARK(BM_ChaosGameTetrahedronBlocks)->Threads(1)->UseRealTime();
BENCHMARK(BM_ChaosGameTetrahedron)->Threads(2)->Threads(4)->ThreadPerCpu()->UseRealTime();

}  // namespace
}  // namespace olm

BENCHMARK_MAIN();
