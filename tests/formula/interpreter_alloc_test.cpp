// The interpreter allocates nothing per call once its thread is warm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/formula/formula_testing.h"

// Allocations made by the calling thread while counting. GCC takes the
// replaced operators for a mismatch once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
thread_local bool counting_allocations = false;
thread_local size_t allocations = 0;
}  // namespace

// Every unaligned form is replaced, so that none pairs with a sanitizer's.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting_allocations) ++allocations;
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

namespace olm::formula {
namespace {

TEST(FormulaInterpreter, NoAllocationPerCall) {
  testing::parsed small("f(x, y) = x * y + sin(x), x % y");
  testing::parsed large("f(x, y) = a + b\na = sin(x) * cos(y) ^ 3 + x / y\nb = (a > 1 ? a : -a) + rnd()");
  ASSERT_TRUE(small.ok && large.ok) << small.error << large.error;
  ASSERT_TRUE(small.def()->compile() && large.def()->compile());
  double frame[256] = {0.5, 2};
  small.def()->evaluate(frame);
  large.def()->evaluate(frame);  // the thread's storage grows to the larger one
  counting_allocations = true;
  for (int i = 0; i < 100; ++i) {
    frame[0] = i * 0.1;
    small.def()->evaluate(frame);
    large.def()->evaluate(frame);
  }
  counting_allocations = false;
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace olm::formula
