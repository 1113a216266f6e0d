// Smallest ball enclosing a list of points.
#include "math/miniball.h"

namespace olm {

void miniball::clear() {
  points_.clear();
  reset_basis();
}

void miniball::reset_basis() {
  size_ = 0;
  centre_[0] = vec3{0, 0, 0};
  current_ = 0;
  current_r2_ = -1;
}

bool miniball::push(const vec3& p) {
  const int m = size_;
  if (m == 0) {
    q0_ = p;
    centre_[0] = p;
    r2_[0] = 0;
  } else {
    vec3 v = sub(p, q0_);
    std::array<double, kMaxBasis> a{};
    for (int i = 1; i < m; ++i) a[i] = dot(v_[i], v) * 2 / z_[i];
    for (int i = 1; i < m; ++i) v = sub(v, scale(v_[i], a[i]));
    const double z = 2 * dot(v, v);
    // p is (nearly) affinely dependent on the basis: no new ball through it.
    if (z < 1e-32 * current_r2_) return false;
    v_[m] = v;
    z_[m] = z;
    const double e = length_squared(sub(p, centre_[m - 1])) - r2_[m - 1];
    const double f = e / z;
    // Qualified: the member add() hides the vector one.
    centre_[m] = olm::add(centre_[m - 1], scale(v, f));
    r2_[m] = r2_[m - 1] + e * f / 2;
  }
  current_ = m;
  current_r2_ = r2_[m];
  size_ = m + 1;
  return true;
}

double miniball::excess(const vec3& p) const {
  return length_squared(sub(p, centre_[current_])) - current_r2_;
}

void miniball::move_to_front(int i) {
  if (support_end_ == i) support_end_ = next_[i];
  const int end = static_cast<int>(points_.size());
  if (next_[end] == i) return;
  next_[prev_[i]] = next_[i];
  prev_[next_[i]] = prev_[i];
  next_[i] = next_[end];
  prev_[i] = end;
  prev_[next_[end]] = i;
  next_[end] = i;
}

// The ball of the points before `stop` with the current basis on its boundary.
// The points that were outside it move to the front of the list; support_end_
// marks the end of them.
void miniball::move_to_front_recursion(int stop) {
  const int end = static_cast<int>(points_.size());
  support_end_ = next_[end];
  if (size_ == kMaxBasis) return;
  for (int k = next_[end]; k != stop;) {
    const int j = k;
    k = next_[k];
    if (excess(points_[j]) > 0 && push(points_[j])) {
      move_to_front_recursion(j);
      pop();
      move_to_front(j);
    }
  }
}

// Pivoting: start from the first point, then repeatedly take the point of
// greatest excess into the basis; stop when none is outside or the ball
// stops growing (rounding).
void miniball::pivot_over_list() {
  const int end = static_cast<int>(points_.size());
  int t = next_[next_[end]];
  move_to_front_recursion(t);
  double max_excess = 0;
  double old_r2 = -1;
  do {
    max_excess = 0;
    int pivot = end;
    for (int k = t; k != end; k = next_[k]) {
      const double e = excess(points_[k]);
      if (e > max_excess) {
        max_excess = e;
        pivot = k;
      }
    }
    if (max_excess > 0) {
      t = support_end_;
      if (t == pivot) t = next_[t];
      old_r2 = current_r2_;
      push(points_[pivot]);
      move_to_front_recursion(support_end_);
      pop();
      move_to_front(pivot);
    }
  } while (max_excess > 0 && current_r2_ > old_r2);
}

void miniball::build() {
  const int n = static_cast<int>(points_.size());
  next_.resize(n + 1);
  prev_.resize(n + 1);
  for (int i = 0; i <= n; ++i) {
    next_[i] = i == n ? 0 : i + 1;
    prev_[i] = i == 0 ? n : i - 1;
  }
  reset_basis();
  pivot_over_list();
}

}  // namespace olm
