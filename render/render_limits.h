// The render engine's tunable numbers in one place, as luaconf.h and
// llimits.h keep Lua's. Each one is explained where it is defined; the code
// that uses them says why it needs them.
#ifndef OLM_RENDER_RENDER_LIMITS_H
#define OLM_RENDER_RENDER_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace olm {

// ---- the chaos game
// Map applications behind a vector from which it counts as warmed up.
constexpr uint32_t kWarmVisits = 500;
// Steps between two adaptations of the edge probabilities, and between two
// random restarts of the node vectors.
constexpr uint32_t kAdaptSteps = 100000;
constexpr uint32_t kResetSteps = 10000;
// Adaptations after which one is perturbed.
constexpr uint32_t kPerturbAfter = 100;
// No walk holds more edges than this: the path's reserved room.
constexpr size_t kMaxPath = 500;

// ---- the worker pool
// The leader's solo slice: at most this many steps or milliseconds. The
// step bound normally ends it, so a one-worker render does not depend on
// the clock.
constexpr uint32_t kSoloSteps = 1u << 16;
constexpr int64_t kSoloSliceMs = 500;

// ---- cameras
// Recorded points before the first update without a quality target.
constexpr uint64_t kFirstCheckpoint = 65536;
// Points a worker counts before adding them to the camera's shared count,
// and cameras whose batches it keeps at once.
constexpr uint64_t kCountBatch = 256;
constexpr size_t kCountSlots = 4;

}  // namespace olm

#endif
