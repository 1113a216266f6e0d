// The interpreter allocates nothing per call once its thread is warm.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/formula/formula_testing.h"
#include "tests/support/allocation_counter.h"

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
  size_t allocations;
  {
    olm::testing::allocation_counter counter;
    for (int i = 0; i < 100; ++i) {
      frame[0] = i * 0.1;
      small.def()->evaluate(frame);
      large.def()->evaluate(frame);
    }
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace olm::formula
