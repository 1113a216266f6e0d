// The mesh's OBJ reader and writer, its sorts and its normals.
#include "host/mesh/mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "host/mesh/chunk_sort.h"
#include "tests/support/temp_dir.h"

namespace olm {
namespace {

// Binary mode keeps the CR LF line ends, which the writer test compares byte for byte.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Five vertices, so valid face indices run from 1 to 5, or from -5 to -1 when counted from the
// end.
const char kQuad[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\n";

// Lists a face's corners as vertex/texture/normal. The stored indices start at 1, and 0 stands for
// a field that was not given.
std::string corners(const mesh& m, uint64_t f) {
  std::string s;
  for (const mesh_corner& c : m.faces[f].c)
    s += std::to_string(c.vertex) + "/" + std::to_string(c.texture) + "/" + std::to_string(c.normal) + " ";
  return s;
}

TEST(MeshObj, FaceLines) {
  // A face with more than three corners becomes a fan around its first corner, so five corners
  // give three triangles. A 0 or an unreadable corner ends the list, and fewer than three corners
  // before it fail the reading. Negative indices count back from the last vertex: -5 is vertex 5 -
  // 5 + 1 = 1, while -6 would give 0. 4294967299 is 2^32 + 3 and would pass as 3 if it were cut to
  // 32 bits.
  struct Case {
    const char* faces;
    std::vector<std::string> want;  // empty: the reading fails
  } cases[] = {
      {"f 1 2 3 4 5\n", {"1/0/0 2/0/0 3/0/0 ", "1/0/0 3/0/0 4/0/0 ", "1/0/0 4/0/0 5/0/0 "}},
      {"f -5 -4 -3\n", {"1/0/0 2/0/0 3/0/0 "}},
      {"f 1 2 3 0\n", {"1/0/0 2/0/0 3/0/0 "}},
      {"f 1 2 3 0 4\n", {"1/0/0 2/0/0 3/0/0 "}},
      {"f 1 2\n", {}},
      {"f 1 2 0\n", {}},
      {"f 1 2 6\n", {}},
      {"ff 1 2 3\n", {}},
      {"f\t1 2 3\n", {}},
      {"f 1\t2 3 4\n", {"1/0/0 3/0/0 4/0/0 "}},  // a tab joins two corners into one
      {"f 1 2 3 x\n", {"1/0/0 2/0/0 3/0/0 "}},
      // Negative indices that land below the first vertex would be read out
      // of bounds; indices beyond 32 bits must not wrap into range.
      {"f -6 1 2\n", {}},
      {"f 1 2 -2147483648\n", {}},
      {"f 1 2 4294967299\n", {}},
      {"f 1 2 3 4294967300\n", {"1/0/0 2/0/0 3/0/0 "}},
      {"f 1 2 99999999999999999999\n", {}},
  };
  for (const Case& c : cases) {
    mesh m;
    const bool ok = m.read_obj_text(std::string(kQuad) + c.faces);
    EXPECT_EQ(ok, !c.want.empty()) << c.faces;
    if (!ok) {
      // A failed reading must not leave half a mesh behind.
      EXPECT_EQ(m.vertices.size(), 0u) << c.faces;
      continue;
    }
    ASSERT_EQ(m.faces.size(), c.want.size()) << c.faces;
    // Faces are sorted by area inside the group; compare as a set.
    std::vector<std::string> got;
    for (uint64_t i = 0; i < m.faces.size(); ++i) got.push_back(corners(m, i));
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.faces;
  }
}

TEST(MeshObj, CornerFields) {
  // Missing texture components are filled with 0. The third vt has a non-zero w, so the mesh ends
  // up with three texture dimensions.
  const std::string text = std::string(kQuad) +
                           "vt 0.5\nvt 0 0.25\nvt 0 0 1\nvn 0 0 2\nvn 0 3 0\nvn 4 0 0\n"
                           "f 1/2/3 2//3 3/1\n";
  mesh m;
  ASSERT_TRUE(m.read_obj_text(text));
  EXPECT_EQ(corners(m, 0), "1/2/3 2/0/3 3/1/0 ");
  EXPECT_EQ(m.texcoord_dims, 3);
  EXPECT_FLOAT_EQ(m.texcoords[0].u, 0.5f);
  EXPECT_FLOAT_EQ(m.texcoords[0].v, 0.f);
  EXPECT_FLOAT_EQ(m.normals[0].z, 1.f);  // normalised
  EXPECT_FLOAT_EQ(m.normals[2].x, 1.f);
  EXPECT_FLOAT_EQ(m.faces[0].area, 0.5f);
  // A negative texture or normal index counts back from those read so far.
  ASSERT_TRUE(m.read_obj_text(text + "f 1/-1/-1 2/-3/-2 3\n"));
  bool found = false;
  // With three of each read, -1 means 3 and -3 means 1. This second reading replaces the first;
  // had it added to it, -1 would mean 6. The face is searched for because sorting by area may move
  // it.
  for (uint64_t i = 0; i < m.faces.size(); ++i) found |= corners(m, i) == "1/3/3 2/1/2 3/0/0 ";
  EXPECT_TRUE(found);
  // Unlike a bad fourth vertex corner, a texture or normal index out of range fails the whole
  // reading. With three texture coordinates, -5 would give 3 - 5 + 1 = -1.
  EXPECT_FALSE(m.read_obj_text(text + "f 1/4 2 3\n"));
  EXPECT_FALSE(m.read_obj_text(text + "f 1//4 2 3\n"));
  EXPECT_FALSE(m.read_obj_text(text + "f 1/-5 2 3\n"));
}

TEST(MeshObj, Lines) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"vt 0.5\n", true},
      {"vt\n", false},  // no space after vt: some other statement beginning with v
      {"vt \n", true},
      {"vt x\n", false},
      {"vp 1 2\n", false},
      {"v\t1 2 3\n", false},
      {"v 1 2\n", false},
      {"vn 1 2\n", false},
      {"o thing\ns 1\nusemtl red\nmtllib a.mtl\nl 1 2\n", true},
      {"# comment\n   \n\t\n", true},
      {"   v 1 1 1\n", true},
  };
  for (const Case& c : cases) {
    mesh m;
    // The line under test stands between valid vertices and a valid face, so a failure can come
    // from that line alone.
    EXPECT_EQ(m.read_obj_text(std::string(kQuad) + c.text + "f 1 2 3\n"), c.ok) << c.text;
  }
  mesh m;
  EXPECT_FALSE(m.read_obj_text(kQuad));  // no faces
  EXPECT_FALSE(m.read_obj_text(""));
}

