// The bounding-sphere hierarchy and the passes that cast rays into it.
//
// Hits are decided by travelled >= 0 and membership in cast_rays' result,
// never by the hit field; the shadow segment toward a light has its own field.
// States below 1e-9 of the root's radius, or 400 deep, are leaves (an eye on
// the attractor would refine until the radius underflows), hit as a ball of
// their own radius. The normal pass accumulates in double over compact copies
// of the hit points, skips a term at distance 0 and shares a zero weight sum
// equally. Ray counts are 64-bit and allocated without throwing (at most 2^31
// rays); subcam2d::trace returns false instead. The shadow refinement of a
// light without position uses the bundle sphere of the rays that need it.
#include "render/sets/ray_pass.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "render/render_limits.h"

namespace olm {

// ---- states

state::state(fset* s) : set(s) {
  set_bounds b;
  b.keep_frame = false;
  if (!s->map_bounds(b) || !(b.radius >= 0) || !std::isfinite(b.radius)) return;
  centre = b.centre;
  r = b.radius;
  valid = 1;
  sigma[0] = b.sigma[0];
  sigma[1] = b.sigma[1];
  sigma[2] = b.sigma[2];
  if (sigma[2] == 0) sigma[2] = sigma[1];
  if (sigma[2] == 0) sigma[1] = sigma[2] = sigma[0];
}

void state_list::clear() {
  while (state* s = pop_front()) delete s;
}

state* state_list::last() const {
  state* s = head;
  while (s && s->next) s = s->next;
  return s;
}

size_t state_list::size() const {
  size_t n = 0;
  for (state* s = head; s; s = s->next) ++n;
  return n;
}

double state_list::weight_sum() const {
  double w = 0;
  for (state* s = head; s; s = s->next) w += s->w;
  return w;
}

void ray_pass::add_progress(double w) const {
  if (progress && w > 0 && std::isfinite(w)) progress->fetch_add(w * progress_weight);
}

bool ray_pass::prepare() {
  set_bounds b;
  if (!root_set || !root_set->map_bounds(b) || !(b.radius > 0)) return false;
  min_radius = b.radius * kMinStateRadius;
  return true;
}

namespace {

bool refinable(const ray_pass& p, const state& s) {
  return s.valid != 0 && s.r > p.min_radius && s.depth < kMaxStateDepth;
}

fset* inner_of(fset* s) { return s->kind() == fk_compos ? static_cast<fset_compos*>(s)->inner : s; }

}  // namespace

state_list expand_state(const state& s) {
  state_list out;
  fset_iter* it = s.set->children();
  if (!it) return out;
  while (fset* c = it->next()) {
    state* child = new state(c);
    if (!child) {
      c->release();
      continue;
    }
    child->depth = s.depth + 1;
    child->w = s.w;
    out.push_front(child);
  }
  delete it;
  return out;
}

state_list refine_states(const ray_pass& p, const state& s, const sphere& q, bool by_area) {
  state_list result;
  state_list work = expand_state(s);
  // A query point on the attractor lies in a chain of ever smaller states
  // that all contain it: refinable() ends the chain at the minimum radius or
  // depth, and the expansions of one refinement are counted.
  int expansions = 0;
  for (;;) {
    while (state* c = work.pop_front()) {
      const double gap = c->r - q.radius;
      if (c->valid != 0 && refinable(p, *c) && gap >= 0 && gap * gap >= length_squared(sub(c->centre, q.centre)) &&
          ++expansions < 100000) {
        state_list more = expand_state(*c);
        delete c;
        while (state* m = more.pop_front()) work.push_front(m);
        continue;
      }
      if (c->valid == 0) {
        delete c;
        continue;
      }
      result.push_front(c);
    }
    if (!result.head || result.head->next || !refinable(p, *result.head) || ++expansions >= 100000) break;
    state* only = result.pop_front();
    work = expand_state(*only);
    delete only;
  }
  if (!result.head) return result;
  if (by_area) {
    double sum = 0;
    size_t n = 0;
    for (state* c = result.head; c; c = c->next) sum += c->r * c->r, ++n;
    for (state* c = result.head; c; c = c->next)
      c->w = sum > 0 && std::isfinite(sum) ? s.w * c->r * c->r / sum : s.w / static_cast<double>(n);
  } else {
    split_weight(result, s);
  }
  return result;
}

void split_weight(state_list& children, const state& parent) {
  const fset* u = inner_of(parent.set);
  double d = 0, big_w = 1;
  if (u->kind() == fk_union) {
    d = static_cast<const fset_union*>(u)->dimension;
    big_w = static_cast<const fset_union*>(u)->weight;
  }
  if (!(big_w > 0) || !std::isfinite(big_w)) big_w = 1;
  if (!std::isfinite(d)) d = 0;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 1.0; };
  double sum = 0;
  size_t n = 0;
  for (state* c = children.head; c; c = c->next, ++n) {
    const fset* v = inner_of(c->set);
    double vw = v->kind() == fk_union ? static_cast<const fset_union*>(v)->weight : 1;
    if (!(vw >= 0) || !std::isfinite(vw)) vw = 1;
    const double f = ratio(c->sigma[0], parent.sigma[0]);
    const double g = ratio(c->sigma[1], parent.sigma[1]);
    const double h = ratio(c->sigma[2], parent.sigma[2]);
    double phi;
    if (d >= 2) phi = std::pow(h, d - 2) * g * f;
    else if (d >= 1) phi = std::pow(g, d - 1) * f;
    else phi = std::pow(f, d);
    c->w = phi * vw / big_w;
    if (!std::isfinite(c->w) || c->w < 0) c->w = 0;
    sum += c->w;
  }
  // A zero or broken sum shares the weight equally instead of making NaN.
  for (state* c = children.head; c; c = c->next)
    c->w = sum > 0 && std::isfinite(sum) ? c->w * parent.w / sum : parent.w / static_cast<double>(n);
}

