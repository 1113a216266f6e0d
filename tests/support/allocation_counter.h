// Counting the allocations a thread makes, for tests that hold a hot loop to
// "allocates nothing", and making them fail, for tests of what code does
// when memory runs out. Linking allocation_counter.cpp replaces the global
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

// While alive, the calling thread's allocations past the first `after` fail
// as they would with no memory left: std::bad_alloc, or null from the
// nothrow forms. Other threads and malloc (Lua's allocator) are unaffected.
class allocation_failure {
 public:
  explicit allocation_failure(size_t after);
  ~allocation_failure();
  allocation_failure(const allocation_failure&) = delete;
  allocation_failure& operator=(const allocation_failure&) = delete;
  // True once an allocation was refused.
  bool refused() const;
};

}  // namespace olm::testing

#endif
