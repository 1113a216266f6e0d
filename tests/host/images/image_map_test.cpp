#include "host/images/image_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/images/radiance.h"
#include "platform/image.h"

namespace olm {
namespace {

using platform::ColorSpace;
using platform::DataType;
using platform::Image;

std::shared_ptr<Image> make(int w, int h, ColorSpace space, DataType type) {
  auto r = platform::create_image(w, h, space, type);
  EXPECT_TRUE(r.image) << r.error;
  return r.image;
}

// A 4x4 grey byte picture with value 10 * col + 50 * row.
std::shared_ptr<Image> ramp4() {
  auto im = make(4, 4, ColorSpace::grey, DataType::byte);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) im->set(0, col, row, 10 * col + 50 * row);
  return im;
}

TEST(ImageLookup, EachFilterReadsTexelsAtTheirCentres) {
  auto im = ramp4();
  const image_region all{0, 0, 4, 4};
  for (int filter : {0, 1, 2, -1, -2}) {
    // Filtered lookups put pixel i at i / (W - 1), so the last column would
    // sit at s = 1, which wraps to column 0.
    const int n = filter == 0 ? 4 : 3;
    for (int row = 0; row < n; ++row) {
      for (int col = 0; col < n; ++col) {
        // Nearest spans W pixels; the others put pixel centres at i / (W - 1).
        const double s = filter == 0 ? (col + 0.5) / 4 : col / 3.0;
        const double t = filter == 0 ? (row + 0.5) / 4 : row / 3.0;
        double out[4];
        ASSERT_TRUE(image_lookup(*im, all, filter, s, t, out));
        const double v = (10 * col + 50 * row) / 255.0;
        SCOPED_TRACE(testing::Message() << "filter " << filter << " at " << col << "," << row);
        EXPECT_NEAR(out[0], v, 1e-12);
        EXPECT_NEAR(out[1], v, 1e-12);
        EXPECT_NEAR(out[2], v, 1e-12);
        EXPECT_EQ(out[3], 1.0);
      }
    }
  }
}

TEST(ImageLookup, FiltersBlendBetweenTexels) {
  auto im = ramp4();
  const image_region all{0, 0, 4, 4};
  double out[4];
  // Halfway between columns 1 and 2 on row 0: the ramp is linear, so the
  // bilinear and the Catmull-Rom results agree.
  for (int filter : {1, 2}) {
    ASSERT_TRUE(image_lookup(*im, all, filter, 1.5 / 3, 0, out));
    EXPECT_NEAR(out[0], 15 / 255.0, 1e-12) << filter;
  }
}

TEST(ImageLookup, CoordinatesWrapAndFailWhenNotFinite) {
  auto im = ramp4();
  const image_region all{0, 0, 4, 4};
  double a[4], b[4];
  ASSERT_TRUE(image_lookup(*im, all, 0, 1.25, 0.6, a));
  ASSERT_TRUE(image_lookup(*im, all, 0, 0.25, -0.4, b));
  EXPECT_EQ(a[0], b[0]);
  EXPECT_FALSE(image_lookup(*im, all, 1, NAN, 0, a));
  EXPECT_FALSE(image_lookup(*im, all, 1, 0, INFINITY, a));
}

TEST(ImageLookup, IndicesStayInsideTheRegion) {
  // s - floor(s) rounds to 1.0 for a tiny negative s: the index would be W.
  auto im = ramp4();
  double out[4];
  ASSERT_TRUE(image_lookup(*im, {0, 0, 4, 4}, 0, -1e-20, -1e-20, out));
  EXPECT_NEAR(out[0], (30 + 150) / 255.0, 1e-12);
  // A one-pixel picture has no neighbours for any filter.
  auto one = make(1, 1, ColorSpace::rgb, DataType::float32);
  one->set(0, 0, 0, 0.25);
  one->set(1, 0, 0, 0.5);
  one->set(2, 0, 0, 2.0);
  for (int filter : {0, 1, 2}) {
    for (double s : {0.0, 0.3, 0.999, -1e-20}) {
      ASSERT_TRUE(image_lookup(*one, {0, 0, 1, 1}, filter, s, s, out));
      EXPECT_DOUBLE_EQ(out[0], 0.25);
      EXPECT_DOUBLE_EQ(out[1], 0.5);
      EXPECT_DOUBLE_EQ(out[2], 2.0);
    }
  }
}

TEST(ImageLookup, PixelTypesScaleToOneAndAlphaComesFromItsPlane) {
  struct Case {
    DataType type;
    double top;
  } cases[] = {{DataType::byte, 255}, {DataType::ushort, 65535}, {DataType::int32, 2147483647},
               {DataType::float32, 1}};
  for (const Case& c : cases) {
    auto im = make(2, 1, ColorSpace::rgb, c.type);
    ASSERT_EQ(im->add_alpha(), platform::ImageChange::done);
    im->set(0, 1, 0, c.top);
    im->set(3, 1, 0, 0);
    double out[4];
    ASSERT_TRUE(image_lookup(*im, {0, 0, 2, 1}, 0, 0.75, 0, out));
    const double expect = c.type == DataType::int32 ? c.top / 4294967295.0 : 1.0;
    EXPECT_NEAR(out[0], expect, 1e-12) << platform::data_type_name(c.type);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[3], 0.0);
  }
}

