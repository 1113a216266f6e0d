// Small thread facilities: a monotonic clock, worker priority, and fields
// read or written whole under a mutex.
#ifndef OLM_PLATFORM_THREADS_H
#define OLM_PLATFORM_THREADS_H

#include <cstdint>
#include <mutex>
#include <utility>

namespace olm::platform {

// Milliseconds of a monotonic clock.
int64_t monotonic_ms();
// Nanoseconds of the same clock, for rates.
int64_t monotonic_ns();
// Lowers the calling thread's scheduling priority (render workers).
void set_below_normal_priority();

// A copy of a field that m guards.
template <class T>
T read_locked(std::mutex& m, const T& field) {
  std::lock_guard<std::mutex> lock(m);
  return field;
}

// Replaces a field that m guards.
template <class T>
void write_locked(std::mutex& m, T& field, T value) {
  std::lock_guard<std::mutex> lock(m);
  field = std::move(value);
}

}  // namespace olm::platform

#endif
