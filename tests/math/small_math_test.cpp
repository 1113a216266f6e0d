#include "math/small_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace olm {
namespace {

// Usable in constant expressions, hence free of any lazily built state.
static_assert(floor_log2(256) == 8);

TEST(FloorLog2, KnownValues) {
  struct Case {
    std::uint32_t u;
    int expected;
  };
  const Case cases[] = {{0, 0},           {1, 0},           {2, 1},          {3, 1},
                        {255, 7},         {256, 8},         {65535, 15},     {65536, 16},
                        {0xFFFFFF, 23},   {0x1000000, 24},  {4000000000u, 31}, {0xFFFFFFFFu, 31}};
  for (const Case& c : cases) EXPECT_EQ(floor_log2(c.u), c.expected) << "u = " << c.u;
}

// The byte-table definition: entries 0 and 1 are 0, entry i is entry i/2 + 1,
// applied to the highest non-zero byte.
int byte_table_log2(std::uint32_t u) {
  static const std::vector<int> table = [] {
    std::vector<int> t(256, 0);
    for (int i = 2; i < 256; ++i) t[i] = t[i / 2] + 1;
    return t;
  }();
  if (u >> 24) return table[u >> 24] + 24;
  if (u >> 16) return table[u >> 16] + 16;
  if (u >> 8) return table[u >> 8] + 8;
  return table[u];
}

TEST(FloorLog2, MatchesByteTableDefinition) {
  for (std::uint32_t u = 0; u <= 70000; ++u) ASSERT_EQ(floor_log2(u), byte_table_log2(u)) << "u = " << u;
  for (int k = 0; k < 32; ++k) {
    const std::uint32_t p = std::uint32_t{1} << k;
    for (const std::uint32_t u : {p - 1, p, p + 1}) ASSERT_EQ(floor_log2(u), byte_table_log2(u)) << "u = " << u;
  }
  std::mt19937 gen(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t u = static_cast<std::uint32_t>(gen()) >> (gen() % 32);
    ASSERT_EQ(floor_log2(u), byte_table_log2(u)) << "u = " << u;
  }
}

TEST(Sort3Descending, AllOrdersWithTiesInPlaceAndApart) {
  const vec3 cases[] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1},
                        {2, 2, 1}, {1, 2, 2}, {2, 1, 2}, {5, 5, 5}, {-1, 0, -2}};
  for (const vec3& v : cases) {
    vec3 expected = v;
    std::sort(expected.begin(), expected.end(), std::greater<>());
    vec3 w{};
    sort3_descending(v, w);
    EXPECT_EQ(w, expected) << v[0] << " " << v[1] << " " << v[2];
    vec3 same = v;
    sort3_descending(same, same);
    EXPECT_EQ(same, w);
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
