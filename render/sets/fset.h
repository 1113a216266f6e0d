// The sets and maps of the set graph: the traced part of a scene as unions
// of images of other unions under affine maps.
//
// fset is the interface; fmap_affine is a map, fset_compos an outer map
// applied to an inner set (or a map after a map), fset_union a union with a
// bounding sphere, a measure weight and a dimension exponent. Unions that
// contain themselves through compositions form reference cycles; whoever
// owns a graph empties every union's members before releasing it
// (render_graph::release_sets). All objects come from the per-thread pools
// and are used by one thread at a time.
#ifndef OLM_RENDER_SETS_FSET_H
#define OLM_RENDER_SETS_FSET_H

#include "math/affine_map.h"
#include "math/set_bounds.h"
#include "math/sphere.h"
#include "render/sets/fast_pool.h"

namespace olm {

class fset_iter;

enum fset_kind : int { fk_set = 0, fk_affine = 1, fk_compos = 5, fk_union = 6 };

class fset : public fast_heap_obj {
 public:
  // This map after g folded into one object, or null.
  virtual fset* compose(fset* /*g*/) { return nullptr; }
  virtual bool map_point(vec3& /*p*/) const { return false; }
  virtual bool map_bounds(set_bounds& /*b*/) const { return false; }
  // A new iterator over the children, or null.
  virtual fset_iter* children() { return nullptr; }
  // The underlying set of the i-th child, without its map; not counted.
  virtual fset* child(int /*i*/) const { return nullptr; }
  // Index 0: the image of the bound of radius 0 at the origin.
  virtual bool sample_point(vec3& p, int i) const;
  virtual int kind() const { return fk_set; }

  // Maps the sphere in through map_bounds; false when there is no bound.
  bool map_sphere(const sphere& in, sphere& out) const;
};

using fset_ref = fast_ref<fset>;

class fmap_affine final : public fset {
 public:
  explicit fmap_affine(const affine_map& a) : map(a) {}
  fset* compose(fset* g) override;
  bool map_point(vec3& p) const override;
  bool map_bounds(set_bounds& b) const override;
  int kind() const override { return fk_affine; }

  affine_map map;
};

class fset_compos final : public fset {
 public:
  // Takes a new reference to each.
  fset_compos(fset* outer, fset* inner);
  ~fset_compos() override { clear(); }
  void clear() override;
  fset* compose(fset* g) override;
  bool map_point(vec3& p) const override;
  bool map_bounds(set_bounds& b) const override;
  fset_iter* children() override;
  fset* child(int i) const override;
  bool sample_point(vec3& p, int i) const override;
  int kind() const override { return fk_compos; }

  fset* outer = nullptr;
  fset* inner = nullptr;
};

class fset_union final : public fset {
 public:
  struct member : fast_obj {
    fset* set;
    member* next;
  };

  ~fset_union() override { clear(); }
  void clear() override;
  bool map_bounds(set_bounds& b) const override;
  fset_iter* children() override;
  fset* child(int i) const override;
  int kind() const override { return fk_union; }

  // Appends s with a new reference; false when no block was left.
  bool add(fset* s);

  vec3 centre{0, 0, 0};
  double radius = -1;  // −1: no sphere yet
  double weight = 0;
  double dimension = 0;
  member* first = nullptr;
  member* last = nullptr;
  // An ellipsoid about the centre that also holds the attractor: columns are
  // its semi-axis vectors, lengths largest first. Long thin pieces take their
  // bound from it, since the sphere mapped by a squashing map stays wide.
  bool has_frame = false;
  vec3 frame_centre{0, 0, 0};
  mat3 frame{};
  vec3 frame_axes{0, 0, 0};
};

class fset_iter : public fast_obj {
 public:
  explicit fset_iter(fset* s) : set(s) { s->acquire(); }
  virtual ~fset_iter() { set->release(); }
  fset_iter(const fset_iter&) = delete;
  fset_iter& operator=(const fset_iter&) = delete;
  virtual void reset() = 0;
  // The next child with a new reference, or null at the end.
  virtual fset* next() = 0;

  fset* set;
};

class fset_union_iter final : public fset_iter {
 public:
  explicit fset_union_iter(fset_union* u) : fset_iter(u), current(u->first) {}
  void reset() override { current = static_cast<fset_union*>(set)->first; }
  fset* next() override;

  fset_union::member* current;
};

class fset_compos_iter final : public fset_iter {
 public:
  explicit fset_compos_iter(fset_compos* c) : fset_iter(c) {}
  ~fset_compos_iter() override { delete inner_iter; }
  void reset() override {
    if (inner_iter) inner_iter->reset();
  }
  fset* next() override;

  fset_iter* inner_iter = nullptr;
  bool started = false;
};

// outer after inner, folded where the classes allow; a new reference or null.
fset* compose_sets(fset* outer, fset* inner);

// Marks every set reachable from root (members, outer and inner parts) as
// shared or counted again (fast_ref_obj). While the graph is shared, several
// threads may walk it at once; no one may change or release it meanwhile.
void share_set_graph(fset* root, bool shared);

// Shares a set graph for the scope of one object.
class shared_set_graph {
 public:
  explicit shared_set_graph(fset* root) : root_(root) { share_set_graph(root_, true); }
  ~shared_set_graph() { share_set_graph(root_, false); }
  shared_set_graph(const shared_set_graph&) = delete;
  shared_set_graph& operator=(const shared_set_graph&) = delete;

 private:
  fset* root_;
};

}  // namespace olm

#endif
