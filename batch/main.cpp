// orbiloom-batch: runs one scene headless, exactly as the window's Run does.
//
//   orbiloom-batch [--app DIR] [--threads N] [--quality Q] [--out FILE]
//                  [--timeout S] [--progress] SCENE.olm
//
// Without an active camera the run ends when the scene's script returns.
// With one it ends when the camera reaches its quality target (the scene's
// set_quality, or --quality in millions of points); the picture is then
// saved to --out and the run stopped.
//
// Exit status: 0 done, 1 scene error or output not written, 2 bad usage,
// 3 time-out.
#include <unistd.h>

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
#include "render/design_context.h"
#include "render/ifs_camera.h"

namespace {

struct Options {
  std::string app;
  std::string scene;
  std::string out;
  double timeout_s = 0;  // 0: none
  double quality = 0;    // millions of points; 0: the scene's own
  int threads = -1;      // -1: the settings'
  bool progress = false;
};

bool positive_number(const char* text, double& out) {
  char* end;
  out = std::strtod(text, &end);
  return !*end && out > 0 && out < 1e300;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "orbiloom-batch: %s\n"
               "usage: orbiloom-batch [--app DIR] [--threads N] [--quality Q] [--out FILE]\n"
               "                      [--timeout S] [--progress] SCENE.olm\n",
               why);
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
    if (a == "--app") {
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
  const std::string scene = absolute(opt.scene);

  olm::platform::MessageQueue main_queue;
  olm::platform::MessageQueue::bind_current(&main_queue);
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
  int64_t stop_sent = -1;
  bool timed_out = false, quality_given = false, picture_done = false;
  std::string save_error;
  while (!finished) {
    main_queue.step(true, 100);
    const int64_t now = olm::platform::monotonic_ms();
    // The active camera: its target, then its picture.
    if (olm::ref_ptr<olm::ifs_camera> cam = dc.active_camera(); cam && !picture_done) {
      if (!quality_given && opt.quality > 0 && cam->counters.quality_target.load() == 0)
        cam->set_quality(opt.quality);
      quality_given = true;
      if (dc.target_pictures.load() > 0) {
        picture_done = true;
        if (!out_path.empty()) {
          std::shared_ptr<olm::subcam> out = cam->output();
          if (!out || !out->save(out_path)) save_error = "cannot write " + out_path;
        }
        stop_sent = now;
        dc.request_stop();
      }
    }
    if (limit >= 0 && !timed_out && now - start > limit) {
      timed_out = true;
      stop_sent = now;
      dc.request_stop();
    }
    // Like the stop dialog: renew the stop, then interrupt the script.
    if (stop_sent >= 0 && now - stop_sent > 1000) {
      dc.request_stop();
      dc.install_interrupt_hook();
    }
    if (opt.progress && now - last_progress >= 1000) {
      last_progress = now;
      std::string label, rate;
      double p;
      if (dc.get_progress(label, p)) std::fprintf(stderr, "%s %5.1f%%\n", label.c_str(), p * 100);
      if (dc.format_rate(rate)) std::fprintf(stderr, "%s\n", rate.c_str());
    }
  }

  const std::string run_error = dc.error_text();
  dc.end_run();
  host.restore_globals();
  olm::exit_lua_main();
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
