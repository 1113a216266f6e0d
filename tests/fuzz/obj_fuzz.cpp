// libFuzzer target: any text through the OBJ reader; a mesh that reads is
// sampled as the mesh point source samples it, and one read as triangles is
// written and read back.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "host/mesh/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool as_triangles = size > 0 && (data[0] & 1);
  olm::mesh m;
  std::istringstream in{std::string(text)};
  if (!m.read_obj(in, true, as_triangles)) {
    if (!m.faces.empty() || !m.groups.empty()) __builtin_trap();  // failure leaves it empty
    return 0;
  }
  olm::twister gen(1);
  double p[6];
  for (const olm::mesh_group& g : m.groups)
    for (int subdivision : {0, 2}) m.random_point(g, subdivision, gen, p);
  if (as_triangles) {
    m.compute_vertex_normals();
    olm::mesh back;
    if (!back.read_obj_text(m.obj_text())) __builtin_trap();
    if (back.faces.size() != m.triangles.size()) __builtin_trap();
  }
  return 0;
}
