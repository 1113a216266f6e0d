// The volume output: box and calibration, splats, marching cubes and the
// mesh it saves.
#include "render/camera/volume_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "render/camera/ifs_camera.h"
#include "render/camera/marching_cubes.h"
#include "render/memory_budget.h"
#include "tests/support/temp_dir.h"

namespace olm {
namespace {

// Fills the box with the 10000 points that calibrate the grid: the corners
// of the unit cube first, then random points inside it.
void calibrate_unit_cube(subcam3d& v) {
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> u(0, 1);
  point_state ps;
  for (int i = 0; i < 10000; ++i) {
    vec3 p{u(gen), u(gen), u(gen)};
    if (i < 8) p = {double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)};
    v.add_point(p, nullptr, ps);
  }
}

struct mesh_shape {
  bool closed = true;      // every edge in two triangles
  bool oriented = true;    // every directed edge once
  double volume = 0;
};

mesh_shape inspect(const mesh& m) {
  mesh_shape s;
  std::map<std::pair<uint32_t, uint32_t>, int> undirected, directed;
  for (uint64_t t = 0; t < m.triangles.size(); ++t) {
    const mesh_triangle& tri = m.triangles[t];
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = tri.v[k], b = tri.v[(k + 1) % 3];
      ++undirected[{std::min(a, b), std::max(a, b)}];
      ++directed[{a, b}];
    }
    const mesh_vertex &A = m.vertices[tri.v[0]], &B = m.vertices[tri.v[1]], &C = m.vertices[tri.v[2]];
    s.volume += (double(A.x) * (double(B.y) * C.z - double(B.z) * C.y) -
                 double(A.y) * (double(B.x) * C.z - double(B.z) * C.x) +
                 double(A.z) * (double(B.x) * C.y - double(B.y) * C.x)) / 6;
  }
  for (const auto& [e, n] : undirected) s.closed &= n == 2;
  for (const auto& [e, n] : directed) s.oriented &= n == 1;
  return s;
}

TEST(VolumeOutput, CalibratesOnThe10000thPoint) {
  subcam3d v(nullptr);
  v.clear();
  point_state ps;
  for (int i = 0; i < 9999; ++i) v.add_point({double(i % 2), double(i % 2), double(i % 2)}, nullptr, ps);
  EXPECT_EQ(v.nx(), 0u);  // the box is the unit cube, but not yet complete
  v.add_point({0.5, 0.5, 0.5}, nullptr, ps);
  ASSERT_GT(v.nx(), 0u);
  EXPECT_DOUBLE_EQ(v.cell(), 1.2 / 256);
  for (uint32_t n : {v.nx(), v.ny(), v.nz()}) EXPECT_TRUE(n == 256 || n == 257) << n;
  EXPECT_NEAR(v.origin()[0], -0.1, 1e-12);
  // Until then nothing was splatted; from now on points are.
  EXPECT_EQ(v.voxel_at(128, 128, 128).w[1], kNewVoxelWord);
  EXPECT_EQ(v.add_point({0.5, 0.5, 0.5}, nullptr, ps).first, 1.0);
  EXPECT_NE(v.voxel_at(128, 128, 128).w[1] & kInsideBit, 0u);
}

