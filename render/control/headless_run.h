// One run of a scene without a window, as the window's Run does it: the
// source goes to the render control, the script thread runs it, and the
// calling thread serves the main queue until the run ends. With an active
// camera the run ends once the camera has finished its output at its
// quality target; the output is then saved and the run stopped. A run that
// can never give a result (a scene that does not compile while the script
// waits, an output that stays empty at its target) ends at once with the
// reason.
#ifndef OLM_RENDER_CONTROL_HEADLESS_RUN_H
#define OLM_RENDER_CONTROL_HEADLESS_RUN_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/message_queue.h"

namespace olm {

class DesignContext;

struct headless_options {
  std::string out_path;    // where the finished output goes; empty: nowhere
  std::string out_name;    // out_path as the user gave it, for messages
  std::string scene_name;  // the scene file as the user gave it; names its errors
  double timeout_s = 0;    // 0: none
  std::FILE* progress = nullptr;  // the phase, its progress, the camera's points and rate
  bool progress_in_place = false;  // one line rewritten in place (a terminal)
  std::FILE* log = nullptr;        // what was written, or why not
  // A stop signal's number once one arrived (0: none); read, never written.
  const std::atomic<int>* stop_signal = nullptr;
};

// After a time-out or a stop signal the run gets this long to finish its
// output, and after the stop as long again to end before it is abandoned.
constexpr int64_t kTimeoutGraceMs = 5000;

enum class run_outcome {
  done,         // ended as asked (the output saved, or the script returned)
  scene_error,  // the script raised an error; the message is its text with the traceback
  failed,       // a scene that cannot render or never finishes, or an output not written
  timed_out,    // stopped at the time-out
  interrupted,  // stopped by a signal
  abandoned,    // still running after the grace: its workers are stuck
};

struct run_result {
  run_outcome outcome = run_outcome::done;
  std::string message;  // why, for every outcome but done
  int signal = 0;       // the stop signal, for interrupted (and abandoned after one)
};

// The kind of output a file name asks for: ".png" or ".obj", whatever the
// case of its letters; empty for any other name.
std::string output_extension(const std::string& path);

// The render control's main queue must be `queue`, bound to this thread. An
// abandoned run leaves threads behind that cannot be joined: the caller
// must end the process without destroying the host.
run_result run_headless(DesignContext& dc, platform::MessageQueue& queue, std::string source,
                        const headless_options& options);

}  // namespace olm

#endif
