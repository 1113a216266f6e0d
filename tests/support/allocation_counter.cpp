/*
 * Keeps the state of both guards in thread-local variables that a single function, the nothrow
 * operator new, reads and updates. The other forms of new forward to it, so a request is counted
 * once whichever form it enters by. Guards of one kind share that state, so only one of each may
 * be alive on a thread at a time.
 */
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

// GCC takes the replaced operators for a mismatch once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local bool failing = false;
thread_local size_t allowed = 0;  // allocations left before they fail
thread_local bool was_refused = false;
}  // namespace

namespace olm::testing {

allocation_counter::allocation_counter() {
  allocations = 0;
  counting = true;
}
allocation_counter::~allocation_counter() { counting = false; }
size_t allocation_counter::count() const { return allocations; }

allocation_failure::allocation_failure(size_t after) {
  allowed = after;
  was_refused = false;
  failing = true;
}
allocation_failure::~allocation_failure() { failing = false; }
bool allocation_failure::refused() const { return was_refused; }

}  // namespace olm::testing

// Every unaligned form is replaced, so that none pairs with a sanitizer's.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  if (failing) {
    // With after = 2, two requests take allowed to 1 and then 0; the third is refused, and so is
    // each later one.
    if (allowed == 0) {
      was_refused = true;
      return nullptr;
    }
    --allowed;
  }
  // malloc(0) may return null, which callers would take for exhausted memory.
  return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n) {
  if (void* p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return operator new(n, std::nothrow);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
