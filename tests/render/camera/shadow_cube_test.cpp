#include "render/camera/shadow_cube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace olm {
namespace {

// The point at distance r from the origin towards (x, y, 1): on face +z.
std::array<double, 3> toward(double x, double y, double r) {
  const double len = std::sqrt(x * x + y * y + 1);
  return {x / len * r, y / len * r, r / len};
}

bool lit(shadow_cube& cube, std::array<double, 3> p) { return cube.occluded(p.data(), 1, 0); }

TEST(ShadowCube, PointsBehindASampleAreShadowedAndInFrontLit) {
  shadow_cube cube;
  cube.n = 512;
  const auto s = toward(0.1, 0.2, 1);
  EXPECT_GT(cube.insert(s.data()), 0);
  EXPECT_FALSE(lit(cube, toward(0.1, 0.2, 2)));
  EXPECT_TRUE(lit(cube, toward(0.1, 0.2, 0.5)));
  // Another direction on the same face or another face has no sample.
  EXPECT_TRUE(lit(cube, toward(0.5, -0.5, 2)));
  const double below[3] = {0, 0, -3};
  EXPECT_TRUE(cube.occluded(below, 1, 0));
  // Grazing light never shadows; a bias moves the occluder away.
  EXPECT_TRUE(cube.occluded(toward(0.1, 0.2, 2).data(), 0, 0));
  EXPECT_TRUE(cube.occluded(toward(0.1, 0.2, 2).data(), 1, 1.5));
  cube.reset();
  EXPECT_TRUE(lit(cube, toward(0.1, 0.2, 2)));
}

TEST(ShadowCube, ACellKeepsTheNearestSample) {
  shadow_cube cube;
  cube.n = 64;
  const auto a = toward(0, 0, 1), far = toward(0, 0, 2), near = toward(0, 0, 0.5);
  cube.insert(a.data());
  EXPECT_EQ(cube.insert(far.data()), 0.0);
  EXPECT_DOUBLE_EQ(cube.insert(near.data()), 1.0);  // (1 - 0.5) / 0.5
  EXPECT_FALSE(lit(cube, toward(0, 0, 0.75)));
}

TEST(ShadowCube, APointAtTheLightIsSkippedAndLit) {
  shadow_cube cube;
  cube.n = 64;
  cube.position[0] = 1;
  const double at[3] = {1, 0, 0};
  EXPECT_EQ(cube.insert(at), 0.0);
  EXPECT_TRUE(cube.occluded(at, 1, 0));
  for (const shadow_face& f : cube.faces) EXPECT_EQ(f.extent_x.load(), 0);
}

TEST(ShadowCube, FinePositionsCoverTheWholeFace) {
  EXPECT_EQ(shadow_fine_position(-1), 0);
  EXPECT_EQ(shadow_fine_position(1), (int64_t(1) << 54) - 1);
  EXPECT_EQ(shadow_fine_position(1.5), shadow_fine_position(1));
  EXPECT_EQ(shadow_fine_position(-7), 0);
}

// A grid of samples at distance 1 in a small patch of face +z, its corners
// first so that the window settles before the grid fills it; then one far
// sample forces the face to coarsen.
TEST(ShadowCube, CoarseningKeepsWhatManyImprovementsBuilt) {
  struct Case {
    int grid;          // grid x grid samples
    bool still_shadow;  // after the far sample
  } cases[] = {{80, true}, {10, false}};
  for (const Case& c : cases) {
    shadow_cube cube;
    cube.n = 512;
    for (double x : {0.0, 0.01})
      for (double y : {0.0, 0.01}) cube.insert(toward(x, y, 1).data());
    for (int i = 0; i < c.grid; ++i)
      for (int j = 0; j < c.grid; ++j)
        cube.insert(toward(0.01 * i / c.grid, 0.01 * j / c.grid, 1).data());
    const int probe = c.grid / 2;
    const auto behind = toward(0.01 * probe / c.grid, 0.01 * probe / c.grid, 2);
    ASSERT_FALSE(lit(cube, behind)) << c.grid;
    cube.insert(toward(-0.9, 0.9, 1).data());
    EXPECT_EQ(lit(cube, behind), !c.still_shadow) << c.grid;
    EXPECT_TRUE(lit(cube, toward(0.01 * probe / c.grid, 0.01 * probe / c.grid, 0.5))) << c.grid;
    EXPECT_FALSE(lit(cube, toward(-0.9, 0.9, 2))) << c.grid;
  }
}

TEST(ShadowCubeThreads, InsertsAndLookupsRunTogether) {
  shadow_cube cube;
  cube.n = 128;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&cube, t] {
      for (int i = 0; i < 4000; ++i) {
        const double a = 0.001 * i + t, b = 0.0007 * i - t;
        cube.insert(toward(std::sin(a), std::cos(b), 1).data());
      }
    });
  }
  threads.emplace_back([&cube] {
    for (int i = 0; i < 4000; ++i) cube.occluded(toward(std::sin(0.001 * i), 0.3, 2).data(), 1, 0);
  });
  for (std::thread& t : threads) t.join();
  // Every sample lay at distance 1, so no cell holds less: nearer is lit.
  for (int i = 0; i < 4000; i += 97)
    EXPECT_TRUE(lit(cube, toward(std::sin(0.001 * i), std::cos(0.0007 * i), 0.5)));
}

}  // namespace
}  // namespace olm
