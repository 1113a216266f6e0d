// orbiloom-batch: runs one scene headless, exactly as the window's Run does.
//
// The options are one table (kOptions): parsing and --help come from it, and
// a test holds the README's copy of --help to it. What a run does and what
// its exit status means is in kAbout and kStatus below, the same text that
// --help prints.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "formula/formula_module.h"
#include "host/lua/lua_main.h"
#include "host/text/text.h"
#include "platform/message_queue.h"
#include "render/control/design_context.h"
#include "render/control/headless_run.h"
#include "render/control/host_start.h"
#include "render/memory_budget.h"
#include "xd/ifs_xd.h"

namespace {

// Turns the command line into an Options, checks the output and scene paths, starts the Lua host,
// imports the scene's text and hands it to olm::run_headless, whose outcome becomes the exit
// status. Bad usage and unusable paths are reported before the host starts, so they cost no
// set-up. The defaults here double as "not given", which lets main leave the matching host
// settings alone. The signal handler and the run share only g_signal. Once start_host has been
// called, main leaves through exit_lua_main, except after an abandoned run, which ends with _exit.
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
  bool version = false;
};

// strtod leaves end at the first character it did not read, so "5s" is refused. The test of *text
// refuses an empty string, where *end is also null. NaN fails out > 0 and infinity fails the upper
// bound. out is written even when the result is false.
bool positive_number(const char* text, double& out) {
  char* end;
  out = std::strtod(text, &end);
  return *text && !*end && out > 0 && out < 1e300;
}

// One option: its names, the name of its value (none for a switch), its line
// of --help, and what it does with the value; false with the reason when the
// value is bad.
struct Option {
  const char* name;
  const char* alias;  // a short form, or nullptr
  const char* value;  // nullptr: a switch
  const char* help;
  // A plain function pointer is enough because the lambdas capture nothing. parse passes a null
  // value for a switch, so a switch's function must not read it.
  bool (*take)(Options& o, const char* value, std::string& why);
};

const Option kOptions[] = {
    {"--app", nullptr, "DIR", "folder with orbiloom.lua (default: the executable's)",
     [](Options& o, const char* v, std::string&) {
       o.app = v;
       return true;
     }},
    {"--threads", nullptr, "N", "worker threads, 1 to 64 (default: the settings')",
     [](Options& o, const char* v, std::string& why) {
       double n;
       // 2.5 truncates to 2, differs and is refused; 64 passes and 65 does not. Zero and negative
       // numbers have already failed in positive_number.
       if (!positive_number(v, n) || n != static_cast<int>(n) || n > 64) {
         why = "--threads needs a whole number from 1 to 64";
         return false;
       }
       o.threads = static_cast<int>(n);
       return true;
     }},
    {"--quality", nullptr, "Q",
     "the active camera's target in millions of points",
     [](Options& o, const char* v, std::string& why) {
       if (positive_number(v, o.quality)) return true;
       why = "--quality needs a positive number of millions of points";
       return false;
     }},
    {"--out", "-o", "FILE",
     "the output: .png (image, environment) or .obj (volume camera)",
     [](Options& o, const char* v, std::string&) {
       o.out = v;
       return true;
     }},
    {"--timeout", nullptr, "S", "stop after S seconds; the output so far is written",
     [](Options& o, const char* v, std::string& why) {
       if (positive_number(v, o.timeout_s)) return true;
       why = "--timeout needs a positive number of seconds";
       return false;
     }},
    {"--memory-budget", nullptr, "MB",
     "memory a camera's or light's buffers may take (default: RAM/2)",
     [](Options& o, const char* v, std::string& why) {
       // The upper bound keeps main's conversion to bytes in range: 1e12 times 2^20 is about
       // 1.05e18, below the 1.8e19 that a uint64_t holds.
       if (positive_number(v, o.memory_mb) && o.memory_mb <= 1e12) return true;
       why = "--memory-budget needs a positive number of megabytes";
       return false;
     }},
    {"--progress", nullptr, nullptr,
     "show the phase, the camera's points and their rate",
     [](Options& o, const char*, std::string&) { return o.progress = true; }},
    {"--version", nullptr, nullptr, "print the version",
     [](Options& o, const char*, std::string&) { return o.version = true; }},
    {"--help", "-h", nullptr, "print this text",
     [](Options& o, const char*, std::string&) { return o.help = true; }},
};

constexpr const char* kAbout =
    "Runs a scene headless, as the window's Run does. With an active camera the run\n"
    "ends when the camera reaches its quality target (one without a target renders\n"
    "until --timeout or Ctrl-C); its output is then written to --out, and a line\n"
    "on standard error says what was written. Before the run starts, --out must\n"
    "name a .png or .obj file in a folder that can be written; a camera that makes\n"
    "the other kind of output ends the run as soon as it is active. Without --out\n"
    "the run is the same, and standard error says that the finished output was\n"
    "not saved.\n"
    "Ctrl-C (or SIGTERM) stops the run like --timeout: the active camera finishes\n"
    "its output from the points so far, which is written to --out; a second Ctrl-C\n"
    "ends at once without it.\n";

