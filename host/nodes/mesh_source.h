// Point sources: ifs.mesh draws points on the surface of one group of an OBJ
// mesh, ifs.text on the glyph outlines of a text.
//
// Both make a new vector at every pass (mode_source). They are built on the
// script thread and never change afterwards, so apply() reads them on every
// worker without a lock, drawing from the worker's own generator.
#ifndef OLM_HOST_MESH_SOURCE_H
#define OLM_HOST_MESH_SOURCE_H

#include <memory>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/scene/ifs_node.h"

struct lua_State;

namespace olm {

class ifs_mesh final : public ifs {
 public:
  ifs_mesh(std::shared_ptr<const mesh> m, size_t group, int subdivision)
      : ifs(0, 3 + m->texcoord_dims, mode_source), mesh_(std::move(m)), group_(group),
        subdivision_(subdivision) {}
  bool apply(double* out, const double* in, point_state& ps) const override;

  const mesh& shape() const { return *mesh_; }
  int subdivision() const { return subdivision_; }

 private:
  std::shared_ptr<const mesh> mesh_;  // shared by the nodes of one ifs.mesh call
  size_t group_;
  int subdivision_;
};

// A quadratic Bezier curve in em units.
struct text_segment {
  double x0, y0, x1, y1, x2, y2;
};

class ifs_text final : public ifs {
 public:
  ifs_text() : ifs(0, 3, mode_source) {}
  bool apply(double* out, const double* in, point_state& ps) const override;
  std::vector<text_segment> segments;
};

void open_mesh(lua_State* L);
void open_text(lua_State* L);

}  // namespace olm

#endif
