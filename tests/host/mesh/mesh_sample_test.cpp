// Random points on mesh groups: area bins, the chosen faces, refinement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/mesh/mesh.h"
#include "tests/host/mesh/mesh_testing.h"

namespace olm {
namespace {

TEST(MeshSample, BinsFollowArea) {
  // Faces of areas 1, 1, 8 and 9: two bins with probabilities 2/19 and 17/19.
  mesh m;
  ASSERT_TRUE(m.read_obj_text(
      "v 0 0 0\nv 2 0 0\nv 0 1 0\nv 0 2 0\nv 4 0 0\nv 0 4 0\nv 0 4.5 0\nv 2 1 0\n"
      "f 1 5 6\nf 1 2 3\nf 1 5 7\nf 1 2 8\n"));
  ASSERT_EQ(m.groups.size(), 1u);
  const mesh_group& g = m.groups[0];
  ASSERT_EQ(g.bins.size(), 2u);
  EXPECT_EQ(g.bins[0].count, 2u);
  EXPECT_NEAR(g.bins[0].probability, 2 / 19.0, 1e-6);
  EXPECT_NEAR(g.bins[1].probability, 17 / 19.0, 1e-6);
  for (uint64_t i = 1; i < m.faces.size(); ++i) EXPECT_LE(m.faces[i - 1].area, m.faces[i].area);
  // Sampling follows the areas: points with y > 1 lie only on the big faces.
  twister gen(1);
  int big = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double p[6];
    m.random_point(g, 0, gen, p);
    ASSERT_EQ(p[2], 0.0);
    if (p[0] > 2 || p[1] > 1) ++big;
  }
  EXPECT_GT(big, n / 2);
}

TEST(MeshSample, FacesWithoutAreaAreChosenEvenly) {
  // Every face has area 0: probabilities would be 0 / 0.
  mesh m;
  ASSERT_TRUE(m.read_obj_text("v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nf 1 2 3\nf 2 3 4\nf 1 3 4\n"));
  const mesh_group& g = m.groups[0];
  for (const area_bin& b : g.bins) EXPECT_TRUE(std::isfinite(b.probability));
  twister gen(3);
  for (int i = 0; i < 1000; ++i) {
    double p[6];
    m.random_point(g, 0, gen, p);
    ASSERT_TRUE(p[0] >= 0 && p[0] <= 3) << p[0];
    ASSERT_EQ(p[1], 0.0);
  }
}

TEST(MeshSample, TextureCoordinatesInterpolate) {
  mesh m;
  ASSERT_TRUE(m.read_obj_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"));
  EXPECT_EQ(m.texcoord_dims, 2);
  twister gen(5);
  for (int i = 0; i < 200; ++i) {
    double p[6];
    m.random_point(m.groups[0], 0, gen, p);
    EXPECT_NEAR(p[3], p[0], 1e-6);
    EXPECT_NEAR(p[4], p[1], 1e-6);
    EXPECT_LE(p[0] + p[1], 1.0 + 1e-9);
  }
}

TEST(MeshSample, RefinementBulgesTowardsTheSphere) {
  // An octahedron with the vertex normals of the unit sphere: flat sampling
  // lies inside the sphere, refined sampling close to it.
  const std::string obj =
      "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
      "vn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\nvn 0 0 1\nvn 0 0 -1\n"
      "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n";
  mesh m;
  ASSERT_TRUE(m.read_obj_text(obj));
  twister gen(9);
  double flat_worst = 0, curved_worst = 0;
  for (int i = 0; i < 2000; ++i) {
    double p[6];
    m.random_point(m.groups[0], 0, gen, p);
    flat_worst = std::max(flat_worst, std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 1));
    m.random_point(m.groups[0], 6, gen, p);
    ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    curved_worst = std::max(curved_worst, std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 1));
  }
  EXPECT_GT(flat_worst, 0.4);
  EXPECT_LT(curved_worst, 0.2);
}

}  // namespace
}  // namespace olm
