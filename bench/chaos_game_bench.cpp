// Chaos-game steps per second per thread on the Sierpinski tetrahedron:
// four ifs.affine3d maps in a recursive union, into a counting camera; and
// the draws of the game's generator beside the library's twister, which
// yields the same numbers.
#include <benchmark/benchmark.h>

#include <random>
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

// Draws as the game makes them (one a step, turned into [0, 1)).
template <class Generator>
void BM_Draws(benchmark::State& state) {
  Generator g(5489u);
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) sum += static_cast<uint32_t>(g()) * 2.3283064370807974e-10;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(BM_Draws<std::mt19937>)->Name("BM_Draws/library_twister");
BENCHMARK(BM_Draws<twister>)->Name("BM_Draws/twister");
BENCHMARK(BM_ChaosGameTetrahedron)->Threads(1)->UseRealTime();
BENCHMARK(BM_ChaosGameTetrahedronBlocks)->Threads(1)->UseRealTime();
BENCHMARK(BM_ChaosGameTetrahedron)->Threads(2)->Threads(4)->ThreadPerCpu()->UseRealTime();

}  // namespace
}  // namespace olm

BENCHMARK_MAIN();
