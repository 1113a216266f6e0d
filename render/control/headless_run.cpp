// The headless run loop.
#include "render/control/headless_run.h"

#include <memory>

#include "platform/threads.h"
#include "render/camera/ifs_camera.h"
#include "render/control/design_context.h"

namespace olm {
namespace {

// Like the stop dialog: renew the stop a second after it was asked for,
// then interrupt the script.
constexpr int64_t kRenewStopMs = 1000;
constexpr int64_t kProgressMs = 1000;

// A scene that cannot render would otherwise wait for its picture forever.
std::string render_failure(DesignContext& dc) {
  if (std::string why = dc.pool.load_error(); !why.empty())
    return "the scene does not compile: " + why;
  return dc.render_error();
}

}  // namespace

run_result run_headless(DesignContext& dc, platform::MessageQueue& queue, std::string source,
                        const headless_options& o) {
  bool finished = false;
  dc.set_run_finished_handler([&] { finished = true; });
  // A traced camera records no points: count them all the same, so that
  // its target is reached and the checkpoint asks for the final picture.
  dc.count_unrecorded.store(true);
  dc.set_source(std::move(source));
  dc.request_run();

  const int64_t start = platform::monotonic_ms();
  const int64_t limit = o.timeout_s > 0 ? static_cast<int64_t>(o.timeout_s * 1000) : -1;
  int64_t last_progress = start;
  uint64_t points_at_last_progress = 0;
  int64_t stop_sent = -1;
  bool timed_out = false, picture_done = false;
  std::string save_error, render_error;
  auto stop = [&](int64_t now) {
    stop_sent = now;
    dc.request_stop();
  };
  while (!finished) {
    queue.step(true, 100);
    const int64_t now = platform::monotonic_ms();
    if (render_error.empty() && stop_sent < 0) {
      render_error = render_failure(dc);
      if (!render_error.empty()) stop(now);
    }
    // The active camera's finished picture.
    if (ref_ptr<ifs_camera> cam = dc.pool.active_camera();
        cam && !picture_done && render_error.empty() && dc.target_pictures.load() > 0) {
      picture_done = true;
      if (!o.out_path.empty()) {
        std::shared_ptr<subcam> out = cam->output();
        if (!out || !out->save(o.out_path)) save_error = "cannot write " + o.out_path;
      }
      stop(now);
    }
    if (limit >= 0 && !timed_out && now - start > limit) {
      timed_out = true;
      stop(now);
    }
    if (timed_out && now - stop_sent > kTimeoutGraceMs) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "time-out after %g s; the run did not stop within %g s, nothing written",
                    o.timeout_s, kTimeoutGraceMs / 1000.0);
      dc.set_run_finished_handler(nullptr);
      return {run_outcome::abandoned, text};
    }
    if (stop_sent >= 0 && now - stop_sent > kRenewStopMs) {
      dc.request_stop();
      dc.install_interrupt_hook();
    }
    if (o.progress && now - last_progress >= kProgressMs) {
      const uint64_t points = dc.pool.points_so_far();
      const double rate = static_cast<double>(points - points_at_last_progress) * 1000.0 /
                          static_cast<double>(now - last_progress);
      last_progress = now;
      points_at_last_progress = points;
      std::string label;
      double p;
      if (dc.get_progress(label, p))
        std::fprintf(o.progress, "%s %5.1f%%, %.3g points/s, %llu points so far\n", label.c_str(),
                     p * 100, rate, static_cast<unsigned long long>(points));
    }
  }
  dc.set_run_finished_handler(nullptr);

  const std::string run_error = dc.error_text();
  if (!render_error.empty()) return {run_outcome::failed, render_error};
  if (!save_error.empty()) return {run_outcome::failed, save_error};
  if (timed_out) {
    char text[64];
    std::snprintf(text, sizeof text, "time-out after %g s", o.timeout_s);
    return {run_outcome::timed_out, text};
  }
  // A scene interrupted because its picture was done ended as asked.
  const bool interrupted_after_picture =
      picture_done && run_error.find("Interrupted") != std::string::npos;
  if (!run_error.empty() && !interrupted_after_picture) return {run_outcome::scene_error, run_error};
  return {};
}

}  // namespace olm
