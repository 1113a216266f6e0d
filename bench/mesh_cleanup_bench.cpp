// The clean-up of a polygonised soup of about two million triangles: nested
// sphere shells, three vertices per triangle, as the volume output makes it.
#include <benchmark/benchmark.h>

#include "host/mesh/mesh.h"
#include "tests/host/mesh/mesh_testing.h"

namespace olm {
namespace {

void BM_CleanupSoup(benchmark::State& state) {
  const int bands = static_cast<int>(state.range(0));
  const testing::indexed_surface outer = testing::sphere(300, 300, 300, 250, bands);
  const testing::indexed_surface inner = testing::sphere(300, 300, 300, 200, bands / 2, true);
  uint64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mesh m;
    testing::append_soup(m, outer);
    testing::append_soup(m, inner);
    triangles = m.triangles.size();
    state.ResumeTiming();
    benchmark::DoNotOptimize(m.cleanup());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_CleanupSoup)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace olm

BENCHMARK_MAIN();
