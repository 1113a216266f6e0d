#include "math/twister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace olm {
namespace {

// Draws n from both and stops at the first difference.
void expect_same(twister& ours, std::mt19937& library, size_t n, const char* what) {
  for (size_t k = 0; k < n; ++k) {
    const uint32_t a = ours(), b = static_cast<uint32_t>(library());
    if (a != b) {
      ADD_FAILURE() << what << ": draw " << k << " is " << a << ", the library's " << b;
      return;
    }
  }
}

// Several refills each, with seeds at the edges of the range: the vector
// runs, their scalar tails and the wrap of the last word all show.
TEST(Twister, EqualsLibraryTwisterOverSeveralRefills) {
  const uint32_t seeds[] = {5489u, 0u, 1u, 7u, 0x80000000u, 0xffffffffu, 123456789u};
  for (uint32_t s : seeds) {
    twister ours(s);
    std::mt19937 library(s);
    expect_same(ours, library, 5 * twister::state_size + 17, std::to_string(s).c_str());
  }
  twister fresh;
  std::mt19937 library_default;
  expect_same(fresh, library_default, 2 * twister::state_size, "default seed");
}

// Reseeding anywhere in the buffer starts the new sequence from its first
// draw (the workers reseed at every round).
TEST(Twister, ReseedingStartsOver) {
  for (size_t drawn : {size_t{0}, size_t{1}, size_t{400}, size_t{623}, size_t{624}, size_t{1000}}) {
    twister ours(11);
    std::mt19937 library(11);
    expect_same(ours, library, drawn, "before");
    ours.seed(42);
    library.seed(42);
    expect_same(ours, library, 1300, ("reseeded after " + std::to_string(drawn)).c_str());
  }
}

// Reading the buffer and taking part of it (as the chaos game's blocks do)
// is drawing: the buffer refills when empty and the sequence runs on.
TEST(Twister, BufferedOutputsAreTheNextDraws) {
  twister ours(9);
  std::mt19937 library(9);
  const uint32_t takes[] = {64, 1, 600, 64, 200, 624, 3, 0, 64};
  for (uint32_t want : takes) {
    uint32_t count = 0;
    const uint32_t* next = ours.buffered(count);
    ASSERT_GE(count, 1u);
    const uint32_t k = std::min(want, count);
    for (uint32_t i = 0; i < k; ++i) ASSERT_EQ(next[i], static_cast<uint32_t>(library())) << want << " " << i;
    ours.advance(k);
  }
  expect_same(ours, library, 700, "drawn after");
}

}  // namespace
}  // namespace olm
