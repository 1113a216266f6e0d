// Time to the first finished "full" picture of a scene, as orbiloom-batch
// renders it (all threads unless told), and where that time goes: the
// active camera's phase is sampled every 100 microseconds, so the chaos game
// ("Calculating:", with the scene's set-up), the ray pass ("Building:") and
// the shading ("Rendering:") each get their share of the wall time.
//
// One run per process (a host renders one scene run as orbiloom-batch
// does); scripts/bench repeats it and keeps the fastest.
//
//   full_picture_bench APP_DIR SCENE.olm [THREADS]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_host.h"
#include "host/lua/lua_main.h"
#include "platform/message_queue.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"
#include "render/control/design_context.h"
#include "render/control/headless_run.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct phase_times {
  double total = 0, startup = 0, chaos = 0, building = 0, rendering = 0;
  uint64_t samples = 0;  // of the oversampled buffer
};

bool run_once(olm::DesignContext& dc, olm::platform::MessageQueue& queue, const std::string& text,
              const std::string& out, phase_times& t) {
  std::atomic<bool> running{true};
  double acc[4] = {0, 0, 0, 0};  // none, calculating, building, rendering
  const auto start = clock_type::now();
  std::thread sampler([&] {
    auto last = clock_type::now();
    while (running.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      const auto now = clock_type::now();
      int phase = olm::phase_none;
      if (olm::camera_counters* c = dc.pool.active_counters.load()) phase = c->phase.load();
      if (phase < 0 || phase > 3) phase = 0;
      acc[phase] += std::chrono::duration<double>(now - last).count();
      last = now;
    }
  });
  olm::headless_options options;
  options.out_path = out;
  const olm::run_result r = olm::run_headless(dc, queue, text, options);
  t.total = std::chrono::duration<double>(clock_type::now() - start).count();
  running = false;
  sampler.join();
  t.startup = acc[0];
  t.chaos = acc[1];
  t.building = acc[2];
  t.rendering = acc[3];
  if (olm::ifs_camera* cam = dc.pool.active_camera().get())
    if (auto* img = olm::output_as<olm::subcam2d>(cam->output().get())) t.samples = img->pixels.size();
  dc.end_run();
  if (r.outcome != olm::run_outcome::done) {
    std::fprintf(stderr, "full_picture_bench: the run failed: %s\n", r.message.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: full_picture_bench APP_DIR SCENE.olm [THREADS]\n");
    return 2;
  }
  const std::string app = argv[1], scene = argv[2];
  const int threads = argc > 3 ? std::atoi(argv[3]) : 0;

  olm::bench::bench_host b;
  if (!b.start(app, scene, threads)) return 1;
  olm::DesignContext& dc = *b.dc;
  olm::LuaMain& host = *b.host;
  const std::string& text = b.text;
  char tmpl[] = "/tmp/olm-full-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  const std::string out = std::string(dir) + "/full.png";

  phase_times best;
  if (!run_once(dc, b.main_queue, text, out, best)) return 1;
  std::remove(out.c_str());
  rmdir(dir);

  const double share = 100 / best.total;
  const int used = host.settings.thread_count > 0 ? host.settings.thread_count
                                                 : static_cast<int>(std::thread::hardware_concurrency());
  std::printf("first finished full picture, %d threads: %.3f s\n", used, best.total);
  std::printf("  start-up and scene load %8.3f s  %5.1f %%\n", best.startup, best.startup * share);
  std::printf("  chaos game              %8.3f s  %5.1f %%\n", best.chaos, best.chaos * share);
  std::printf("  ray pass                %8.3f s  %5.1f %%\n", best.building, best.building * share);
  std::printf("  shading                 %8.3f s  %5.1f %%\n", best.rendering, best.rendering * share);
  if (best.samples > 0)
    std::printf("  shading per sample      %8.3f us over %llu samples\n", best.rendering / best.samples * 1e6,
                static_cast<unsigned long long>(best.samples));
  std::printf("total_seconds=%.6f\n", best.total);
  std::printf("building_seconds=%.6f\n", best.building);
  b.finish();
  return 0;
}
