// Render worker threads.
#include "render/control/render_worker.h"

#include <algorithm>

#include "platform/lua_lock.h"
#include "platform/threads.h"
#include "render/camera/ifs_camera.h"
#include "render/control/worker_pool.h"

namespace olm {
namespace {
thread_local bool t_render_worker = false;
}  // namespace

bool on_render_worker() { return t_render_worker; }

bool worker_thread::start(std::function<void()> body) {
  body_ = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  running_ = pthread_create(&thread_, &attr, &worker_thread::entry, this) == 0;
  pthread_attr_destroy(&attr);
  return running_;
}

void worker_thread::join() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

void* worker_thread::entry(void* self) {
  static_cast<worker_thread*>(self)->body_();
  return nullptr;
}

render_worker::render_worker(worker_pool& pool, int index, uint32_t seed)
    : pool_(pool), context_(new thread_context), index_(index) {
  context_->seed = seed;
}

render_worker::~render_worker() {
  thread_.join();
  game_.reset();
}

bool render_worker::start() {
  return thread_.start([this] { run(); });
}

void render_worker::new_game(const render_graph* graph) {
  game_.reset();
  if (!graph) return;
  game_ = std::make_unique<chaos_game>(*graph);
  game_->poll_stop(&pool_.requests, req_stop);
}

void render_worker::begin_round(bool restart) {
  context_->generator->seed(context_->seed ? context_->seed : kGeneratorSeed);
  if (!game_) return;
  // A game made at a reload that a later pass of the same rendezvous no
  // longer marks as a restart must still start: its nodes have no vectors.
  const bool fresh = !game_->has_buffers();
  if (fresh) game_->resize_buffers();
  // Maps change only while the workers wait.
  game_->refresh_maps();
  if (game_->adaptation_count >= kPerturbAfter) game_->adapt_weights(true);
  game_->adaptation_count = 0;
  if (restart || fresh) game_->start();
}

void render_worker::count_points(uint64_t n) {
  if (n == 0) return;
  // Each worker writes its own counter; only workers beyond the table share.
  std::atomic<uint64_t>& c = pool_.points[static_cast<size_t>(index_) % kPointCounters].n;
  if (static_cast<size_t>(index_) < kPointCounters)
    c.store(c.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  else
    c.fetch_add(n, std::memory_order_relaxed);
}

void render_worker::iterate() {
  if (!game_ || !game_->has_buffers()) return;
  chaos_game& g = *game_;
  // The game looks at the requests before every step, and at the end of
  // every block of steps it leaves for shared work (a camera's ray pass or
  // shading) that this worker has not run yet; the worker then goes on
  // with its own walk.
  for (;;) {
    uint64_t accepted = 0;
    const uint32_t made = g.run(kIterateSteps, &pool_.requests, accepted, {&pool_.offered_work, helped_});
    count_points(accepted);
    if (made < kIterateSteps && pool_.requests.load(std::memory_order_relaxed)) return;
    pool_.help(helped_);
  }
}

void render_worker::iterate_until(int64_t deadline_ms) {
  if (!game_ || !game_->has_buffers()) return;
  chaos_game& g = *game_;
  // The step bound normally ends the slice first, so that what the slice
  // leaves behind (adapted weights, preview) does not depend on the clock
  // and one worker renders the same picture every time.
  for (uint32_t i = 0; i < kSoloSteps;) {
    if (platform::monotonic_ms() >= deadline_ms) return;
    const uint32_t n = std::min<uint32_t>(256, kSoloSteps - i);
    uint64_t accepted = 0;
    const uint32_t made = g.run(n, &pool_.requests, accepted);
    count_points(accepted);
    if (made < n) return;
    i += made;
  }
}

void render_worker::run() {
  t_render_worker = true;
  publish_thread_context(context_.get());
  platform::set_below_normal_priority();
  platform::lua_lock_prefer_long_turns();
  while (pool_.rendezvous(*this)) {
    begin_round((pool_.status.load() & st_restart) != 0);
    iterate();
  }
  publish_thread_context(nullptr);
}

}  // namespace olm
