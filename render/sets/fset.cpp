// The sets and maps of the set graph.
#include "render/sets/fset.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace olm {

// Since map_bounds decides the result, a map gives the image of the origin, while a union ignores
// the input and gives the centre of its sphere, or of its ellipsoid when it has one.
bool fset::sample_point(vec3& p, int i) const {
  if (i != 0) return false;
  set_bounds b;
  b.centre = {0, 0, 0};
  b.radius = 0;
  b.valid = 1;
  b.reset(0);
  if (!map_bounds(b)) return false;
  p = b.centre;
  return true;
}

// On failure out keeps its old value. A union ignores in and returns its own bound.
bool fset::map_sphere(const sphere& in, sphere& out) const {
  set_bounds b;
  b.centre = in.centre;
  b.radius = in.radius;
  b.valid = 1;
  b.reset(in.radius);
  if (!map_bounds(b)) return false;
  out.centre = b.centre;
  out.radius = b.radius;
  return true;
}

// ---- fmap_affine

fset* fmap_affine::compose(fset* g) {
  // The kind test makes the cast below valid. Null tells compose_sets to fold some other way.
  if (g->kind() != fk_affine) return nullptr;
  affine_map a;
  affine_compose(a, map, static_cast<fmap_affine*>(g)->map);
  return new fmap_affine(a);
}

bool fmap_affine::map_point(vec3& p) const {
  p = affine_apply(map, p);
  return true;
}

bool fmap_affine::map_bounds(set_bounds& b) const {
  b.centre = affine_apply(map, b.centre);
  b.apply_linear(map.m);
  return true;
}

// ---- fset_compos

fset_compos::fset_compos(fset* o, fset* i) : outer(o), inner(i) {
  outer->acquire();
  inner->acquire();
}

void fset_compos::clear() {
  if (fset* o = outer) {
    // The pointer is nulled before the release, because releasing can run destructors that lead
    // back here through a cycle.
    outer = nullptr;
    o->release();
  }
  if (fset* i = inner) {
    inner = nullptr;
    i->release();
  }
}

fset* fset_compos::compose(fset* g) {
  if (!outer || !inner) return nullptr;
  if (g->kind() == fk_compos) {
    auto* gc = static_cast<fset_compos*>(g);
    // (this after g's outer) after g's inner: each call takes a smaller part of g, so the
    // recursion ends. The intermediate c is released once the second step has used it.
    fset* c = compose(gc->outer);
    if (!c) return nullptr;
    fset* r = c->compose(gc->inner);
    c->release();
    return r;
  }
  if (fset* r = inner->compose(g)) {
    // The new composition takes its own reference to r, so the one compose returned is dropped.
    fset* made = new fset_compos(outer, r);
    r->release();
    return made;
  }
  return new fset_compos(this, g);
}

bool fset_compos::map_point(vec3& p) const {
  return inner && outer && inner->map_point(p) && outer->map_point(p);
}

bool fset_compos::map_bounds(set_bounds& b) const {
  return inner && outer && inner->map_bounds(b) && outer->map_bounds(b);
}

fset_iter* fset_compos::children() { return new fset_compos_iter(this); }

fset* fset_compos::child(int i) const { return inner ? inner->child(i) : nullptr; }

bool fset_compos::sample_point(vec3& p, int i) const {
  return inner && outer && inner->sample_point(p, i) && outer->map_point(p);
}

// ---- fset_union

void fset_union::clear() {
  // With radius −1, map_bounds fails until a new sphere is set.
  radius = -1;
  has_frame = false;
  member* m = first;
  // The list is detached first, so a release that comes back to this union finds it empty.
  first = last = nullptr;
  while (m) {
    member* next = m->next;
    fset* s = m->set;
    delete m;
    s->release();
    m = next;
  }
}

