// The host's start-up, the same for the window, orbiloom-batch and the
// benchmarks: the main thread's queue, the node libraries' openers, the render
// control, the Lua host in its application folder, and its start-up script.
#ifndef OLM_RENDER_CONTROL_HOST_START_H
#define OLM_RENDER_CONTROL_HOST_START_H

#include <functional>
#include <string>
#include <vector>

#include "platform/message_queue.h"

namespace olm {

class DesignContext;
class LuaMain;

struct host_start {
  platform::MessageQueue* main_queue = nullptr;  // bound to the calling thread
  // Each registers a node library's opener (the libraries above the render
  // engine); all run before the host's Lua state opens.
  std::vector<void (*)()> openers;
  std::string app_folder;  // empty: the host's default
  // Runs after the host is made and before its start-up script; false ends
  // the start-up with error set.
  std::function<bool(LuaMain&, DesignContext&, std::string& error)> before_script;
};

struct started_host {
  LuaMain& host;
  DesignContext& dc;
  bool ok = false;
  std::string error;  // why, when not ok
};

// The host stays up whatever the outcome, until exit_lua_main.
started_host start_host(const host_start& how);

}  // namespace olm

#endif
