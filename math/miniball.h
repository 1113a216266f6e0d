// Smallest ball enclosing a list of points.
//
// Move-to-front with pivoting over a linked list of the points, with an
// incremental support basis of at most four points: each push solves for the
// smallest ball with the basis points on its boundary by orthogonalising the
// new point against the earlier ones. The list storage is reused between
// builds; nothing else allocates.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "math/small_math.h"

namespace olm {

class miniball {
 public:
  void add(const vec3& p) { points_.push_back(p); }
  void reserve(std::size_t n) { points_.reserve(n); }
  // Forgets the points and the ball; keeps the storage.
  void clear();
  std::size_t size() const { return points_.size(); }

  // Computes the ball of the points added so far.
  void build();

  // The ball of the last build; squared radius −1 when there is none (no
  // build yet, or no points).
  const vec3& centre() const { return centre_[current_]; }
  double squared_radius() const { return current_r2_; }

 private:
  static constexpr int kMaxBasis = 4;

  void reset_basis();
  bool push(const vec3& p);
  void pop() { --size_; }
  double excess(const vec3& p) const;
  void move_to_front(int i);
  void move_to_front_recursion(int stop);
  void pivot_over_list();

  std::vector<vec3> points_;
  // Circular doubly linked list over points_; index points_.size() is the sentinel.
  std::vector<int> next_, prev_;
  int support_end_ = 0;

  // Support basis. Level k holds the ball through the first k + 1 basis
  // points; v_[k] is the k-th point minus the first, made orthogonal to the
  // earlier v, and z_[k] = 2|v_[k]|².
  int size_ = 0;
  vec3 q0_{0, 0, 0};
  std::array<vec3, kMaxBasis> v_{};
  std::array<double, kMaxBasis> z_{};
  std::array<vec3, kMaxBasis> centre_{};
  std::array<double, kMaxBasis> r2_{};
  int current_ = 0;          // level of the last successful push (a pop keeps it)
  double current_r2_ = -1;
};

}  // namespace olm
