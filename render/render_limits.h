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

// ---- the render-graph compiler
// Structures nested deeper than this (the walks of one compile, which keep
// their own stacks) are refused: every level costs the compile some
// microseconds and a few hundred bytes, and every point crosses all of
// them, so a scene nested a million deep would take the leader many seconds
// before it failed on something else.
constexpr size_t kMaxSceneDepth = 100000;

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

// ---- the set-graph analysis
// Passes of the single-member collapse: a union whose only member is its
// own image would fold one more map every pass.
constexpr int kCollapsePasses = 64;
// Passes of the centre and radius iterations of one component; the radius
// iteration adds the contraction's tail bound when it stops, so its spheres
// contain the attractor whether it converged or not.
constexpr int kCentrePasses = 1001;
constexpr int kBoundPasses = 200000;
// Passes of the ellipsoid scales; they end with the same tail bound.
constexpr int kFramePasses = 20000;
// Frontier examinations of one tightening, and its threshold factor.
constexpr int kTightenExaminations = 1000000;
constexpr double kTightenFactor = 0.05;
// Restructuring: pieces one component may make, passes that expand the
// piece sticking out most, the stretch·R_target/R_owner above which a piece
// is wide, and the anisotropy (and depth) at which an output piece gets a
// union of its own.
constexpr int kRestructurePieces = 10000;
constexpr int kRestructurePasses = 9999;
// Points mapped and piece pairs compared by the restructuring of one
// component, a tenth of a second or so.
constexpr long kRestructureWork = 4000000;
constexpr double kWidePiece = 0.25;
constexpr double kAnisotropicPiece = 0.1;
constexpr int kOutputSplitDepth = 8;
// Dimension step: edges a weakly contracting edge may expand into per
// node, Newton steps, recoveries from a negative dimension, power passes.
constexpr size_t kMaxEdgesPerNode = 4096;
constexpr int kNewtonSteps = 1000;
constexpr int kNewtonRecoveries = 100;
constexpr int kPowerPasses = 100000;

// ---- the ray pass
// A state whose radius falls below this fraction of the root's, or that
// lies this deep, is not refined further: a ray origin on the attractor
// (an eye at a fixed point) would otherwise refine until the radius
// underflows.
constexpr double kMinStateRadius = 1e-9;
constexpr int kMaxStateDepth = 400;
// Rays a trace may hold: W·H·oversampling² is 64-bit and checked.
constexpr uint64_t kMaxRays = uint64_t{1} << 31;

}  // namespace olm

#endif
