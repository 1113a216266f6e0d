// The 15-bit draw generator of the numbered transforms and the formula
// language's random function: one linear congruential state per thread,
// 1 when the thread starts. It is not the chaos game's generator, so draws
// made by maps never disturb the iteration's sequence.
#ifndef OLM_HOST_RAND15_H
#define OLM_HOST_RAND15_H

#include <cstdint>

namespace olm {

// The calling thread's next draw, 0 to 32767.
int rand15();
// The calling thread's state, for tests and for restoring a sequence.
uint32_t rand15_state();
void set_rand15_state(uint32_t state);

}  // namespace olm

#endif
