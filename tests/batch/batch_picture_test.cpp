// Pictures rendered by orbiloom-batch from the example scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

TEST(BatchPicture, GrayscaleTetrahedronIsReproducible) {
  TempDir dir;
  const std::string scene = example_scene("tetrahedron_grayscale.olm");
  for (const char* out : {"a.png", "b.png"}) {
    const Result r = run_batch_args(dir.path(), std::string("--threads 1 --out ") + out + " " + scene);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_TRUE(slurp(dir.path() + "a.png") == slurp(dir.path() + "b.png")) << "the two pictures differ";
  const Picture p = load_picture(dir.path() + "a.png");
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  size_t covered = 0;
  for (const auto& c : p.px) {
    ASSERT_TRUE(c[3] == 0 || c[3] == 255) << int(c[3]);
    if (c[3] != 255) continue;
    ++covered;
    EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]) << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
    // The darkest shade is a tenth of white.
    EXPECT_GE(c[0], 25);
  }
  // Measured 0.2039 with one worker and the fixed seeds.
  const double fraction = double(covered) / p.px.size();
  EXPECT_GT(fraction, 0.19);
  EXPECT_LT(fraction, 0.22);
}

// The shaded example: lit, shadowed, fogged, over the background.
TEST(BatchPicture, FullTetrahedronIsShaded) {
  TempDir dir;
  const Result r = run_batch_args(dir.path(), "--out f.png " + example_scene("tetrahedron_full.olm"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "f.png");
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  double sum = 0;
  size_t background = 0, grey = 0;
  for (const auto& c : p.px) {
    sum += c[0] + c[1] + c[2];
    // With fog, empty samples take the fog's colour (the background's here)
    // and count as covered.
    ASSERT_EQ(c[3], 255);
    if (c[0] == 31 && c[1] == 41 && c[2] == 61) ++background;
    if (c[0] == c[1] && c[1] == c[2]) ++grey;
  }
  EXPECT_GT(sum / (3.0 * p.px.size()), 0);
  EXPECT_GT(background, p.px.size() / 10);
  // Tinted lights, floor and fog: few pixels stay grey (measured 0.3 %,
  // where the lamp saturates the tetrahedron's faces).
  EXPECT_LT(grey, p.px.size() / 20);
}

// Covered pixels carry one of the four corners' tints, shaded; the rest is
// the background's colour.
TEST(BatchPicture, ColorTetrahedronCarriesTheShaderTints) {
  TempDir dir;
  const Result r = run_batch_args(
      dir.path(), "--threads 1 --out c.png " + example_scene("tetrahedron_color.olm"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "c.png");
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  const double tints[4][3] = {{1, 0.25, 0.1}, {0.2, 0.8, 0.3}, {0.2, 0.4, 1}, {1, 0.85, 0.2}};
  size_t per_tint[4] = {}, covered = 0;
  for (const auto& c : p.px) {
    if (c[3] == 0) {
      ASSERT_EQ(c[0], 26);  // 0.1, 0.2, 0.4 as bytes
      ASSERT_EQ(c[1], 51);
      ASSERT_EQ(c[2], 102);
      continue;
    }
    ASSERT_EQ(c[3], 255);
    ++covered;
    // The brightness follows from the tint's strongest channel; the others
    // must then agree within rounding.
    int found = -1;
    for (int t = 0; t < 4 && found < 0; ++t) {
      int k = 0;
      for (int i = 1; i < 3; ++i)
        if (tints[t][i] > tints[t][k]) k = i;
      const double scale = c[k] / tints[t][k];
      bool match = true;
      for (int i = 0; i < 3; ++i) match = match && std::fabs(c[i] - tints[t][i] * scale) <= 1.0;
      if (match) found = t;
    }
    ASSERT_GE(found, 0) << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
    ++per_tint[found];
  }
  EXPECT_GT(covered, p.px.size() / 10);
  for (int t = 0; t < 4; ++t) EXPECT_GT(per_tint[t], covered / 20) << "tint " << t;
}

// Each branch of a Sierpinski octahedron forgets the samples of the branches
// before it and paints its own tint, so every covered pixel is tinted. A
// picture of more than 2^19 samples makes the camera queue its points, and
// the reset emptied the list that the queued points still held: that side of
// the threshold came out white.
TEST(BatchPicture, ShaderResetInARecursionKeepsColoursAtEverySize) {
  const char* scene = R"(
local A = ifs.affine3d
local corners = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}
-- Red above blue in every tint: no shading of one can come out grey.
local tints = {{1, 0.2, 0.1}, {0.9, 0.6, 0.1}, {1, 0.5, 0.3}, {0.8, 0.3, 0.1}, {1, 0.8, 0.2},
               {0.9, 0.4, 0.35}}
local function paint(c) return A.affine{0, 0, 0, 0, 0, 0, 0, 0, 0, c[1], c[2], c[3]} end
local octa = ifs{}
local parts = {}
for i, c in ipairs(corners) do
  parts[i] = {ifs.shader(paint(tints[i])), ifs.shader_reset(),
              A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{0.5}, octa}
end
parts[#parts + 1] = "+"
ifs.eq(octa, ifs(parts))
local camera = ifs.camera{type = {"image", oversampling = 4}, size = {W, 181}, mode = "color",
  location = {2.2, -3.4, 1.6}, look_at = {0, 0, 0}, sky = {0, 0, 1}, fov = 40}
ifs.worker.set_ifs{camera, octa}
ifs.worker.set_ifs(camera)
camera:set_quality(0.1)
ifs.worker.start()
iup.MainLoop()
)";
  // 724 x 724 samples lie just below 2^19, 728 x 724 just above.
  for (const int width : {181, 182}) {
    SCOPED_TRACE(width);
    TempDir dir;
    std::string text = scene;
    text.replace(text.find("{W,"), 3, "{" + std::to_string(width) + ",");
    dir.write("scene.olm", text);
    const Result r = run_batch_args(dir.path(), "--threads 1 --out o.png scene.olm");
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture p = load_picture(dir.path() + "o.png");
    ASSERT_EQ(p.width, width);
    size_t covered = 0, tinted = 0;
    for (const auto& c : p.px) {
      if (c[3] == 0) continue;
      ++covered;
      tinted += c[0] > c[2];
    }
    EXPECT_GT(covered, p.px.size() / 10);
    EXPECT_EQ(tinted, covered);
  }
}

// The live controls' pane exists headless without widgets: the scene
// renders with its first settings.
TEST(BatchPicture, LiveControlsRenderWithoutWidgets) {
  TempDir dir;
  const Result r = run_batch_args(
      dir.path(), "--threads 1 --out l.png " + example_scene("live_controls.olm"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "l.png");
  ASSERT_EQ(p.width, 640);
  size_t covered = 0;
  for (const auto& c : p.px) covered += c[3] == 255;
  EXPECT_GT(covered, p.px.size() / 10);
}

const char kSmallTetrahedron[] = R"(
local A = ifs.affine3d
local corners = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}
local tetrahedron = ifs{}
local parts = {}
for i, c in ipairs(corners) do
  parts[i] = {A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{0.5}, tetrahedron}
end
parts[#parts + 1] = "+"
ifs.eq(tetrahedron, ifs(parts))
camera = ifs.camera{size = {160, 120}, mode = "grayscale",
  location = {2.2, -3.4, 1.6}, look_at = {0, 0, -0.1}, sky = {0, 0, 1}, fov = 40}
ifs.worker.set_ifs{camera, tetrahedron}
ifs.worker.set_ifs(camera)
)";

TEST(BatchPicture, QualityOptionEndsASceneWithoutATarget) {
  TempDir dir;
  std::ofstream(dir.path() + "scene.olm") << kSmallTetrahedron << "ifs.worker.start()\niup.MainLoop()\n";
  const Result r = run_batch_args(dir.path(), "--threads 1 --quality 0.2 --out t.png scene.olm");
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "t.png");
  EXPECT_EQ(p.width, 160);
  EXPECT_EQ(p.height, 120);
}

