// The per-thread draw generator of the built-in transforms and the formula
// interpreter: a 32-bit linear congruential state per thread, 1 when the
// thread starts, giving 15-bit values. It is separate from the Mersenne
// twister of thread_context, so draws here never move the chaos game's.
#ifndef OLM_HOST_RAND15_H
#define OLM_HOST_RAND15_H

#include <cstdint>

namespace olm {

// The calling thread's next draw, 0 to 32767.
int rand15();

// The calling thread's state, for tests.
uint32_t rand15_state();
void set_rand15_state(uint32_t state);

}  // namespace olm

#endif
