// Traced scenes through orbiloom-batch: the ray pass makes closed surfaces
// from few points, and the runner ends a traced render with its picture.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

// The Sierpinski tetrahedron at 320 by 240, traced or splatted.
std::string tetrahedron(bool traced) {
  return std::string(R"(
local A = ifs.affine3d
local t = ifs{}
local parts = {}
for i, c in ipairs{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}} do
  parts[i] = {)") + (traced ? "ifs.trace(), " : "") + R"(A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{0.5}, t}
end
parts[#parts + 1] = "+"
ifs.eq(t, ifs(parts))
local camera = ifs.camera{type = {"image", oversampling = 1}, size = {320, 240}, mode = "grayscale",
  location = {2.2, -3.4, 1.6}, look_at = {0, 0, -0.1}, sky = {0, 0, 1}, fov = 40}
ifs.worker.set_ifs{camera, t}
ifs.worker.set_ifs(camera)
ifs.worker.start()
iup.MainLoop()
)";
}

// The time-out only guards against a hang: sanitizer builds take minutes
// for twenty million points.
std::vector<bool> coverage(const std::string& scene, double quality, int threads = 1) {
  TempDir dir;
  std::ofstream(dir.path() + "scene.olm") << scene;
  char args[128];
  std::snprintf(args, sizeof args, "--threads %d --timeout 3000 --quality %g --out p.png scene.olm",
                threads, quality);
  const Result r = run_batch_args(dir.path(), args);
  EXPECT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "p.png");
  std::vector<bool> covered;
  for (const auto& c : p.px) covered.push_back(c[3] == 255);
  return covered;
}

size_t count(const std::vector<bool>& v) {
  size_t n = 0;
  for (bool b : v) n += b;
  return n;
}

TEST(TracedScene, FewPointsCoverWhatManySplattedPointsCover) {
  const std::vector<bool> traced = coverage(tetrahedron(true), 0.05);
  // Coverage, not the exact picture, so several workers may share the work.
  const std::vector<bool> dense = coverage(tetrahedron(false), 20, 3);
  const std::vector<bool> sparse = coverage(tetrahedron(false), 0.05);
  ASSERT_EQ(traced.size(), size_t{320} * 240);
  ASSERT_EQ(dense.size(), traced.size());
  size_t both = 0;
  for (size_t i = 0; i < dense.size(); ++i) both += dense[i] && traced[i];
  EXPECT_GE(both, count(dense) * 9 / 10) << both << " of " << count(dense);
  // Measured: 17328 traced, 13755 splatted from as many points, 17563
  // from twenty million, 17294 of them traced too.
  EXPECT_GT(count(traced), count(sparse) * 6 / 5) << count(traced) << " against " << count(sparse);
}

// Workers that leave their chaos game to take tiles of the ray pass give the
// picture one worker traces alone, byte for byte: the traced scene records
// no point, so its picture is the ray pass's.
TEST(TracedScene, WorkersSharingTheRayPassGiveTheOneWorkerPicture) {
  TempDir dir;
  std::ofstream(dir.path() + "scene.olm") << tetrahedron(true);
  for (const char* args : {"--threads 1 --timeout 3000 --quality 0.05 --out one.png scene.olm",
                           "--threads 4 --timeout 3000 --quality 0.05 --out four.png scene.olm"}) {
    const Result r = run_batch_args(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_TRUE(slurp(dir.path() + "one.png") == slurp(dir.path() + "four.png")) << "the pictures differ";
}

TEST(TracedScene, ExampleSceneRendersItsPicture) {
  TempDir dir;
  const Result r = run_batch_args(dir.path(), "--threads 1 --timeout 3000 --out t.png " +
                                                example_scene("tetrahedron_traced.olm"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "t.png");
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  size_t covered = 0;
  for (const auto& c : p.px) covered += c[3] == 255;
  // The splatted tetrahedron of ten million points covers about 20%.
  EXPECT_GT(double(covered) / p.px.size(), 0.18);
}

}  // namespace
}  // namespace olm::testing
