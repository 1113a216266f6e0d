// How long a pause and a stop asked for during the "Building:" phase take to
// be answered, as orbiloom-batch renders a scene: DELAY_MS after the active
// camera enters the phase, the user's pause is asked for and timed until the
// workers have paused; after the resume the camera starts again, and the
// same delay into its next "Building:" phase a stop is asked for and timed
// until every worker has left.
//
// One run per process (a host renders one scene run as orbiloom-batch does);
// scripts/bench repeats it.
//
//   stop_latency_bench APP_DIR SCENE.olm THREADS DELAY_MS
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_host.h"
#include "render/camera/camera_counters.h"
#include "render/control/design_context.h"
#include "render/control/headless_run.h"

namespace {

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Polls every 100 microseconds until f holds or the run is over.
template <class F>
bool wait_for(const std::atomic<bool>& running, F f) {
  for (;;) {
    if (f()) return true;
    if (!running.load()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: stop_latency_bench APP_DIR SCENE.olm THREADS DELAY_MS\n");
    return 2;
  }
  const std::string app = argv[1], scene = argv[2];
  const int threads = std::atoi(argv[3]);
  const int delay_ms = std::atoi(argv[4]);

  olm::bench::bench_host b;
  if (!b.start(app, scene, threads)) return 1;
  olm::DesignContext& dc = *b.dc;

  std::atomic<bool> running{true};
  double pause_s = -1, stop_s = -1;
  auto building = [&] {
    olm::camera_counters* c = dc.pool.active_counters.load();
    return c && c->phase.load() == olm::phase_building;
  };
  std::thread watcher([&] {
    if (!wait_for(running, building)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const bool still_building = building();
    auto t = clock_type::now();
    dc.pool.toggle_user_pause();
    if (!wait_for(running, [&] { return (dc.status.load() & olm::st_paused) != 0; })) return;
    pause_s = since(t);
    if (!still_building) std::fprintf(stderr, "the pause came after the building phase\n");
    dc.pool.toggle_user_pause();
    // The resume restarts the camera: its next building phase.
    if (!wait_for(running, [&] { return !building(); })) return;
    if (!wait_for(running, building)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (!building()) std::fprintf(stderr, "the stop came after the building phase\n");
    t = clock_type::now();
    dc.request_stop();
    if (!wait_for(running, [&] { return !dc.pool.has_workers(); })) return;
    stop_s = since(t);
  });
  olm::headless_options options;
  olm::run_headless(dc, b.main_queue, b.text, options);
  running = false;
  watcher.join();
  dc.end_run();

  std::printf("threads %d, %d ms into \"Building:\": pause answered in %.3f s, stop in %.3f s\n", threads,
              delay_ms, pause_s, stop_s);
  std::printf("pause_seconds=%.6f\nstop_seconds=%.6f\n", pause_s, stop_s);
  b.finish();
  return pause_s < 0 || stop_s < 0 ? 1 : 0;
}
