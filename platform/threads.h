// Small thread facilities: a monotonic clock and worker priority.
#ifndef OLM_PLATFORM_THREADS_H
#define OLM_PLATFORM_THREADS_H

#include <cstdint>

namespace olm::platform {

// Milliseconds of a monotonic clock.
int64_t monotonic_ms();
// Nanoseconds of the same clock, for rates.
int64_t monotonic_ns();
// Lowers the calling thread's scheduling priority (render workers).
void set_below_normal_priority();

}  // namespace olm::platform

#endif