TEST(MeshObj, LongLinesAreReadWhole) {
  // A face line of 3000 characters: the corners at its end count.
  std::string text = kQuad;
  text += "f 1 2 3";
  while (text.size() < 3000) text += "      ";
  text += " 4 5\n";
  text += "v " + std::string(2000, ' ') + "7 8 9\n";
  mesh m;
  ASSERT_TRUE(m.read_obj_text(text));
  // Five corners make three triangles; a line cut short would leave just the first, 1 2 3.
  EXPECT_EQ(m.faces.size(), 3u);
  EXPECT_EQ(m.vertices.size(), 6u);
  EXPECT_FLOAT_EQ(m.vertices[5].z, 9.f);
  // A comment that long does not spill into a statement.
  EXPECT_FALSE(m.read_obj_text(std::string(kQuad) + "#" + std::string(1500, 'x') + "f 1 2\n"));
}

TEST(MeshObj, Groups) {
  const std::string text = std::string(kQuad) +
                           "f 1 2 3\ng  a b \t\nf 1 3 4\nf 1 4 5\ng empty\ng b\nf 2 3 4\n";
  mesh m;
  ASSERT_TRUE(m.read_obj_text(text));
  // Faces before the first g line go to a group without a name, and "g empty" vanishes because no
  // face follows it. Names lose the blanks around them but keep those inside. With one face in the
  // first group and two in the second, the third starts at 3.
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.groups[0].name, "");
  EXPECT_EQ(m.groups[1].name, "a b");
  EXPECT_EQ(m.groups[2].name, "b");
  EXPECT_EQ(m.groups[1].start, 1u);
  EXPECT_EQ(m.groups[1].count, 2u);
  EXPECT_EQ(m.groups[2].start, 3u);
  // CR LF from a file reads like LF.
  testing::TempDir dir;
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  mesh f;
  ASSERT_TRUE(f.read_obj_file(dir.write("g.obj", crlf)));
  ASSERT_EQ(f.groups.size(), 3u);
  EXPECT_EQ(f.groups[1].name, "a b");
  EXPECT_FALSE(f.read_obj_file(dir.path() + "missing.obj"));
}

