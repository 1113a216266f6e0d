// The set engine's pools, set objects and the folding of compositions.
#include "render/sets/fset.h"
#include "tests/math/geometry_testing.h"

#include <gtest/gtest.h>

#include <thread>

namespace olm {
namespace {

using testing::scaled;

// The checks fit classes of eight bytes each, numbered from 0: (size - 1) / 8 gives 0 for 8, 1 for
// both 9 and 16, and 255 for 2048.
TEST(FastPool, SizeClassesAndReuseOnOneThread) {
  EXPECT_EQ(fast_pool::size_class(8), 0);
  EXPECT_EQ(fast_pool::size_class(9), 1);
  EXPECT_EQ(fast_pool::size_class(16), 1);
  EXPECT_EQ(fast_pool::size_class(2048), 255);
  void* a = pool_allocate(24);
  pool_release(a, 24);
  // 17 and 24 bytes both fall in class 2, since 16 / 8 and 23 / 8 both round down to 2, so the
  // block freed as 24 bytes can serve a request for 17.
  EXPECT_EQ(pool_allocate(17), a) << "a freed block is the next one handed out for its class";
  pool_release(a, 24);
}

TEST(FastPool, BlockFreedOnAnotherThreadJoinsThatPool) {
  void* a = pool_allocate(40);
  void* again = nullptr;
  std::thread t([&] {
    // The block goes on the free list of the thread that frees it, not the one that allocated it,
    // so the next request of that class here gets it back.
    pool_release(a, 40);
    again = pool_allocate(40);
    pool_release(again, 40);
    // The thread's free lists go back to the heap when it ends (a leak
    // checker sees it).
  });
  t.join();
  // Only the addresses are compared: the block was released again on the thread and must not be
  // read. The join makes the thread's write to again visible here.
  EXPECT_EQ(again, a);
}

TEST(FsetCompose, FoldsAffineMapsAndKeepsUnionsInner) {
  fset_ref a = fset_ref::adopt(new fmap_affine(scaled(0.5, {1, 0, 0})));
  fset_ref b = fset_ref::adopt(new fmap_affine(scaled(2, {0, 1, 0})));
  fset_ref ab = fset_ref::adopt(compose_sets(a.get(), b.get()));
  ASSERT_EQ(ab->kind(), fk_affine);
  vec3 p{1, 1, 1};
  ab->map_point(p);  // a(b(p)) = 0.5·(2p + (0,1,0)) + (1,0,0)
  EXPECT_EQ(p, (vec3{2, 1.5, 1}));

  fset_ref u = fset_ref::adopt(new fset_union);
  fset_ref au = fset_ref::adopt(compose_sets(a.get(), u.get()));
  ASSERT_EQ(au->kind(), fk_compos);
  // Composing onto a composition folds b into its outer map instead of nesting, so the result is
  // (b∘a)∘u with the union still innermost.
  fset_ref bau = fset_ref::adopt(compose_sets(b.get(), au.get()));
  ASSERT_EQ(bau->kind(), fk_compos);
  auto* c = static_cast<fset_compos*>(bau.get());
  EXPECT_EQ(c->inner, u.get());
  ASSERT_EQ(c->outer->kind(), fk_affine);
  p = {0, 0, 0};
  c->outer->map_point(p);  // b(a(0)) = 2·(1,0,0) + (0,1,0)
  EXPECT_EQ(p, (vec3{2, 1, 0}));
  EXPECT_FALSE(compose_sets(nullptr, nullptr));
  // With one side null the other comes back with a reference of its own, as both only and u
  // release one at the end.
  fset_ref only = fset_ref::adopt(compose_sets(nullptr, u.get()));
  EXPECT_EQ(only.get(), u.get());
}

TEST(FsetUnion, BoundsChildrenAndSamples) {
  fset_ref u = fset_ref::adopt(new fset_union);
  fset_ref inner = fset_ref::adopt(new fset_union);
  fset_ref a = fset_ref::adopt(new fmap_affine(scaled(0.5, {3, 0, 0})));
  fset_ref ai = fset_ref::adopt(compose_sets(a.get(), inner.get()));
  auto* un = static_cast<fset_union*>(u.get());
  un->add(ai.get());
  un->add(inner.get());
  EXPECT_EQ(un->child(0), inner.get()) << "a composition's child is its inner set";
  EXPECT_EQ(un->child(1), inner.get());
  EXPECT_EQ(un->child(2), nullptr);

  set_bounds b;
  EXPECT_FALSE(u->map_bounds(b)) << "radius -1 gives no bound";
  vec3 p;
  EXPECT_FALSE(u->sample_point(p, 0));
  un->centre = {1, 2, 3};
  un->radius = 2;
  ASSERT_TRUE(u->sample_point(p, 0));
  EXPECT_EQ(p, (vec3{1, 2, 3}));
  EXPECT_FALSE(a->sample_point(p, 1)) << "maps have only sample 0";

  // The children of a map applied to a union are the map applied to the
  // union's members.
  auto* in = static_cast<fset_union*>(inner.get());
  in->centre = {0, 0, 0};
  in->radius = 1;
  fset_ref b2 = fset_ref::adopt(new fmap_affine(scaled(0.25, {0, 0, 0})));
  in->add(b2.get());
  // The caller deletes the iterator and owns a reference to each child that next returns, hence
  // the adopt.
  fset_iter* it = ai->children();
  fset_ref c0 = fset_ref::adopt(it->next());
  EXPECT_FALSE(it->next());
  delete it;
  ASSERT_EQ(c0->kind(), fk_affine);
  // The two maps fold into one, with scale 0.5 · 0.25 = 0.125.
  EXPECT_DOUBLE_EQ(static_cast<fmap_affine*>(c0.get())->map.m[0], 0.125);
  sphere s;
  ASSERT_TRUE(ai->map_sphere({{0, 0, 0}, 1}, s));
  EXPECT_EQ(s.centre, (vec3{3, 0, 0}));
  EXPECT_DOUBLE_EQ(s.radius, 0.5);
  // Break the cycle-free graph all the same, as release_sets does.
  un->clear();
  in->clear();
}

// A shared graph is not counted while threads walk it, through its cycles
// too; unshared, the counts are as before.
TEST(FsetShare, SharingReachesEverySetAndLeavesTheCounts) {
  fset_ref u = fset_ref::adopt(new fset_union);
  fset_ref a = fset_ref::adopt(new fmap_affine(scaled(0.5, {1, 0, 0})));
  fset_ref loop = fset_ref::adopt(compose_sets(a.get(), u.get()));  // u contains itself
  auto* un = static_cast<fset_union*>(u.get());
  // This closes the cycle u → loop → u. Counting alone could not free it, so the test must end
  // with un->clear().
  un->add(loop.get());
  un->add(a.get());
  auto* c = static_cast<fset_compos*>(loop.get());
  const fset* parts[] = {u.get(), loop.get(), c->outer, c->inner, a.get()};
  std::vector<int32_t> before;
  for (const fset* s : parts) before.push_back(s->ref_count());
  {
    shared_set_graph shared(u.get());
    for (const fset* s : parts) EXPECT_TRUE(s->shared());
    // Inside this scope neither the references handed out nor their releases move a count. The
    // iterator has to go before the scope ends, or a reference taken uncounted would be given back
    // counted.
    fset_iter* it = u->children();
    while (fset* child = it->next()) child->release();
    delete it;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(parts[i]->ref_count(), before[i]) << i;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_FALSE(parts[i]->shared()) << i;
    EXPECT_EQ(parts[i]->ref_count(), before[i]) << i;
  }
  u->acquire();
  EXPECT_EQ(u->ref_count(), before[0] + 1);
  u->release();
  un->clear();
}

}  // namespace
}  // namespace olm
