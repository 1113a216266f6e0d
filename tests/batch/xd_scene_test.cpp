// The numbered-transform sampler scene rendered by orbiloom-batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

// Four transformed tetrahedra in a row: each quarter of the picture's width
// holds one.
TEST(BatchPicture, XdSamplerShowsFourPieces) {
  TempDir dir;
  const Result r = run_batch_args(
      dir.path(), "--threads 1 --quality 0.2 --out a.png " + example_scene("xd_sampler.olm"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "a.png");
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  size_t per_quarter[4] = {};
  for (int row = 0; row < p.height; ++row)
    for (int col = 0; col < p.width; ++col)
      if (p.px[static_cast<size_t>(row) * p.width + col][3] == 255) ++per_quarter[col * 4 / p.width];
  // Measured 4.5 %, 9.9 %, 1.7 % and 9.9 % of a quarter with one worker.
  const size_t quarter = p.px.size() / 4;
  for (int q = 0; q < 4; ++q) EXPECT_GT(per_quarter[q], quarter / 200) << "quarter " << q;
}

}  // namespace
}  // namespace olm::testing
