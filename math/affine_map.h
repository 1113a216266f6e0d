// Affine maps of space and the rotation builders.
//
// An affine map is a 3x3 matrix M (by rows) and a translation t: p ↦ M·p + t.
// It is a plain record of 12 doubles; the builders write into caller-owned
// records, allocate nothing and may run on any thread.
#pragma once

#include "math/small_math.h"

namespace olm {

struct affine_map {
  mat3 m = mat3_identity;
  vec3 t{0, 0, 0};
};

// M·p + t.
constexpr vec3 affine_apply(const affine_map& a, const vec3& p) { return add(mat3_apply(a.m, p), a.t); }

// result = a after b: M = Ma·Mb, t = Ma·tb + ta. result may be a or b.
void affine_compose(affine_map& result, const affine_map& a, const affine_map& b);

// result.M = along·(n nᵀ) + across·(cos angle·(I − n nᵀ) + sin angle·[n]×) with
// n the axis normalised (a zero axis stays zero); result.t = 0. With both
// scales 1 it is the right-handed rotation by angle about the axis; with
// angle 0, along −1 and across 1 it is the reflection in the plane
// perpendicular to the axis.
void affine_axis_rotation(affine_map& result, const vec3& axis, double angle, double along,
                          double across);

// result = Rx(ax)·Ry(ay)·Rz(az): applied to a point the z rotation acts first.
void rotation_from_euler(mat3& result, const vec3& angles);

// The rotation that turns the direction of `from` into the direction of `to`.
// A zero vector is used as it is (no direction).
void rotation_from_to(mat3& result, const vec3& from, const vec3& to);

}  // namespace olm