TEST(BatchPicture, OutputIntoAMissingFolderFails) {
  TempDir dir;
  std::ofstream(dir.path() + "scene.olm") << kSmallTetrahedron
                                         << "camera:set_quality(0.1)\nifs.worker.start()\n"
                                            "iup.MainLoop()\n";
  const Result r = run_batch_args(dir.path(), "--threads 1 --out no/such/t.png scene.olm");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "no"));
}

// Whether p lies within tol of the Sierpinski tetrahedron: near one of the
// four half-size copies, recursively, until tol covers a whole copy.
bool near_attractor(const double p[3], double tol, int depth = 0) {
  const double corners[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  // Outside the hull by more than tol: nowhere near.
  const double faces[4] = {p[0] + p[1] + p[2], p[0] - p[1] - p[2], -p[0] + p[1] - p[2],
                           -p[0] - p[1] + p[2]};
  for (double f : faces)
    if ((f + 1) / std::sqrt(3.0) < -tol) return false;
  if (tol >= std::sqrt(3.0) || depth > 40) return true;
  for (const auto& c : corners) {
    const double q[3] = {2 * p[0] - c[0], 2 * p[1] - c[1], 2 * p[2] - c[2]};
    if (near_attractor(q, 2 * tol, depth + 1)) return true;
  }
  return false;
}

// After the target: the point box is that of the tetrahedron, and the points
// seen at covered pixels lie on it within a pixel's footprint.
TEST(BatchPicture, BoundingSphereAndPixelsMeetTheAttractor) {
  const Result r = run_batch(std::string(kSmallTetrahedron) + R"(
camera:set_quality(1)
local done = false
function ifs.UpdateImage() done = true end
ifs.worker.start()
repeat iup.LoopStepWait() until done
print(string.format("%.17g %.17g %.17g %.17g\n", camera:get_bounding_sphere()))
for y = 0, 119, 3 do
  for x = 0, 159, 3 do
    local px, py, pz = camera:get_pixel{x, y}
    if px then print(string.format("%.17g %.17g %.17g\n", px, py, pz)) end
  end
end
)", "--threads 1");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  double cx, cy, cz, radius;
  ASSERT_TRUE(lines >> cx >> cy >> cz >> radius) << r.out;
  EXPECT_NEAR(cx, 0, 1e-3);
  EXPECT_NEAR(cy, 0, 1e-3);
  EXPECT_NEAR(cz, 0, 1e-3);
  EXPECT_NEAR(radius, std::sqrt(3.0), 1e-3);
  // One pixel of a 120-row picture at 40 degrees, at the point's distance;
  // the point is given for the pixel's corner, so allow two.
  const double eye[3] = {2.2, -3.4, 1.6};
  const double per_pixel = 2 * std::tan(20 * M_PI / 180) / 120;
  int points = 0;
  double p[3];
  while (lines >> p[0] >> p[1] >> p[2]) {
    ++points;
    const double d = std::hypot(p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]);
    EXPECT_TRUE(near_attractor(p, 2 * per_pixel * d)) << p[0] << " " << p[1] << " " << p[2];
  }
  // About a fifth of the sampled pixels are covered.
  EXPECT_GT(points, 200);
}

}  // namespace
}  // namespace olm::testing
