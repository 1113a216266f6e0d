// The worker pool's control: start and stop, the rendezvous and its leader,
// pending node updates, pause, and the Lua table ifs.worker.
//
// Whenever a request bit is set the workers stop iterating and meet. The
// last to arrive leads: it pauses when asked, applies the pending changes
// (reloading the scene, preparing updated nodes), plays alone for at most
// 500 ms, and then releases the others. Everything that rebuilds the render
// graph runs in the leader's work while no other worker iterates.
#include <algorithm>
#include <thread>

#include "host/ifs_lua.h"
#include "host/lua_main.h"
#include "host/lua_util.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/threads.h"
#include "render/control/design_context.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/ifs_light.h"
#include "render/control/worker_pool.h"

namespace olm {
namespace {

constexpr int64_t kSoloSliceMs = 500;

int worker_threads_wanted() {
  int n = 0;
  if (current_lua_state)
    if (LuaMain* host = LuaMain::of(current_lua_state)) n = host->settings.thread_count;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(n, 1);
}

}  // namespace

ref_ptr<ifs_base> DesignContext::scene() const {
  std::lock_guard<std::mutex> lock(pending_mutex);
  return scene_;
}

std::vector<ref_ptr<ifs_camera>> DesignContext::camera_refs() {
  std::lock_guard<std::mutex> lock(pending_mutex);
  return graph.cameras;
}

bool DesignContext::start_workers() {
  // Each worker's context is a Lua thread of the calling thread's state.
  if (!workers_.empty() || !scene() || !current_lua_state) return false;
  status.fetch_and(~st_user_pause);
  status.fetch_or(st_running);
  requests.store(req_update | req_scene);
  resume_event_.reset();
  paused_event_.reset();
  // The seeds come from the calling thread's generator, so that is the one
  // reseeded: every start of one scene repeats the same random sequences.
  std::mt19937 fallback(5489u);
  std::mt19937& gen = current_random ? *current_random : fallback;
  gen.seed(5489u);
  const int n = worker_threads_wanted();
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

void DesignContext::stop_workers() {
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

bool DesignContext::rendezvous(render_worker& worker) {
  // The cameras of the graph exist until the leader changes it.
  ifs_camera::flush_point_counts();
  bool lead = false;
  {
    std::unique_lock<std::mutex> lock(rv_mutex_);
    if (rv_count_ <= 1) {
      status.fetch_or(st_leader);
      lead = true;
    } else {
      --rv_count_;
      rv_cv_.wait(lock, [this] {
        return (requests.load() & req_stop) ||
               (requests.load() == 0 && !(status.load() & st_leader));
      });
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
      resume_event_.wait();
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
    worker.iterate_until(platform::monotonic_ms() + kSoloSliceMs);
    ifs_camera::flush_point_counts();
    if (requests.load() != 0) continue;
    if (graph.is_ready()) graph.build_sets_unavailable();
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

bool DesignContext::apply_changes() {
  status.fetch_and(~st_restart);
  const bool had_levels = !graph.levels.empty();
  // Taken before loading: a set_ifs made while the scene loads asks again.
  if (requests.fetch_and(~req_scene) & req_scene) {
    if (ref_ptr<ifs_base> s = scene()) load_scene(s.get());
    status.fetch_or(st_restart);
  }
  while (ref_ptr<ifs> node = pop_update())
    if (node->prepare()) status.fetch_or(st_restart);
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

bool DesignContext::load_scene(ifs_base* node) {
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
  for (const ref_ptr<ifs_camera>& cam : graph.cameras) {
    cam->prepare();
    cam->set_observer(this);
  }
  for (const ref_ptr<ifs_light>& light : graph.lights) light->prepare();
  for (auto& w : workers_) w->new_game(&graph);
  level_count.store(static_cast<int>(graph.levels.size()));
  return true;
}

void DesignContext::update_workers() {
  if (worker_count.load() == 0) return;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    for (const ref_ptr<ifs>& node : pending) {
      if (auto* cam = dynamic_cast<ifs_camera*>(node.get())) cam->request_restart();
      if (auto* light = dynamic_cast<ifs_light*>(node.get())) light->request_restart();
    }
  }
  requests.fetch_or(req_update);
  if (status.load() & st_paused) resume_event_.set();
}

bool DesignContext::queue_update(ifs& node, bool flag) {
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

ref_ptr<ifs> DesignContext::pop_update() {
  std::lock_guard<std::mutex> lock(pending_mutex);
  if (pending.empty()) return nullptr;
  ref_ptr<ifs> node = std::move(pending.back());
  pending.pop_back();
  return node;
}

void DesignContext::light_changed(ifs_light* light) {
  // Called by workers while they iterate: the lists change only while every
  // worker waits at the rendezvous.
  for (const ref_ptr<ifs_camera>& cam : graph.cameras) cam->light_changed(light);
}

void DesignContext::pause_workers() {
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

void DesignContext::toggle_user_pause() {
  if (!run_active()) return;
  if (!(status.load() & st_paused)) {
    status.fetch_or(st_user_pause | st_pause_pending);
    requests.fetch_or(req_pause);
  } else {
    status.fetch_and(~st_user_pause);
    resume_event_.set();
  }
}

ref_ptr<ifs_camera> DesignContext::active_camera() const {
  std::lock_guard<std::mutex> lock(pending_mutex);
  return active_camera_;
}

void DesignContext::set_active_camera(ifs_camera* camera) {
  if (camera && quality_override() > 0) camera->set_quality(quality_override());
  std::lock_guard<std::mutex> lock(pending_mutex);
  active_camera_ = ref_ptr<ifs_camera>(camera);
  active_counters = camera ? &camera->counters : nullptr;
}

void DesignContext::set_scene(ifs_base* node, int lua_ref) {
  int old_ref;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    scene_ = ref_ptr<ifs_base>(node);
    old_ref = scene_ref_;
    scene_ref_ = lua_ref;
  }
  release_registry_ref(old_ref);
  if (workers_.empty()) return;
  if (status.load() & st_running) {
    requests.fetch_or(req_scene);
  } else {
    stop_workers();
    requests.fetch_and(~req_stop);
    start_workers();
  }
}

// ifs.worker
namespace {

// Maps run on the workers, and a map that starts, stops, pauses or swaps the
// render would wait for its own worker.
void refuse_on_worker(lua_State* L, const char* what) {
  if (on_render_worker()) luaL_error(L, "ifs.worker.%s cannot be called from a render worker", what);
}

int worker_start(lua_State* L) {
  refuse_on_worker(L, "start");
  DesignContext& dc = design_context(L);
  lua_pushinteger(L, !dc.has_workers() && dc.start_workers() ? 1 : 0);
  return 1;
}

int worker_stop(lua_State* L) {
  refuse_on_worker(L, "stop");
  design_context(L).stop_workers();
  return 0;
}

int worker_update(lua_State* L) {
  design_context(L).update_workers();
  return 0;
}

int worker_pause(lua_State* L) {
  refuse_on_worker(L, "pause");
  design_context(L).pause_workers();
  return 0;
}

int worker_set_ifs(lua_State* L) {
  if (lua_gettop(L) != 1) return luaL_error(L, "expected %d arguments", 1);
  refuse_on_worker(L, "set_ifs");
  ifs_base* node = lua_to_ifs(L, 1);
  DesignContext& dc = design_context(L);
  if (auto* cam = dynamic_cast<ifs_camera*>(node)) {
    dc.set_active_camera(cam);
  } else {
    lua_pushvalue(L, 1);
    dc.set_scene(node, luaL_ref(L, LUA_REGISTRYINDEX));
  }
  lua_pushinteger(L, 1);
  return 1;
}

const luaL_Reg kWorkerFunctions[] = {
    {"start", worker_start}, {"stop", worker_stop},       {"update", worker_update},
    {"pause", worker_pause}, {"set_ifs", worker_set_ifs}, {nullptr, nullptr},
};

}  // namespace

void DesignContext::register_lua(lua_State* L) {
  lua_newtable(L);
  for (const luaL_Reg* f = kWorkerFunctions; f->name; ++f) {
    lua_pushcfunction(L, f->func);
    lua_setfield(L, -2, f->name);
  }
  lua_setfield(L, -2, "worker");
}

}  // namespace olm
