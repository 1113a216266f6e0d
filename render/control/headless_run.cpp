// The headless run loop: polls the run every 100 ms, saves the active
// camera's output when it is done, and ends runs that can never finish.
#include "render/control/headless_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/threads.h"
#include "render/camera/env_output.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"
#include "render/camera/volume_output.h"
#include "render/control/design_context.h"

namespace olm {
namespace {

// Like the stop dialog: renew the stop a second after it was asked for,
// then interrupt the script.
constexpr int64_t kRenewStopMs = 1000;
constexpr int64_t kProgressMs = 1000;  // a line a second into a file or pipe
constexpr int64_t kInPlaceMs = 250;    // the line on a terminal
// Finishing the output from the points so far needs one more point: workers
// that give none within this are stuck.
constexpr int64_t kNextPointMs = 1000;

// An output file must name what the camera makes.
std::string extension_problem(const subcam& out, const std::string& path, const std::string& name) {
  const bool mesh = out.type() == camera_type::volume;
  if (output_extension(path) == (mesh ? ".obj" : ".png")) return "";
  return "--out " + name + ": the active camera makes " +
         (mesh ? "an OBJ mesh: name a .obj file" : "a PNG picture: name a .png file");
}

// What an output holds, for the line that reports it.
std::string describe(subcam& out) {
  char text[128] = "";
  switch (out.type()) {
    case camera_type::image:
      if (auto p = static_cast<subcam2d&>(out).picture())
        std::snprintf(text, sizeof text, "%d×%d", p->width(), p->height());
      break;
    case camera_type::env:
      if (auto p = static_cast<subcam_env&>(out).picture())
        std::snprintf(text, sizeof text, "%d×%d panorama", p->width(), p->height());
      break;
    case camera_type::volume:
      static_cast<subcam3d&>(out).with_mesh([&](const mesh& m) {
        std::snprintf(text, sizeof text, "%llu vertices, %llu triangles",
                      static_cast<unsigned long long>(m.vertices.size()),
                      static_cast<unsigned long long>(m.triangles.size()));
      });
      break;
    case camera_type::unset:
      break;
  }
  return text;
}

// The camera reached its target and its update is over without a request
// for another: no result will come unless one came already. Read under the
// locks with which the checkpoint and the update change these marks.
bool idle_at_target(ifs_camera& cam) {
  std::lock_guard<std::mutex> counters(cam.counters_mutex);
  std::lock_guard<std::mutex> update(cam.update_mutex);
  const uint64_t target = cam.counters.quality_target.load();
  return target != 0 && cam.counters.quality_reached.load() >= target && !cam.restart_pending &&
         !cam.update_requested && !cam.busy;
}

// Why a camera that finished its points made no output.
std::string empty_output_reason(ifs_camera& cam) {
  std::shared_ptr<subcam> out = cam.output();
  if (!out) return "the active camera has no output";
  if (out->type() == camera_type::env && cam.mode.load() == camera_mode::full)
    return "the environment camera's image is not updated in mode \"full\": use \"grayscale\" or "
           "\"color\"";
  if (auto* vol = output_as<subcam3d>(out.get())) {
    if (vol->point_count() == 0)
      return "the volume camera recorded no point (points of branches marked with ifs.trace "
             "are not recorded)";
    bool grid = false;
    vol->with_mesh([&](const mesh&) { grid = vol->nx() > 0; });
    if (!grid)
      return "the volume camera's points have no extent, or are too few to fit its grid: nothing "
             "is ever splatted";
    return "the volume camera's grid gave no triangle";
  }
  return "the active camera finished its points without an output";
}

// Lowers the camera's target to the points it has, so that the next point
// passes the checkpoint and the update finishes the output from them.
void finish_from_points_so_far(ifs_camera& cam) {
  std::lock_guard<std::mutex> lock(cam.counters_mutex);
  const uint64_t target = cam.counters.quality_target.load();
  if (target != 0 && cam.counters.quality_reached.load() >= target) return;  // on its way
  const uint64_t next = cam.counters.point_count.load() + 1;
  cam.counters.quality_target = next;
  cam.counters.next_checkpoint = next;
}

std::string format_seconds(double s) {
  char text[40];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

std::string clock_text(double s) {
  char text[32];
  const long t = std::lround(std::max(0.0, s));
  if (t >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", t / 60, t % 60);
  return text;
}

// The progress line: the active camera's phase and progress, its points and
// their rate, the time so far and, where the phase has a target, the time
// left.
class progress_line {
 public:
  progress_line(const headless_options& o, int64_t start) : o_(o), start_(start), last_(start) {}

  void poll(DesignContext& dc, int64_t now) {
    if (!o_.progress || now - last_ < (o_.progress_in_place ? kInPlaceMs : kProgressMs)) return;
    show(dc, now, false);
  }

  // The last line, once the run has ended.
  void end(DesignContext& dc, int64_t now, const char* how) {
    if (!o_.progress) return;
    show(dc, now, true, how);
  }

 private:
  void show(DesignContext& dc, int64_t now, bool last, const char* how = nullptr) {
    camera_counters* cam = dc.pool.active_counters.load();
    const uint64_t points = cam ? cam->point_count.load() : 0;
    const int phase = cam ? cam->phase.load() : phase_none;
    if (phase != phase_) {
      phase_ = phase;
      phase_start_ = now;
    }
    const double dt = static_cast<double>(now - last_) / 1000.0;
    // A restart starts the count again.
    if (points >= points_ && dt > 0) rate_ = static_cast<double>(points - points_) / dt;
    points_ = points;
    last_ = now;
    const double elapsed = static_cast<double>(now - start_) / 1000.0;

    std::string label;
    double p = 0;
    char text[256];
    if (last) {
      std::snprintf(text, sizeof text, "%s: %llu points, %s", how,
                    static_cast<unsigned long long>(points), clock_text(elapsed).c_str());
    } else if (dc.get_progress(label, p)) {
      std::string left;
      const uint64_t target = cam->quality_target.load();
      if (phase == phase_calculating && target != 0 && rate_ > 0 && points < target) {
        left = ", ~" + clock_text(static_cast<double>(target - points) / rate_) + " left";
      } else if (phase != phase_calculating && p > 0.01 && p < 1) {
        const double in_phase = static_cast<double>(now - phase_start_) / 1000.0;
        left = ", ~" + clock_text(in_phase * (1 - p) / p) + " left";
      }
      std::snprintf(text, sizeof text, "%s %5.1f%%, %llu points, %.3g points/s, %s%s",
                    label.c_str(), p * 100, static_cast<unsigned long long>(points), rate_,
                    clock_text(elapsed).c_str(), left.c_str());
    } else {
      std::snprintf(text, sizeof text, "Starting: %s", clock_text(elapsed).c_str());
    }
    if (o_.progress_in_place)
      std::fprintf(o_.progress, "\r\033[K%s%s", text, last ? "\n" : "");
    else
      std::fprintf(o_.progress, "%s\n", text);
    std::fflush(o_.progress);
  }

  const headless_options& o_;
  int64_t start_, last_;
  int phase_ = -1;
  int64_t phase_start_ = 0;
  uint64_t points_ = 0;
  double rate_ = 0;
};

}  // namespace

std::string output_extension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".png" || e == ".obj" ? e : "";
}

run_result run_headless(DesignContext& dc, platform::MessageQueue& queue, std::string source,
                        const headless_options& o) {
  bool finished = false;
  dc.set_run_finished_handler([&] { finished = true; });
  dc.set_source(std::move(source));
  dc.set_source_name(o.scene_name);
  dc.request_run();

  const int64_t start = platform::monotonic_ms();
  const int64_t limit = o.timeout_s > 0 ? static_cast<int64_t>(o.timeout_s * 1000) : -1;
  progress_line progress(o, start);
  int64_t stop_sent = -1;
  int signal = 0;
  bool timed_out = false, picture_done = false, written = false, camera_seen = false;
  // Finishing the output from the points so far, after a time-out or a signal.
  int64_t finish_asked = -1;
  std::string failure, save_error, gave_up;
  auto stop = [&](int64_t now) {
    if (stop_sent >= 0) return;
    stop_sent = now;
    dc.request_stop();
  };
  auto log = [&](const std::string& text) {
    if (!o.log) return;
    if (o.progress_in_place) std::fputs("\r\033[K", o.log);
    std::fprintf(o.log, "orbiloom-batch: %s\n", text.c_str());
  };
  // Notices (a Lua map's first error) come from any thread, each whole; the
  // handler holds copies, as an abandoned run's workers may outlive this.
  dc.set_notice_handler([file = o.log, in_place = o.progress_in_place](const std::string& text) {
    if (!file) return;
    if (in_place) std::fputs("\r\033[K", file);
    std::fprintf(file, "orbiloom-batch: %s\n", text.c_str());
  });
  // Why no point came: a failing Lua map drops every point it sees.
  auto no_point_reason = [&](const char* what) {
    const std::string failed = dc.lua_map_failure();
    return failed.empty() ? std::string(what) : std::string(what) + ": a Lua map failed: " + failed;
  };
  uint64_t points_seen = 0;
  // A time-out or a signal: the output so far is wanted when there is a
  // camera to finish it and a file to take it.
  auto wind_up = [&](int64_t now) {
    ref_ptr<ifs_camera> cam = dc.pool.active_camera();
    if (!o.out_path.empty() && cam && !picture_done && failure.empty() &&
        stop_sent < 0) {
      finish_from_points_so_far(*cam);
      finish_asked = now;
    } else {
      stop(now);
    }
  };

  while (!finished) {
    queue.step(true, 100);
    const int64_t now = platform::monotonic_ms();
    if (o.stop_signal && !signal && o.stop_signal->load()) {
      signal = o.stop_signal->load();
      if (!timed_out) wind_up(now);
      log(finish_asked >= 0 ? "interrupted: finishing the output from the points so far "
                              "(interrupt again to end at once)"
                            : "interrupted");
    }
    if (limit >= 0 && !timed_out && !signal && now - start > limit) {
      timed_out = true;
      wind_up(now);
    }
    // Read before the camera: once the script waits, the camera read after
    // is the one it settled on.
    const bool script_waits = dc.script_waits();
    ref_ptr<ifs_camera> cam = dc.pool.active_camera();
    std::shared_ptr<subcam> out = cam ? cam->output() : nullptr;
    if (cam) {
      camera_seen = true;
      points_seen = std::max<uint64_t>(points_seen, cam->counters.point_count.load());
    }
    const bool stopping = stop_sent >= 0;

    // Runs that cannot render, or never finish.
    if (failure.empty() && !stopping) {
      if (std::string why = dc.pool.load_failure(); !why.empty() && dc.script_waits())
        failure = "the scene does not compile: " + why;
      else if (std::string refused = dc.render_error(); !refused.empty())
        failure = refused;  // a buffer over the memory budget
      else if (cam && cam->output_failed.load())
        // A refusal may have come since the line above read render_error.
        failure = dc.render_error().empty() ? "not enough memory for the camera's output"
                                            : dc.render_error();
      else if (out && !o.out_path.empty() && script_waits)
        // A script may switch cameras on its way: only the camera it waits
        // with, or the one whose output is written, must match the name.
        failure = extension_problem(*out, o.out_path, o.out_name);
      if (failure.empty() && out && finish_asked < 0 && out->type() == camera_type::env &&
          cam->mode.load() == camera_mode::full && dc.pool.level_count.load() > 0)
        failure = empty_output_reason(*cam);
      if (failure.empty() && !dc.pool.has_workers() && dc.script_waits())
        failure = "the scene waits in its message loop, but no workers run (ifs.worker.start)";
      if (!failure.empty()) stop(now);
    }

    // The active camera's finished output. Whether the camera is idle is read
    // before the count of pictures, which its update raises before it ends.
    if (cam && out && !picture_done && failure.empty() && !stopping) {
      const bool idle = idle_at_target(*cam);
      if (dc.target_pictures.load() > 0) {
        picture_done = true;
        const std::string what = describe(*out);
        const unsigned long long points = cam->counters.point_count.load();
        char tail[96];
        std::snprintf(tail, sizeof tail, "%s, %llu points%s, %.1f s", what.c_str(), points,
                      finish_asked >= 0 ? " so far" : "",
                      static_cast<double>(now - start) / 1000.0);
        if (!o.out_path.empty()) {
          errno = 0;
          if (std::string why = extension_problem(*out, o.out_path, o.out_name); !why.empty()) {
            failure = why;
          } else if (out->save(o.out_path)) {
            written = true;
            log("wrote " + o.out_name + " (" + tail + ")");
          } else {
            save_error = "cannot write " + o.out_name + ": " +
                         (errno ? std::strerror(errno) : "the output is empty");
          }
        } else {
          log(std::string("the finished output (") + tail + ") was not saved: no --out given");
        }
        stop(now);
      } else if (idle) {
        if (finish_asked >= 0)
          gave_up = empty_output_reason(*cam);
        else
          failure = empty_output_reason(*cam);
        stop(now);
      }
    }
    // Finishing needs one more point, and after a time-out it has the grace.
    if (finish_asked >= 0 && !picture_done && stop_sent < 0 && cam) {
      const uint64_t target = cam->counters.quality_target.load();
      const bool reached = cam->counters.quality_reached.load() >= target;
      if (!reached && now - finish_asked > kNextPointMs) {
        gave_up = no_point_reason("no point came in time");
        stop(now);
      } else if (timed_out && now - finish_asked > kTimeoutGraceMs) {
        gave_up = "the output was not finished in time";
        stop(now);
      }
    }
    if (finish_asked >= 0 && !cam) stop(now);

    if ((timed_out || signal) && stop_sent >= 0 && now - stop_sent > kTimeoutGraceMs) {
      char text[200];
      const std::string why =
          timed_out ? "time-out after " + format_seconds(o.timeout_s) : std::string("interrupted");
      std::snprintf(text, sizeof text, "%s; the run did not stop within %g s, nothing written",
                    why.c_str(), kTimeoutGraceMs / 1000.0);
      dc.set_run_finished_handler(nullptr);
      dc.set_notice_handler(nullptr);
      progress.end(dc, now, "Abandoned");
      return {run_outcome::abandoned, text, signal};
    }
    if (stop_sent >= 0 && now - stop_sent > kRenewStopMs) {
      dc.request_stop();
      dc.install_interrupt_hook();
    }
    if (stop_sent < 0) progress.poll(dc, now);
  }
  dc.set_run_finished_handler(nullptr);
  dc.set_notice_handler(nullptr);
  const int64_t end = platform::monotonic_ms();
  progress.end(dc, end, picture_done ? "Finished" : "Ended");

  const std::string nothing = o.out_path.empty() || written ? "" : ", nothing written";
  // Without a file to finish, a time-out with no point still says why.
  if (gave_up.empty() && timed_out && points_seen == 0 && !dc.lua_map_failure().empty())
    gave_up = no_point_reason("no point came");
  const std::string because = gave_up.empty() ? nothing : nothing + ": " + gave_up;
  const std::string run_error = dc.error_text();
  if (!failure.empty()) return {run_outcome::failed, failure};
  if (!save_error.empty()) return {run_outcome::failed, save_error};
  if (signal) return {run_outcome::interrupted, written ? "" : "interrupted" + because, signal};
  if (timed_out) return {run_outcome::timed_out, "time-out after " + format_seconds(o.timeout_s) + because};
  // A scene interrupted because its picture was done ended as asked.
  const bool interrupted_after_picture =
      picture_done && run_error.find("Interrupted") != std::string::npos;
  if (!run_error.empty() && !interrupted_after_picture) return {run_outcome::scene_error, run_error};
  if (std::string why = dc.pool.load_failure(); !why.empty())
    return {run_outcome::failed, "the scene does not compile: " + why};
  if (!o.out_path.empty() && !written)
    return {run_outcome::failed, camera_seen || dc.pool.active_camera()
                                     ? "the scene ended before its camera finished"
                                     : "the scene has no active camera"};
  return {};
}

}  // namespace olm
