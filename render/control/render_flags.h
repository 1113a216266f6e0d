// The two flag words through which threads ask the render control and the
// workers to stop, pause, reload or restart. Every render loop polls them
// without a lock; the shell reads and writes them too.
#ifndef OLM_RENDER_CONTROL_RENDER_FLAGS_H
#define OLM_RENDER_CONTROL_RENDER_FLAGS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/cache_aligned.h"

namespace olm {

// DesignContext::requests
enum : uint32_t {
  req_stop = 0x01,    // workers leave, long loops give up, the interrupt hook fires
  req_exit = 0x02,    // the script thread leaves its loop
  req_update = 0x04,  // queued changes wait for the leader
  req_scene = 0x08,   // the scene changed; the leader reloads it
  req_pause = 0x10,   // pause at the next rendezvous
};

// DesignContext::status
enum : uint32_t {
  st_running = 0x01,
  st_pause_pending = 0x02,
  st_restart = 0x04,
  st_leader = 0x08,
  st_paused = 0x10,
  st_user_pause = 0x20,
};

// Per-worker count of accepted points, each on its own cache line; the rate
// text sums them.
struct alignas(kCacheLine) point_counter {
  std::atomic<uint64_t> n{0};
};
constexpr size_t kPointCounters = 256;

}  // namespace olm

#endif
