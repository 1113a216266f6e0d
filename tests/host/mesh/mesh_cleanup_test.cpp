// The clean-up of polygonised soups: welding, inner walls, short edges,
// flips, and the shape of what comes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "host/mesh/mesh.h"
#include "tests/host/mesh/mesh_testing.h"

namespace olm {
namespace {

using testing::append_soup;

struct shape_report {
  size_t components = 0;
  bool manifold = true;           // every edge in exactly two triangles
  bool euler_sphere = true;       // V - E + F == 2 per component
  bool positive_volume = true;    // per component
  bool consistent = true;         // each edge used once in each direction
};

shape_report inspect(const mesh& m) {
  shape_report r;
  const uint32_t nt = static_cast<uint32_t>(m.triangles.size());
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (uint32_t t = 0; t < nt; ++t)
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = m.triangles[t].v[k], b = m.triangles[t].v[(k + 1) % 3];
      edges[{std::min(a, b), std::max(a, b)}].push_back(t);
      ++directed[{a, b}];
    }
  for (const auto& [key, n] : directed)
    if (n != 1) r.consistent = false;
  std::vector<uint32_t> parent(nt);
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&](uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const auto& [key, ts] : edges) {
    if (ts.size() != 2) r.manifold = false;
    for (uint32_t t : ts) parent[find(t)] = find(ts[0]);
  }
  std::map<uint32_t, std::vector<uint32_t>> comps;
  for (uint32_t t = 0; t < nt; ++t) comps[find(t)].push_back(t);
  r.components = comps.size();
  for (const auto& [root, ts] : comps) {
    std::map<uint32_t, int> verts;
    std::map<std::pair<uint32_t, uint32_t>, int> es;
    double volume = 0;
    for (uint32_t t : ts) {
      const mesh_triangle& tri = m.triangles[t];
      for (int k = 0; k < 3; ++k) {
        verts[tri.v[k]] = 1;
        const uint32_t a = tri.v[k], b = tri.v[(k + 1) % 3];
        es[{std::min(a, b), std::max(a, b)}] = 1;
      }
      const mesh_vertex &A = m.vertices[tri.v[0]], &B = m.vertices[tri.v[1]], &C = m.vertices[tri.v[2]];
      volume += (double(A.x) * (double(B.y) * C.z - double(B.z) * C.y) -
                 double(A.y) * (double(B.x) * C.z - double(B.z) * C.x) +
                 double(A.z) * (double(B.x) * C.y - double(B.y) * C.x)) / 6;
    }
    if (static_cast<long>(verts.size()) - static_cast<long>(es.size()) + static_cast<long>(ts.size()) != 2)
      r.euler_sphere = false;
    if (!(volume > 0)) r.positive_volume = false;
  }
  return r;
}

void expect_closed_spheres(const mesh& m, size_t components, const char* what) {
  const shape_report r = inspect(m);
  EXPECT_EQ(r.components, components) << what;
  EXPECT_TRUE(r.manifold) << what;
  EXPECT_TRUE(r.consistent) << what;
  EXPECT_TRUE(r.euler_sphere) << what;
  EXPECT_TRUE(r.positive_volume) << what;
  for (uint64_t i = 0; i < m.vertices.size(); ++i) ASSERT_GE(m.vertices[i].x, 0.f) << what;
}

TEST(MeshCleanup, SoupsBecomeClosedSurfaces) {
  struct Case {
    const char* what;
    std::vector<testing::indexed_surface> parts;
    size_t components;
  } cases[] = {
      {"cube", {testing::cube(2, 12, 10)}, 1},
      {"sphere", {testing::sphere(20, 20, 20, 15, 24)}, 1},
      {"sphere with short polar edges", {testing::sphere(20, 20, 20, 8, 24)}, 1},
      {"cube beside sphere", {testing::cube(2, 12, 10), testing::sphere(40, 40, 40, 10, 16)}, 2},
      // A hollow shell: the inner wall faces into the hollow and goes.
      {"nested shells", {testing::sphere(30, 30, 30, 20, 24), testing::sphere(30, 30, 30, 12, 20, true)}, 1},
  };
  for (const Case& c : cases) {
    mesh m;
    for (const auto& p : c.parts) append_soup(m, p);
    ASSERT_TRUE(m.cleanup()) << c.what;
    EXPECT_TRUE(m.edges.empty() && m.adjacency.empty()) << c.what;
    expect_closed_spheres(m, c.components, c.what);
  }
}

TEST(MeshCleanup, WeldKeepsEveryTriangleOfAClosedSurface) {
  mesh m;
  append_soup(m, testing::cube(2, 12, 4));
  const uint64_t triangles = m.triangles.size();
  ASSERT_TRUE(m.cleanup());
  EXPECT_EQ(m.triangles.size(), triangles);
  EXPECT_EQ(m.vertices.size(), 6u * 25 - 12 * 5 + 8);  // the grid points on the cube's surface
}

