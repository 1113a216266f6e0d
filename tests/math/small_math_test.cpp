#include "math/small_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace olm {
namespace {

TEST(DescendingOrder3, EveryOrderLargestFirst) {
  const vec3 cases[] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1},
                        {2, 2, 1}, {1, 2, 2}, {2, 1, 2}, {5, 5, 5}, {-1, 0, -2}};
  for (const vec3& v : cases) {
    vec3 expected = v;
    std::sort(expected.begin(), expected.end(), std::greater<>());
    const std::array<int, 3> k = descending_order3(v);
    EXPECT_EQ((vec3{v[k[0]], v[k[1]], v[k[2]]}), expected) << v[0] << " " << v[1] << " " << v[2];
  }
}

TEST(DescendingOrder3, EqualValuesKeepIndexOrder) {
  EXPECT_EQ(descending_order3({2, 2, 1}), (std::array<int, 3>{0, 1, 2}));
  EXPECT_EQ(descending_order3({1, 2, 2}), (std::array<int, 3>{1, 2, 0}));
  EXPECT_EQ(descending_order3({2, 1, 2}), (std::array<int, 3>{0, 2, 1}));
  EXPECT_EQ(descending_order3({0, 0, 0}), (std::array<int, 3>{0, 1, 2}));
}

}  // namespace
}  // namespace olm
