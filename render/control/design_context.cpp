// The render control: jobs between threads, run control, observer, status.
#include "render/control/design_context.h"

#include "render/camera/ifs_camera.h"

#include <cmath>
#include <cstdio>

#include "host/ifs_module.h"
#include "host/lua_main.h"
#include "host/lua_util.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_lock.h"
#include "platform/threads.h"
#include "render/control/worker_pool.h"

namespace olm {
namespace {

// Integer part of a non-negative rate, clamped to what the text can show.
int clamp_to_int(double x) {
  if (!(x > 0)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  return static_cast<int>(x);
}

void interrupt_hook(lua_State* L, lua_Debug* ar) {
  lua_sethook(L, nullptr, 0, 1);
  LuaMain* host = LuaMain::of(L);
  if (ar->event == LUA_HOOKCOUNT && host &&
      (static_cast<DesignContext&>(host->render()).requests.load() & req_stop))
    luaL_error(L, "Interrupted");
}

}  // namespace

DesignContext::DesignContext() {
  graph.lists_mutex = &pending_mutex;
  set_ifs_opener(ifs_opener_slot::camera, open_camera);
}

DesignContext::~DesignContext() { exit_script_thread(); }

DesignContext& design_context(lua_State* L) {
  return static_cast<DesignContext&>(LuaMain::of(L)->render());
}

void DesignContext::unload() {
  stop_workers();
  active_counters = nullptr;
  load_scene(nullptr);
  int scene_ref;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    pending.clear();
    scene_.reset();
    scene_ref = scene_ref_;
    scene_ref_ = LUA_NOREF;
    active_camera_.reset();
  }
  release_registry_ref(scene_ref);
}

std::string DesignContext::source() const {
  std::lock_guard<std::mutex> lock(source_mutex_);
  return source_;
}

void DesignContext::set_source(std::string text) {
  std::lock_guard<std::mutex> lock(source_mutex_);
  source_ = std::move(text);
}

void DesignContext::node_changed(ifs& node) {
  if (!load_flag(node.bound)) {
    node.prepare();
    if (!load_flag(node.in_graph)) return;
    // An element the cameras use: redraw with the background.
    std::lock_guard<std::mutex> lock(pending_mutex);
    for (const ref_ptr<ifs_camera>& cam : graph.cameras) {
      cam->request_update(true);
      cam->clear_preview();
    }
    return;
  }
  std::lock_guard<std::mutex> lock(pending_mutex);
  for (const ref_ptr<ifs>& p : pending)
    if (p.get() == &node) return;
  pending.emplace_back(&node);
}

std::string DesignContext::load_error() const {
  std::lock_guard<std::mutex> lock(source_mutex_);
  return load_error_;
}

void DesignContext::set_load_error(std::string why) {
  std::lock_guard<std::mutex> lock(source_mutex_);
  load_error_ = std::move(why);
}

std::string DesignContext::error_text() const {
  std::lock_guard<std::mutex> lock(source_mutex_);
  return error_;
}

bool DesignContext::call_script(std::unique_ptr<platform::Job> job, int timeout_ms) {
  if (!run_active_.load()) return false;  // the job dies here, with what it holds
  // A job taken from the queue after the run ended is dropped unrun.
  auto gated = platform::make_job([this, inner = std::move(job)]() {
    if (run_active_.load()) inner->invoke();
  });
  if (timeout_ms == 0) {
    script_queue_.post(std::move(gated));
    return true;
  }
  return script_queue_.send(std::move(gated), timeout_ms);
}

void DesignContext::call_main(std::unique_ptr<platform::Job> job, bool wait) {
  if (!main_queue_) {
    job->invoke();
    return;
  }
  if (wait)
    main_queue_->send(std::move(job), -1);
  else
    main_queue_->post(std::move(job));
}

void DesignContext::request_run() {
  requests.store(0);
  run_event_.set();
}

void DesignContext::request_stop() {
  requests.fetch_or(req_stop);
  call_script(platform::make_job([this] { script_queue_.quit(); }), 0);
}

void DesignContext::end_run() {
  set_load_error("");
  requests.store(0);
  status.store(0);
  active_counters = nullptr;
  // The scene stays: a later run may start it again without set_ifs.
  load_scene(nullptr);
  std::lock_guard<std::mutex> lock(pending_mutex);
  pending.clear();
  active_camera_.reset();
}

void DesignContext::install_interrupt_hook() {
  if (!script_context_) return;
  // Taking the Lua lock keeps the hook fields from being written while the
  // interpreter reads them; a spinning script hands the lock over at its next
  // jump.
  platform::lua_lock_acquire();
  lua_sethook(script_context_->L, interrupt_hook, LUA_MASKCOUNT, 1);
  platform::lua_lock_release();
}

void DesignContext::notify_update_image(const camera_counters* caller) {
  camera_counters* cam = active_counters.load();
  if (!cam) return;
  const uint64_t target = cam->quality_target.load(std::memory_order_relaxed);
  if (target != 0) {
    if (cam->quality_reached.load(std::memory_order_relaxed) < target) return;
    requests.fetch_or(req_pause);
    if (caller == cam) target_pictures.fetch_add(1);
  }
  call_script(platform::make_job([] { call_lua_hook("UpdateImage", nullptr); }), 0);
}

bool DesignContext::get_progress(std::string& label, double& progress) const {
  camera_counters* cam = active_counters.load();
  if (level_count.load() <= 0 || !cam) return false;
  const int phase = cam->phase.load(std::memory_order_relaxed);
  if (phase == phase_calculating) {
    const double count = static_cast<double>(cam->point_count.load(std::memory_order_relaxed));
    const double next = static_cast<double>(cam->next_checkpoint.load(std::memory_order_relaxed));
    double p;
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

uint64_t DesignContext::total_points() const {
  uint64_t sum = 0;
  for (const point_counter& c : points) sum += c.n.load(std::memory_order_relaxed);
  return sum;
}

bool DesignContext::format_rate(std::string& text) {
  camera_counters* cam = active_counters.load();
  if (!has_workers() || !cam || cam->quality_target.load() != 0) return false;
  const int64_t now = platform::monotonic_ns();
  const int64_t dt = now - last_rate_ns_;
  last_rate_ns_ = now;
  const uint64_t total = total_points();
  const uint64_t count = cam->point_count.load(std::memory_order_relaxed);
  if (dt > 0 && count > camera_points_at_last_text_) {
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