void sort_states_by_distance(state_list& list, const vec3& p) {
  if (!list.head || !list.head->next) return;
  std::vector<std::pair<double, state*>> v;
  while (state* s = list.pop_front()) v.push_back({length_squared(sub(s->centre, p)), s});
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto it = v.rbegin(); it != v.rend(); ++it) list.push_front(it->second);
}

sphere ray_bundle_sphere(const ray_list& rays) {
  if (rays.size == 1) return {rays.head->origin, 0};
  vec3 mean{0, 0, 0};
  double n = 0;
  for (ray* r = rays.head; r; r = r->next) mean = add(mean, r->origin), n += 1;
  mean = scale(mean, 1 / n);
  double var = 0;
  for (ray* r = rays.head; r; r = r->next) var += length_squared(sub(r->origin, mean));
  var = std::max(var / n, 0.0);
  return {mean, 2 * std::sqrt(var)};
}

void make_tile_rays(ray* rays, const camera_view& view, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  ray* r = rays;
  for (uint32_t row = 0; row < h; ++row)
    for (uint32_t column = 0; column < w; ++column, ++r) {
      const vec3 d = view.pixel_direction(static_cast<double>(x0 + column) + 0.5,
                                          static_cast<double>(y0 + row) + 0.5);
      const double len = length(d);
      r->origin = view.location;
      r->dir = len > 0 ? scale(d, 1 / len) : d;
      r->footprint = len > 0 ? static_cast<float>(1 / len) : 0.f;
      r->hit = -1;
      r->travelled = 0;
      r->normal = {0, 0, 0};
      r->next = nullptr;
    }
}

