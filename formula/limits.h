// Limits of the formula language, in one place.
#ifndef OLM_FORMULA_LIMITS_H
#define OLM_FORMULA_LIMITS_H

#include <cstdint>

namespace olm::formula {

// Doubles in the evaluation frame of a formula node: the definition's
// arguments and outputs together must fit.
constexpr uint32_t kFrameSize = 256;

// Brackets open at once. Each level keeps a parser context alive, so a text
// of nothing but '(' would otherwise cost memory out of all proportion.
constexpr int kMaxNesting = 10000;

// Nodes that inlining and cells that spreading vectors may make for one
// text, and argument cells that the optimiser's flattening may make for one
// definition. Calls, vectors and shared sums can grow a graph exponentially
// in the length of the text.
constexpr uint64_t kNodeBudget = 1u << 18;
constexpr uint64_t kCellBudget = 1u << 20;

// Scratch slots (one double per computed node) of generated code, which
// live on the calling worker's stack: 128 KiB. A larger definition runs the
// interpreter, whose storage is on the heap.
constexpr uint32_t kMaxCodeSlots = 1u << 14;

}  // namespace olm::formula

#endif
