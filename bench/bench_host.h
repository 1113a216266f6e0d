// The host of a benchmark that renders one scene as orbiloom-batch does:
// the main thread's queue, the render control, the Lua host with its
// start-up script, and the scene's text through the import hook.
#ifndef OLM_BENCH_BENCH_HOST_H
#define OLM_BENCH_BENCH_HOST_H

#include <cstdio>
#include <memory>
#include <string>

#include "formula/formula_module.h"
#include "host/lua/lua_main.h"
#include "platform/message_queue.h"
#include "render/control/design_context.h"
#include "render/control/host_start.h"
#include "xd/ifs_xd.h"

namespace olm::bench {

struct bench_host {
  platform::MessageQueue main_queue;
  DesignContext* dc = nullptr;
  LuaMain* host = nullptr;
  std::string text;  // the scene

  // False, with the reason on standard error, when the host does not start
  // or the scene does not open. threads 0: the settings' count.
  bool start(const std::string& app, const std::string& scene, int threads) {
    host_start how;
    how.main_queue = &main_queue;
    how.openers = {register_xd, register_formula};
    how.app_folder = app;
    const started_host started = start_host(how);
    dc = &started.dc;
    host = &started.host;
    if (!started.ok) {
      std::fprintf(stderr, "%s\n", started.error.c_str());
      return false;
    }
    if (threads > 0) host->settings.thread_count = threads;
    bool run_now = false;
    if (!call_import_file(scene.c_str(), &text, &run_now)) {
      std::fprintf(stderr, "cannot open %s\n", scene.c_str());
      return false;
    }
    return true;
  }
  void finish() {
    host->restore_globals();
    exit_lua_main();
  }
};

}  // namespace olm::bench

#endif
