// The worker pool: the render workers, their rendezvous and its leader, the
// scene and the active camera, pending node updates and pause.
//
// Whenever a request bit is set the workers stop iterating and meet. The
// last to arrive leads: it pauses when asked, applies the pending changes
// (reloading the scene, preparing updated nodes), plays alone for one solo
// slice, and then releases the others. Everything that rebuilds the render
// graph runs in the leader's work while no other worker iterates.
//
// The worker list belongs to the thread that starts and stops the workers
// (the script thread, or the main thread at the end of a run); other threads
// read worker_count.
#ifndef OLM_RENDER_CONTROL_WORKER_POOL_H
#define OLM_RENDER_CONTROL_WORKER_POOL_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/scene/ifs_node.h"
#include "lauxlib.h"
#include "platform/message_queue.h"
#include "render/camera/camera_counters.h"
#include "render/camera/ifs_light.h"
#include "render/control/render_flags.h"
#include "render/graph/render_graph.h"

namespace olm {

class camera_observer;
class ifs_camera;
class ifs_light;
class render_worker;

class worker_pool : public light_observer {
 public:
  // The flag words belong to the render control; cameras of loaded scenes
  // report to the observer.
  worker_pool(std::atomic<uint32_t>& requests, std::atomic<uint32_t>& status,
              camera_observer& observer);
  ~worker_pool();
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  // The settings nodes are prepared with and the thread count comes from;
  // set once, before any worker, to the host's. Defaults until then.
  void use_settings(const app_settings& settings) { settings_ = &settings; }
  const app_settings& settings() const;

  // Runs on the thread that calls ifs.worker.start; false when workers exist
  // or no scene is set.
  bool start_workers();
  void stop_workers();
  bool has_workers() const { return worker_count.load() > 0; }
  // Meeting point of the workers; false when they must leave.
  bool rendezvous(render_worker& worker);
  bool apply_changes();
  // Compiles the scene into the render graph (null: unloads). False when
  // the scene does not compile; the graph is then empty and load_error says
  // why.
  bool load_scene(ifs_base* node);
  void update_workers();
  bool queue_update(ifs& node, bool flag);
  ref_ptr<ifs> pop_update();
  // A light's parameters or shadow data changed: its cameras redraw.
  void light_changed(ifs_light* light) override;
  // A light refused its shadow cube: the render control ends the run.
  void refused(const std::string& why) override;
  // ifs.worker.pause: returns once the workers have paused, at once when
  // there are none or they stop first.
  void pause_workers();
  // Pauses the workers for the user, or resumes them when paused.
  void toggle_user_pause();
  // ifs.worker.set_ifs. lua_ref: a registry reference to the scene's Lua
  // value, which the pool then owns. A structure's members live only as
  // long as its Lua table, so the table must outlive the scene's use here:
  // a leader that compiles the scene shares the reference until it is done,
  // however soon the script replaces the scene and collects the old one.
  void set_scene(ifs_base* node, int lua_ref = LUA_NOREF);
  void set_active_camera(ifs_camera* camera);
  ref_ptr<ifs_camera> active_camera() const;
  ref_ptr<ifs_base> scene() const;
  // After a run: the graph is unloaded and the active camera dropped; the
  // scene stays for a later start. unload() drops the scene too.
  void end_run();
  void unload();
  // A scene node changed its parameters (ifs.update).
  void node_changed(ifs& node);

  // Runs work on the calling thread while the workers that iterate leave
  // their chaos game, and those that wait at the rendezvous their wait, run
  // it too and come back; returns once it has returned on every thread. One
  // piece of shared work at a time; a second one meanwhile runs on its
  // caller alone.
  void run_shared(const std::function<void()>& work);
  // Whether shared work waits for helpers.
  bool help_wanted() const { return offered_work.load(std::memory_order_relaxed) != 0; }
  // A worker runs the shared work now offered, unless it already ran that
  // piece (helped: the serial of the last piece it ran, updated here).
  void help(uint64_t& helped);

  // The serial of the shared work now offered (0: none), read by iterating
  // workers between blocks of steps.
  std::atomic<uint64_t> offered_work{0};

  // A quality target (millions of points) that replaces whatever the scene
  // asks for: set at every camera made active and every set_quality. 0: none.
  void set_quality_override(double q) { quality_override_.store(q); }
  double quality_override() const { return quality_override_.load(); }
  // Why the last scene the leader loaded did not compile; empty when it did.
  std::string load_error() const;
  // The same, but only when that scene is still the one set_ifs gave last:
  // a failure that a later scene replaces is not the last word.
  std::string load_failure() const;
  // Accepted points of all workers so far.
  uint64_t points_so_far() const;

  size_t worker_total() const { return workers_.size(); }
  const render_worker& worker(size_t i) const { return *workers_[i]; }

  std::atomic<uint32_t>& requests;
  std::atomic<uint32_t>& status;
  // Mirrors that the user-interface side reads instead of the vectors that
  // other threads rebuild.
  alignas(kCacheLine) std::atomic<int> level_count{0};
  std::atomic<int> worker_count{0};
  std::atomic<camera_counters*> active_counters{nullptr};
  std::array<point_counter, kPointCounters> points;

  // Nodes whose working data the rendezvous leader must recompute. The
  // mutex also guards the scene reference and the render graph's camera and
  // light lists, which the script thread walks while the leader rebuilds them.
  mutable std::mutex pending_mutex;
  std::vector<ref_ptr<ifs>> pending;  // owned by the script thread while a run lasts

  // Written by the rendezvous leader while every other worker waits.
  render_graph graph;

 private:
  // Cameras of the compiled scene, each with a new reference, taken under
  // the pending-list mutex.
  std::vector<ref_ptr<ifs_camera>> camera_refs();
  void set_load_error(std::string why, uint64_t serial = 0);

  camera_observer& observer_;
  const app_settings* settings_ = nullptr;
  std::vector<std::unique_ptr<render_worker>> workers_;
  // A scene as set_ifs handed it over: the root and the registry reference
  // that keeps the Lua values of its whole tree, released with the last
  // holder (the pool, or a leader still compiling it).
  struct scene_hold {
    scene_hold(ifs_base* node, int ref) : node(node), registry_ref(ref) {}
    ~scene_hold();
    scene_hold(const scene_hold&) = delete;
    scene_hold& operator=(const scene_hold&) = delete;
    ref_ptr<ifs_base> node;
    int registry_ref;
  };
  std::shared_ptr<scene_hold> held_scene() const;

  std::shared_ptr<scene_hold> scene_;  // under pending_mutex
  uint64_t scene_serial_ = 0;          // counts set_scene; under pending_mutex
  ref_ptr<ifs_camera> active_camera_;  // under pending_mutex
  std::mutex rv_mutex_;
  std::condition_variable rv_cv_;
  uint64_t rv_count_ = 0;  // workers not waiting; under rv_mutex_
  platform::AutoResetEvent resume_event_;
  platform::AutoResetEvent paused_event_;
  std::atomic<double> quality_override_{0};
  // The shared work and the workers running it.
  std::mutex help_mutex_;
  std::condition_variable help_cv_;
  const std::function<void()>* help_work_ = nullptr;  // under help_mutex_
  uint64_t help_serial_ = 0;                           // of help_work_; under help_mutex_
  int helpers_ = 0;                                    // under help_mutex_
  mutable std::mutex load_error_mutex_;
  std::string load_error_;  // under load_error_mutex_
  uint64_t load_error_serial_ = 0;  // the scene it belongs to; under load_error_mutex_
};

}  // namespace olm

#endif
