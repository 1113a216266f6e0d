// The worker pool: start and stop, the rendezvous and its leader, pending
// node updates, pause, the scene and the active camera.
#include "render/control/worker_pool.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "host/lua/thread_context.h"
#include "host/lua/lua_util.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/threads.h"
#include "render/camera/camera_observer.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/ifs_light.h"
#include "render/control/render_worker.h"
#include "render/render_limits.h"

namespace olm {
namespace {

const app_settings kDefaultSettings;

int worker_threads_wanted(const app_settings& settings) {
  int n = settings.thread_count;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(n, 1);
}

// Cameras and lights: the leader prepares them at every load, and their
// restart is requested when they change.
bool leader_prepared(const ifs& node) {
  return node.kind() == node_kind::camera || node.kind() == node_kind::light;
}

}  // namespace

worker_pool::worker_pool(std::atomic<uint32_t>& requests, std::atomic<uint32_t>& status,
                         camera_observer& observer)
    : requests(requests), status(status), observer_(observer) {}

worker_pool::~worker_pool() { stop_workers(); }

worker_pool::scene_hold::~scene_hold() { release_registry_ref(registry_ref); }

std::shared_ptr<worker_pool::scene_hold> worker_pool::held_scene() const {
  std::lock_guard<std::mutex> lock(pending_mutex);
  return scene_;
}

ref_ptr<ifs_base> worker_pool::scene() const {
  std::shared_ptr<scene_hold> s = held_scene();
  return s ? s->node : nullptr;
}

std::vector<ref_ptr<ifs_camera>> worker_pool::camera_refs() {
  std::lock_guard<std::mutex> lock(pending_mutex);
  return graph.cameras;
}

bool worker_pool::start_workers() {
  // Each worker's context is a Lua thread of the calling thread's state.
  if (!workers_.empty() || !scene() || !current_lua_state) return false;
  status.fetch_and(~st_user_pause);
  status.fetch_or(st_running);
  requests.store(req_update | req_scene);
  resume_event_.reset();
  paused_event_.reset();
  // The seeds come from the calling thread's generator, so that is the one
  // reseeded: every start of one scene repeats the same random sequences.
  twister fallback(kGeneratorSeed);
  twister& gen = current_random ? *current_random : fallback;
  gen.seed(kGeneratorSeed);
  const int n = worker_threads_wanted(settings());
  {
    std::lock_guard<std::mutex> lock(rv_mutex_);
    rv_count_ = static_cast<uint64_t>(n);
  }
  for (int i = 0; i < n; ++i)
    workers_.push_back(std::make_unique<render_worker>(*this, i, static_cast<uint32_t>(gen())));
  worker_count.store(n);
  for (auto& w : workers_) w->start();
  return true;
}

void worker_pool::stop_workers() {
  if (!workers_.empty()) {
    requests.fetch_or(req_stop);
    {
      std::lock_guard<std::mutex> lock(rv_mutex_);
    }
    rv_cv_.notify_all();
    resume_event_.set();
    for (auto& w : workers_) w->join();
    workers_.clear();
    worker_count.store(0);
    // A script waiting in ifs.worker.pause must not wait for workers that
    // are gone.
    paused_event_.set();
  }
  status.fetch_and(~st_running);
}

bool worker_pool::rendezvous(render_worker& worker) {
  // The cameras of the graph exist until the leader changes it.
  ifs_camera::flush_point_counts();
  bool lead = false;
  {
    std::unique_lock<std::mutex> lock(rv_mutex_);
    if (rv_count_ <= 1) {
      status.fetch_or(st_leader);
      lead = true;
    } else {
      // A worker that leaves its wait for shared work still counts as
      // waiting: whoever offered the work is not, and cannot arrive before
      // every helper is done with it, so no leader is chosen meanwhile.
      --rv_count_;
      uint64_t& helped = worker.helped();
      for (;;) {
        rv_cv_.wait(lock, [&] {
          const uint64_t offered = offered_work.load(std::memory_order_relaxed);
          return (requests.load() & req_stop) || (requests.load() == 0 && !(status.load() & st_leader)) ||
                 (offered != 0 && offered != helped);
        });
        if ((requests.load() & req_stop) || (requests.load() == 0 && !(status.load() & st_leader))) break;
        lock.unlock();
        help(helped);
        lock.lock();
      }
      ++rv_count_;
    }
  }
  if (!lead) return !(requests.load() & req_stop);

  while (!(requests.load() & req_stop) && requests.load() != 0) {
    if ((requests.load() & req_pause) || (status.load() & st_user_pause)) {
      status.fetch_or(st_paused);
      requests.fetch_and(~req_pause);
      status.fetch_and(~st_pause_pending);
      // Auto-reset events keep a resume that arrives before the wait.
      paused_event_.set();
      // A scene set while the graph is empty ends a pause for want of one:
      // set_scene resumes a leader it sees paused, and one that pauses after
      // the scene came does not wait.
      if (!(graph.levels.empty() && (requests.load() & req_scene))) resume_event_.wait();
      status.fetch_and(~st_paused);
      if (requests.load() & req_stop) break;
    }
    apply_changes();
    if (graph.levels.empty() || (status.load() & st_user_pause)) {
      requests.fetch_or(req_pause);
      continue;
    }
    worker.begin_round((status.load() & st_restart) != 0);
    if (requests.load() != 0) continue;
    // The time bound is there for the workers that wait; a lone worker
    // keeps no one waiting, and its slice then ends on its step bound alone,
    // so one worker renders the same picture however slow the machine.
    worker.iterate_until(worker_count.load() > 1 ? platform::monotonic_ms() + kSoloSliceMs
                                                 : std::numeric_limits<int64_t>::max());
    ifs_camera::flush_point_counts();
    if (requests.load() != 0) continue;
    if (graph.is_ready())
      graph.build_sets([this] { return (requests.load() & req_stop) != 0; });
  }
  for (const ref_ptr<ifs_camera>& cam : graph.cameras) cam->restart();
  for (const ref_ptr<ifs_light>& light : graph.lights) light->restart();
  {
    std::lock_guard<std::mutex> lock(rv_mutex_);
    status.fetch_and(~st_leader);
  }
  rv_cv_.notify_all();
  return !(requests.load() & req_stop);
}

bool worker_pool::apply_changes() {
  status.fetch_and(~st_restart);
  const bool had_levels = !graph.levels.empty();
  // Taken before loading: a set_ifs made while the scene loads asks again.
  // The hold keeps the scene's Lua values, and so its structures' members,
  // until the compile is done; the graph then holds the maps it uses.
  if (requests.fetch_and(~req_scene) & req_scene) {
    std::shared_ptr<scene_hold> s;
    uint64_t serial;
    {
      std::lock_guard<std::mutex> lock(pending_mutex);
      s = scene_;
      serial = scene_serial_;
    }
    if (s && !load_scene(s->node.get())) set_load_error(load_error(), serial);
    status.fetch_or(st_restart);
  }
  while (ref_ptr<ifs> node = pop_update())
    if (node->prepare(settings())) status.fetch_or(st_restart);
  if ((status.load() & st_restart) && had_levels) {
    for (const ref_ptr<ifs_camera>& cam : graph.cameras) {
      cam->clear_preview();
      cam->reset_point_box();
      cam->request_restart();
    }
    for (const ref_ptr<ifs_light>& light : graph.lights) light->request_restart();
    graph.release_sets();
  }
  ref_ptr<ifs_camera> active;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    active = active_camera_;
  }
  if (active && active->counters.quality_target.load() != 0) active->request_restart();
  requests.fetch_and(~req_update);
  // Without a graph the status words go back to rest, except the leader's
  // own bit: the waiting workers must not leave before it is done.
  if (graph.levels.empty()) status.fetch_and(st_leader);
  return (status.load() & st_restart) != 0;
}

