// The formula example scene through orbiloom-batch.
#include <cstdlib>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

// The example scene with a smaller point target, written into dir.
std::string scene_copy(const TempDir& dir, const char* name) {
  std::string text = slurp(example_scene(name));
  const std::string target = "set_quality(10)";
  const size_t at = text.find(target);
  EXPECT_NE(at, std::string::npos) << name;
  if (at != std::string::npos) text.replace(at, target.size(), "set_quality(2)");
  const std::string path = dir.path() + name;
  std::ofstream(path) << text;
  return path;
}

// The same maps written as formulas give the same picture with one worker
// and the fixed seeds.
TEST(FormulaScene, TetrahedronMatchesTheAffineOne) {
  TempDir dir;
  const Result f = run_batch_args(
      dir.path(), "--threads 1 --out f.png " + scene_copy(dir, "formula_tetrahedron.olm"));
  ASSERT_EQ(f.status, 0) << f.err;
  const Result a = run_batch_args(
      dir.path(), "--threads 1 --out a.png " + scene_copy(dir, "tetrahedron_grayscale.olm"));
  ASSERT_EQ(a.status, 0) << a.err;
  const Picture pf = load_picture(dir.path() + "f.png");
  const Picture pa = load_picture(dir.path() + "a.png");
  ASSERT_EQ(pf.width, 640);
  ASSERT_EQ(pf.height, 480);
  ASSERT_EQ(pa.px.size(), pf.px.size());
  size_t covered = 0, either = 0, one = 0;
  for (size_t i = 0; i < pf.px.size(); ++i) {
    const bool in_f = pf.px[i][3] == 255, in_a = pa.px[i][3] == 255;
    covered += in_f;
    either += in_f || in_a;
    one += in_f != in_a;
  }
  EXPECT_GT(covered, pf.px.size() / 10);  // a picture, not an empty frame
  EXPECT_TRUE(pf.px == pa.px) << "the pictures differ in " << one << " of " << either
                              << " pixels' coverage";
}

TEST(FormulaScene, ParseErrorReachesStandardError) {
  const Result r = run_batch("local t = ifs.formula('f(x) = (x')\nerror(t)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[line 1] bracket not closed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace olm::testing