TEST(ImageLayout, ShapesPickTheLayout) {
  struct Case {
    int w, h;
    bool env;
    int layout, face_size;
  } cases[] = {
      {64, 64, false, layout_plane, 0},          {64, 64, true, layout_sphere, 64},
      {600, 800, true, layout_vertical_cross, 200}, {800, 600, true, layout_horizontal_cross, 200},
      {600, 100, true, layout_strip, 100},       {512, 256, true, layout_lat_long, 0},
  };
  for (const Case& c : cases) {
    const image_layout l = compute_image_layout(c.w, c.h, c.env);
    EXPECT_EQ(l.layout, c.layout) << c.w << "x" << c.h;
    EXPECT_EQ(l.face_size, c.face_size) << c.w << "x" << c.h;
  }
}

TEST(ImageLayout, CubeDirectionsReadTheirFaceSquares) {
  // Each face square of a cross or strip holds its own value; the axis
  // directions must land on the square the layout assigns to that face.
  const double dirs[6][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (auto [w, h] : {std::pair{600, 800}, std::pair{800, 600}, std::pair{600, 100}}) {
    const image_layout l = compute_image_layout(w, h, true);
    auto im = make(w, h, ColorSpace::grey, DataType::byte);
    for (int f = 0; f < 6; ++f)
      for (int y = 0; y < l.face_size; ++y)
        for (int x = 0; x < l.face_size; ++x)
          im->set(0, l.face_col[f] * l.face_size + x, l.face_row[f] * l.face_size + y, 40 * (f + 1));
    for (int f = 0; f < 6; ++f) {
      double out[4];
      ASSERT_TRUE(image_map_lookup(*im, l, 0, dirs[f], out));
      EXPECT_NEAR(out[0], 40 * (f + 1) / 255.0, 1e-12) << w << "x" << h << " face " << f;
    }
  }
  // The vertical cross reads +z at the centre of column 1, row 2.
  const image_layout l = compute_image_layout(600, 800, true);
  auto im = make(600, 800, ColorSpace::grey, DataType::byte);
  im->set(0, 300, 500, 200);
  const double z[3] = {0, 0, 1};
  double out[4];
  ASSERT_TRUE(image_map_lookup(*im, l, 0, z, out));
  EXPECT_NEAR(out[0], 200 / 255.0, 1e-12);
}

TEST(ImageLayout, LatitudeLongitudeAndSphereCentres) {
  for (auto [w, h] : {std::pair{512, 256}, std::pair{64, 64}}) {
    auto im = make(w, h, ColorSpace::grey, DataType::byte);
    im->set(0, w / 2, h / 2, 255);
    const image_layout l = compute_image_layout(w, h, true);
    const double z[3] = {0, 0, 1};
    double out[4];
    ASSERT_TRUE(image_map_lookup(*im, l, 0, z, out));
    EXPECT_EQ(out[0], 1.0) << w << "x" << h;
  }
  // The zero direction has no cube face.
  const image_layout cross = compute_image_layout(600, 800, true);
  auto im = make(600, 800, ColorSpace::grey, DataType::byte);
  const double zero[3] = {0, 0, 0};
  double out[4];
  EXPECT_FALSE(image_map_lookup(*im, cross, 0, zero, out));
}

// Radiance fixtures written by the tests.
class RadianceFile : public testing::Test {
 protected:
  std::string path_ = (std::filesystem::temp_directory_path() /
                       ("olm_radiance_" + std::to_string(::getpid()) + ".hdr"))
                          .string();
  void TearDown() override { std::filesystem::remove(path_); }
  void write(const std::string& header, const std::vector<uint8_t>& body) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(header.data(), 1, header.size(), f);
    if (!body.empty()) std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
  }
  static std::vector<float> expect(const uint8_t* px) {
    float f[3];
    rgbe_to_float(px, f);
    return {f[0], f[1], f[2]};
  }
  static std::vector<float> at(const Image& im, int x, int y) {
    return {float(im.get(0, x, y)), float(im.get(1, x, y)), float(im.get(2, x, y))};
  }
};

