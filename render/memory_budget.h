// The memory budget: the most that one camera's or one light's buffers may
// take. Outputs check their size against it before they allocate, and a
// refusal ends the run with a message instead of taking the machine's
// memory. Also the sliced clearing of large buffers, which polls the stop
// request between slices.
#ifndef OLM_RENDER_MEMORY_BUDGET_H
#define OLM_RENDER_MEMORY_BUDGET_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace olm {

// Half the machine's physical memory.
uint64_t default_memory_budget();
// The budget in bytes; set_memory_budget(0) goes back to the default.
uint64_t memory_budget();
void set_memory_budget(uint64_t bytes);

// "<what> needs N MB, over the memory budget of M MB", sizes rounded up to
// whole megabytes.
std::string over_budget_message(const std::string& what, uint64_t bytes);

// Bytes cleared or filled between two polls of the stop request.
constexpr size_t kClearSliceBytes = size_t{8} << 20;

// Zeroes n bytes at p in slices, asking stop before each one; false (the
// rest left as it was) when stop said yes.
bool zero_in_slices(void* p, size_t n, const std::function<bool()>& stop);

}  // namespace olm

#endif
