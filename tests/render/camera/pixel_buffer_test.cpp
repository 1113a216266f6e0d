#include "render/camera/pixel_buffer.h"

#include "render/memory_budget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace olm {
namespace {

TEST(PixelBuffer, DepthTest) {
  pixel_buffer b;
  ASSERT_TRUE(b.resize(4, 3));
  EXPECT_TRUE(b.is_clear());
  const struct {
    double s;
    double relative, absolute;
  } steps[] = {
      {4, 1, 4},  // first point in an empty pixel: (1, s)
      {4, 0, 0},  // equal depth does not replace
      {5, 0, 0},  // farther
      {2, 1, 2},  // nearer: improvement 4 - 2, relative to 2
      {1, 1, 1},
      {0, 0, 0},  // at the eye
  };
  for (const auto& st : steps) {
    const auto [rel, abs] = b.depth_write(5, st.s, {});
    EXPECT_DOUBLE_EQ(abs, st.absolute) << st.s;
    EXPECT_DOUBLE_EQ(rel, st.relative) << st.s;
  }
  EXPECT_EQ(b.depth(5), 1.0f);
  EXPECT_FALSE(b.is_clear());
  b.clear();
  EXPECT_EQ(b.depth(5), 0.0f);
  EXPECT_TRUE(b.is_clear());
}

TEST(PixelBuffer, SamplesGoToLayers) {
  pixel_buffer b;
  ASSERT_TRUE(b.resize(2, 2));
  const float v1[] = {0.5f, 0.25f}, v2[] = {7};
  const sample_ref two[] = {{3, v1, 2}, {9, v2, 1}};
  b.depth_write(0, 9, two);
  ASSERT_EQ(b.id_layer_count(), 2u);
  ASSERT_EQ(b.value_layer_count(), 3u);
  EXPECT_EQ(b.id(0, 0), 3);
  EXPECT_EQ(b.id(1, 0), 9);
  EXPECT_EQ(b.value(0, 0), 0.5f);
  EXPECT_EQ(b.value(1, 0), 0.25f);
  EXPECT_EQ(b.value(2, 0), 7.0f);
  // A nearer point with one sample ends the id list after it.
  const sample_ref one[] = {{4, v2, 1}};
  b.depth_write(0, 4, one);
  EXPECT_EQ(b.id(0, 0), 4);
  EXPECT_EQ(b.id(1, 0), 0);
  // A nearer point without samples clears layer 0.
  b.depth_write(0, 1, {});
  EXPECT_EQ(b.id(0, 0), 0);
  // Too many samples: the depth is kept, no samples.
  std::vector<sample_ref> many(257, sample_ref{1, v2, 1});
  b.depth_write(1, 2, many);
  EXPECT_EQ(b.depth(1), 2.0f);
  EXPECT_EQ(b.id(0, 1), 0);
}

TEST(PixelBuffer, ResizeEmptiesAndHugeSizesFailCleanly) {
  pixel_buffer b;
  ASSERT_TRUE(b.resize(2, 2));
  b.depth_write(3, 1, {});
  ASSERT_TRUE(b.resize(2, 2));
  EXPECT_EQ(b.depth(3), 0.0f);
  ASSERT_TRUE(b.resize(3, 1));
  EXPECT_EQ(b.size(), 3u);
  EXPECT_FALSE(b.resize(131072, 131072));  // 64 GiB of depths: refused, not fatal
  EXPECT_EQ(b.size(), 0u);
}

// Buffers of several megabytes are mappings of their own: every element,
// first to last, reads zero when fresh, keeps what is written, and a resize
// to another large size starts from zeros again; smaller layers beside them
// come from the heap.
TEST(PixelBuffer, LargeBuffersAreWholeAndZeroed) {
  pixel_buffer b;
  const float v[] = {3};
  const sample_ref one[] = {{2, v, 1}};
  for (uint32_t w : {1024u, 1500u, 1024u}) {
    const uint32_t h = 700;  // depth from 2.7 MB, ids below 2 MB at first
    ASSERT_TRUE(b.resize(w, h)) << w;
    const size_t last = b.size() - 1;
    for (size_t i : {size_t{0}, b.size() / 2, last}) {
      EXPECT_EQ(b.depth(i), 0.0f) << w << " " << i;
      EXPECT_EQ(b.record(i, 2), 0.0f) << w << " " << i;
      b.depth_write(i, 2, one);
      b.set_record(i, 1, 2, 3);
      EXPECT_EQ(b.depth(i), 2.0f);
      EXPECT_EQ(b.record(i, 2), 3.0f);
      EXPECT_EQ(b.id(0, i), 2);
      EXPECT_EQ(b.value(0, i), 3.0f);
    }
  }
}

// A stop already asked for ends a clear at its first poll: the buffer keeps
// its points and stays marked as not clear, so the next clear does it all.
TEST(PixelBuffer, ClearPollsTheStopBeforeEachSlice) {
  const uint32_t w = 1024, h = 1024;  // 16 MB of depths and records: several slices
  static_assert(size_t{w} * h * 4 * sizeof(float) >= 2 * kClearSliceBytes);
  pixel_buffer b;
  ASSERT_TRUE(b.resize(w, h));
  b.depth_write(0, 3, {});
  b.depth_write(size_t{w} * h - 1, 5, {});
  int polls = 0;
  bool stop = true;
  b.stop = [&] { return ++polls, stop; };
  b.clear();
  EXPECT_EQ(polls, 1);
  EXPECT_FALSE(b.is_clear());
  EXPECT_EQ(b.depth(0), 3.0f);
  // Without the stop every slice is polled and everything cleared.
  stop = false;
  polls = 0;
  b.clear();
  EXPECT_TRUE(b.is_clear());
  EXPECT_GT(polls, 2);
  EXPECT_EQ(b.depth(0), 0.0f);
  EXPECT_EQ(b.depth(size_t{w} * h - 1), 0.0f);
  // A resize to the same size empties through the same polled clear.
  b.depth_write(7, 2, {});
  stop = true;
  polls = 0;
  ASSERT_TRUE(b.resize(w, h));
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(b.depth(7), 2.0f);
}

TEST(PixelBuffer, ConcurrentWritersKeepTheNearest) {
  pixel_buffer b;
  ASSERT_TRUE(b.resize(16, 16));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&b, t] {
      for (int i = 0; i < 20000; ++i) b.depth_write(static_cast<size_t>(i % 256), 1 + (i * 7 + t) % 1000, {});
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < 256; ++i) EXPECT_GE(b.depth(i), 1.0f);
  EXPECT_EQ(b.depth(0), 1.0f);
}

}  // namespace
}  // namespace olm
