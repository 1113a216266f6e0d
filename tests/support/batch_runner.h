// Running orbiloom-batch from tests: a scene in, console, files and exit
// status out.
#ifndef OLM_TESTS_SUPPORT_BATCH_RUNNER_H
#define OLM_TESTS_SUPPORT_BATCH_RUNNER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace olm::testing {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path);

// Runs orbiloom-batch with the arguments (the scene among them) in dir.
Result run_batch_args(const std::string& dir, const std::string& args);
// Runs orbiloom-batch with the arguments on a scene of the given text.
Result run_batch(const std::string& scene_text, const std::string& args = "");

// The path of an example scene of the application folder.
std::string example_scene(const char* name);

// A picture's pixels as RGBA bytes, row 0 at the bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 4>> px;
};
// Loads a PNG that orbiloom-batch wrote; a test failure when it cannot.
Picture load_picture(const std::string& path);

}  // namespace olm::testing

#endif