namespace {

enum class verdict { go_on, refine };

// Puts the list in front of pending, keeping its order.
void prepend(state_list& pending, state_list& list) {
  state* last = list.last();
  if (!last) return;
  last->next = pending.head;
  pending.head = list.head;
  list.head = nullptr;
}

// cast_rays' walk: states depth-first, nearest first; at each state the
// active rays either go on (past it) or need it refined. The rays that go on
// while a state is refined are parked at the last of its children and
// resume after them. test(ray, state, leaf) decides; a leaf state cannot be
// refined further. query(rays needing refinement) gives the refinement's
// query sphere. Returns every ray.
template <class Test, class Query>
ray_list walk_states(const ray_pass& p, ray_list active, Test test, Query query) {
  state_list pending;
  state* root = new state(fset_ref(p.root_set).detach());
  if (!root) return active;
  pending.push_front(root);
  int polls = 0;
  while (pending.head) {
    if ((polls++ & 31) == 0 && p.stopped()) break;
    state* s = pending.pop_front();
    ray_list go_on;
    go_on.append(s->parked);
    ray_list need;
    if (s->valid != 0) {
      const bool leaf = !refinable(p, *s);
      for (ray* r = active.head; r;) {
        ray* next = r->next;
        switch (test(*r, *s, leaf)) {
          case verdict::go_on: go_on.push(r); break;
          case verdict::refine: need.push(r); break;
        }
        r = next;
      }
    } else {
      go_on.append(active);
    }
    active = {};
    if (need.head) {
      const sphere q = query(need);
      state_list refined = refine_states(p, *s, q, true);
      if (refined.head) {
        sort_states_by_distance(refined, q.centre);
        p.add_progress(std::max(0.0, s->w - refined.weight_sum()));
        refined.last()->parked.append(go_on);
        prepend(pending, refined);
        active = need;
      } else {
        p.add_progress(s->w);
        active = need;
        active.append(go_on);
      }
    } else {
      p.add_progress(s->w);
      active = go_on;
    }
    delete s;
  }
  // Stopped: every ray parked anywhere comes back.
  while (state* s = pending.pop_front()) {
    active.append(s->parked);
    delete s;
  }
  return active;
}

bool common_origin(const ray_list& rays) {
  for (ray* r = rays.head; r; r = r->next)
    if (r->origin != rays.head->origin) return false;
  return true;
}

}  // namespace

ray_list cast_rays(const ray_pass& p, ray_list rays) {
  ray_list kept;
  for (ray* r = rays.head; r;) {
    ray* next = r->next;
    if (r->travelled >= 0) {
      r->hit = -1;
      r->normal = {0, 0, 0};
      kept.push(r);
    }
    r = next;
  }
  if (!kept.head) return kept;
  const bool shared = common_origin(kept);
  const vec3 eye = kept.head->origin;
  const double kc = p.cast_factor, fs = p.footprint_scale;
  auto test = [kc, fs](ray& r, const state& s, bool leaf) {
    const vec3 d = sub(s.centre, r.origin);
    const double h = length_squared(d), t = dot(d, r.dir);
    const double u = (t + r.travelled) * r.footprint * fs;
    const double o2 = kc * s.r;
    if (u > o2 || leaf) {
      // Smaller than a pixel (or as small as the hierarchy goes): a ball of
      // the footprint radius, or of the state's own when that is larger.
      const double b = std::max(u, leaf ? s.r : 0.0);
      const double s2 = b * b + t * t - h;
      if (s2 >= 0) {
        const double near = t - std::sqrt(s2);
        if (near > 0 && (r.hit < 0 || near < r.hit)) r.hit = near;
      }
      return verdict::go_on;
    }
    const double b = std::min(u + s.r, o2);
    const double s2 = b * b + t * t - h;
    if (s2 >= 0) {
      const double sq = std::sqrt(s2);
      if (t + sq >= 0 && (r.hit < 0 || r.hit >= t - sq)) return verdict::refine;
    }
    return verdict::go_on;
  };
  auto query = [shared, eye](const ray_list& need) { return shared ? sphere{eye, 0} : ray_bundle_sphere(need); };
  ray_list all = walk_states(p, kept, test, query);
  ray_list hits;
  for (ray* r = all.head; r;) {
    ray* next = r->next;
    if (r->hit > 0) {
      r->origin = add(r->origin, scale(r->dir, r->hit));
      r->travelled += r->hit;
      hits.push(r);
    } else {
      r->travelled = -1;
    }
    r = next;
  }
  return hits;
}