TEST(VolumeOutput, RefusesBoxesThatMakeNoGrid) {
  struct Case {
    const char* what;
    vec3 last;
  } cases[] = {
      {"all points equal", {0.5, 0.5, 0.5}},
      {"an infinite point", {INFINITY, 0.5, 0.5}},
      {"a NaN point", {NAN, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    subcam3d v(nullptr);
    v.clear();
    point_state ps;
    for (int i = 0; i < 9999; ++i) v.add_point({0.5, 0.5, 0.5}, nullptr, ps);
    v.add_point(c.last, nullptr, ps);
    EXPECT_EQ(v.nx(), 0u) << c.what;
    EXPECT_EQ(v.add_point({0.5, 0.5, 0.5}, nullptr, ps).first, 0.0) << c.what;
    EXPECT_FALSE(v.compute()) << c.what;
  }
  // Block tables beyond any memory fail cleanly instead of wrapping.
  subcam3d v(nullptr);
  EXPECT_FALSE(v.resize_grid(UINT32_MAX, UINT32_MAX, UINT32_MAX));
  EXPECT_EQ(v.nx(), 0u);
  EXPECT_FALSE(v.resize_grid(0, 5, 5));
  EXPECT_TRUE(v.resize_grid(40, 40, 40));
}

TEST(VolumeOutput, SplatsSetInsideAndNearerDistancesOnly) {
  subcam3d v(nullptr);
  v.clear();
  calibrate_unit_cube(v);
  const double cell = v.cell();
  // A point on a lattice point: that point is inside; a second splat there
  // changes nothing.
  const vec3 p{v.origin()[0] + 100 * cell, v.origin()[1] + 100 * cell, v.origin()[2] + 100 * cell};
  EXPECT_EQ(v.splat(p, 0.5 * cell, nullptr).first, 1.0);
  EXPECT_NE(v.voxel_at(100, 100, 100).w[1] & kInsideBit, 0u);
  const voxel right = v.voxel_at(101, 100, 100);
  // From (101, 100, 100) the sphere of radius half a cell begins half a cell
  // away in -x.
  EXPECT_EQ((right.w[0] >> 10) & 1023u, 511u);
  EXPECT_EQ(v.splat(p, 0.5 * cell, nullptr).first, 0.0);
  // A smaller sphere further off changes nothing; a nearer one lowers it.
  v.splat(p, 0.25 * cell, nullptr);
  EXPECT_EQ((v.voxel_at(101, 100, 100).w[0] >> 10) & 1023u, 511u);
  v.splat({p[0] + 0.2 * cell, p[1], p[2]}, 0.5 * cell, nullptr);
  EXPECT_EQ((v.voxel_at(101, 100, 100).w[0] >> 10) & 1023u, 306u);
  // Spheres that would leave the grid are dropped.
  EXPECT_EQ(v.splat({v.origin()[0], 0.5, 0.5}, 0.5 * cell, nullptr).first, 0.0);
  EXPECT_EQ(v.splat({NAN, 0.5, 0.5}, 0.5 * cell, nullptr).first, 0.0);
}

// A large grid costs what its filled cells cost, and the memory budget
// bounds both its tables and the bricks that splats make.
TEST(VolumeOutput, GridMemoryFollowsTheFilledCellsWithinTheBudget) {
  subcam3d v(nullptr);
  v.resolution = 4096;
  v.clear();
  calibrate_unit_cube(v);
  ASSERT_GT(v.nx(), 4000u);
  const uint64_t tables = v.grid_bytes();
  EXPECT_LT(tables, uint64_t{4} << 20);  // 33^3 tile pointers and 513^2 row pointers
  const double cell = v.cell();
  const vec3 p{v.origin()[0] + 2000 * cell, v.origin()[1] + 2000 * cell, v.origin()[2] + 2000 * cell};
  EXPECT_EQ(v.splat(p, 0.5 * cell, nullptr).first, 1.0);
  // One slab holds the tile and the few bricks around one lattice point.
  EXPECT_GT(v.grid_bytes(), tables);
  EXPECT_LE(v.grid_bytes() - tables, kVolumeSlabBytes);
  EXPECT_TRUE(v.polygonise());

  // Past the budget no brick is made: splats there store nothing.
  set_memory_budget(v.grid_bytes());
  int refused = 0;
  for (uint32_t i = 0; i < 400; ++i) {
    const vec3 q{v.origin()[0] + (100 + 9 * i) * cell, p[1], p[2]};
    refused += v.splat(q, 0.5 * cell, nullptr).first == 0;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(v.grid_bytes(), memory_budget());
  // A grid whose tables alone exceed it is not made.
  set_memory_budget(1 << 10);
  v.clear();
  calibrate_unit_cube(v);
  EXPECT_EQ(v.nx(), 0u);
  set_memory_budget(0);
}

// A grid fitted to the unit cube with one point splatted at (0.3, 0.6, 0.2),
// polygonised.
bool mesh_of_a_lone_point(subcam3d& v) {
  v.clear();
  calibrate_unit_cube(v);
  point_state ps;
  v.add_point({0.3, 0.6, 0.2}, nullptr, ps);
  return v.compute();
}

TEST(VolumeOutput, LonePointGivesASmallClosedSurface) {
  subcam3d v(nullptr);
  ASSERT_TRUE(mesh_of_a_lone_point(v));
  EXPECT_TRUE(v.mesh_ready());
  v.with_mesh([&](const mesh& m) {
    ASSERT_GT(m.triangles.size(), 0u);
    const mesh_shape s = inspect(m);
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.oriented);
    EXPECT_GT(s.volume, 0);
    EXPECT_EQ(m.normals.size(), m.vertices.size());
    EXPECT_TRUE(m.texcoords.empty());
    for (uint64_t i = 0; i < m.vertices.size(); ++i) {
      const mesh_vertex& p = m.vertices[i];
      EXPECT_LT(std::hypot(p.x - 0.3, p.y - 0.6, p.z - 0.2), 2 * v.cell());
    }
  });
}

// The camera's "Rendering:" progress moves while the mesh is made, up to
// the clean-up's last pass.
TEST(VolumeOutput, ComputeAdvancesTheCamerasProgress) {
  auto* cam = new ifs_camera;
  {
    subcam3d v(cam);
    ASSERT_TRUE(mesh_of_a_lone_point(v));
    EXPECT_GE(cam->counters.progress.load(), 0.7);
  }
  cam->release();
}

TEST(VolumeOutput, SphereOfPointsBecomesOneClosedSurface) {
  subcam3d v(nullptr);
  v.resolution = 64;
  v.clear();
  calibrate_unit_cube(v);
  std::mt19937 gen(4);
  std::normal_distribution<double> n(0, 1);
  point_state ps;
  for (int i = 0; i < 400000; ++i) {
    vec3 d{n(gen), n(gen), n(gen)};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    v.add_point({0.5 + 0.3 * d[0] / l, 0.5 + 0.3 * d[1] / l, 0.5 + 0.3 * d[2] / l}, nullptr, ps);
  }
  ASSERT_TRUE(v.compute());
  // A thin hollow shell: its inner wall is dropped by the clean-up, the
  // outer one stays.
  v.with_mesh([&](const mesh& m) {
    const mesh_shape s = inspect(m);
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.oriented);
    EXPECT_GT(s.volume, 4.0 / 3 * M_PI * 0.29 * 0.29 * 0.29);
    EXPECT_LT(s.volume, 4.0 / 3 * M_PI * 0.33 * 0.33 * 0.33);
  });
  testing::TempDir dir;
  ASSERT_TRUE(v.save(dir.path() + "s.obj"));
  mesh back;
  ASSERT_TRUE(back.read_obj_file(dir.path() + "s.obj"));
  v.with_mesh([&](const mesh& m) { EXPECT_EQ(back.faces.size(), m.triangles.size()); });
  EXPECT_FALSE(v.save(dir.path() + "missing/s.obj"));
  subcam3d empty(nullptr);
  EXPECT_FALSE(empty.save(dir.path() + "e.obj"));
}

TEST(VolumeOutput, MarchingCubesTableIsWatertight) {
  // On a random inside/outside lattice every cube's triangles, put together,
  // close up: each edge of the surface is shared by exactly two triangles
  // running in opposite directions.
  const auto& table = marching_cubes_table();
  EXPECT_EQ(table[0].n_triangles, 0);
  EXPECT_EQ(table[255].n_triangles, 0);
  EXPECT_EQ(table[1].edges, (1u << 0) | (1u << 3) | (1u << 8));
  std::mt19937 gen(11);
  const int N = 9;
  std::vector<int> inside(N * N * N);
  for (int& x : inside) x = gen() % 3 == 0;
  auto at = [&](int x, int y, int z) {
    if (x == 0 || y == 0 || z == 0 || x == N - 1 || y == N - 1 || z == N - 1) return 0;
    return inside[(z * N + y) * N + x];
  };
  std::map<std::pair<std::array<int, 3>, std::array<int, 3>>, int> directed;
  // Vertices are named by the lattice edge they sit on (doubled coordinates).
  for (int z = 0; z + 1 < N; ++z)
    for (int y = 0; y + 1 < N; ++y)
      for (int x = 0; x + 1 < N; ++x) {
        int index = 0;
        for (int k = 0; k < 8; ++k)
          if (at(x + kCubeCornerOffset[k][0], y + kCubeCornerOffset[k][1], z + kCubeCornerOffset[k][2]))
            index |= 1 << k;
        const cube_case& c = table[index];
        for (int t = 0; t < c.n_triangles; ++t) {
          std::array<int, 3> p[3];
          for (int k = 0; k < 3; ++k) {
            const int e = c.tri[t][k];
            const uint8_t* a = kCubeCornerOffset[kCubeEdgeCorners[e][0]];
            const uint8_t* b = kCubeCornerOffset[kCubeEdgeCorners[e][1]];
            ASSERT_TRUE(c.edges & (1u << e));
            p[k] = {2 * x + a[0] + b[0], 2 * y + a[1] + b[1], 2 * z + a[2] + b[2]};
          }
          for (int k = 0; k < 3; ++k) ++directed[{p[k], p[(k + 1) % 3]}];
        }
      }
  ASSERT_FALSE(directed.empty());
  for (const auto& [e, n] : directed) {
    EXPECT_EQ(n, 1);
    EXPECT_EQ(directed.count({e.second, e.first}), 1u);
  }
}

TEST(VolumeOutputThreads, SplatWhileComputing) {
  subcam3d v(nullptr);
  v.resolution = 48;
  v.clear();
  calibrate_unit_cube(v);
  std::atomic<int> running{3};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      std::mt19937 gen(w);
      std::uniform_real_distribution<double> u(0.2, 0.8);
      point_state ps;
      for (int i = 0; i < 20000; ++i) v.add_point({u(gen), u(gen), u(gen)}, nullptr, ps);
      --running;
    });
  // Polygonise over and over while the others splat.
  while (running.load() > 0) v.compute();
  for (auto& t : workers) t.join();
  ASSERT_TRUE(v.compute());
  v.with_mesh([&](const mesh& m) { EXPECT_GT(m.triangles.size(), 0u); });
}

}  // namespace
}  // namespace olm
