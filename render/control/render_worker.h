// The render workers: threads that play the chaos game over the render graph
// until a request sends them to the rendezvous (worker_pool::rendezvous).
#ifndef OLM_RENDER_CONTROL_RENDER_WORKER_H
#define OLM_RENDER_CONTROL_RENDER_WORKER_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "host/lua/thread_context.h"
#include "render/graph/chaos_game.h"
#include "render/render_limits.h"

namespace olm {

class worker_pool;

// True on a render worker thread. Such a thread cannot start, stop, pause or
// swap the render it belongs to: it would wait for itself.
bool on_render_worker();

// A joinable thread with a large stack: the chaos game's walk recurses over
// up to kMaxPath edges, and Lua maps and compiled formulas (with their
// scratch slots) run on it.
class worker_thread {
 public:
  static constexpr size_t kStackBytes = size_t{64} << 20;

  worker_thread() = default;
  ~worker_thread() { join(); }
  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;

  bool start(std::function<void()> body);
  void join();

 private:
  static void* entry(void* self);
  std::function<void()> body_;
  pthread_t thread_{};
  bool running_ = false;
};

class render_worker {
 public:
  // The context is a new Lua thread of the calling thread's state.
  render_worker(worker_pool& pool, int index, uint32_t seed);
  ~render_worker();
  render_worker(const render_worker&) = delete;
  render_worker& operator=(const render_worker&) = delete;

  bool start();
  void join() { thread_.join(); }

  // A fresh game on the graph (the scene was loaded), or none.
  void new_game(const render_graph* graph);
  // Before iterating after a rendezvous.
  void begin_round(bool restart);
  // Plays until a request is set; counts accepted points.
  void iterate();
  // Plays alone until the deadline (monotonic ms), kSoloSteps steps or a
  // request.
  void iterate_until(int64_t deadline_ms);

  chaos_game* game() const { return game_.get(); }
  // The serial of the last shared work this worker ran (worker_pool::help).
  uint64_t& helped() { return helped_; }
  uint32_t seed() const { return context_->seed; }
  int index() const { return index_; }

 private:
  void run();
  void count_points(uint64_t n);
  // Steps between updates of the worker's point counter.
  static constexpr uint32_t kIterateSteps = 4096;

  worker_pool& pool_;
  thread_context_ptr context_;
  int index_;
  std::unique_ptr<chaos_game> game_;
  uint64_t counted_ = 0;
  uint64_t helped_ = 0;
  worker_thread thread_;
};

}  // namespace olm

#endif
