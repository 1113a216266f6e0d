// The counters of a camera that the render control's status texts and
// observer read while workers write them.
#ifndef OLM_RENDER_CAMERA_COUNTERS_H
#define OLM_RENDER_CAMERA_COUNTERS_H

#include <atomic>
#include <cstdint>

#include "platform/cache_aligned.h"
#include "render/render_limits.h"

namespace olm {

enum camera_phase : int {
  phase_none = 0,
  phase_calculating = 1,
  phase_building = 2,
  phase_rendering = 3,
};

// Every worker reads the checkpoint and target for every point; the count is
// written far more often, so it has a cache line of its own.
struct camera_counters {
  alignas(kCacheLine) std::atomic<uint64_t> next_checkpoint{kFirstCheckpoint};
  std::atomic<uint64_t> quality_target{0};  // 0: none
  std::atomic<uint64_t> quality_reached{0};
  std::atomic<int> phase{phase_none};
  std::atomic<double> progress{0.0};  // of the building and rendering phases
  alignas(kCacheLine) std::atomic<uint64_t> point_count{0};
};

}  // namespace olm

#endif