TEST(MeshObj, TexcoordDims) {
  struct Case {
    const char* vt;
    // The reader counts up to the last component that is not zero in some vt line, the writer up
    // to the last one above zero. In the last case -1 makes v count for the reader, but only u,
    // with 0.2, counts for the writer.
    int reader, writer;
  } cases[] = {
      {"vt 0 0 0\n", 0, 0},
      {"vt 0.5\n", 1, 1},
      {"vt 0 0.5\n", 2, 2},
      {"vt -1 -1 -1\n", 3, 0},
      {"vt 0 -1\nvt 0.2\n", 2, 1},
  };
  for (const Case& c : cases) {
    mesh m;
    ASSERT_TRUE(m.read_obj_text(std::string(kQuad) + c.vt + "f 1 2 3\n")) << c.vt;
    EXPECT_EQ(m.texcoord_dims, c.reader) << c.vt;
    EXPECT_EQ(m.texcoord_dims_positive(), c.writer) << c.vt;
  }
}

TEST(MeshObj, WriterFormatAndRoundTrip) {
  testing::TempDir dir;
  mesh m;
  m.vertices.append() = {0, 0.f, 1.5f, -2.25f};
  m.vertices.append() = {0, 1.f / 3, 100.f, 7.f};
  m.vertices.append() = {0, 12345.678f, 0.1f, 1e-7f};
  // Triangles number their vertices from 0, the file from 1, so this becomes "f 1 2 3".
  m.triangles.append() = {{0, 1, 2}};
  ASSERT_TRUE(m.write_obj(dir.path() + "a.obj"));
  const std::string plain = read_file(dir.path() + "a.obj");
  // Six decimals are written: 12345.678f shows its nearest float value, 12345.677734, and 1e-7
  // becomes zero.
  EXPECT_EQ(plain,
            "v 0.000000 1.500000 -2.250000\r\nv 0.333333 100.000000 7.000000\r\n"
            "v 12345.677734 0.100000 0.000000\r\nf 1 2 3\r\n");
  // Colours all zero: no texture lines.
  for (int i = 0; i < 3; ++i) m.texcoords.append() = {0, 0, 0};
  ASSERT_TRUE(m.write_obj(dir.path() + "b.obj"));
  EXPECT_EQ(read_file(dir.path() + "b.obj"), plain);
  // One coloured vertex is enough to give faces texture indices. The largest component in use is
  // v, so vt lines carry two numbers.
  m.texcoords[1] = {0.25f, 1.f, 0.f};
  ASSERT_TRUE(m.write_obj(dir.path() + "c.obj"));
  const std::string coloured = read_file(dir.path() + "c.obj");
  EXPECT_NE(coloured.find("vt 0.250000 1.000000\r\n"), std::string::npos);
  EXPECT_NE(coloured.find("f 1/1 2/2 3/3\r\n"), std::string::npos);
  EXPECT_FALSE(m.write_obj(dir.path() + "no/such/folder.obj"));

  // The writer's own output reads back and writes the same bytes, over many
  // magnitudes and with colours.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> pos(-3000.f, 3000.f), col(0.f, 1.f);
  mesh big;
  for (int i = 0; i < 3000; ++i) {
    // The scale runs from 0.001 to 1000. Since z is divided by it, one vertex mixes large and
    // small numbers.
    const float s = std::pow(10.f, static_cast<float>(i % 7) - 3);
    big.vertices.append() = {0, pos(gen) * s, pos(gen) * s, pos(gen) / s};
    big.texcoords.append() = {col(gen), col(gen), col(gen)};
  }
  for (uint32_t i = 0; i + 2 < 3000; i += 3) big.triangles.append() = {{i, i + 2, i + 1}};
  for (const char* name : {"d.obj", "e.obj"}) {
    ASSERT_TRUE(big.write_obj(dir.path() + name));
    const std::string first = read_file(dir.path() + name);
    mesh back;
    ASSERT_TRUE(back.read_obj_file(dir.path() + name, true));
    ASSERT_TRUE(back.write_obj(dir.path() + "again.obj"));
    // Text is compared, not floats, because six decimals drop digits. The bytes can match only if
    // reading also keeps the order of vertices and faces.
    EXPECT_EQ(read_file(dir.path() + "again.obj"), first) << name;
    // The second round writes the same mesh without colours.
    big.texcoords.free();
  }
}

