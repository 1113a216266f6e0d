// Mesh storage, the OBJ reader and writer, normals and sorts.
#include "host/mesh/mesh.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "host/mesh/chunk_sort.h"

namespace olm {
namespace {

// Reads OBJ text into a mesh, writes a mesh back as OBJ, and computes normals and sort orders.
// read_obj hands each line to read_line, which appends the elements and opens groups; finish_read
// then checks the indices, computes the areas and has the groups build their bins. Corner numbers
// are 1-based in faces and 0-based in triangles. The writer and compute_vertex_normals work from
// triangles, so a mesh read without as_triangles gives them no faces to work on.
bool is_blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_scanf_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One number as scanf's "%f" takes it, in the "C" locale whatever the
// process locale: leading white space, an optional sign.
bool scan_float(const char*& p, const char* end, float& out) {
  while (p < end && is_scanf_space(*p)) ++p;
  const char* q = p;
  // from_chars accepts a minus sign but no plus, so the plus is stepped over here.
  if (q < end && *q == '+') ++q;
  if (q < end && *q == '+') return false;
  auto [next, ec] = std::from_chars(q, end, out);
  if (ec == std::errc::result_out_of_range) {
    // Beyond float's range: scanf gives the infinity or zero of that sign.
    double d = 0;
    std::from_chars(q, end, d);
    out = static_cast<float>(d);
  } else if (ec != std::errc()) {
    return false;
  }
  p = next;
  return true;
}

// Up to n numbers separated by white space; the count read.
int scan_floats(std::string_view rest, float* out, int n) {
  const char* p = rest.data();
  const char* end = p + rest.size();
  int k = 0;
  while (k < n && scan_float(p, end, out[k])) ++k;
  // Text behind the n-th number is not looked at: "1 2 3 0.5" with n = 3 returns 3 and drops the
  // 0.5.
  return k;
}

bool only_space(std::string_view s) {
  for (char c : s)
    if (!is_scanf_space(c)) return false;
  return true;
}

// A decimal integer with optional sign after optional white space, as
// strtol reads it; false when none is there or it does not fit 32 bits
// (a wrapped index would point anywhere).
bool scan_int(const char*& p, const char* end, int32_t& out) {
  // Works on a copy, so p stays where it was when the read fails.
  const char* q = p;
  while (q < end && is_scanf_space(*q)) ++q;
  if (q < end && *q == '+') ++q;
  if (q >= end) return false;
  int64_t v = 0;
  auto [next, ec] = std::from_chars(q, end, v);
  if (ec != std::errc() || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  p = next;
  return true;
}

// Passes over what scan_int left of a field, so that "12abc/3" still reads as vertex 12, texture
// 3.
void skip_to_field_end(const char*& p, const char* end) {
  while (p < end && *p != '/' && *p != ' ') ++p;
}

// A negative index counts back from the end of what was read: -1 is the
// last. False when it lands below 0.
bool resolve_index(int32_t& i, uint64_t count) {
  // A positive index is not compared with the count here, since it may name an element that comes
  // later in the file; finish_read checks it once everything is read.
  if (i >= 0) return true;
  // With 8 elements read, -1 gives 8 and -8 gives 1. -9 gives 0, which passes here and means
  // "none" to the callers.
  const int64_t r = static_cast<int64_t>(i) + static_cast<int64_t>(count) + 1;
  if (r < 0 || r > INT32_MAX) return false;
  i = static_cast<int32_t>(r);
  return true;
}

// After the third corner, missing ends the fan normally while bad refuses the file; among the
// first three corners both refuse it.
enum class corner_read { ok, missing, bad };

// Reads one corner as v, v/t, v//n or v/t/n and leaves 0 for a part that is absent. nv, nt and nn
// are the counts read so far, against which negative indices are resolved.
corner_read read_corner(const char*& p, const char* end, mesh_corner& c, uint64_t nv, uint64_t nt,
                        uint64_t nn) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  int32_t v = 0, t = 0, n = 0;
  if (!scan_int(p, end, v)) return corner_read::missing;
  skip_to_field_end(p, end);
  if (p < end && *p == '/') {
    ++p;
    const char* start = p;
    if (!scan_int(p, end, t)) {
      // An empty field, as in 7//3, lands here: t stays 0 and p stands on the second slash, which
      // the test below needs to find the normal.
      p = start;
      t = 0;
      // A number that does not fit is no index: the corner fails.
      const char* q = start;
      while (q < end && is_scanf_space(*q)) ++q;
      if (q < end && *q == '-') ++q;
      if (q < end && *q >= '0' && *q <= '9') return corner_read::missing;
    }
    skip_to_field_end(p, end);
    if (p < end && *p == '/') {
      ++p;
      const char* start2 = p;
      if (!scan_int(p, end, n)) {
        const char* q = start2;
        while (q < end && is_scanf_space(*q)) ++q;
        if (q < end && *q == '-') ++q;
        if (q < end && *q >= '0' && *q <= '9') return corner_read::missing;
        p = start2;
        n = 0;
      }
      skip_to_field_end(p, end);
    }
  }
  if (!resolve_index(v, nv) || !resolve_index(t, nt) || !resolve_index(n, nn)) return corner_read::bad;
  // mesh_corner keeps the normal before the texture, the reverse of the order in the file.
  c = {v, n, t};
  return corner_read::ok;
}

// A face line: corners after "f ", fanned from the first.
bool read_face_line(mesh& m, std::string_view rest) {
  const char* p = rest.data();
  const char* end = p + rest.size();
  const uint64_t nv = m.vertices.size(), nt = m.texcoords.size(), nn = m.normals.size();
  mesh_corner first[3];
  for (mesh_corner& c : first) {
    if (read_corner(p, end, c, nv, nt, nn) != corner_read::ok || c.vertex == 0) return false;
  }
  mesh_face& f = m.faces.append();
  // The area stays 0 until finish_read, because the face may name vertices that have not been read
  // yet.
  f = {{first[0], first[1], first[2]}, 0.f};
  // Each further corner makes a triangle with the first corner and the one before it: "f 1 2 3 4
  // 5" gives (1,2,3), (1,3,4) and (1,4,5).
  mesh_corner last = first[2];
  for (;;) {
    mesh_corner c;
    const corner_read r = read_corner(p, end, c, nv, nt, nn);
    if (r == corner_read::bad) return false;
    if (r == corner_read::missing) return true;
    mesh_face& g = m.faces.append();
    g = {{first[0], last, c}, 0.f};
    // Vertex 0 is no vertex, so the fan ends: the face just appended is taken back and the earlier
    // ones stay.
    if (c.vertex == 0) {
      m.faces.truncate(m.faces.size() - 1);
      return true;
    }
    last = c;
  }
}

// The end is trimmed of everything up to 0x20, so a CR that strip_cr did not remove never becomes
// part of the name.
std::string_view trim_group_name(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A false result ends the whole read. Lines that begin with v or f must be of a known, well-formed
// kind; a line with any other first letter except g is skipped, and g opens a group.
bool read_line(mesh& m, std::string_view line) {
  size_t b = 0;
  while (b < line.size() && is_blank(line[b])) ++b;
  const std::string_view s = line.substr(b);
  if (s.empty() || s[0] == '#') return true;
  if (s[0] == 'v') {
    if (s.size() >= 2 && s[1] == ' ') {
      float xyz[3];
      if (scan_floats(s.substr(2), xyz, 3) != 3) return false;
      m.vertices.append() = {0, xyz[0], xyz[1], xyz[2]};
      return true;
    }
    if (s.size() >= 3 && s[2] == ' ' && s[1] == 't') {
      float uvw[3] = {0, 0, 0};
      const std::string_view rest = s.substr(3);
      // A vt line without any text counts as (0, 0, 0), so the numbering of later entries stays in
      // step; text that does not start with a number refuses the file.
      if (scan_floats(rest, uvw, 3) == 0 && !only_space(rest)) return false;
      m.texcoords.append() = {uvw[0], uvw[1], uvw[2]};
      return true;
    }
    if (s.size() >= 3 && s[2] == ' ' && s[1] == 'n') {
      float n[3];
      if (scan_floats(s.substr(3), n, 3) != 3) return false;
      m.normals.append() = {n[0], n[1], n[2]};
      return true;
    }
    return false;
  }
  if (s[0] == 'f') {
    if (s.size() < 2 || s[1] != ' ') return false;
    return read_face_line(m, s.substr(2));
  }
  if (s[0] == 'g') {
    mesh_group& cur = m.groups.back();
    cur.count = static_cast<uint32_t>(m.faces.size() - cur.start);
    mesh_group next;
    next.start = static_cast<uint32_t>(m.faces.size());
    next.name = std::string(trim_group_name(s.substr(1)));
    m.groups.push_back(std::move(next));
    return true;
  }
  return true;
}

// The squares are taken in double, where even the largest floats do not overflow. A vector of
// length 0 or NaN is left as it is.
template <class T>
void normalise(T& v) {
  const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (len > 0) {
    v.x = static_cast<float>(v.x / len);
    v.y = static_cast<float>(v.y / len);
    v.z = static_cast<float>(v.z / len);
  }
}

bool finish_read(mesh& m, bool as_triangles) {
  mesh_group& cur = m.groups.back();
  cur.count = static_cast<uint32_t>(m.faces.size() - cur.start);
  // Groups without faces, such as the first of two g lines in a row, are dropped. The ranges of
  // the others stay valid because no face moves.
  std::vector<mesh_group> kept;
  for (mesh_group& g : m.groups)
    if (g.count > 0) kept.push_back(std::move(g));
  m.groups = std::move(kept);
  // Group ranges are 32-bit, so a larger face count would have wrapped them.
  if (m.faces.empty() || m.groups.empty() || m.faces.size() > UINT32_MAX) return false;
  const int64_t nv = static_cast<int64_t>(m.vertices.size());
  const int64_t nn = static_cast<int64_t>(m.normals.size());
  const int64_t nt = static_cast<int64_t>(m.texcoords.size());
  for (uint64_t i = 0; i < m.faces.size(); ++i) {
    mesh_face& f = m.faces[i];
    // Normal and texture may be 0 for none, but the vertex may not: 1 is subtracted from it below
    // to index the array.
    for (const mesh_corner& c : f.c)
      if (c.vertex < 1 || c.vertex > nv || c.normal < 0 || c.normal > nn || c.texture < 0 ||
          c.texture > nt)
        return false;
    const mesh_vertex& a = m.vertices[f.c[0].vertex - 1];
    const mesh_vertex& b = m.vertices[f.c[1].vertex - 1];
    const mesh_vertex& c = m.vertices[f.c[2].vertex - 1];
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    // Half the length of the cross product: legs of 3 along x and 4 along y give n = (0, 0, 12)
    // and an area of 6.
    f.area = static_cast<float>(0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
  }
  for (uint64_t i = 0; i < m.normals.size(); ++i) normalise(m.normals[i]);
  // The highest component that is nonzero anywhere: entries (0.5, 0, 0) and (0, 0.2, 0) together
  // give 2.
  int dims = 0;
  // NaN counts as used here: != 0 holds for it.
  for (uint64_t i = 0; i < m.texcoords.size(); ++i) {
    const mesh_texcoord& t = m.texcoords[i];
    if (t.w != 0) dims = 3;
    else if (t.v != 0 && dims < 2) dims = 2;
    else if (t.u != 0 && dims < 1) dims = 1;
  }
  m.texcoord_dims = dims;
  // The copy has to be made before build_bins sorts the faces, or the triangles would lose the
  // file's order.
  if (as_triangles)
    for (uint64_t i = 0; i < m.faces.size(); ++i) {
      const mesh_face& f = m.faces[i];
      m.triangles.append() = {{static_cast<uint32_t>(f.c[0].vertex - 1), static_cast<uint32_t>(f.c[1].vertex - 1),
                               static_cast<uint32_t>(f.c[2].vertex - 1)}};
    }
  for (mesh_group& g : m.groups) g.build_bins(m);
  return true;
}

// The largest float has 39 digits before the point; with sign, point and six decimals that is 47
// characters, so the buffer suffices. to_chars also ignores the locale, which could otherwise
// bring a decimal comma.
void append_fixed(std::string& out, float x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(x), std::chars_format::fixed, 6);
  out.append(buf, r.ptr);
}

void append_uint(std::string& out, uint64_t x) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

}  // namespace

double uniform01(twister& gen) {
  return static_cast<double>(gen()) * (1.0 / 4294967296.0 + 1.0 / 18446744073709551616.0);
}

void mesh::clear() {
  vertices.free();
  normals.free();
  triangles.free();
  texcoords.free();
  faces.free();
  edges.free();
  adjacency.free();
  texcoord_dims = 0;
  groups.clear();
}

bool mesh::read_obj(std::istream& in, bool strip_cr, bool as_triangles) {
  clear();
  // This unnamed group takes the faces that come before any g line. read_line and finish_read call
  // groups.back() and rely on there being one.
  groups.emplace_back();
  std::string line;
  bool ok = true;
  // Lines are read whole, however long.
  while (ok && std::getline(in, line)) {
    if (strip_cr && !line.empty() && line.back() == '\r') line.pop_back();
    ok = read_line(*this, line);
  }
  if (ok) ok = finish_read(*this, as_triangles);
  if (!ok) clear();
  return ok;
}

bool mesh::read_obj_file(const std::string& path, bool as_triangles) {
  // Binary mode passes the CR of a CR LF line through on any platform, and read_obj strips it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    clear();
    return false;
  }
  return read_obj(in, true, as_triangles);
}

bool mesh::read_obj_text(std::string_view text) {
  std::istringstream in{std::string(text)};
  return read_obj(in, false);
}

// Differs from the reader's count for negative and NaN components: a lone (-1, 0, 0) gives 0 here
// but 1 in finish_read. The loop stops at 3, which nothing can raise.
int mesh::texcoord_dims_positive() const {
  int d = 0;
  for (uint64_t i = 0; i < texcoords.size() && d < 3; ++i) {
    const mesh_texcoord& t = texcoords[i];
    if (t.w > 0) d = 3;
    else if (t.v > 0 && d < 2) d = 2;
    else if (t.u > 0 && d < 1) d = 1;
  }
  return d;
}

std::string mesh::obj_text() const {
  std::string out;
  for (uint64_t i = 0; i < vertices.size(); ++i) {
    const mesh_vertex& v = vertices[i];
    out += "v ";
    append_fixed(out, v.x);
    out += ' ';
    append_fixed(out, v.y);
    out += ' ';
    append_fixed(out, v.z);
    out += "\r\n";
  }
  // One colour per vertex: only when every vertex has one.
  const int d = texcoords.size() == vertices.size() ? texcoord_dims_positive() : 0;
  if (d > 0)
    for (uint64_t i = 0; i < vertices.size(); ++i) {
      const mesh_texcoord& t = texcoords[i];
      const float c[3] = {t.u, t.v, t.w};
      out += "vt";
      for (int k = 0; k < d; ++k) {
        out += ' ';
        append_fixed(out, c[k]);
      }
      out += "\r\n";
    }
  for (uint64_t i = 0; i < triangles.size(); ++i) {
    const mesh_triangle& t = triangles[i];
    out += 'f';
    for (int k = 0; k < 3; ++k) {
      out += ' ';
      // OBJ counts from 1. The sum is made in 64 bits so that the highest 32-bit number does not
      // wrap to 0. With colours the same number also names the vt line, as in 4/4, since there is
      // one per vertex.
      append_uint(out, uint64_t{t.v[k]} + 1);
      if (d > 0) {
        out += '/';
        append_uint(out, uint64_t{t.v[k]} + 1);
      }
    }
    out += "\r\n";
  }
  return out;
}

bool mesh::write_obj(const std::string& path) const {
  // The text first: a file is opened only when there is something to write
  // into it, and a failed write leaves no half file behind.
  std::string text;
  try {
    text = obj_text();
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // in the test so that the file is closed even when fwrite fell short.
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// The length returned is twice the triangle's area. When it is 0, n stays the zero vector, so a
// degenerate triangle adds nothing to a sum of normals.
double mesh::face_normal(uint32_t a, uint32_t b, uint32_t c, double n[3]) const {
  const mesh_vertex& A = vertices[a];
  const mesh_vertex& B = vertices[b];
  const mesh_vertex& C = vertices[c];
  const double e1[3] = {double(B.x) - A.x, double(B.y) - A.y, double(B.z) - A.z};
  const double e2[3] = {double(C.x) - A.x, double(C.y) - A.y, double(C.z) - A.z};
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len > 0)
    for (int k = 0; k < 3; ++k) n[k] /= len;
  return len;
}

// Adds each triangle's unit normal to its three corners, weighted by the angle there. A flat
// square corner thus counts 90 degrees whether one triangle covers it or two of 45 degrees do.
void mesh::compute_vertex_normals() {
  const uint64_t nv = vertices.size();
  std::unique_ptr<double[]> acc(new double[nv * 3]());
  auto angle = [](const double u[3], const double v[3]) {
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(lu > 0 && lv > 0)) return 0.0;
    double c = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv);
    // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    return std::acos(c);
  };
  for (uint64_t i = 0; i < triangles.size(); ++i) {
    const mesh_triangle& t = triangles[i];
    const mesh_vertex& A = vertices[t.v[0]];
    const mesh_vertex& B = vertices[t.v[1]];
    const mesh_vertex& C = vertices[t.v[2]];
    const double ab[3] = {double(B.x) - A.x, double(B.y) - A.y, double(B.z) - A.z};
    const double ac[3] = {double(C.x) - A.x, double(C.y) - A.y, double(C.z) - A.z};
    const double ba[3] = {-ab[0], -ab[1], -ab[2]};
    const double bc[3] = {double(C.x) - B.x, double(C.y) - B.y, double(C.z) - B.z};
    const double alpha = angle(ab, ac), beta = angle(ba, bc);
    // The angles add up to pi, which saves a third acos. A triangle with a side of length 0 may
    // get a large weight here, but its normal is zero.
    const double gamma = M_PI - alpha - beta;
    double n[3];
    face_normal(t.v[0], t.v[1], t.v[2], n);
    const double w[3] = {alpha, beta, gamma};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) acc[uint64_t{t.v[k]} * 3 + j] += n[j] * w[k];
  }
  // The old normals are replaced by one per vertex, in vertex order.
  normals.free();
  for (uint64_t i = 0; i < nv; ++i) {
    double* a = &acc[i * 3];
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    // A vertex that no triangle uses, or whose normals cancel out, gets (0, 0, 0) instead of a
    // division by zero.
    const double s = len > 0 ? 1 / len : 0;
    normals.append() = {static_cast<float>(a[0] * s), static_cast<float>(a[1] * s),
                        static_cast<float>(a[2] * s)};
  }
}

// Orders by x, then y, then z, so that equal positions become neighbours, which the weld in
// cleanup needs. Triangles still refer to the old places, so each vertex's index must hold its old
// number beforehand.
void mesh::sort_vertices_by_position() {
  chunk_sort(vertices, 0, vertices.size(), [](const mesh_vertex& a, const mesh_vertex& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
  });
}

// Brings the vertices back to their old places after a sort by position, so that triangle corners
// fit again.
void mesh::sort_vertices_by_index() {
  chunk_sort(vertices, 0, vertices.size(),
             [](const mesh_vertex& a, const mesh_vertex& b) { return a.index < b.index; });
}

// Puts all entries for the same pair of vertices next to each other, which lets build_edges merge
// them in one sweep.
void mesh::sort_edges() {
  chunk_sort(edges, 0, edges.size(), [](const mesh_edge& a, const mesh_edge& b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
  });
}

// Moves faces only within this group's range, so the ranges of the other groups stay valid. The
// areas must have been computed before.
void mesh_group::sort_faces_by_area(mesh& m) const {
  chunk_sort(m.faces, start, uint64_t{start} + count,
             [](const mesh_face& a, const mesh_face& b) { return a.area < b.area; });
}

}  // namespace olm
