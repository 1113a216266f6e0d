// Counting the allocations a thread makes, for tests that hold a hot loop to
// "allocates nothing". Linking allocation_counter.cpp replaces the global
// operators new and delete of the test binary; a test that includes this
// header pulls it in.
#ifndef OLM_TESTS_SUPPORT_ALLOCATION_COUNTER_H
#define OLM_TESTS_SUPPORT_ALLOCATION_COUNTER_H

#include <cstddef>

namespace olm::testing {

// Counts the calling thread's allocations while alive.
class allocation_counter {
 public:
  allocation_counter();
  ~allocation_counter();
  allocation_counter(const allocation_counter&) = delete;
  allocation_counter& operator=(const allocation_counter&) = delete;
  size_t count() const;
};

}  // namespace olm::testing

#endif