TEST(MeshCleanup, ColoursFollowTheirVertices) {
  mesh m;
  append_soup(m, testing::cube(2, 12, 3));
  for (uint64_t i = 0; i < m.vertices.size(); ++i)
    m.texcoords.append() = {m.vertices[i].x / 20, m.vertices[i].y / 20, m.vertices[i].z / 20};
  ASSERT_TRUE(m.cleanup());
  ASSERT_EQ(m.texcoords.size(), m.vertices.size());
  for (uint64_t i = 0; i < m.vertices.size(); ++i) {
    EXPECT_FLOAT_EQ(m.texcoords[i].u, m.vertices[i].x / 20);
    EXPECT_FLOAT_EQ(m.texcoords[i].w, m.vertices[i].z / 20);
  }
}

// A tetrahedron whose edge from A to B carries an extra vertex E at a given
// distance from A (both triangles on that edge split in two).
mesh split_tetrahedron(float distance) {
  const float A[3] = {10, 10, 10}, B[3] = {14, 10, 10}, C[3] = {12, 14, 10}, D[3] = {12, 12, 14};
  const float E[3] = {10 + distance, 10, 10};
  const float* p[5] = {A, B, C, D, E};
  // Outward; the bottom (A, C, B) becomes (A, C, E) and (E, C, B).
  const uint32_t tris[6][3] = {{0, 2, 4}, {4, 2, 1}, {0, 4, 3}, {4, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  mesh m;
  for (const auto& t : tris) {
    const uint32_t n = static_cast<uint32_t>(m.vertices.size());
    for (uint32_t k : t) m.vertices.append() = {0, p[k][0], p[k][1], p[k][2]};
    m.triangles.append() = {{n, n + 1, n + 2}};
  }
  return m;
}

TEST(MeshCleanup, ShortEdgesCollapse) {
  struct Case {
    float distance;
    uint64_t vertices, triangles;
  } cases[] = {{0.15f, 4, 4}, {0.25f, 5, 6}};
  for (const Case& c : cases) {
    mesh m = split_tetrahedron(c.distance);
    ASSERT_TRUE(inspect(m).components == 6);  // still a soup
    ASSERT_TRUE(m.cleanup());
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.distance;
    EXPECT_EQ(m.triangles.size(), c.triangles) << c.distance;
    expect_closed_spheres(m, 1, "split tetrahedron");
    if (c.vertices == 4) {
      // The merged vertex keeps the smaller number's position: A, not E.
      bool has_a = false;
      for (uint64_t i = 0; i < m.vertices.size(); ++i) has_a |= m.vertices[i].x == 10.f && m.vertices[i].y == 10.f;
      EXPECT_TRUE(has_a);
    }
  }
}

TEST(MeshCleanup, SliverIsFlipped) {
  // The flat quad A B C D with C just off the segment from B to D: the
  // triangle B C D is a sliver over the diagonal B D, and the flip makes the
  // diagonal A C. A pyramid apex below closes the surface.
  const float P[5][3] = {{10, 10, 10}, {20, 10, 10}, {15.05f, 15, 10}, {10, 20, 10}, {13, 13, 4}};
  const uint32_t tris[][3] = {
      {0, 1, 3}, {1, 2, 3},             // top: the sliver B C D over B D
      {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0},  // sides down to the apex
  };
  mesh m;
  for (const auto& t : tris) {
    const uint32_t n = static_cast<uint32_t>(m.vertices.size());
    for (uint32_t k : t) m.vertices.append() = {0, P[k][0], P[k][1], P[k][2]};
    m.triangles.append() = {{n, n + 1, n + 2}};
  }
  ASSERT_TRUE(m.cleanup());
  // The diagonal is now A C: no triangle holds both B (20, 10) and D (10, 20).
  auto is = [&](uint32_t v, float x, float y) { return m.vertices[v].x == x && m.vertices[v].y == y; };
  bool bd = false, ac = false;
  for (uint64_t t = 0; t < m.triangles.size(); ++t) {
    const mesh_triangle& tri = m.triangles[t];
    bool b = false, d = false, a = false, c = false;
    for (uint32_t v : tri.v) {
      b |= is(v, 20, 10);
      d |= is(v, 10, 20);
      a |= is(v, 10, 10) && m.vertices[v].z == 10.f;
      c |= is(v, 15.05f, 15);
    }
    bd |= b && d;
    ac |= a && c;
  }
  EXPECT_FALSE(bd);
  EXPECT_TRUE(ac);
  expect_closed_spheres(m, 1, "pyramid");
}

TEST(MeshCleanup, InwardSurfaceAloneLeavesNothing) {
  mesh m;
  append_soup(m, testing::sphere(20, 20, 20, 10, 12, true));
  for (uint64_t i = 0; i < m.vertices.size(); ++i) m.texcoords.append() = {1, 0, 0};
  ASSERT_TRUE(m.cleanup());
  EXPECT_EQ(m.triangles.size(), 0u);
  EXPECT_EQ(m.vertices.size(), 0u);
  EXPECT_EQ(m.texcoords.size(), 0u);
}

TEST(MeshCleanup, StopRequestEndsIt) {
  for (int allowed : {0, 1, 2, 3}) {
    mesh m;
    append_soup(m, testing::sphere(20, 20, 20, 10, 12));
    int polls = 0;
    EXPECT_FALSE(m.cleanup([&] { return polls++ >= allowed; })) << allowed;
  }
}

}  // namespace
}  // namespace olm
