// libFuzzer target: any text through the formula parser, and every
// definition that parses through the interpreter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formula/limits.h"
#include "formula/parser.h"
#include "math/twister.h"

// The target links the formula sources alone, not the host that owns the
// threads' generators: no thread has one here.
namespace olm {
thread_local twister* current_random = nullptr;
}  // namespace olm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u32string text(data, data + size);
  olm::formula::parser p;
  if (!p.parse(text)) {
    // Every failure but the optimiser's has a message with its line.
    const std::string& e = p.error_text();
    if (!e.empty() && e.rfind("[line ", 0) != 0) __builtin_trap();
    return 0;
  }
  std::vector<double> frame(olm::formula::kFrameSize);
  for (olm::formula::formula_def* d : p.ordered()) {
    if (d->argument_count + d->outputs.size() > olm::formula::kFrameSize) continue;
    if (!d->compile()) continue;
    for (double x : {0.0, -1.5, 2.0}) {
      for (uint32_t i = 0; i < d->argument_count; ++i) frame[i] = x + i;
      d->evaluate(frame.data());
    }
  }
  return 0;
}
