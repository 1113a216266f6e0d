// The memory budget and sliced clearing.
//
// Counted, each camera or light alone (not summed): an image output's
// oversampled buffer (16 bytes a sample) and picture (4 bytes a pixel) at
// prepare (the tiled trace adds only a tile of rays per thread); an
// environment output's six faces and picture; a volume's tables at
// calibration and its slabs as splats make them; a light's six shadow faces
// of n^2 doubles. Pixel buffers come from calloc, so a new one needs no
// clearing pass; a used one is cleared in 8 MB slices that poll the stop
// request, and a stopped clear leaves the buffer marked not clear.
#include "render/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace olm {
namespace {

std::atomic<uint64_t> g_budget{0};  // 0: the default

uint64_t whole_megabytes(uint64_t bytes) { return bytes / (1u << 20) + (bytes % (1u << 20) != 0); }

}  // namespace

uint64_t default_memory_budget() {
  // Asked once: outputs check the budget as they grow.
  static const uint64_t budget = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    // Without an answer, a machine of modest size.
    if (pages <= 0 || page <= 0) return uint64_t{4} << 30;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2;
  }();
  return budget;
}

uint64_t memory_budget() {
  const uint64_t b = g_budget.load(std::memory_order_relaxed);
  return b != 0 ? b : default_memory_budget();
}

void set_memory_budget(uint64_t bytes) { g_budget.store(bytes, std::memory_order_relaxed); }

std::string over_budget_message(const std::string& what, uint64_t bytes) {
  return what + " needs " + std::to_string(whole_megabytes(bytes)) + " MB, over the memory budget of " +
         std::to_string(memory_budget() >> 20) + " MB";
}

bool zero_in_slices(void* p, size_t n, const std::function<bool()>& stop) {
  auto* bytes = static_cast<unsigned char*>(p);
  for (size_t done = 0; done < n; done += kClearSliceBytes) {
    if (stop && stop()) return false;
    std::memset(bytes + done, 0, std::min(kClearSliceBytes, n - done));
  }
  return true;
}

}  // namespace olm