bool worker_pool::load_scene(ifs_base* node) {
  for (auto& w : workers_) w->new_game(nullptr);
  graph.reset();
  level_count.store(0);
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    pending.clear();
  }
  if (!node) return true;
  std::string why;
  if (!compile_render_graph(node, graph, &why)) {
    set_load_error(why);
    return false;
  }
  set_load_error("");
  // Observed first: a camera whose buffers do not fit tells the observer.
  for (const ref_ptr<ifs_camera>& cam : graph.cameras) {
    cam->set_observer(&observer_);
    cam->prepare(settings());
  }
  for (const ref_ptr<ifs_light>& light : graph.lights) {
    light->set_observer(this);
    light->prepare(settings());
  }
  for (auto& w : workers_) w->new_game(&graph);
  level_count.store(static_cast<int>(graph.levels.size()));
  return true;
}

void worker_pool::update_workers() {
  if (worker_count.load() == 0) return;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    for (const ref_ptr<ifs>& node : pending) {
      if (node->kind() == node_kind::camera) static_cast<ifs_camera*>(node.get())->request_restart();
      if (node->kind() == node_kind::light) static_cast<ifs_light*>(node.get())->request_restart();
    }
  }
  requests.fetch_or(req_update);
  if (status.load() & st_paused) resume_event_.set();
}

