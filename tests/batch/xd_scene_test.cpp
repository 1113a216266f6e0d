// The numbered-transform sampler scenes rendered by orbiloom-batch.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

// Four transformed tetrahedra in a row: each quarter of the picture's width
// holds one. The first sampler shows members of 0 to 90, the second members
// of each later range (131, 188, 243, 303).
TEST(BatchPicture, XdSamplersShowFourPieces) {
  for (const char* scene : {"xd_sampler.olm", "xd_sampler2.olm"}) {
    TempDir dir;
    const Result r =
        run_batch_args(dir.path(), "--threads 1 --quality 0.2 --out a.png " + example_scene(scene));
    ASSERT_EQ(r.status, 0) << scene << ": " << r.err;
    const Picture p = load_picture(dir.path() + "a.png");
    ASSERT_EQ(p.width, 640) << scene;
    ASSERT_EQ(p.height, 480) << scene;
    size_t per_quarter[4] = {};
    for (int row = 0; row < p.height; ++row)
      for (int col = 0; col < p.width; ++col)
        if (p.px[static_cast<size_t>(row) * p.width + col][3] == 255) ++per_quarter[col * 4 / p.width];
    // Measured with one worker: 4.5 %, 9.9 %, 1.7 % and 9.9 % of a quarter
    // for the first sampler; 9.3 %, 16.8 %, 18.2 % and 9.6 % for the second.
    const size_t quarter = p.px.size() / 4;
    for (int q = 0; q < 4; ++q) EXPECT_GT(per_quarter[q], quarter / 200) << scene << " quarter " << q;
  }
}

}  // namespace
}  // namespace olm::testing
