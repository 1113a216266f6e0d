// orbiloom-batch: runs one scene headless, exactly as the window's Run does.
//
//   orbiloom-batch [--app DIR] [--threads N] [--quality Q] [--out FILE]
//                  [--timeout S] [--progress] SCENE.olm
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

#include "host/lua_main.h"
#include "host/text.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "render/control/design_context.h"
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
  bool progress = false;
  bool help = false;
};

// After a time-out the run gets this long to end before the process leaves
// without it.
constexpr int64_t kTimeoutGraceMs = 5000;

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
  dc.set_quality_override(opt.quality);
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
  bool finished = false;
  dc.set_run_finished_handler([&] { finished = true; });
  dc.set_source(text);
  dc.request_run();

  const int64_t start = olm::platform::monotonic_ms();
  const int64_t limit = opt.timeout_s > 0 ? static_cast<int64_t>(opt.timeout_s * 1000) : -1;
  int64_t last_progress = start;
  uint64_t points_at_last_progress = 0;
  int64_t stop_sent = -1;
  bool timed_out = false, picture_done = false;
  std::string save_error, render_error;
  while (!finished) {
    main_queue.step(true, 100);
    const int64_t now = olm::platform::monotonic_ms();
    if (render_error.empty() && stop_sent < 0) {
      // A scene that cannot render would otherwise wait for its picture forever.
      if (std::string why = dc.load_error(); !why.empty()) {
        render_error = "the scene does not compile: " + why;
      } else if (olm::ref_ptr<olm::ifs_camera> cam = dc.active_camera(); cam && cam->output_failed.load()) {
        render_error = "not enough memory for the camera's output";
      }
      if (!render_error.empty()) {
        stop_sent = now;
        dc.request_stop();
      }
    }
    // The active camera's finished picture.
    if (olm::ref_ptr<olm::ifs_camera> cam = dc.active_camera();
        cam && !picture_done && render_error.empty() && dc.target_pictures.load() > 0) {
      picture_done = true;
      if (!out_path.empty()) {
        std::shared_ptr<olm::subcam> out = cam->output();
        if (!out || !out->save(out_path)) save_error = "cannot write " + out_path;
      }
      stop_sent = now;
      dc.request_stop();
    }
    if (limit >= 0 && !timed_out && now - start > limit) {
      timed_out = true;
      stop_sent = now;
      dc.request_stop();
    }
    if (timed_out && now - stop_sent > kTimeoutGraceMs) {
      // A worker stuck in a map that never returns cannot be joined.
      std::fprintf(stderr,
                   "orbiloom-batch: time-out after %g s; the run did not stop within %g s, "
                   "nothing written\n",
                   opt.timeout_s, kTimeoutGraceMs / 1000.0);
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(3);
    }
    // Like the stop dialog: renew the stop, then interrupt the script.
    if (stop_sent >= 0 && now - stop_sent > 1000) {
      dc.request_stop();
      dc.install_interrupt_hook();
    }
    if (opt.progress && now - last_progress >= 1000) {
      const uint64_t points = dc.points_so_far();
      const double rate = static_cast<double>(points - points_at_last_progress) * 1000.0 /
                          static_cast<double>(now - last_progress);
      last_progress = now;
      points_at_last_progress = points;
      std::string label;
      double p;
      if (dc.get_progress(label, p))
        std::fprintf(stderr, "%s %5.1f%%, %.3g points/s, %llu points so far\n", label.c_str(),
                     p * 100, rate, static_cast<unsigned long long>(points));
    }
  }

  const std::string run_error = dc.error_text();
  dc.end_run();
  host.restore_globals();
  olm::exit_lua_main();
  if (!render_error.empty()) {
    std::fprintf(stderr, "orbiloom-batch: %s\n", render_error.c_str());
    return 1;
  }
  if (!save_error.empty()) {
    std::fprintf(stderr, "orbiloom-batch: %s\n", save_error.c_str());
    return 1;
  }
  if (timed_out) {
    std::fprintf(stderr, "orbiloom-batch: time-out after %g s\n", opt.timeout_s);
    return 3;
  }
  // A scene interrupted because its picture was done ended as asked.
  const bool interrupted_after_picture =
      picture_done && run_error.find("Interrupted") != std::string::npos;
  if (!run_error.empty() && !interrupted_after_picture) {
    std::fprintf(stderr, "%s\n", run_error.c_str());
    return 1;
  }
  return 0;
}