bool fset_union::map_bounds(set_bounds& b) const {
  // Written this way round, the test also rejects a NaN radius.
  if (!(radius > 0)) return false;
  b.centre = centre;
  b.radius = radius;
  b.valid = 1;
  b.reset(radius);
  if (has_frame) {
    // Both bodies about the ellipsoid's centre; the sphere grown to hold
    // the union's own sphere.
    const double grown = radius + length(sub(frame_centre, centre));
    b.centre = frame_centre;
    b.reset(grown);
    b.frame = frame;
    b.axes = frame_axes;
    // Both values bound the attractor about frame_centre, so the smaller holds. With radius 1,
    // centres 0.5 apart and a longest semi-axis of 1.2, grown is 1.5 and the result 1.2.
    b.radius = std::min(grown, frame_axes[0]);
  }
  return true;
}

fset_iter* fset_union::children() { return new fset_union_iter(this); }

fset* fset_union::child(int i) const {
  const member* m = first;
  for (; m && i > 0; --i) m = m->next;
  // A negative index skips the loop and is caught here, as is one past the end.
  if (!m || i < 0) return nullptr;
  if (m->set->kind() == fk_compos) return static_cast<fset_compos*>(m->set)->inner;
  return m->set;
}

bool fset_union::add(fset* s) {
  auto* m = new member;
  if (!m) return false;
  // The reference is taken only once the block exists, so a failed add leaves the count of s
  // unchanged.
  s->acquire();
  m->set = s;
  m->next = nullptr;
  (last ? last->next : first) = m;
  last = m;
  return true;
}

// ---- iterators

fset* fset_union_iter::next() {
  if (!current) return nullptr;
  fset* s = current->set;
  current = current->next;
  s->acquire();
  return s;
}

fset* fset_compos_iter::next() {
  auto* c = static_cast<fset_compos*>(set);
  // The inner iterator is made on the first call only; an inner set without children is not asked
  // again.
  if (!started) {
    started = true;
    if (c->inner) inner_iter = c->inner->children();
  }
  if (!inner_iter) return nullptr;
  fset* child = inner_iter->next();
  if (!child) return nullptr;
  // For outer A and a child B(U), this gives (A·B)(U), so affine maps gather into one instead of
  // nesting deeper at each level.
  fset* r = compose_sets(c->outer, child);
  child->release();
  return r;
}

// ---- folding

fset* compose_sets(fset* outer, fset* inner) {
  if (!outer && !inner) return nullptr;
  if (!outer || !inner) {
    // A missing side acts as the identity.
    fset* s = outer ? outer : inner;
    s->acquire();
    return s;
  }
  if (fset* r = outer->compose(inner)) return r;
  if (inner->kind() != fk_compos) return new fset_compos(outer, inner);
  auto* ic = static_cast<fset_compos*>(inner);
  // Regroups outer after (a after b) as (outer after a) after b, which lets two maps fold.
  fset* o = compose_sets(outer, ic->outer);
  if (!o) return nullptr;
  fset* r = new fset_compos(o, ic->inner);
  o->release();
  return r;
}

// ---- sharing

void share_set_graph(fset* root, bool shared) {
  if (!root) return;
  // Unions reach themselves through compositions: an explicit stack and a
  // visited set.
  std::unordered_set<fset*> seen;
  std::vector<fset*> stack{root};
  while (!stack.empty()) {
    fset* s = stack.back();
    stack.pop_back();
    // Parts of a cleared composition are null, and the failed insert is what ends the walk on
    // cycles.
    if (!s || !seen.insert(s).second) continue;
    s->set_shared(shared);
    if (s->kind() == fk_compos) {
      auto* c = static_cast<fset_compos*>(s);
      stack.push_back(c->outer);
      stack.push_back(c->inner);
    } else if (s->kind() == fk_union) {
      for (const fset_union::member* m = static_cast<fset_union*>(s)->first; m; m = m->next)
        stack.push_back(m->set);
    }
  }
}

}  // namespace olm
