// The render control: the script thread, the worker pool's flag words, jobs
// between threads, the image-update observer and the status texts.
//
// One DesignContext exists, owned by the Lua host. The script thread runs each
// scene through ifs.system.run; the workers live exactly as long as that hook
// runs. Threads ask each other to stop, pause, reload or restart through the
// two flag words, which every render loop polls without a lock.
#ifndef OLM_RENDER_DESIGN_CONTEXT_H
#define OLM_RENDER_DESIGN_CONTEXT_H

#include <array>
#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ifs_node.h"
#include "host/render_control.h"
#include "host/thread_context.h"
#include "lauxlib.h"
#include "platform/message_queue.h"
#include "render/camera/camera_counters.h"
#include "render/graph/render_graph.h"

namespace olm {

class ifs_camera;
class ifs_light;
class render_worker;

// DesignContext::requests
enum : uint32_t {
  req_stop = 0x01,    // workers leave, long loops give up, the interrupt hook fires
  req_exit = 0x02,    // the script thread leaves its loop
  req_update = 0x04,  // queued changes wait for the leader
  req_scene = 0x08,   // the scene changed; the leader reloads it
  req_pause = 0x10,   // pause at the next rendezvous
};

// DesignContext::status
enum : uint32_t {
  st_running = 0x01,
  st_pause_pending = 0x02,
  st_restart = 0x04,
  st_leader = 0x08,
  st_paused = 0x10,
  st_user_pause = 0x20,
};

// Per-worker count of accepted points, each on its own cache line; the rate
// text sums them.
struct alignas(64) point_counter {
  std::atomic<uint64_t> n{0};
};
constexpr size_t kPointCounters = 256;

class DesignContext final : public RenderControl {
 public:
  DesignContext();
  ~DesignContext() override;

  // RenderControl
  void start_script_thread(lua_State* L) override;
  void exit_script_thread() override;
  void register_lua(lua_State* L) override;
  void unload() override;
  std::string source() const override;
  void set_source(std::string text) override;
  bool call_script(std::unique_ptr<platform::Job> job, int timeout_ms) override;
  void node_changed(ifs& node) override;

  // Posts a job to the main thread's queue (call_thread::main without wait),
  // or sends it and waits.
  void call_main(std::unique_ptr<platform::Job> job, bool wait);
  // The queue of the thread that runs the window (or the batch runner's loop),
  // and what it does when a run has ended.
  void set_main_queue(platform::MessageQueue* queue) { main_queue_ = queue; }
  void set_run_finished_handler(std::function<void()> handler) {
    run_finished_ = std::move(handler);
  }

  // Run control from the main thread.
  void request_run();   // clears the requests and wakes the script thread
  void request_stop();  // stop bit and a quit for the script's message loop
  void end_run();       // after the run ended: both words cleared, scene dropped
  bool run_active() const { return run_active_.load(); }
  std::string error_text() const;
  // "Stop Now": makes the running script raise "Interrupted" at its next
  // instruction while the stop bit is set.
  void install_interrupt_hook();

  // The observer: a camera's output has new data.
  // caller: the counters of the camera that notifies (null: unknown).
  void notify_update_image(const camera_counters* caller = nullptr);

  // Status texts.
  bool get_progress(std::string& label, double& progress) const;
  bool format_rate(std::string& text);

  // The worker pool (render/worker_pool.cpp, render/rendezvous.cpp).
  // start_workers runs on the thread that calls ifs.worker.start; false
  // when workers exist or no scene is set.
  bool start_workers();
  void stop_workers();
  bool has_workers() const { return worker_count.load() > 0; }
  // Meeting point of the workers; false when they must leave.
  bool rendezvous(render_worker& worker);
  bool apply_changes();
  // Compiles the scene into the render graph (null: unloads). False when
  // the scene does not compile; the graph is then empty.
  bool load_scene(ifs_base* node);
  void update_workers();
  bool queue_update(ifs& node, bool flag);
  ref_ptr<ifs> pop_update();
  void light_changed(ifs_light* light);
  // ifs.worker.pause: returns once the workers have paused, at once when
  // there are none or they stop first.
  void pause_workers();
  // The user's Pause command: pauses, or resumes when paused.
  void toggle_user_pause();
  // ifs.worker.set_ifs
  // lua_ref: a registry reference to the scene's Lua value, which the
  // render control then owns. A structure's members live only as long as its
  // Lua table, so the table must outlive the scene's use here.
  void set_scene(ifs_base* node, int lua_ref = LUA_NOREF);
  void set_active_camera(ifs_camera* camera);
  // A quality target (millions of points) that replaces whatever the scene
  // asks for: set at every camera made active and every set_quality. 0: none.
  void set_quality_override(double q) { quality_override_.store(q); }
  double quality_override() const { return quality_override_.load(); }
  // Accepted points of all workers so far.
  uint64_t points_so_far() const { return total_points(); }
  ref_ptr<ifs_camera> active_camera() const;
  ref_ptr<ifs_base> scene() const;
  size_t worker_total() const { return workers_.size(); }
  // Why the last scene the leader loaded did not compile; empty when it did.
  std::string load_error() const;
  void set_load_error(std::string why);
  const render_worker& worker(size_t i) const { return *workers_[i]; }

  alignas(64) std::atomic<uint32_t> requests{0};
  std::atomic<uint32_t> status{0};
  // Mirrors that the user-interface side reads instead of the vectors that
  // other threads rebuild.
  alignas(64) std::atomic<int> level_count{0};
  std::atomic<int> worker_count{0};
  std::atomic<camera_counters*> active_counters{nullptr};
  // Pictures the active camera finished at its quality target.
  std::atomic<uint64_t> target_pictures{0};
  std::array<point_counter, kPointCounters> points;

  // Nodes whose working data the rendezvous leader must recompute. The
  // mutex also guards the scene reference and the render graph's camera and
  // light lists, which the script thread walks while the leader rebuilds them.
  mutable std::mutex pending_mutex;
  std::vector<ref_ptr<ifs>> pending;  // owned by the script thread while a run lasts

  // Written by the rendezvous leader while every other worker waits.
  render_graph graph;

 private:
  void script_loop();
  uint64_t total_points() const;

  mutable std::mutex source_mutex_;
  std::string source_;
  std::string error_;
  std::string load_error_;  // under source_mutex_

  platform::MessageQueue script_queue_;
  platform::MessageQueue* main_queue_ = nullptr;
  std::function<void()> run_finished_;
  platform::AutoResetEvent run_event_;
  std::atomic<bool> run_active_{false};
  thread_context_ptr script_context_;
  std::thread script_thread_;

  // Cameras of the compiled scene, each with a new reference, taken under
  // the pending-list mutex.
  std::vector<ref_ptr<ifs_camera>> camera_refs();

  // The pool.
  std::vector<std::unique_ptr<render_worker>> workers_;
  ref_ptr<ifs_base> scene_;           // under pending_mutex
  int scene_ref_ = LUA_NOREF;          // under pending_mutex
  ref_ptr<ifs_camera> active_camera_;  // under pending_mutex
  std::mutex rv_mutex_;
  std::condition_variable rv_cv_;
  uint64_t rv_count_ = 0;  // workers not waiting; under rv_mutex_
  platform::AutoResetEvent resume_event_;
  platform::AutoResetEvent paused_event_;

  std::atomic<double> quality_override_{0};
  int64_t last_rate_ns_ = 0;
  uint64_t points_at_last_text_ = 0;
  uint64_t camera_points_at_last_text_ = 0;
};

// The render control of the state's host.
DesignContext& design_context(lua_State* L);

}  // namespace olm

#endif