namespace {

// The normal pass touches each hit ray many times; it runs over compact
// copies of the hit points in the rays' order (neighbouring pixels, so
// neighbouring memory) rather than over the whole ray records.
struct normal_ray {
  vec3 origin;
  vec3 normal;
  normal_ray* next;
};

using normal_list = linked_list<normal_ray>;

bool normals_pass(const ray_pass& p, normal_list& rays) {
  const double b = p.normal_factor * p.normal_factor;
  struct frame {
    state* s;
    state_list children;  // not yet visited
    normal_list carry;    // the near rays, handed to each child in turn
    normal_list parked;   // the rays far from the state
  };
  std::vector<frame> stack;
  auto enter = [&](state* s, normal_list active) {
    normal_list near;
    normal_list parked;
    // The near rays' bundle sphere is summed on the way (one pass instead
    // of ray_bundle_sphere's two).
    vec3 sum{0, 0, 0};
    double sum2 = 0;
    const double reach = s->r * s->r * b;
    for (normal_ray* r = active.head; r;) {
      normal_ray* next = r->next;
      if (s->valid != 0 && reach > length_squared(sub(r->origin, s->centre))) {
        near.push(r);
        sum = add(sum, r->origin);
        sum2 += length_squared(r->origin);
      } else {
        parked.push(r);
      }
      r = next;
    }
    frame f{s, {}, {}, {}};
    if (near.head && refinable(p, *s)) {
      sphere bundle{near.head->origin, 0};
      if (near.size > 1) {
        const double n = static_cast<double>(near.size);
        bundle.centre = scale(sum, 1 / n);
        bundle.radius = 2 * std::sqrt(std::max(sum2 / n - length_squared(bundle.centre), 0.0));
      }
      f.children = refine_states(p, *s, bundle, false);
      p.add_progress(std::max(0.0, (s->w - f.children.weight_sum()) * 0.5));
      // The state now acts through its children: their weights come back
      // to it as they finish, for the rays parked at it.
      s->w = 0;
      // Without children the near rays get nothing from this state.
      if (f.children.head) f.carry = near;
      else parked.append(near);
    } else {
      // A leaf of the hierarchy acts on every ray through its centre.
      parked.append(near);
      p.add_progress(std::max(0.0, s->w));
    }
    f.parked = parked;
    stack.push_back(std::move(f));
  };
  if (p.stopped()) return false;
  state* root = new state(fset_ref(p.root_set).detach());
  if (!root) return false;
  enter(root, rays);
  normal_list all;
  int polls = 0;
  bool stopped = false;
  while (!stack.empty()) {
    if ((polls++ & 31) == 0 && p.stopped()) {
      stopped = true;
      break;
    }
    frame& f = stack.back();
    if (state* c = f.children.pop_front()) {
      normal_list give = f.carry;
      f.carry = {};
      enter(c, give);
      continue;
    }
    state* s = f.s;
    normal_list back = f.carry;
    const double f_w = s->valid * s->w * s->valid;
    if (f_w > 0) {
      for (normal_ray* r = f.parked.head; r; r = r->next) {
        const vec3 d = sub(r->origin, s->centre);
        const double dd = length_squared(d);
        // An origin at the centre has no direction from it.
        if (dd > 0) r->normal = add(r->normal, scale(d, f_w / (dd * dd * dd)));
      }
    }
    back.append(f.parked);
    stack.pop_back();
    if (stack.empty()) {
      all = back;
    } else {
      frame& parent = stack.back();
      if (f_w > 0) parent.s->w += s->w;
      parent.carry.append(back);
    }
    delete s;
  }
  if (stopped) {
    // Every ray comes back, with what it has so far.
    while (!stack.empty()) {
      frame& f = stack.back();
      all.append(f.carry);
      all.append(f.parked);
      delete f.s;
      stack.pop_back();
    }
    rays = all;
    return false;
  }
  rays = all;
  return true;
}

}  // namespace

