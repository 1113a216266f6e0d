// Chaos-game steps per second per thread on the Sierpinski tetrahedron:
// four ifs.affine3d maps in a recursive union, into a counting camera.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "host/ifs_struct.h"
#include "host/map_nodes.h"
#include "host/thread_context.h"
#include "render/graph/chaos_game.h"
#include "render/camera/ifs_camera.h"
#include "render/graph/render_graph.h"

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
    const double corners[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    auto* scale = own(new ifs_affine(affine_scale));
    scale->params = {0.5};
    scale->prepare();
    auto* u = own(new ifs_union);
    for (const auto& c : corners) {
      auto* t = own(new ifs_affine(affine_translate));
      t->params = {c[0] / 2, c[1] / 2, c[2] / 2};
      t->prepare();
      auto* member = own(new ifs_compos);
      member->members = {t, scale, u};
      u->members.push_back(member);
    }
    auto* root = own(new ifs_compos);
    root->members = {own(new counting_camera), u};
    if (!compile_render_graph(root, graph)) std::abort();
  }
  ~tetrahedron() {
    graph.reset();
    for (ifs_base* n : nodes) n->release();
  }
  template <class T>
  T* own(T* n) {
    nodes.push_back(n);
    return n;
  }
  std::vector<ifs_base*> nodes;
  render_graph graph;
};

tetrahedron& scene() {
  static tetrahedron t;
  return t;
}

void BM_ChaosGameTetrahedron(benchmark::State& state) {
  std::mt19937 generator(5489u + static_cast<unsigned>(state.thread_index()));
  current_random = &generator;
  chaos_game game(scene().graph);
  game.resize_buffers();
  game.start();
  for (int i = 0; i < 100000; ++i) game.step();  // warm-up
  int64_t accepted = 0;
  for (auto _ : state) accepted += game.step();
  state.SetItemsProcessed(state.iterations());
  state.counters["accepted"] = static_cast<double>(accepted);
  current_random = nullptr;
}
BENCHMARK(BM_ChaosGameTetrahedron)->Threads(1)->UseRealTime();
BENCHMARK(BM_ChaosGameTetrahedron)->Threads(2)->Threads(4)->ThreadPerCpu()->UseRealTime();

}  // namespace
}  // namespace olm

BENCHMARK_MAIN();