constexpr const char* kStatus =
    "Exit status:\n"
    "  0    done: the output written; without --out, the scene or its camera ended\n"
    "  1    a scene error, a scene that cannot render or never finishes, a missing\n"
    "       file, or no output written: no active camera, the scene ended before\n"
    "       its camera finished, or the file could not be written\n"
    "  2    bad usage\n"
    "  3    time-out\n"
    "  130  interrupted by Ctrl-C (SIGINT); 143: by SIGTERM\n";

// Goes over the table twice, first to find the widest label and then to pad each label to it, so a
// new option realigns the column by itself.
std::string usage_text() {
  std::string s = "usage: orbiloom-batch [options] [--] SCENE.olm\n";
  s += kAbout;
  s += "\nOptions:\n";
  auto label = [](const Option& o) {
    // Four spaces take the place of "-o, ", so the long names line up whether or not there is a
    // short form.
    std::string l = o.alias ? std::string(o.alias) + ", " : "    ";
    l += o.name;
    if (o.value) l += std::string(" ") + o.value;
    return l;
  };
  size_t width = 0;
  for (const Option& o : kOptions) width = std::max(width, label(o).size());
  for (const Option& o : kOptions) {
    const std::string l = label(o);
    // The widest label, "    --memory-budget MB", has 22 characters; "-o, --out FILE" has 14 and
    // so gets 22 + 2 - 14 = 10 spaces before its help.
    s += "  " + l + std::string(width + 2 - l.size(), ' ') + o.help + "\n";
  }
  s += "A value may also follow its option after '=' (--out=FILE); '--' ends the\n"
       "options.\n\n";
  s += kStatus;
  return s;
}

// Returns the bad-usage status so that main can report and leave in one statement.
int usage(const std::string& why) {
  std::fprintf(stderr, "orbiloom-batch: %s\n(orbiloom-batch --help lists the options)\n",
               why.c_str());
  return 2;
}

// Matches whole names only, without abbreviations. The pointer leads into the static table and
// stays valid.
const Option* find_option(std::string_view name) {
  for (const Option& o : kOptions)
    if (name == o.name || (o.alias && name == o.alias)) return &o;
  return nullptr;
}

// Reads the arguments from left to right, so a repeated option overwrites its earlier value. When
// the result is false, why holds the reason.
bool parse(int argc, char** argv, Options& o, std::string& why) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" counts as a scene name, and after "--" so does a name that starts with a dash.
    if (options_end || a.size() < 2 || a[0] != '-') {
      if (!o.scene.empty()) {
        why = "only one scene file";
        return false;
      }
      o.scene = a;
      continue;
    }
    // Only long options are split at '='; "-o=x" is looked up whole and is unknown. For
    // "--out=a.png" eq is 5, the name is "--out" and the value starts at character 6. Without '=',
    // npos makes substr take the whole argument.
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const Option* opt = find_option(name);
    if (!opt) {
      why = "unknown option " + name;
      return false;
    }
    const char* value = nullptr;
    if (eq != std::string::npos) {
      if (!opt->value) {
        why = name + " takes no value";
        return false;
      }
      // Points into argv rather than into a, which ends with this pass of the loop. Later '='
      // signs stay part of the value.
      value = argv[i] + eq + 1;
    } else if (opt->value) {
      if (i + 1 >= argc) {
        why = name + " needs a value";
        return false;
      }
      // Takes the next argument even if it starts with a dash, so "--threads -3" gets the message
      // about the range, not one about an unknown option.
      value = argv[++i];
    }
    if (!opt->take(o, value, why)) return false;
    // Stops before the scene check, so --help and --version work without a scene. A mistake to the
    // left of them is still reported.
    if (o.help || o.version) return true;
  }
  if (o.scene.empty()) why = "no scene file";
  return !o.scene.empty();
}

// main needs this because it later changes to the scene's folder, where a relative path would lead
// elsewhere. If the current folder cannot be read, the path comes back unchanged.
std::string absolute(const std::string& path) {
  char buf[PATH_MAX];
  if (!path.empty() && path[0] == '/') return path;
  if (!getcwd(buf, sizeof buf)) return path;
  return std::string(buf) + "/" + path;
}

// Why the output file cannot be written, before anything is rendered; empty
// when it can.
std::string output_problem(const std::string& path) {
  struct stat st;
  // An existing file only has to be writable itself; its folder is not examined.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
  }
  // ENOENT may mean only that the file is still to be created, so the folder decides. Another
  // error, such as a path component that is not a folder, is already the answer.
  if (errno != ENOENT) return std::strerror(errno);
  std::string dir = olm::directory_of(path);
  if (dir.empty()) dir = ".";
  if (stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  // Creating a file needs both write and search permission on its folder.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// The first Ctrl-C (or SIGTERM) asks the run to stop; a second ends the
// process at once.
std::atomic<int> g_signal{0};

extern "C" void on_stop_signal(int sig) {
  // exchange stores the signal and returns the previous value in one step, so only the first
  // signal finds 0. Either signal counts: SIGTERM after Ctrl-C also ends the process.
  if (g_signal.exchange(sig) != 0) {
    static const char kText[] = "orbiloom-batch: interrupted again: ending now\n";
    // write and _exit may be called in a signal handler, where printf and exit may not. A failed
    // write changes nothing, as the process ends anyway; the empty body just uses up the result.
    if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) {
    }
    _exit(128 + sig);
  }
}