bool estimate_normals(const ray_pass& p, ray_list& rays) {
  std::unique_ptr<normal_ray[]> copies(new (std::nothrow) normal_ray[rays.size ? rays.size : 1]);
  if (!copies) return false;
  normal_list list;
  size_t k = 0;
  for (ray* r = rays.head; r; r = r->next, ++k) {
    copies[k].origin = r->origin;
    copies[k].normal = {0, 0, 0};
    list.push(&copies[k]);
  }
  const bool done = normals_pass(p, list);
  k = 0;
  for (ray* r = rays.head; r; r = r->next, ++k)
    r->normal = done ? normalized_or_zero(copies[k].normal) : copies[k].normal;
  return done;
}

// ---- the image's ray pass in tiles

tiled_trace::tiled_trace(const ray_pass& p, const camera_view& view, uint32_t w, uint32_t h, hit_sink sink)
    : pass_(p), view_(view), width_(w), height_(h), sink_(std::move(sink)) {
  view_.set_image_size(static_cast<int>(w), static_cast<int>(h));
  columns_ = (w + kTraceTile - 1) / kTraceTile;
  const uint64_t rows = (uint64_t{h} + kTraceTile - 1) / kTraceTile;
  tiles_ = columns_ * rows;
  // Each tile's passes add at most the whole weight of the root.
  if (tiles_ > 0) pass_.progress_weight = p.progress_weight / static_cast<double>(tiles_);
}

void tiled_trace::run() {
  std::unique_ptr<ray[]> rays;
  for (;;) {
    if (cut_.load(std::memory_order_relaxed)) return;
    const uint64_t t = next_.fetch_add(1, std::memory_order_relaxed);
    if (t >= tiles_) return;
    if (!rays) {
      rays.reset(new (std::nothrow) ray[kTraceTile * kTraceTile]);
      if (!rays) {
        cut_.store(true);
        return;
      }
    }
    if (!trace_tile(t, rays.get())) {
      cut_.store(true);
      return;
    }
    done_.fetch_add(1, std::memory_order_relaxed);
  }
}

bool tiled_trace::trace_tile(uint64_t t, ray* rays) const {
  if (pass_.stopped()) return false;
  const uint32_t x0 = static_cast<uint32_t>(t % columns_) * kTraceTile;
  const uint32_t y0 = static_cast<uint32_t>(t / columns_) * kTraceTile;
  const uint32_t w = std::min(kTraceTile, width_ - x0), h = std::min(kTraceTile, height_ - y0);
  make_tile_rays(rays, view_, x0, y0, w, h);
  ray_list all;
  for (uint32_t k = 0; k < w * h; ++k) all.push(&rays[k]);
  // The tile's progress is summed here and handed on after each pass: the
  // threads do not meet at the camera's counter for every state.
  std::atomic<double> progress{0};
  ray_pass p(pass_);
  p.progress = &progress;
  auto hand_on = [&] {
    if (pass_.progress) pass_.progress->fetch_add(progress.exchange(0));
  };
  ray_list hits = cast_rays(p, all);
  hand_on();
  if (p.stopped()) return false;
  const bool normals = estimate_normals(p, hits);
  hand_on();
  if (!normals || p.stopped()) return false;
  for (ray* r = hits.head; r; r = r->next) {
    const uint32_t k = static_cast<uint32_t>(r - rays);
    const size_t index = static_cast<size_t>(y0 + k / w) * width_ + x0 + k % w;
    sink_(index, length_squared(sub(r->origin, view_.location)), r->normal);
  }
  return true;
}

}  // namespace olm

