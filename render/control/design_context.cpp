// The render control: jobs between threads, run control, observer, status.
#include "render/control/design_context.h"

#include <cmath>
#include <cstdio>

#include "host/lua/console.h"
#include "host/lua/lua_main.h"
#include "host/scene/ifs_module.h"
#include "platform/threads.h"
#include "render/camera/ifs_camera.h"

namespace olm {

using platform::read_locked;
using platform::write_locked;

namespace {

// Integer part of a non-negative rate, clamped to what the text can show.
int clamp_to_int(double x) {
  // Written as a negated test so that NaN, for which each comparison is false, gives 0 along with
  // zero and negative rates.
  if (!(x > 0)) return 0;
  // Casting a double beyond the int range is undefined, so larger values and infinity stop at the
  // largest int.
  if (x >= 2147483647.0) return 2147483647;
  return static_cast<int>(x);
}

}  // namespace

DesignContext::DesignContext() {
  pool.graph.lists_mutex = &pool.pending_mutex;
  set_ifs_opener(ifs_opener_slot::camera, open_camera);
  set_ifs_opener(ifs_opener_slot::light, open_light);
}

// The body runs before members are destroyed, so the script is told to exit while the pool, the
// mutexes and the strings still exist.
DesignContext::~DesignContext() { script.exit(); }

DesignContext& design_context(lua_State* L) {
  // The cast is unchecked: the host's render control must be a DesignContext.
  return static_cast<DesignContext&>(LuaMain::of(L)->render());
}

void DesignContext::register_lua(lua_State* L) { open_worker(L); }

std::string DesignContext::source() const { return read_locked(source_mutex_, source_); }
void DesignContext::set_source(std::string text) { write_locked(source_mutex_, source_, std::move(text)); }
std::string DesignContext::source_name() const { return read_locked(source_mutex_, source_name_); }
void DesignContext::set_source_name(std::string name) { write_locked(source_mutex_, source_name_, std::move(name)); }
std::string DesignContext::error_text() const { return read_locked(source_mutex_, error_); }
void DesignContext::set_error_text(std::string text) { write_locked(source_mutex_, error_, std::move(text)); }

void DesignContext::end_run() {
  requests.store(0);
  status.store(0);
  pool.end_run();
}

void DesignContext::call_main(std::unique_ptr<platform::Job> job, bool wait) {
  // With no main queue set, the job runs at once on the calling thread, whatever wait says.
  if (!main_queue_) {
    job->invoke();
    return;
  }
  if (wait)
    main_queue_->send(std::move(job), -1);
  else
    main_queue_->post(std::move(job));
}

void DesignContext::refused(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(source_mutex_);
    // A later refusal in the same run returns here, so it neither replaces the first reason nor
    // asks for another stop.
    if (!render_error_.empty()) return;
    render_error_ = why;
  }
  request_stop();
}

std::string DesignContext::render_error() const { return read_locked(source_mutex_, render_error_); }

void DesignContext::request_run() {
  write_locked(source_mutex_, render_error_, std::string());
  {
    std::lock_guard<std::mutex> lock(notice_mutex_);
    noticed_.clear();
    noticed_texts_.clear();
    lua_map_failure_.clear();
    // Raised under the same lock that empties the notice records, so a notice is recorded wholly
    // before or wholly after the change of run.
    run_serial_.fetch_add(1);
  }
  // Cleared before the wake, so the new run does not start with a stop or pause bit left from the
  // last one.
  requests.store(0);
  script.wake();
}

void DesignContext::notice_once(const void* key, const std::string& text) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(notice_mutex_);
    // Copies of one map (a constructor called per branch) fail alike: the
    // same text is told once too.
    if (!noticed_.insert(key).second || !noticed_texts_.insert(text).second) return;
    // Copied under the lock, so set_notice_handler can replace the member during the call; the old
    // handler may therefore still be running after it was replaced.
    handler = notice_handler_;
  }
  // Told outside the lock: the console takes its own.
  if (handler)
    handler(text);
  else
    console_write(text + "\n");
}