TEST_F(RadianceFile, PixelConversion) {
  const uint8_t a[4] = {128, 64, 0, 129}, black[4] = {200, 200, 200, 0};
  float f[3];
  rgbe_to_float(a, f);
  EXPECT_EQ(f[0], 1.00390625f);
  EXPECT_EQ(f[1], 0.50390625f);
  EXPECT_EQ(f[2], 0.00390625f);
  rgbe_to_float(black, f);
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[2], 0.0f);
}

TEST_F(RadianceFile, FlatPixelsReadBackTopRowFirst) {
  std::vector<uint8_t> body;
  for (int i = 0; i < 6; ++i) body.insert(body.end(), {uint8_t(10 * i), uint8_t(i), 7, uint8_t(120 + i)});
  for (const char* res : {"-Y 2 +X 3\n", "+X 3 -Y 2\n"}) {
    write(std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") + res, body);
    auto im = read_radiance(path_);
    ASSERT_TRUE(im) << res;
    ASSERT_EQ(im->width(), 3);
    ASSERT_EQ(im->height(), 2);
    for (int i = 0; i < 6; ++i)  // file order: top row (row 1) first
      EXPECT_EQ(at(*im, i % 3, 1 - i / 3), expect(&body[4 * i])) << res << " pixel " << i;
  }
}

TEST_F(RadianceFile, RepeatGroupsAndRunLengthScanlines) {
  // Width 10: row one run-length encoded, row two flat with repeat groups.
  std::vector<uint8_t> body = {2, 2, 0, 10};
  // r: a run of 4 then 6 literals; g: a run of 10; b: 10 literals; e: a run.
  body.insert(body.end(), {128 + 4, 50, 6, 1, 2, 3, 4, 5, 6});
  body.insert(body.end(), {128 + 10, 9});
  body.push_back(10);
  for (int i = 0; i < 10; ++i) body.push_back(uint8_t(200 + i));
  body.insert(body.end(), {128 + 10, 130});
  // Flat: one pixel, repeated 1 + 8 (1 << 8 would pass the end).
  body.insert(body.end(), {30, 40, 50, 131, 1, 1, 1, 1, 2, 2, 2, 131, 1, 1, 1, 7});
  write("#?RADIANCE\n\n-Y 2 +X 10\n", body);
  auto im = read_radiance(path_);
  ASSERT_TRUE(im);
  const uint8_t r[10] = {50, 50, 50, 50, 1, 2, 3, 4, 5, 6};
  for (int x = 0; x < 10; ++x) {
    const uint8_t px[4] = {r[x], 9, uint8_t(200 + x), 130};
    EXPECT_EQ(at(*im, x, 1), expect(px)) << "rle " << x;
  }
  const uint8_t p1[4] = {30, 40, 50, 131}, p2[4] = {2, 2, 2, 131};
  EXPECT_EQ(at(*im, 0, 0), expect(p1));
  EXPECT_EQ(at(*im, 1, 0), expect(p1));
  EXPECT_EQ(at(*im, 2, 0), expect(p2));
  EXPECT_EQ(at(*im, 9, 0), expect(p2));
}

TEST_F(RadianceFile, BrokenScanlinesKeepTheRowsRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> second_row;
  } cases[] = {
      {"run past the end", {2, 2, 0, 8, 128 + 9, 1}},
      {"count of zero", {2, 2, 0, 8, 0}},
      {"length disagrees", {2, 2, 0, 9}},
      {"repeat past the end", {3, 3, 3, 130, 1, 1, 1, 8}},
      {"repeat with nothing before", {1, 1, 1, 1}},
      // Empty repeats grow the shift past 64 bits before a real count.
      {"huge shifted repeat", {3, 3, 3, 130, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0,
                               1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 255}},
      {"end of file", {3, 3, 3}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> body;
    for (int i = 0; i < 8; ++i) body.insert(body.end(), {100, 100, 100, 128});
    body.insert(body.end(), c.second_row.begin(), c.second_row.end());
    write("#?RADIANCE\n\n-Y 2 +X 8\n", body);
    auto im = read_radiance(path_);
    ASSERT_TRUE(im) << c.what;
    EXPECT_EQ(at(*im, 7, 1), expect(&body[0])) << c.what;
    EXPECT_EQ(at(*im, 0, 0), (std::vector<float>{0, 0, 0})) << c.what;
  }
}

TEST_F(RadianceFile, MalformedOrOversizedHeadersGiveNoPicture) {
  for (const char* text : {"#?RADIANCE\n-Y 2 +X 3\n", "#?RADIANCE\n\n-Y 2 +Y 3\n",
                           "#?RADIANCE\n\n-Y 0 +X 3\n", "#?RADIANCE\n\n-Y 65537 +X 3\n",
                           "#?RADIANCE\n\n-Y 2 +Z 3\n", "#?RADIANCE\n\n-Y 65536 +X 65536\n"}) {
    write(text, {1, 2, 3, 4});
    EXPECT_FALSE(read_radiance(path_)) << text;
  }
  EXPECT_FALSE(read_radiance(path_ + ".missing"));
}

// The resolution line alone may declare GiB of floats: past the cap the file
// is refused before anything is allocated; below it a file that ends early
// costs the rows it had.
TEST_F(RadianceFile, DeclaredSizesPastTheCapAreRefused) {
  // 16384 x 10923 x 12 bytes is just past 2 GiB.
  write("#?RADIANCE\n\n-Y 16384 +X 10923\n", {1, 2, 3, 4});
  EXPECT_FALSE(read_radiance(path_));
  std::vector<uint8_t> top_row;
  for (int x = 0; x < 10922; ++x) top_row.insert(top_row.end(), {100, 100, 100, 128});
  write("#?RADIANCE\n\n-Y 16384 +X 10922\n", top_row);
  auto im = read_radiance(path_);
  ASSERT_TRUE(im);
  EXPECT_EQ(at(*im, 10921, 16383), expect(top_row.data()));
  EXPECT_EQ(at(*im, 10921, 16382), (std::vector<float>{0, 0, 0}));
  // The cap counts three floats a pixel.
  const std::string file = "#?RADIANCE\n\n-Y 10 +X 20\n";
  for (size_t cap : {size_t(10 * 20 * 12 - 1), size_t(10 * 20 * 12)}) {
    FILE* f = fmemopen(const_cast<char*>(file.data()), file.size(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(read_radiance(f, cap) != nullptr, cap == 2400) << cap;
    std::fclose(f);
  }
}

}  // namespace
}  // namespace olm
