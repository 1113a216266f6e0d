// Meshes and environment maps written by orbiloom-batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

// The Sierpinski tetrahedron (corners at (+-1, +-1, +-1)) under a camera
// given as Lua table text.
std::string tetrahedron_scene(const std::string& camera, double quality) {
  // t is created empty so the parts can refer to it before ifs.eq closes the recursion. Each part
  // halves a point and adds half a corner, so that corner stays fixed: 1 / 2 + 1 / 2 = 1. The nine
  // zeros in paint drop the input, leaving the constant tint. The camera text is spliced in as a
  // Lua table argument, so it must bring its own braces.
  return "local A = ifs.affine3d\n"
         "local corners = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}\n"
         "local tints = {{1, 0.25, 0.1}, {0.2, 0.8, 0.3}, {0.2, 0.4, 1}, {1, 0.85, 0.2}}\n"
         "local function paint(c) return A.affine{0, 0, 0, 0, 0, 0, 0, 0, 0, c[1], c[2], c[3]} end\n"
         "local t = ifs{}\n"
         "local parts = {}\n"
         "for i, c in ipairs(corners) do\n"
         "  parts[i] = {ifs.shader(paint(tints[i])), A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{0.5}, t}\n"
         "end\n"
         "parts[#parts + 1] = '+'\n"
         "ifs.eq(t, ifs(parts))\n"
         "local camera = ifs.camera" + camera + "\n"
         "ifs.worker.set_ifs{camera, t}\n"
         "ifs.worker.set_ifs(camera)\n"
         "camera:set_quality(" + std::to_string(quality) + ")\n"
         "ifs.worker.start()\n"
         "iup.MainLoop()\n";
}

TEST(BatchVolume, MeshLiesWithinTheAttractorsBox) {
  TempDir dir;
  const std::string scene = dir.write(
      "v.olm", tetrahedron_scene("{type = {'volume', colors = 1}, size = {64}, location = {3, 3, 3}}", 1));
  const Result r = run_batch_args(dir.path(), "--threads 2 --out t.obj " + scene);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir.path() + "t.obj");
  std::string line;
  size_t vertices = 0, faces = 0, texcoords = 0;
  // Inverted bounds, so the first vertex replaces both; with no vertices the span checks below
  // fail.
  std::array<double, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  while (std::getline(in, line)) {
    // getline removes only the newline, so the carriage return left over shows that each line ends
    // in CRLF.
    ASSERT_TRUE(!line.empty() && line.back() == '\r') << line;
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "v") {
      std::array<double, 3> p;
      ASSERT_TRUE(s >> p[0] >> p[1] >> p[2]) << line;
      for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
      ++vertices;
    } else if (kind == "vt") {
      ++texcoords;
    } else if (kind == "f") {
      ++faces;
    }
  }
  EXPECT_GT(faces, 1000u);
  EXPECT_EQ(texcoords, vertices);  // the shaders' colours
  for (int i = 0; i < 3; ++i) {
    // The attractor reaches from -1 to 1 on each axis; the mesh may overshoot by 0.2 or fall short
    // by 0.1.
    EXPECT_GE(lo[i], -1.2);
    EXPECT_LE(hi[i], 1.2);
    EXPECT_LT(lo[i], -0.9);  // and it spans the attractor
    EXPECT_GT(hi[i], 0.9);
  }
}

TEST(BatchVolume, EnvironmentFromTheCentreCoversAllSixFaces) {
  TempDir dir;
  const std::string scene = dir.write(
      "e.olm", tetrahedron_scene("{type = {'env'}, size = {64}, mode = 'color', location = {0, 0, 0}, "
                                 "look_at = {1, 0, 0}, sky = {0, 0, 1}}",
                                 2));
  const Result r = run_batch_args(dir.path(), "--threads 2 --out e.png " + scene);
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = load_picture(dir.path() + "e.png");
  // Six faces of 64 pixels side by side make 384. A picture that failed to load is 0 wide and
  // stops here, before its empty pixel list is indexed.
  ASSERT_EQ(p.width, 384);
  ASSERT_EQ(p.height, 64);
  for (int f = 0; f < 6; ++f) {
    size_t covered = 0, coloured = 0;
    for (int row = 0; row < 64; ++row)
      for (int col = 0; col < 64; ++col) {
        // Face 2, row 1, column 3 is pixel 384 + 128 + 3 = 515.
        const auto& c = p.px[static_cast<size_t>(row) * 384 + f * 64 + col];
        if (c[3] == 0) continue;
        ++covered;
        // Every tint has unequal channels, so a pixel that is not grey shows that the shader's
        // colour arrived.
        coloured += !(c[0] == c[1] && c[1] == c[2]);
      }
    EXPECT_GT(covered, 64u) << "face " << f;
    EXPECT_LT(covered, 64u * 64) << "face " << f;
    EXPECT_GT(coloured, 0u) << "face " << f;
  }
}

}  // namespace
}  // namespace olm::testing