void DesignContext::lua_map_failed(const void* map, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(notice_mutex_);
    if (lua_map_failure_.empty()) lua_map_failure_ = message;
  }
  // Called after the lock is released, because notice_once takes the same non-recursive mutex.
  notice_once(map, "a Lua map failed: " + message);
}

std::string DesignContext::lua_map_failure() const {
  std::lock_guard<std::mutex> lock(notice_mutex_);
  return lua_map_failure_;
}

void DesignContext::set_notice_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(notice_mutex_);
  notice_handler_ = std::move(handler);
}

void DesignContext::request_stop() {
  // The bit is set before the loop is told to quit, and fetch_or leaves a pending pause bit in
  // place.
  requests.fetch_or(req_stop);
  script.quit_loop();
}

void DesignContext::notify_update_image(const camera_counters* caller) {
  camera_counters* cam = pool.active_counters.load();
  if (!cam) return;
  const uint64_t target = cam->quality_target.load(std::memory_order_relaxed);
  if (target != 0) {
    if (cam->quality_reached.load(std::memory_order_relaxed) < target) return;
    requests.fetch_or(req_pause);
    // Only a call made with the active camera's own counters counts a picture; a null caller or
    // another camera's does not.
    if (caller == cam) target_pictures.fetch_add(1);
  }
  call_script(platform::make_job([] { call_lua_hook("UpdateImage", nullptr); }), 0);
}

bool DesignContext::get_progress(std::string& label, double& progress) const {
  camera_counters* cam = pool.active_counters.load();
  if (pool.level_count.load() <= 0 || !cam) return false;
  const int phase = cam->phase.load(std::memory_order_relaxed);
  if (phase == phase_calculating) {
    const double count = static_cast<double>(cam->point_count.load(std::memory_order_relaxed));
    const double next = static_cast<double>(cam->next_checkpoint.load(std::memory_order_relaxed));
    double p;
    // With a target, progress is the share of the next checkpoint: 250 points of 1000 give 0.25.
    // Without one, it runs from 0 at half the checkpoint to 1 at the checkpoint: with next at
    // 2000, 1000 points give 0, 1500 give about 0.67 and 2000 give 1. Fewer than half give a
    // negative value, which the clamp below turns into 0.
    if (cam->quality_target.load(std::memory_order_relaxed) != 0)
      p = next > 0 ? count / next : 1.0;
    else
      p = count > 0 ? 2.0 - next / count : 0.0;
    progress = std::isfinite(p) ? std::fmin(1.0, std::fmax(0.0, p)) : 0.0;
  } else {
    const double p = cam->progress.load(std::memory_order_relaxed);
    progress = std::isfinite(p) ? p : 0.0;
  }
  static const char* const kLabels[] = {"", "Calculating:", "Building:", "Rendering:"};
  label = phase >= 0 && phase <= 3 ? kLabels[phase] : "";
  return true;
}

bool DesignContext::format_rate(std::string& text) {
  camera_counters* cam = pool.active_counters.load();
  if (!pool.has_workers() || !cam || cam->quality_target.load() != 0) return false;
  const int64_t now = platform::monotonic_ns();
  const int64_t dt = now - last_rate_ns_;
  last_rate_ns_ = now;
  const uint64_t total = pool.points_so_far();
  const uint64_t count = cam->point_count.load(std::memory_order_relaxed);
  // Without new points the old text stays, though the result is still true. The test also keeps dt
  // from dividing by zero and the camera's unsigned difference from wrapping.
  if (dt > 0 && count > camera_points_at_last_text_) {
    // Scales a difference to one second: a dt of 500000000 ns gives 2, so 3000 new points show as
    // 6000.
    const double f = 1e9 / static_cast<double>(dt);
    char buf[96];
    std::snprintf(buf, sizeof buf, "Rate:%8d/%8d Quality: %d",
                  clamp_to_int(static_cast<double>(total - points_at_last_text_) * f),
                  clamp_to_int(static_cast<double>(count - camera_points_at_last_text_) * f),
                  clamp_to_int(static_cast<double>(count) / 1e6));
    text = buf;
    points_at_last_text_ = total;
    camera_points_at_last_text_ = count;
  }
  return true;
}

}  // namespace olm
