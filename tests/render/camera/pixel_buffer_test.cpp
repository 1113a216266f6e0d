#include "render/camera/pixel_buffer.h"

#include "render/memory_budget.h"

#include <gtest/gtest.h>

#include <barrier>
#include <span>
#include <string>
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

// Workers write the same pixels at the same time, round after round, each
// round nearer than the last; some rounds carry more samples than any
// before, so the layers grow while other writers store, and every other
// round's points carry a record (a traced normal). After every round each
// pixel must hold that round's nearest point with its own record, ids and
// values: a lost nearer depth, a write torn between two points, or a layer
// made twice fails it. Pixels span several stripes; half the workers start
// at the first pixel and half in the middle, so they meet both on the same
// pixels and in other stripes.
TEST(PixelBufferThreads, NearestPointKeepsItsOwnSamples) {
  constexpr int kThreads = 8, kRounds = 8;
  constexpr uint32_t kWidth = 64, kHeight = 8;
  constexpr size_t kPixels = size_t{kWidth} * kHeight;
  constexpr unsigned kValuesEach = 2;
  // A point of thread t in round r: its depth says who wrote it; what it
  // carries follows from the depth and the pixel alone.
  auto depth_of = [](int r, int t) { return static_cast<double>(r * kThreads + t + 1); };
  auto samples_in = [](int r) { return r == 1 ? 3u : r == 3 ? 0u : r <= kRounds / 2 ? 2u : 1u; };
  auto id_of = [](double s, unsigned j) { return static_cast<uint16_t>(4 * s + j + 1); };
  auto value_of = [](double s, size_t px, unsigned j, unsigned k) {
    return static_cast<float>(s + 1000.0 * px + 0.25 * j + 0.125 * k);
  };
  auto has_record = [](int r) { return r % 2 == 0; };
  auto record_of = [](double s, size_t px, int c) { return static_cast<float>(-s - 1000.0 * px - 0.5 * c); };
  // What differs from the round's nearest point, empty when nothing.
  auto mismatch = [&](const pixel_buffer& b, int r) -> std::string {
    const double s = depth_of(r, 0);
    const unsigned n = samples_in(r);
    if (b.id_layer_count() < n || b.value_layer_count() < n * kValuesEach) return "layers missing";
    for (size_t px = 0; px < kPixels; ++px) {
      const std::string at = "round " + std::to_string(r) + " pixel " + std::to_string(px);
      if (b.depth(px) != static_cast<float>(s)) return at + " depth " + std::to_string(b.depth(px));
      for (int c = 0; c < 3; ++c)
        if (b.record(px, c) != (has_record(r) ? record_of(s, px, c) : 0.0f)) return at + " record";
      for (unsigned j = 0; j < n; ++j) {
        if (b.id(j, px) != id_of(s, j)) return at + " id " + std::to_string(j);
        for (unsigned k = 0; k < kValuesEach; ++k)
          if (b.value(j * kValuesEach + k, px) != value_of(s, px, j, k)) return at + " value " + std::to_string(j);
      }
      if (b.id_layer_count() > n && b.id(n, px) != 0) return at + " id list not ended";
    }
    return {};
  };
  for (int trial = 0; trial < 3; ++trial) {
    pixel_buffer b;
    ASSERT_TRUE(b.resize(kWidth, kHeight));
    int checked = kRounds + 1;
    std::string failure;
    // The last to finish a round checks it before anyone starts the next.
    auto check = [&]() noexcept {
      if (checked <= kRounds && failure.empty()) failure = mismatch(b, checked);
      --checked;
    };
    std::barrier rounds(kThreads, check);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        float values[3][kValuesEach], record[3];
        sample_ref refs[3];
        rounds.arrive_and_wait();
        for (int r = kRounds; r >= 1; --r) {
          const double s = depth_of(r, t);
          const unsigned n = samples_in(r);
          for (size_t step = 0; step < kPixels; ++step) {
            const size_t px = (step + (t % 2) * kPixels / 2) % kPixels;
            for (unsigned j = 0; j < n; ++j) {
              for (unsigned k = 0; k < kValuesEach; ++k) values[j][k] = value_of(s, px, j, k);
              refs[j] = {id_of(s, j), values[j], kValuesEach};
            }
            for (int c = 0; c < 3; ++c) record[c] = record_of(s, px, c);
            b.depth_write(px, s, std::span<const sample_ref>(refs, n), has_record(r) ? record : nullptr);
          }
          rounds.arrive_and_wait();
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failure, "") << "trial " << trial;
  }
}

// The background is painted while workers write points: a pixel that gets
// a point while the painter looks at it keeps the point's record, never the
// background's colour.
TEST(PixelBufferThreads, BackgroundNeverCoversAPoint) {
  constexpr int kWriters = 3;
  constexpr uint32_t kWidth = 64, kHeight = 4;
  constexpr size_t kPixels = size_t{kWidth} * kHeight;
  for (int trial = 0; trial < 20; ++trial) {
    pixel_buffer b;
    ASSERT_TRUE(b.resize(kWidth, kHeight));
    std::barrier start(kWriters + 1);
    std::atomic<int> writing{kWriters};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      start.arrive_and_wait();
      while (writing.load() > 0)
        for (size_t px = 0; px < kPixels; ++px) b.set_background(px, 1, 2, 3);
    });
    for (int t = 0; t < kWriters; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (size_t px = 0; px < kPixels; ++px) b.depth_write(px, 1 + t, {});
        writing.fetch_sub(1);
      });
    for (auto& th : threads) th.join();
    for (size_t px = 0; px < kPixels; ++px)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(b.record(px, c), 0.0f) << "trial " << trial << " pixel " << px;
  }
}

}  // namespace
}  // namespace olm