bool worker_pool::queue_update(ifs& node, bool flag) {
  std::lock_guard<std::mutex> lock(pending_mutex);
  if (flag || load_flag(node.bound)) {
    if (std::none_of(pending.begin(), pending.end(),
                     [&](const ref_ptr<ifs>& p) { return p.get() == &node; }))
      pending.emplace_back(&node);
    if (flag) requests.fetch_or(req_update);
    return true;
  }
  for (const ref_ptr<ifs_camera>& cam : graph.cameras) {
    cam->request_update(true);
    cam->clear_preview();
  }
  return false;
}

ref_ptr<ifs> worker_pool::pop_update() {
  std::lock_guard<std::mutex> lock(pending_mutex);
  if (pending.empty()) return nullptr;
  ref_ptr<ifs> node = std::move(pending.back());
  pending.pop_back();
  return node;
}

void worker_pool::refused(const std::string& why) { observer_.refused(why); }

const app_settings& worker_pool::settings() const { return settings_ ? *settings_ : kDefaultSettings; }

void worker_pool::light_changed(ifs_light* light) {
  // Workers call this as a light's shadow samples double, the script thread
  // when ifs.update changes a light: the list is walked under its mutex.
  for (const ref_ptr<ifs_camera>& cam : camera_refs()) cam->light_changed(light);
}

void worker_pool::pause_workers() {
  // The worker list belongs to the thread that starts and stops the workers;
  // the count is what others may read.
  if (worker_count.load() == 0) return;
  if ((requests.load() & req_pause) || (status.load() & st_paused)) return;
  status.fetch_or(st_pause_pending);
  requests.fetch_or(req_pause);
  // stop_workers sets the event too; the timed wait covers workers that
  // leave on their own stop request.
  while (!paused_event_.wait(100))
    if (worker_count.load() == 0 || (requests.load() & req_stop)) return;
}

void worker_pool::toggle_user_pause() {
  if (!(status.load() & st_paused)) {
    status.fetch_or(st_user_pause | st_pause_pending);
    requests.fetch_or(req_pause);
  } else {
    status.fetch_and(~st_user_pause);
    resume_event_.set();
  }
}

ref_ptr<ifs_camera> worker_pool::active_camera() const {
  std::lock_guard<std::mutex> lock(pending_mutex);
  return active_camera_;
}

