// The render control: the two flag words, the worker pool, the script
// thread, jobs between threads, the image-update observer and the status
// texts.
//
// One DesignContext exists, owned by the Lua host. The script thread runs each
// scene through ifs.system.run; the workers live exactly as long as that hook
// runs. Threads ask each other to stop, pause, reload or restart through the
// two flag words, which every render loop polls without a lock.
#ifndef OLM_RENDER_CONTROL_DESIGN_CONTEXT_H
#define OLM_RENDER_CONTROL_DESIGN_CONTEXT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>

#include "host/app/render_control.h"
#include "platform/message_queue.h"
#include "render/camera/camera_observer.h"
#include "render/control/render_flags.h"
#include "render/control/script_thread.h"
#include "render/control/worker_pool.h"

namespace olm {

class DesignContext final : public RenderControl, public camera_observer {
 public:
  DesignContext();
  ~DesignContext() override;

  // RenderControl
  void start_script_thread(lua_State* L) override { script.start(L); }
  void exit_script_thread() override { script.exit(); }
  void register_lua(lua_State* L) override;
  void unload() override { pool.unload(); }
  std::string source() const override;
  void set_source(std::string text) override;
  std::string source_name() const override;
  void set_source_name(std::string name);
  bool call_script(std::unique_ptr<platform::Job> job, int timeout_ms) override {
    return script.call(std::move(job), timeout_ms);
  }
  void node_changed(ifs& node) override { pool.node_changed(node); }

  // camera_observer: a camera's output has new data. Posts the image update
  // to the script thread, unless the active camera has yet to reach its
  // target; reaching it pauses the workers.
  void notify_update_image(const camera_counters* caller = nullptr) override;
  bool stop_requested() const override {
    return (requests.load(std::memory_order_relaxed) & req_stop) != 0;
  }
  // A pause that the script or the user asked for: the one that follows a
  // finished picture (notify_update_image) must not cut the update that may
  // be finishing the active camera's picture.
  bool pause_requested() const override {
    return (requests.load(std::memory_order_relaxed) & req_pause) != 0 &&
           (status.load(std::memory_order_relaxed) & st_pause_pending) != 0;
  }
  void run_shared(const std::function<void()>& work) override { pool.run_shared(work); }
  std::span<ifs_shader* const> shader_table() const override {
    return {pool.graph.shaders.data(), pool.graph.shaders.size()};
  }
  // A camera or light refused its buffers: the first reason is kept and the
  // run stopped; the run's error becomes that reason.
  void refused(const std::string& why) override;
  void notice_once(const void* key, const std::string& text) override;
  // RenderControl: the run's number, and a Lua map's failed call.
  uint64_t run_serial() const override { return run_serial_.load(std::memory_order_relaxed); }
  void lua_map_failed(const void* map, const std::string& message) override;
  // The first Lua map error of this run ("" when none failed).
  std::string lua_map_failure() const;
  // Where notices go: the console by default (the window's console pane);
  // the runner sends them to standard error.
  void set_notice_handler(std::function<void(const std::string&)> handler);
  double quality_override() const override { return pool.quality_override(); }
  std::string render_error() const;

  // Posts a job to the main thread's queue (call_thread::main without wait),
  // or sends it and waits.
  void call_main(std::unique_ptr<platform::Job> job, bool wait);
  // The queue of the thread that runs the window (or the batch runner's loop),
  // and what it does when a run has ended.
  void set_main_queue(platform::MessageQueue* queue) { main_queue_ = queue; }
  void set_run_finished_handler(std::function<void()> handler) {
    run_finished_ = std::move(handler);
  }
  void run_finished() {
    if (run_finished_) run_finished_();
  }

  // Run control from the main thread.
  void request_run();   // clears the requests and wakes the script thread
  void request_stop() override;  // stop bit and a quit for the script's message loop
  void end_run();       // after the run ended: both words cleared, scene dropped
  bool run_active() const override { return script.run_active(); }
  void use_settings(const app_settings& settings) override { pool.use_settings(settings); }
  // The running script waits in its message loop: until a job comes, what it
  // has set up is the last word.
  bool script_waits() const { return script.idle_in_message_loop(); }
  std::string error_text() const;
  void set_error_text(std::string text);
  void install_interrupt_hook() { script.install_interrupt_hook(); }
  // The user's Pause command: pauses, or resumes when paused; only in a run.
  void toggle_user_pause() {
    if (run_active()) pool.toggle_user_pause();
  }

  // Status texts.
  bool get_progress(std::string& label, double& progress) const;
  bool format_rate(std::string& text);

  alignas(kCacheLine) std::atomic<uint32_t> requests{0};
  std::atomic<uint32_t> status{0};
  // Pictures the active camera finished at its quality target.
  std::atomic<uint64_t> target_pictures{0};

  worker_pool pool{requests, status, *this};
  script_thread script{*this};

 private:
  mutable std::mutex source_mutex_;
  std::string source_;  // under source_mutex_
  std::string source_name_;  // under source_mutex_
  std::string error_;   // under source_mutex_
  std::string render_error_;  // under source_mutex_; cleared by request_run
  // Said once per run: the keys told, the first Lua map error, where to.
  mutable std::mutex notice_mutex_;
  std::unordered_set<const void*> noticed_;  // under notice_mutex_
  std::unordered_set<std::string> noticed_texts_;  // under notice_mutex_
  std::string lua_map_failure_;              // under notice_mutex_
  std::function<void(const std::string&)> notice_handler_;  // under notice_mutex_
  std::atomic<uint64_t> run_serial_{0};
  platform::MessageQueue* main_queue_ = nullptr;
  std::function<void()> run_finished_;

  int64_t last_rate_ns_ = 0;
  uint64_t points_at_last_text_ = 0;
  uint64_t camera_points_at_last_text_ = 0;
};

// The render control of the state's host.
DesignContext& design_context(lua_State* L);

void open_worker(lua_State* L);

}  // namespace olm

#endif
