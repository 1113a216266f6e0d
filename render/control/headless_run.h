// One run of a scene without a window, as the window's Run does it: the
// source goes to the render control, the script thread runs it, and the
// calling thread serves the main queue until the run ends. With an active
// camera the run ends once the camera has finished its picture at its
// quality target; the output is then saved and the run stopped.
#ifndef OLM_RENDER_CONTROL_HEADLESS_RUN_H
#define OLM_RENDER_CONTROL_HEADLESS_RUN_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/message_queue.h"

namespace olm {

class DesignContext;

struct headless_options {
  std::string out_path;     // where the finished output goes; empty: nowhere
  double timeout_s = 0;     // 0: none
  std::FILE* progress = nullptr;  // phase, progress and rates about once a second
};

// After a time-out the run gets this long to end before it is abandoned.
constexpr int64_t kTimeoutGraceMs = 5000;

enum class run_outcome {
  done,         // ended as asked (the picture saved, or the script returned)
  scene_error,  // the script raised an error; the message is its text with the traceback
  failed,       // a scene that cannot render, or an output not written
  timed_out,  // stopped at the time-out
  abandoned,  // still running after the time-out's grace: its workers are stuck
};

struct run_result {
  run_outcome outcome = run_outcome::done;
  std::string message;  // why, for every outcome but done
};

// The render control's main queue must be `queue`, bound to this thread. An
// abandoned run leaves threads behind that cannot be joined: the caller
// must end the process without destroying the host.
run_result run_headless(DesignContext& dc, platform::MessageQueue& queue, std::string source,
                        const headless_options& options);

}  // namespace olm

#endif
