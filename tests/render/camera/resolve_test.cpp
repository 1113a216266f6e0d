#include "render/camera/resolve.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/nodes/ifs_shader.h"
#include "host/nodes/map_nodes.h"
#include "host/nodes/small_maps.h"
#include "host/scene/map_chain.h"
#include "tests/support/picture_fixtures.h"

namespace olm {
namespace {

using testing::picture;

const auto never = [] { return false; };

TEST(Resolve, ByteConversion) {
  const struct {
    double x;
    uint8_t byte;
  } cases[] = {{0, 0}, {1, 255}, {0.5, 128}, {-3, 0}, {7, 255}, {0.0 / 0.0, 0}, {1e300, 255}};
  for (const auto& c : cases) EXPECT_EQ(to_byte(c.x), c.byte) << c.x;
}

TEST(Resolve, BrightnessNeedsNeighboursOnBothAxes) {
  pixel_buffer px;
  ASSERT_TRUE(px.resize(3, 3));
  // A plus sign: the centre has neighbours on both axes, the arms on one.
  for (size_t s : {1u, 3u, 4u, 5u, 7u}) px.depth_write(s, 100, {});
  picture pic(3, 3);
  ASSERT_TRUE(resolve_picture(px, 1, 50, resolve_mode::grayscale, {}, never, pic.planes));
  EXPECT_EQ(pic.r[1], 128);  // neighbours on one axis only: 0.5
  EXPECT_EQ(pic.a[1], 255);
  // Centre: equal depths all round give 0.9 * w / w + 0.1 = 1.
  EXPECT_EQ(pic.r[4], 255);
  EXPECT_EQ(pic.a[0], 0);  // empty corner
}

TEST(Resolve, EmptyPixelsShowTheBackgroundOfTheirFirstSample) {
  pixel_buffer px;
  ASSERT_TRUE(px.resize(4, 2));
  px.set_record(0, 1, 0, 0);  // first sample of pixel 0's block
  px.set_record(1, 0, 1, 0);
  px.set_record(2, 0, 0, 1);
  px.depth_write(7, 9, {});   // pixel 1 covered by its last sample only
  px.depth_write(3, 4, {});   // and a nearer one in the same block
  picture pic(2, 1);
  ASSERT_TRUE(resolve_picture(px, 2, 10, resolve_mode::grayscale, {}, never, pic.planes));
  EXPECT_EQ(pic.r[0], 255);
  EXPECT_EQ(pic.g[0], 0);
  EXPECT_EQ(pic.a[0], 0);
  EXPECT_EQ(pic.a[1], 255);
  EXPECT_EQ(pic.r[1], 128);
}

TEST(Resolve, ColorComesFromTheNearestPointsShader) {
  pixel_buffer px;
  ASSERT_TRUE(px.resize(2, 1));
  // A shader whose chain scales the sample by 0.5: colour = values / 2.
  auto* sh = new ifs_shader_phong;
  auto* half = new ifs_affine(affine_kind::scale);
  half->params = {0.5};
  half->prepare({});
  sh->chain.maps.emplace_back(ref_ptr<ifs>::adopt(half));
  ASSERT_TRUE(sh->chain.validate());
  ifs_shader* table[] = {sh};
  const float v[] = {1, 0.5f, 0};
  const sample_ref samples[] = {{1, v, 3}};
  px.depth_write(0, 4, samples);
  px.depth_write(1, 4, {});  // no sample: white
  picture pic(2, 1);
  ASSERT_TRUE(resolve_picture(px, 1, 10, resolve_mode::color, table, never, pic.planes));
  EXPECT_EQ(pic.r[0], to_byte(0.5 * 0.5));
  EXPECT_EQ(pic.g[0], to_byte(0.25 * 0.5));
  EXPECT_EQ(pic.b[0], 0);
  EXPECT_EQ(pic.r[1], 128);
  EXPECT_EQ(pic.g[1], 128);
  sh->release();
}

TEST(Resolve, StopsWhenCancelled) {
  pixel_buffer px;
  ASSERT_TRUE(px.resize(8, 8));
  px.depth_write(9, 1, {});
  picture pic(8, 8);
  int polls = 0;
  EXPECT_FALSE(resolve_picture(px, 1, 10, resolve_mode::grayscale, {},
                               [&] { return ++polls > 3; }, pic.planes));
  EXPECT_EQ(polls, 4);
}

TEST(Background, ConstantAndDirectionalChains) {
  pixel_buffer px;
  ASSERT_TRUE(px.resize(4, 4));
  px.depth_write(5, 1, {});
  camera_view view;
  view.location = {0, 0, 5};
  view.look_at = {0, 0, 0};
  view.sky = {0, 1, 0};
  view.flags = view_location | view_look_at | view_sky;
  ASSERT_TRUE(view.make_frame());
  view.set_image_size(2, 2);

  map_chain uv;  // input dimension 2: (u, v) pass straight through scale 1... via resize
  auto* keep = new ifs_resize(3);
  keep->in_dim = 2;  // read (u, v); third component 0
  uv.maps.emplace_back(ref_ptr<ifs>::adopt(keep));
  ASSERT_TRUE(uv.validate());
  ASSERT_EQ(uv.in_dim, 2);
  paint_background(px, 2, view, uv);
  EXPECT_FLOAT_EQ(px.record(6, 0), 2 / 4.0f);  // column 2, row 1
  EXPECT_FLOAT_EQ(px.record(6, 1), 1 / 4.0f);
  EXPECT_EQ(px.record(5, 0), 0.0f);  // covered: untouched

  map_chain dir;  // input dimension 3: the unit view direction
  dir.maps.emplace_back(ref_ptr<ifs>::adopt(new ifs_affine(affine_kind::scale)));
  static_cast<ifs_affine*>(dir.maps[0].get())->params = {1};
  dir.maps[0]->prepare({});
  ASSERT_TRUE(dir.validate());
  EXPECT_TRUE(paint_background(px, 2, view, dir));
  for (size_t s : {0u, 6u, 15u}) {
    const double x = px.record(s, 0), y = px.record(s, 1), z = px.record(s, 2);
    EXPECT_NEAR(x * x + y * y + z * z, 1, 1e-6) << s;
    EXPECT_LT(z, 0) << s;  // looking down -z
  }

  // Cancelled before its first row, a chain of either kind paints nothing.
  map_chain constant;  // no input: one colour
  auto* colour = new ifs_affine(affine_kind::affine);
  colour->params = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25, 0.5, 0.75};
  colour->prepare({});
  auto* source = new ifs_resize(3);
  source->in_dim = 0;
  constant.maps.emplace_back(ref_ptr<ifs>::adopt(source));
  constant.maps.emplace_back(ref_ptr<ifs>::adopt(colour));
  ASSERT_TRUE(constant.validate());
  ASSERT_EQ(constant.in_dim, 0);
  for (const map_chain* chain : {&constant, &dir}) {
    ASSERT_TRUE(px.resize(4, 4));
    int polls = 0;
    EXPECT_FALSE(paint_background(px, 2, view, *chain, [&] { return ++polls > 0; }));
    EXPECT_EQ(polls, 1);
    for (size_t s = 0; s < px.size(); ++s) ASSERT_EQ(px.record(s, 0), 0.0f) << s;
  }
  EXPECT_TRUE(paint_background(px, 2, view, constant, [] { return false; }));
  EXPECT_FLOAT_EQ(px.record(3, 2), 0.75f);
}

}  // namespace
}  // namespace olm
