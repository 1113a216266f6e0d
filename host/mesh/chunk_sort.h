// In-place sort of a range of a chunk array.
//
// Meshes bring sorted input and long runs of equal keys (a regular grid's
// vertices, the edge list of a clean-up), on which a quicksort with the first
// element as pivot goes quadratic. This one takes the median of three, lets
// both scans stop on keys equal to the pivot (equal runs split evenly),
// finishes short ranges by insertion and keeps its own stack, pushing the
// larger part, so the depth stays below 64 whatever the data.
#ifndef OLM_HOST_MESH_CHUNK_SORT_H
#define OLM_HOST_MESH_CHUNK_SORT_H

#include <cstdint>
#include <utility>

#include "host/mesh/chunk_array.h"

namespace olm {

template <class T, class Less>
void chunk_sort(chunk_array<T>& a, uint64_t begin, uint64_t end, Less less) {
  constexpr uint64_t kShort = 32;
  struct range {
    uint64_t lo, hi;
  };
  range stack[128];
  int top = 0;
  uint64_t lo = begin, hi = end;
  for (;;) {
    while (hi - lo > kShort) {
      const uint64_t mid = lo + (hi - lo - 1) / 2;
      if (less(a[mid], a[lo])) std::swap(a[mid], a[lo]);
      if (less(a[hi - 1], a[mid])) {
        std::swap(a[hi - 1], a[mid]);
        if (less(a[mid], a[lo])) std::swap(a[mid], a[lo]);
      }
      const T pivot = a[mid];
      // Hoare's scheme: a[lo] <= pivot <= a[hi - 1] keep both scans in range.
      uint64_t i = lo, j = hi - 1;
      for (;;) {
        do ++i;
        while (less(a[i], pivot));
        do --j;
        while (less(pivot, a[j]));
        if (i >= j) break;
        std::swap(a[i], a[j]);
      }
      // [lo, j] <= pivot <= [j + 1, hi)
      const uint64_t split = j + 1;
      if (split - lo < hi - split) {
        stack[top++] = {split, hi};
        hi = split;
      } else {
        stack[top++] = {lo, split};
        lo = split;
      }
    }
    for (uint64_t i = lo + 1; i < hi; ++i) {
      const T v = a[i];
      uint64_t k = i;
      for (; k > lo && less(v, a[k - 1]); --k) a[k] = a[k - 1];
      a[k] = v;
    }
    if (top == 0) return;
    --top;
    lo = stack[top].lo;
    hi = stack[top].hi;
  }
}

}  // namespace olm

#endif