void worker_pool::set_active_camera(ifs_camera* camera) {
  if (camera && quality_override() > 0) camera->set_quality(quality_override());
  std::lock_guard<std::mutex> lock(pending_mutex);
  active_camera_ = ref_ptr<ifs_camera>(camera);
  active_counters = camera ? &camera->counters : nullptr;
}

void worker_pool::set_scene(ifs_base* node, int lua_ref) {
  auto fresh = node ? std::make_shared<scene_hold>(node, lua_ref) : nullptr;
  if (!node) release_registry_ref(lua_ref);
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    scene_.swap(fresh);
    ++scene_serial_;
  }
  fresh.reset();  // the old scene, unless a leader still compiles it
  if (workers_.empty()) return;
  if (status.load() & st_running) {
    requests.fetch_or(req_scene);
    if ((status.load() & st_paused) && level_count.load() == 0) resume_event_.set();
  } else {
    stop_workers();
    requests.fetch_and(~req_stop);
    start_workers();
  }
}

void worker_pool::node_changed(ifs& node) {
  // Cameras and lights are prepared by the leader at every load: while
  // workers exist, one that is not bound yet may be in the middle of a load,
  // so it waits for the leader like a bound node instead of being prepared
  // here beside the leader's own prepare.
  const bool leader_prepares = has_workers() && leader_prepared(node);
  if (!load_flag(node.bound) && !leader_prepares) {
    node.prepare(settings());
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

void worker_pool::run_shared(const std::function<void()>& work) {
  bool offered;
  {
    std::lock_guard<std::mutex> lock(help_mutex_);
    offered = help_work_ == nullptr;
    if (offered) {
      help_work_ = &work;
      offered_work.store(++help_serial_, std::memory_order_relaxed);
    }
  }
  if (offered) {
    // Workers waiting at the rendezvous look at the offer under its mutex.
    { std::lock_guard<std::mutex> lock(rv_mutex_); }
    rv_cv_.notify_all();
  }
  work();
  if (!offered) return;
  // work is the caller's: it must outlive every helper's run of it.
  std::unique_lock<std::mutex> lock(help_mutex_);
  help_work_ = nullptr;
  offered_work.store(0, std::memory_order_relaxed);
  help_cv_.wait(lock, [this] { return helpers_ == 0; });
}

void worker_pool::help(uint64_t& helped) {
  const std::function<void()>* work;
  {
    std::lock_guard<std::mutex> lock(help_mutex_);
    work = help_work_;
    if (!work || help_serial_ == helped) return;
    helped = help_serial_;
    ++helpers_;
  }
  (*work)();
  {
    std::lock_guard<std::mutex> lock(help_mutex_);
    --helpers_;
  }
  help_cv_.notify_all();
}

void worker_pool::end_run() {
  set_load_error("");
  active_counters = nullptr;
  // The scene stays: a later run may start it again without set_ifs.
  load_scene(nullptr);
  std::lock_guard<std::mutex> lock(pending_mutex);
  pending.clear();
  active_camera_.reset();
}

void worker_pool::unload() {
  stop_workers();
  end_run();
  std::shared_ptr<scene_hold> old;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    old.swap(scene_);
  }
}

std::string worker_pool::load_error() const {
  std::lock_guard<std::mutex> lock(load_error_mutex_);
  return load_error_;
}

std::string worker_pool::load_failure() const {
  uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    serial = scene_serial_;
  }
  std::lock_guard<std::mutex> lock(load_error_mutex_);
  return load_error_serial_ == serial ? load_error_ : std::string();
}

void worker_pool::set_load_error(std::string why, uint64_t serial) {
  std::lock_guard<std::mutex> lock(load_error_mutex_);
  load_error_ = std::move(why);
  load_error_serial_ = serial;
}

uint64_t worker_pool::points_so_far() const {
  uint64_t sum = 0;
  for (const point_counter& c : points) sum += c.n.load(std::memory_order_relaxed);
  return sum;
}

}  // namespace olm
