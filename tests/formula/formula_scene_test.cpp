// The formula example scene through orbiloom-batch.
#include "tests/batch/batch_testing.h"

namespace olm::testing {
namespace {

// The same maps written as formulas give the same picture, point for point,
// with one worker and the fixed seeds.
TEST(FormulaScene, TetrahedronMatchesTheAffineOne) {
  TempDir dir;
  const Result f = run_batch_args(
      dir.path, "--threads 1 --out f.png " + example_scene("formula_tetrahedron.olm"));
  ASSERT_EQ(f.status, 0) << f.err;
  const Result a = run_batch_args(
      dir.path, "--threads 1 --out a.png " + example_scene("tetrahedron_grayscale.olm"));
  ASSERT_EQ(a.status, 0) << a.err;
  const Picture pf = load_picture(dir.path + "/f.png");
  const Picture pa = load_picture(dir.path + "/a.png");
  ASSERT_EQ(pf.width, 640);
  ASSERT_EQ(pf.height, 480);
  size_t covered = 0;
  for (const auto& c : pf.px) covered += c[3] == 255;
  EXPECT_GT(covered, pf.px.size() / 10);  // a picture, not an empty frame
  EXPECT_TRUE(pf.px == pa.px) << "the pictures differ";
}

TEST(FormulaScene, ParseErrorReachesStandardError) {
  const Result r = run_batch("local t = ifs.formula('f(x) = (x')\nerror(t)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[line 1] bracket not closed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace olm::testing
