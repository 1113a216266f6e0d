// The script thread: waits for Run, calls ifs.system.run, ends the run.
#include "render/control/script_thread.h"

#include <string>
#include <utility>

#include "host/lua/lua_main.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/iup_lua.h"
#include "platform/lua_lock.h"
#include "render/control/design_context.h"

namespace olm {
namespace {

void clear_hook(lua_State* L);

// One shot: Lua calls hooks without its lock, so the clearing takes it.
void interrupt_hook(lua_State* L, lua_Debug* ar) {
  clear_hook(L);
  LuaMain* host = LuaMain::of(L);
  if (ar->event == LUA_HOOKCOUNT && host &&
      (static_cast<DesignContext&>(host->render()).requests.load() & req_stop))
    luaL_error(L, "Interrupted");
}

// lua_sethook writes the hook fields without taking the Lua lock, and the
// window's thread installs the interrupt hook under it: every clearing here
// takes the lock too.
void clear_hook(lua_State* L) {
  platform::LuaLockGuard lock;
  lua_sethook(L, nullptr, 0, 0);
}

}  // namespace

void script_thread::start(lua_State* L) {
  if (thread_.joinable()) return;
  // Made here, on the user-interface thread, as a Lua thread of the main state.
  lua_State* saved = current_lua_state;
  current_lua_state = L;
  context_.reset(new thread_context());
  current_lua_state = saved;
  // Elements the scene made take their callbacks only while a run lasts, as
  // every other job for this thread.
  platform::iup::set_callback_gate(&queue_, [this] { return run_active_.load(); });
  thread_ = std::thread([this] { loop(); });
}

void script_thread::exit() {
  if (!thread_.joinable()) return;
  dc_.requests.fetch_or(req_exit | req_stop);
  queue_.quit();
  install_interrupt_hook();
  run_event_.set();
  thread_.join();
  platform::iup::set_callback_gate(&queue_, nullptr);
  queue_.clear();
  context_.reset();
}

bool script_thread::call(std::unique_ptr<platform::Job> job, int timeout_ms) {
  if (!run_active_.load()) return false;  // the job dies here, with what it holds
  auto gated = platform::make_job([this, inner = std::move(job)]() {
    if (run_active_.load()) inner->invoke();
  });
  if (timeout_ms == 0) {
    queue_.post(std::move(gated));
    return true;
  }
  return queue_.send(std::move(gated), timeout_ms);
}

void script_thread::quit_loop() {
  call(platform::make_job([this] { queue_.quit(); }), 0);
}

void script_thread::install_interrupt_hook() {
  if (!context_) return;
  // Taking the Lua lock keeps the hook fields from being written while the
  // interpreter reads them; a spinning script hands the lock over at its next
  // jump.
  platform::lua_lock_acquire();
  lua_sethook(context_->L, interrupt_hook, LUA_MASKCOUNT, 1);
  platform::lua_lock_release();
}

void script_thread::loop() {
  publish_thread_context(context_.get());
  lua_State* L = context_->L;
  clear_hook(L);
  platform::MessageQueue::bind_current(&queue_);
  while (!(dc_.requests.load() & req_exit)) {
    run_active_ = false;
    queue_.pump_until(run_event_);
    if (dc_.requests.load() & req_exit) break;
    run_active_ = true;
    if (!(dc_.requests.load() & req_stop)) {
      std::string error;
      call_lua_hook("run", &error, "system");
      // A refused buffer stopped the run: that is its error, not the
      // interruption that followed.
      if (std::string why = dc_.render_error(); !why.empty()) error = std::move(why);
      dc_.set_error_text(std::move(error));
      if (dc_.pool.has_workers()) {
        dc_.requests.fetch_or(req_stop);
        dc_.pool.stop_workers();
      }
      clear_hook(L);
      lua_settop(L, 0);
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
    dc_.call_main(platform::make_job([this] { dc_.run_finished(); }), false);
  }
  run_active_ = false;
  platform::MessageQueue::bind_current(nullptr);
  publish_thread_context(nullptr);
}

}  // namespace olm
