// orbiloom-batch: runs one scene headless, exactly as the window's Run does.
//
//   orbiloom-batch [--app DIR] [--threads N] [--quality Q] [--out FILE]
//                  [--timeout S] [--progress] [--memory-budget MB] SCENE.olm
//
// Without an active camera the run ends when the scene's script returns.
// With one it ends when the camera reaches its quality target (--quality in
// millions of points, which replaces the scene's set_quality, or else the
// scene's own); the picture is then saved to --out and the run stopped.
//
// Exit status: 0 done, 1 scene error or output not written, 2 bad usage,
// 3 time-out. A run still going a few seconds after its time-out (a map
// that never returns) is left behind: the process ends without waiting.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "formula/formula_module.h"
#include "host/lua_main.h"
#include "host/text.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "render/control/design_context.h"
#include "render/control/headless_run.h"
#include "render/memory_budget.h"
#include "render/camera/ifs_camera.h"
#include "xd/ifs_xd.h"

namespace {

struct Options {
  std::string app;
  std::string scene;
  std::string out;
  double timeout_s = 0;  // 0: none
  double quality = 0;    // millions of points; 0: the scene's own
  int threads = -1;      // -1: the settings'
  double memory_mb = 0;  // 0: half the physical memory
  bool progress = false;
  bool help = false;
};


bool positive_number(const char* text, double& out) {
  char* end;
  out = std::strtod(text, &end);
  return !*end && out > 0 && out < 1e300;
}

constexpr const char* kUsage =
    "usage: orbiloom-batch [options] SCENE.olm\n"
    "Runs a scene headless, as the window's Run does, and saves the active camera's output.\n"
    "  --app DIR      application folder with orbiloom.lua (default: the executable's folder)\n"
    "  --threads N    render worker threads, 1 to 64 (default: the settings')\n"
    "  --quality Q    millions of points for the active camera; replaces the scene's set_quality\n"
    "  --out FILE     where the finished output goes (PNG for images, OBJ for volumes)\n"
    "  --timeout S    give up after S seconds (exit status 3)\n"
    "  --progress     print phase, progress and rates about once a second to standard error\n"
    "  --memory-budget MB  most memory one camera's or light's buffers may take\n"
    "                 (default: half the physical memory)\n"
    "  -h, --help     print this text\n"
    "Exit status: 0 done, 1 scene error or output not written, 2 bad usage, 3 time-out.\n";

int usage(const char* why) {
  std::fprintf(stderr, "orbiloom-batch: %s\n%s", why, kUsage);
  return 2;
}

bool parse(int argc, char** argv, Options& o, std::string& why) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        why = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
      return true;
    } else if (a == "--app") {
      const char* v = value("--app");
      if (!v) return false;
      o.app = v;
    } else if (a == "--timeout") {
      const char* v = value("--timeout");
      if (!v) return false;
      if (!positive_number(v, o.timeout_s)) {
        why = "--timeout needs a positive number of seconds";
        return false;
      }
    } else if (a == "--quality") {
      const char* v = value("--quality");
      if (!v) return false;
      if (!positive_number(v, o.quality)) {
        why = "--quality needs a positive number of millions of points";
        return false;
      }
    } else if (a == "--threads") {
      const char* v = value("--threads");
      if (!v) return false;
      double n;
      if (!positive_number(v, n) || n != static_cast<int>(n) || n > 64) {
        why = "--threads needs a whole number from 1 to 64";
        return false;
      }
      o.threads = static_cast<int>(n);
    } else if (a == "--out") {
      const char* v = value("--out");
      if (!v) return false;
      o.out = v;
    } else if (a == "--memory-budget") {
      const char* v = value("--memory-budget");
      if (!v) return false;
      if (!positive_number(v, o.memory_mb) || o.memory_mb > 1e12) {
        why = "--memory-budget needs a positive number of megabytes";
        return false;
      }
    } else if (a == "--progress") {
      o.progress = true;
    } else if (a.size() > 1 && a[0] == '-') {
      why = "unknown option " + a;
      return false;
    } else if (o.scene.empty()) {
      o.scene = a;
    } else {
      why = "only one scene file";
      return false;
    }
  }
  if (o.scene.empty()) why = "no scene file";
  return !o.scene.empty();
}

std::string absolute(const std::string& path) {
  char buf[PATH_MAX];
  if (!path.empty() && path[0] == '/') return path;
  if (!getcwd(buf, sizeof buf)) return path;
  return std::string(buf) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string why;
  if (!parse(argc, argv, opt, why)) return usage(why.c_str());
  if (opt.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string scene = absolute(opt.scene);
  if (std::FILE* f = std::fopen(scene.c_str(), "rb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "orbiloom-batch: cannot open %s: %s\n", opt.scene.c_str(), std::strerror(errno));
    return 1;
  }

  olm::platform::MessageQueue main_queue;
  olm::platform::MessageQueue::bind_current(&main_queue);
  olm::register_xd();
  auto control = std::make_unique<olm::DesignContext>();
  olm::DesignContext& dc = *control;
  olm::register_formula();
  olm::LuaMain& host = olm::init_lua_main(std::move(control));
  if (!opt.app.empty()) host.set_app_folder(absolute(opt.app));
  dc.set_main_queue(&main_queue);

  std::string error;
  if (!host.startup(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    olm::exit_lua_main();
    return 1;
  }

  if (opt.threads > 0) host.settings.thread_count = opt.threads;
  if (opt.memory_mb > 0) olm::set_memory_budget(static_cast<uint64_t>(opt.memory_mb * (1 << 20)));
  dc.pool.set_quality_override(opt.quality);
  const std::string out_path = opt.out.empty() ? "" : absolute(opt.out);

  std::string text;
  bool run_now = false;
  if (!olm::call_import_file(scene.c_str(), &text, &run_now)) {
    std::fprintf(stderr, "cannot open %s%s%s\n", scene.c_str(), text.empty() ? "" : ": ",
                 text.c_str());
    olm::exit_lua_main();
    return 1;
  }

  // Run: the scene's folder is current, the source goes to the render control.
  if (chdir(olm::directory_of(scene).c_str()) != 0) {
  }
  olm::headless_options run;
  run.out_path = out_path;
  run.timeout_s = opt.timeout_s;
  run.progress = opt.progress ? stderr : nullptr;
  const olm::run_result r = olm::run_headless(dc, main_queue, std::move(text), run);
  if (r.outcome == olm::run_outcome::abandoned) {
    // Workers stuck in a map that never returns cannot be joined.
    std::fprintf(stderr, "orbiloom-batch: %s\n", r.message.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(3);
  }
  dc.end_run();
  host.restore_globals();
  olm::exit_lua_main();
  switch (r.outcome) {
    case olm::run_outcome::scene_error:
      std::fprintf(stderr, "%s\n", r.message.c_str());
      return 1;
    case olm::run_outcome::failed:
      std::fprintf(stderr, "orbiloom-batch: %s\n", r.message.c_str());
      return 1;
    case olm::run_outcome::timed_out:
      std::fprintf(stderr, "orbiloom-batch: %s\n", r.message.c_str());
      return 3;
    case olm::run_outcome::done:
    case olm::run_outcome::abandoned:
      break;
  }
  return 0;
}
