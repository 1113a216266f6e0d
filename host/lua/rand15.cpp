// The per-thread 15-bit draw generator.
#include "host/lua/rand15.h"

namespace olm {
namespace {
thread_local uint32_t state = 1;
}  // namespace

int rand15() {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 32767u);
}

uint32_t rand15_state() { return state; }

void set_rand15_state(uint32_t s) { state = s; }

}  // namespace olm
