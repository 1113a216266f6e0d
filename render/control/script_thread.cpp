// The script thread: waits for Run, calls ifs.system.run, ends the run.
#include <utility>

#include "host/lua_main.h"
#include "lua.h"
#include "render/control/design_context.h"

namespace olm {

void DesignContext::start_script_thread(lua_State* L) {
  if (script_thread_.joinable()) return;
  // Made here, on the user-interface thread, as a Lua thread of the main state.
  lua_State* saved = current_lua_state;
  current_lua_state = L;
  script_context_.reset(new thread_context());
  current_lua_state = saved;
  script_thread_ = std::thread([this] { script_loop(); });
}

void DesignContext::exit_script_thread() {
  if (!script_thread_.joinable()) return;
  requests.fetch_or(req_exit | req_stop);
  script_queue_.quit();
  install_interrupt_hook();
  run_event_.set();
  script_thread_.join();
  script_queue_.clear();
  script_context_.reset();
}

void DesignContext::script_loop() {
  publish_thread_context(script_context_.get());
  lua_State* L = script_context_->L;
  lua_sethook(L, nullptr, 0, 0);
  platform::MessageQueue::bind_current(&script_queue_);
  while (!(requests.load() & req_exit)) {
    run_active_ = false;
    script_queue_.pump_until(run_event_);
    if (requests.load() & req_exit) break;
    run_active_ = true;
    if (!(requests.load() & req_stop)) {
      std::string error;
      call_lua_hook("run", &error, "system");
      {
        std::lock_guard<std::mutex> lock(source_mutex_);
        error_ = std::move(error);
      }
      if (has_workers()) {
        requests.fetch_or(req_stop);
        stop_workers();
      }
      lua_sethook(L, nullptr, 0, 0);
      lua_settop(L, 0);
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
    call_main(platform::make_job([this] {
                if (run_finished_) run_finished_();
              }),
              false);
  }
  run_active_ = false;
  platform::MessageQueue::bind_current(nullptr);
  publish_thread_context(nullptr);
}

}  // namespace olm
