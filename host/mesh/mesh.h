// The triangle mesh: the one store of triangle geometry, read from and
// written to OBJ.
//
// Two shapes share the class. A mesh read from OBJ holds vertices, optional
// normals and texture coordinates, faces (one triangle each, with 1-based
// per-corner indices as the file gave them) and the file's groups; points
// are drawn on the surface of one group. A polygonised mesh (the volume
// output's) holds vertices, 0-based triangles and, when coloured, one colour
// per vertex in the texture-coordinate array; it has no faces and no groups.
//
// Everything lives in chunk arrays, so meshes of many millions of triangles
// grow without copying; the sorts are in place and non-recursive.
#ifndef OLM_HOST_MESH_MESH_H
#define OLM_HOST_MESH_MESH_H

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "host/mesh/chunk_array.h"
#include "math/twister.h"

namespace olm {

struct mesh_vertex {
  uint32_t index;  // working number of the clean-up
  float x, y, z;   // during the clean-up x < -1 marks a replaced vertex
};

struct mesh_normal {
  float x, y, z;
};

struct mesh_triangle {
  uint32_t v[3];  // 0-based vertex numbers
};

struct mesh_texcoord {
  float u, v, w;  // a polygonised mesh: red, green, blue of the vertex
};

struct mesh_corner {
  int32_t vertex, normal, texture;  // 1-based as in OBJ, 0 for none
};

struct mesh_face {
  mesh_corner c[3];
  float area;
};

struct mesh_edge {
  uint32_t lo, hi;        // vertex numbers; hi == lo: collapsed
  uint32_t tri_a, tri_b;  // tri_b == tri_a: one triangle
};

constexpr uint32_t kNoEdge = 0xFFFFFFFFu;

struct mesh_adjacency {
  uint32_t edge[3];   // sides (0,1), (1,2), (2,0)
  uint32_t component;
};

struct area_bin {
  uint32_t start, count;  // face range
  double probability;
};

class mesh;

struct mesh_group {
  uint32_t start = 0, count = 0;  // range of the face array
  std::string name;
  std::vector<area_bin> bins;

  // Sorts the group's faces by area and bins them by doublings of area.
  void build_bins(mesh& m);
  void sort_faces_by_area(mesh& m) const;
};

class mesh {
 public:
  mesh() = default;
  mesh(const mesh&) = delete;
  mesh& operator=(const mesh&) = delete;
  mesh(mesh&&) noexcept = default;
  mesh& operator=(mesh&&) noexcept = default;
  ~mesh() { clear(); }

  void clear();

  // OBJ input. False (and an empty mesh) when the input does not open or
  // is not a mesh this reader accepts.
  // With as_triangles the faces also become the triangles, in file order
  // (faces are sorted by area for sampling): a polygonised mesh read back.
  bool read_obj_file(const std::string& path, bool as_triangles = false);
  bool read_obj_text(std::string_view text);
  bool read_obj(std::istream& in, bool strip_cr = false, bool as_triangles = false);
  // Vertices, texture coordinates (as colours) and triangles, CR LF lines.
  bool write_obj(const std::string& path) const;
  std::string obj_text() const;

  // Components that the writer prints: positive values count.
  int texcoord_dims_positive() const;
  // Unit normal of (b - a) x (c - a) into n; returns its length.
  double face_normal(uint32_t a, uint32_t b, uint32_t c, double n[3]) const;
  void compute_vertex_normals();

  // Welds, cleans and compacts a polygonised soup. False when stop() said
  // so between passes; the mesh is then half done and must be discarded.
  bool cleanup(const std::function<bool()>& stop = {});

  // A random point on the group's surface: x, y, z, then u, v, w.
  void random_point(const mesh_group& g, int subdivision, twister& gen, double out[6]) const;

  void sort_vertices_by_position();
  void sort_vertices_by_index();
  void sort_edges();

  chunk_array<mesh_vertex> vertices;
  chunk_array<mesh_normal> normals;
  chunk_array<mesh_triangle> triangles;
  chunk_array<mesh_texcoord> texcoords;
  chunk_array<mesh_face> faces;
  chunk_array<mesh_edge> edges;
  chunk_array<mesh_adjacency> adjacency;
  int32_t texcoord_dims = 0;  // components the file used (reader's rule)
  std::vector<mesh_group> groups;

  // Clean-up steps, public for tests.
  void compact_vertices();
  void drop_degenerate_triangles();
  void drop_unused_vertices();
  bool improve_pass(bool final_pass);
  void repair_adjacency(uint32_t e);
  double flatness(uint32_t x, uint32_t y, uint32_t z) const;

 private:
  uint32_t representative(uint32_t v) const;
  bool flip_allowed_by_bend(uint32_t e, uint32_t t1, uint32_t t2, uint32_t a, uint32_t b, uint32_t c,
                            uint32_t d) const;
  bool joined(uint32_t t0, uint32_t c, uint32_t d) const;
  void build_edges();
  void build_adjacency();
};

// Uniform in [0, 1): the generator's next 32 bits times 2^-32 + 2^-64.
double uniform01(twister& gen);

}  // namespace olm

#endif
