// Small node kinds and a scene builder for the render-graph, chaos-game and
// worker-pool tests: scenes built in C++ without Lua.
#ifndef OLM_TESTS_SUPPORT_SCENE_BUILDER_H
#define OLM_TESTS_SUPPORT_SCENE_BUILDER_H

#include <array>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/nodes/ifs_shader.h"
#include "host/nodes/ifs_static.h"
#include "host/nodes/map_nodes.h"
#include "host/scene/ifs_struct.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/ifs_light.h"
#include "render/graph/render_graph.h"

namespace olm::testing {

// The map applied last on this thread (for counting choices).
inline thread_local int last_map_id = -1;

// out = s * in + t on the first three components; counts its bindings.
class test_map final : public ifs {
 public:
  test_map(std::string n, double s = 0.5, std::array<double, 3> t = {0, 0, 0}, int id = -1)
      : ifs(3, 3), name(std::move(n)), scale(s), shift(t), id(id) {}
  bool bind(map_collector* c) override {
    (c ? binds : unbinds) += 1;
    if (c && hand_over) c->collect(hand_over);
    return true;
  }
  bool apply(double* out, const double* in, point_state&) const override {
    for (int i = 0; i < 3; ++i) out[i] = scale * in[i] + shift[i];
    last_map_id = id;
    return true;
  }
  std::string name;
  double scale;
  std::array<double, 3> shift;
  int id;
  int binds = 0, unbinds = 0;
  ifs* hand_over = nullptr;  // a node that bind() gives the render graph
};

// Reads in_dim components and writes out_dim (zeros), or a source.
class dim_map final : public ifs {
 public:
  dim_map(std::string n, int in, int out, bool source = false, double first = 0)
      : ifs(in, out, source ? mode_source : mode_leading),
        name(std::move(n)),
        source(source),
        first(first) {}
  bool apply(double* out, const double*, point_state& ps) const override {
    for (int i = 0; i < out_dim; ++i) out[i] = i == 0 ? first : 0.0;
    if (source) ps.length = static_cast<uint32_t>(out_dim);
    return true;
  }
  std::string name;
  bool source;
  double first;  // the first component written
};

// Records the points that reach it and accepts them all.
class recording_camera final : public ifs_camera {
 public:
  bool apply(double*, const double* in, point_state& ps) const override {
    ps.weight_signal = 1;
    seen.fetch_add(1, std::memory_order_relaxed);
    if (record) {
      points.push_back({ps.length > 0 ? in[0] : 0, ps.length > 1 ? in[1] : 0,
                        ps.length > 2 ? in[2] : 0});
      map_ids.push_back(last_map_id);
    }
    return true;
  }
  void restart() override { restarts.fetch_add(1); }
  bool record = false;  // single-threaded tests only
  mutable std::atomic<uint64_t> seen{0};
  mutable std::vector<std::array<double, 3>> points;
  mutable std::vector<int> map_ids;
  std::atomic<int> restarts{0};
};

class test_light final : public ifs_light {};

// Owns the nodes of one scene; structures list their members as given
// (null stands for the structure itself, like "" in Lua).
class scene_builder {
 public:
  ~scene_builder() {
    for (ifs_base* n : owned_) n->release();
  }
  template <class T, class... A>
  T* make(A&&... args) {
    T* n = new T(std::forward<A>(args)...);
    owned_.push_back(n);
    return n;
  }
  template <class S>
  S* group(std::initializer_list<ifs_base*> members) {
    S* s = make<S>();
    for (ifs_base* m : members) s->members.push_back(m ? m : s);
    return s;
  }
  ifs_compos* compos(std::initializer_list<ifs_base*> m) { return group<ifs_compos>(m); }
  ifs_union* unite(std::initializer_list<ifs_base*> m) { return group<ifs_union>(m); }
  ifs_product* product(std::initializer_list<ifs_base*> m) { return group<ifs_product>(m); }
  ifs_case* choose(std::initializer_list<ifs_base*> m) { return group<ifs_case>(m); }

 private:
  std::vector<ifs_base*> owned_;
};

// A recursive union of maps applied to itself, under a camera:
// {camera, {{m1, U}, {m2, U}, ..., "+"}}.
inline ifs_compos* recursive_union(scene_builder& sb, ifs_camera* cam,
                                   const std::vector<ifs*>& maps) {
  ifs_union* u = sb.make<ifs_union>();
  for (ifs* m : maps) u->members.push_back(sb.compos({m, u}));
  return sb.compos({cam, u});
}

// The four corner maps of the Sierpinski tetrahedron.
inline std::vector<ifs*> tetrahedron_maps(scene_builder& sb) {
  const std::array<std::array<double, 3>, 4> corners{
      {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}};
  std::vector<ifs*> maps;
  for (int i = 0; i < 4; ++i) {
    const auto& c = corners[i];
    maps.push_back(sb.make<test_map>("t" + std::to_string(i), 0.5,
                                     std::array<double, 3>{c[0] / 2, c[1] / 2, c[2] / 2}, i));
  }
  return maps;
}

// The Sierpinski tetrahedron of real ifs.affine3d maps under a camera:
// {camera, U} with U = {{translate(c/2), scale(0.5), U} for each corner, "+"}.
inline ifs_compos* affine_tetrahedron(scene_builder& sb, ifs_camera* cam) {
  const double corners[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  auto* scale = sb.make<ifs_affine>(affine_kind::scale);
  scale->params = {0.5};
  scale->prepare({});
  ifs_union* u = sb.make<ifs_union>();
  for (const auto& c : corners) {
    auto* t = sb.make<ifs_affine>(affine_kind::translate);
    t->params = {c[0] / 2, c[1] / 2, c[2] / 2};
    t->prepare({});
    u->members.push_back(sb.compos({t, scale, u}));
  }
  return sb.compos({cam, u});
}

}  // namespace olm::testing

#endif