TEST(MeshObj, NumbersIgnoreTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because the next setlocale call may overwrite the string that old points to.
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  mesh m;
  const bool ok = m.read_obj_text("v 0.5 1.25 2\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string text = m.obj_text();
  // The locale goes back before the first ASSERT, so a failure cannot leave it changed for other
  // tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(ok);
  EXPECT_FLOAT_EQ(m.vertices[0].y, 1.25f);
  m.triangles.append() = {{0, 1, 2}};
  EXPECT_EQ(m.obj_text().substr(0, 32), "v 0.500000 1.250000 2.000000\r\nv ");
}

TEST(MeshSort, SortsHostileOrders) {
  // Sorted, reversed, all equal, few distinct keys, organ pipe and random:
  // the shapes that break a naive quicksort.
  const uint64_t n = 200000;
  auto fill = [&](chunk_array<mesh_edge>& a, int shape) {
    std::mt19937 gen(shape);
    a.free();
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t k = 0;
      switch (shape) {
        case 0: k = static_cast<uint32_t>(i); break;
        case 1: k = static_cast<uint32_t>(n - i); break;
        case 2: k = 5; break;
        case 3: k = gen() % 3; break;
        case 4: k = static_cast<uint32_t>(i < n / 2 ? i : n - i); break;
        default: k = gen(); break;
      }
      // The second key has just four values, so equal pairs are common. tri_a holds the original
      // position, which lets the test follow the records through the sort.
      a.append() = {k, static_cast<uint32_t>(gen() % 4), static_cast<uint32_t>(i), 0};
    }
  };
  for (int shape = 0; shape < 6; ++shape) {
    mesh m;
    fill(m.edges, shape);
    // The positions add up to 19999900000, more than 32 bits can hold. A lost or doubled record
    // would normally change that sum.
    uint64_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) sum += m.edges[i].tri_a;
    m.sort_edges();
    uint64_t after = 0;
    for (uint64_t i = 0; i < n; ++i) {
      after += m.edges[i].tri_a;
      if (i > 0) {
        const mesh_edge &p = m.edges[i - 1], &q = m.edges[i];
        // Edges are ordered by lo, then by hi. Equal pairs may come in either order, so the sort
        // need not be stable.
        ASSERT_TRUE(p.lo < q.lo || (p.lo == q.lo && p.hi <= q.hi)) << "shape " << shape << " at " << i;
      }
    }
    EXPECT_EQ(sum, after) << "shape " << shape;  // a permutation
  }
  // A sub-range leaves the rest alone.
  chunk_array<int> a;
  for (int v : {9, 8, 7, 6, 5, 4, 3}) a.append() = v;
  // The end is exclusive: positions 2 to 4 hold 7 6 5 and become 5 6 7, while the 4 at position 5
  // stays.
  chunk_sort(a, 2, 5, [](int x, int y) { return x < y; });
  const int want[] = {9, 8, 5, 6, 7, 4, 3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], want[i]);
}

TEST(MeshNormals, AngleWeightedUnitNormals) {
  // A unit cube corner: three faces meet at the origin.
  mesh m;
  for (auto p : {std::array<float, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})
    m.vertices.append() = {0, p[0], p[1], p[2]};
  m.triangles.append() = {{0, 2, 1}};  // normal -z
  m.triangles.append() = {{0, 1, 3}};  // normal -y
  m.triangles.append() = {{0, 3, 2}};  // normal -x
  m.compute_vertex_normals();
  ASSERT_EQ(m.normals.size(), 4u);
  // At the origin each face has an angle of 90 degrees, so the three weigh the same and the sum
  // (-1, -1, -1) is scaled to length 1.
  const float s = -1.f / std::sqrt(3.f);
  EXPECT_NEAR(m.normals[0].x, s, 1e-6);
  EXPECT_NEAR(m.normals[0].y, s, 1e-6);
  EXPECT_NEAR(m.normals[0].z, s, 1e-6);
  double n[3];
  // The result is the length of the cross product, twice the triangle's area: 1 for two unit legs
  // at a right angle.
  EXPECT_DOUBLE_EQ(m.face_normal(0, 1, 2, n), 1.0);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  // A repeated vertex gives no area; the result has to be 0 and the normal must not turn into NaN
  // through a division by zero.
  EXPECT_DOUBLE_EQ(m.face_normal(0, 0, 1, n), 0.0);
  EXPECT_EQ(n[0], 0.0);
}

}  // namespace
}  // namespace olm