// A signal ignored from the start stays ignored, as a shell leaves Ctrl-C
// ignored for the jobs it starts in the background.
void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // Lets restartable system calls resume after the first signal instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    // With a null new action, sigaction only reads the present one.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string why;
  if (!parse(argc, argv, opt, why)) return usage(why);
  if (opt.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("orbiloom-batch %s\n", OLM_VERSION);
    return 0;
  }
  const std::string out_path = opt.out.empty() ? "" : absolute(opt.out);
  if (!out_path.empty()) {
    if (olm::output_extension(out_path).empty())
      return usage("--out " + opt.out +
                   ": the output is a PNG picture (.png) or an OBJ mesh (.obj)");
    if (const std::string problem = output_problem(out_path); !problem.empty()) {
      std::fprintf(stderr, "orbiloom-batch: cannot write %s: %s\n", opt.out.c_str(),
                   problem.c_str());
      return 1;
    }
  }
  const std::string scene = absolute(opt.scene);
  if (std::FILE* f = std::fopen(scene.c_str(), "rb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "orbiloom-batch: cannot open %s: %s\n", opt.scene.c_str(), std::strerror(errno));
    return 1;
  }

  olm::platform::MessageQueue main_queue;
  olm::host_start how;
  how.main_queue = &main_queue;
  how.openers = {olm::register_xd, olm::register_formula};
  if (!opt.app.empty()) how.app_folder = absolute(opt.app);
  how.before_script = [&opt](olm::LuaMain& host, olm::DesignContext&, std::string& error) {
    // The folder and the name are joined without a separator, so app_folder() has to end in '/'.
    const std::string startup = host.app_folder() + "orbiloom.lua";
    if (std::FILE* f = std::fopen(startup.c_str(), "rb")) {
      std::fclose(f);
      return true;
    }
    // The message shows the folder as the user typed it, with a slash added only if it lacks one.
    std::string shown = startup;
    if (!opt.app.empty())
      shown = opt.app + (opt.app.back() == '/' ? "" : "/") + "orbiloom.lua";
    error = "orbiloom-batch: cannot open " + shown + ": " + std::strerror(errno);
    return false;
  };
  const olm::started_host started = olm::start_host(how);
  olm::LuaMain& host = started.host;
  olm::DesignContext& dc = started.dc;
  if (!started.ok) {
    // Printed without the program's name, which before_script already puts into its error.
    std::fprintf(stderr, "%s\n", started.error.c_str());
    olm::exit_lua_main();
    return 1;
  }

  if (opt.threads > 0) host.settings.thread_count = opt.threads;
  // A megabyte is 2^20 bytes here: 512 becomes 536870912.
  if (opt.memory_mb > 0) olm::set_memory_budget(static_cast<uint64_t>(opt.memory_mb * (1 << 20)));
  // Set without a test, because 0 already means the scene's own target.
  dc.pool.set_quality_override(opt.quality);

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
  // From here a first Ctrl-C only sets g_signal, so the handlers go in just before the run that is
  // given its address.
  catch_stop_signals();
  olm::headless_options run;
  // The absolute path still holds after the change of folder; out_name and scene_name keep the
  // user's spelling.
  run.out_path = out_path;
  run.out_name = opt.out;
  run.scene_name = opt.scene;
  run.timeout_s = opt.timeout_s;
  run.progress = opt.progress ? stderr : nullptr;
  // In-place progress is only for a terminal, not for a redirected standard error.
  run.progress_in_place = opt.progress && isatty(STDERR_FILENO);
  run.log = stderr;
  run.stop_signal = &g_signal;
  const olm::run_result r = olm::run_headless(dc, main_queue, std::move(text), run);
  if (r.outcome == olm::run_outcome::abandoned) {
    // Workers stuck in a map that never returns cannot be joined.
    std::fprintf(stderr, "orbiloom-batch: %s\n", r.message.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no destructors or exit handlers and does not flush stdio, hence the flushes
    // before it. Without a signal the status is that of a time-out.
    _exit(r.signal ? 128 + r.signal : 3);
  }
  // The run is ended and the globals restored while the host still exists; exit_lua_main comes
  // last, and dc and host are not used after it.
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
    case olm::run_outcome::interrupted:
      if (!r.message.empty()) std::fprintf(stderr, "orbiloom-batch: %s\n", r.message.c_str());
      // SIGINT is 2 and SIGTERM 15, which gives 130 and 143.
      return 128 + r.signal;
    case olm::run_outcome::done:
    case olm::run_outcome::abandoned:
      break;
  }
  return 0;
}
