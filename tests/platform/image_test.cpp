// Image objects, PNG and JPEG files, and the im Lua module.
#include "platform/image.h"

#include <gtest/gtest.h>

#include "tests/platform/lua_testing.h"
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "platform/im_lua.h"
#include "platform/lua_lock.h"
#include "platform/lua_modules.h"

namespace olm::platform {
namespace {

// Tests images in memory, their PNG and JPEG files, and the Lua module that hands them to scripts.
// Files live in a temporary folder that is deleted with its object, and many are built byte by
// byte so that sizes, checksums and row order are known independently of the loader. Rows count
// from the bottom in an Image and from the top in a file, so expected rows are often mirrored. An
// ImageUse marks an image as in use, and the last tests set such marks against destroy from
// scripts and threads.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string that outlives the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "olm-image-XXXXXX").string();
    // The slash is added here so that the other members can form a path by simple concatenation.
    path_ = std::string(mkdtemp(tmpl.data())) + "/";
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // An empty name gives the folder itself with its trailing slash, which a script can use as a
  // prefix.
  std::string operator/(const std::string& name) const { return path_ + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned. Binary mode keeps the bytes unchanged.
    std::ofstream(path_ + name, std::ios::binary) << bytes;
    return path_ + name;
  }

 private:
  std::string path_;
};

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reports a failed creation with its error text. The optional alpha plane is added after creation,
// since create_image has no parameter for it.
std::shared_ptr<Image> make(int w, int h, ColorSpace space, DataType type, bool alpha = false) {
  ImageResult r = create_image(w, h, space, type);
  EXPECT_TRUE(r.image) << r.error;
  if (alpha) {
    EXPECT_EQ(r.image->add_alpha(), ImageChange::done);
  }
  return r.image;
}

// The value that counts as fully opaque. For float32 that is 1, not the largest number the type
// can hold.
double type_max(DataType type) {
  switch (type) {
    case DataType::byte: return 255;
    case DataType::ushort: return 65535;
    case DataType::int32: return 2147483647;
    case DataType::float32: return 1;
  }
  return 0;
}

// Differs by plane, row and column; high and low bytes of 16-bit values
// differ (a swapped byte order shows); the corners hold 0 and the maximum.
double pattern(const Image& image, int plane, int col, int row) {
  // The zero corner is tested first, so an image of one pixel gets 0 and not the maximum.
  if (col == 0 && row == 0) return 0;
  if (col == image.width() - 1 && row == image.height() - 1) return type_max(image.data_type());
  // Plane 1, column 2, row 3 gives 77 + 26 + 93 = 196, which a byte image stores as it is.
  const int v = plane * 77 + col * 13 + row * 31;
  // Multiplying by 257 repeats the value in both bytes, and the added term makes them differ. For
  // 196 in plane 1 the result is 50372 + 4 = 50376, with a high byte of 196 and a low byte of 200.
  return image.data_type() == DataType::ushort ? (v * 257 + plane * 3 + 1) % 65536 : v % 256;
}

// plane_count includes alpha, so the opaque values of an added alpha plane are overwritten too and
// a round trip compares varied data there.
void fill_pattern(Image& image) {
  for (int p = 0; p < image.plane_count(); ++p)
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.set(p, x, y, pattern(image, p, x, y));
}

// ---- image objects ----------------------------------------------------------

TEST(Image, CreateRejectsSizesOutsideTheLimits) {
  // Zero, a negative number and one past the limit are tried, with the width and the height at
  // fault in turn, so a check of only one side would be noticed.
  const int sizes[][2] = {
      {0, 1}, {1, 0}, {-3, 4}, {Image::kMaxSide + 1, 1}, {1, Image::kMaxSide + 1}};
  for (const auto& s : sizes) {
    ImageResult r = create_image(s[0], s[1], ColorSpace::rgb, DataType::byte);
    EXPECT_FALSE(r.image) << s[0] << " x " << s[1];
    EXPECT_NE(r.error.find("outside 1..65536"), std::string::npos) << r.error;
  }
  // The limit itself is allowed. The other side is 1, which keeps this image to 65536 floats, or
  // 256 KiB.
  EXPECT_TRUE(create_image(Image::kMaxSide, 1, ColorSpace::grey, DataType::float32).image);
}

TEST(Image, NewImageIsZeroAndAddedAlphaIsOpaque) {
  for (DataType type : {DataType::byte, DataType::ushort, DataType::int32, DataType::float32}) {
    SCOPED_TRACE(data_type_name(type));
    auto image = make(3, 2, ColorSpace::rgb, type);
    EXPECT_EQ(image->plane_count(), 3);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image->get(p, x, y), 0);
    ASSERT_EQ(image->add_alpha(), ImageChange::done);
    ASSERT_EQ(image->plane_count(), 4);
    // Samples the last column and row, which a fill that stopped early would leave at zero.
    EXPECT_EQ(image->get(image->alpha_plane(), 2, 1), type_max(type));
    EXPECT_EQ(image->add_alpha(), ImageChange::done);  // has one: no change
    EXPECT_EQ(image->plane_count(), 4);
  }
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. Integer types clamp at both ends
// and take NaN as 0. float32 is not clamped to 0..1, so 1e39, too large for a float, becomes
// infinity.
TEST(Image, SetRoundsAndSaturatesToTheType) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    DataType type;
    double in, out;
  } cases[] = {
      {DataType::byte, -5, 0},
      {DataType::byte, 300, 255},
      {DataType::byte, 2.5, 3},
      {DataType::byte, 2.4, 2},
      {DataType::byte, nan, 0},
      {DataType::ushort, 70000, 65535},
      {DataType::ushort, -1, 0},
      {DataType::ushort, 40000.7, 40001},
      {DataType::int32, 3e9, 2147483647},
      {DataType::int32, -3e9, -2147483648.0},
      {DataType::int32, -2.5, -3},
      {DataType::int32, inf, 2147483647},
      {DataType::float32, 0.1, double(0.1f)},
      {DataType::float32, 1e39, inf},
      {DataType::float32, -1e39, -inf},
  };
  for (const auto& c : cases) {
    // A fresh image for each case, so the neighbour is known to be zero beforehand.
    auto image = make(2, 2, ColorSpace::grey, c.type);
    image->set(0, 1, 1, c.in);
    EXPECT_EQ(image->get(0, 1, 1), c.out) << data_type_name(c.type) << " " << c.in;
    // The element just before the written one in the same row. A write at the wrong offset or with
    // the wrong element width could change it.
    EXPECT_EQ(image->get(0, 0, 1), 0) << "neighbour written";
  }
}

// Follows one image through its states: in use, free, and destroyed. The result tells the reasons
// for a refusal apart, in_use being temporary and destroyed final.
TEST(ImageUse, BlocksDestroyAndAddAlphaUntilReleased) {
  auto image = make(4, 4, ColorSpace::rgb, DataType::byte);
  ImageUse first(image);
  ASSERT_TRUE(first);
  ImageUse moved(std::move(first));  // a move keeps exactly one mark
  EXPECT_EQ(image->use_count(), 1);

  EXPECT_EQ(image->destroy(), ImageChange::in_use);
  EXPECT_EQ(image->add_alpha(), ImageChange::in_use);
  EXPECT_FALSE(image->destroyed());
  // A refused call must leave the image as it was, with its planes in place and no fourth one
  // added.
  EXPECT_NE(image->plane(0), nullptr);
  EXPECT_EQ(image->plane_count(), 3);

  // Dropping the last mark is enough: the same add_alpha that was refused above now succeeds.
  moved.reset();
  EXPECT_EQ(image->use_count(), 0);
  EXPECT_EQ(image->add_alpha(), ImageChange::done);
  {
    ImageUse again(image);  // with alpha in place, adding it is no change
    EXPECT_EQ(image->add_alpha(), ImageChange::done);
  }
  EXPECT_EQ(image->destroy(), ImageChange::done);
  EXPECT_TRUE(image->destroyed());
  EXPECT_EQ(image->plane(0), nullptr);
  // A mark cannot be taken on a destroyed image. The use then tests as false, which is how a
  // caller learns that there are no planes to touch.
  EXPECT_FALSE(ImageUse(image));
  EXPECT_EQ(image->destroy(), ImageChange::destroyed);
  EXPECT_EQ(image->add_alpha(), ImageChange::destroyed);
}

// ---- files ------------------------------------------------------------------

TEST(ImageFiles, PngRoundTripIsExact) {
  TempDir dir;
  // Two colour spaces, two types and alpha on or off make eight files. These are the types PNG can
  // hold; the others are covered by the refusal test.
  for (ColorSpace space : {ColorSpace::grey, ColorSpace::rgb})
    for (DataType type : {DataType::byte, DataType::ushort})
      for (bool alpha : {false, true}) {
        std::ostringstream name;
        name << color_space_name(space) << "_" << data_type_name(type) << (alpha ? "_alpha" : "");
        SCOPED_TRACE(name.str());
        // The sides differ, so swapping width and height or rows and columns cannot go unnoticed.
        auto image = make(7, 5, space, type, alpha);
        fill_pattern(*image);
        const std::string path = dir / (name.str() + ".png");
        ASSERT_EQ(save_png(*image, path), "");
        ImageResult back = load_image(path);
        ASSERT_TRUE(back.image) << back.error;
        EXPECT_EQ(back.image->width(), 7);
        EXPECT_EQ(back.image->height(), 5);
        EXPECT_EQ(back.image->color_space(), space);
        EXPECT_EQ(back.image->data_type(), type);
        EXPECT_EQ(back.image->has_alpha(), alpha);
        // Runs over alpha as well when there is one. ASSERT stops at the first wrong element
        // instead of printing hundreds.
        for (int p = 0; p < image->plane_count(); ++p)
          for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
              ASSERT_EQ(back.image->get(p, x, y), image->get(p, x, y))
                  << "plane " << p << " col " << x << " row " << y;
      }
}

// Another writer's and reader's view (top row first) against ours (row 0 at
// the bottom).
TEST(ImageFiles, PngFileRowsRunFromTheTop) {
  TempDir dir;
  const unsigned char top_first[] = {
      255, 0, 0, 0, 0, 0,    // top: red, black
      0, 255, 0, 0, 0, 255,  // bottom: green, blue
  };
  // The simplified libpng interface wants a zeroed structure with the version filled in before
  // use.
  png_image theirs{};
  theirs.version = PNG_IMAGE_VERSION;
  theirs.width = 2;
  theirs.height = 2;
  theirs.format = PNG_FORMAT_RGB;
  const std::string path = dir / "theirs.png";
  // The row stride of 0 tells libpng that the rows are packed without gaps, here six bytes apart.
  ASSERT_TRUE(png_image_write_to_file(&theirs, path.c_str(), 0, top_first, 0, nullptr));
  ImageResult ours = load_image(path);
  ASSERT_TRUE(ours.image) << ours.error;
  // The file's first row is y = 1 in a two-row image, so reading without the flip would find green
  // here.
  EXPECT_EQ(ours.image->get(0, 0, 1), 255);  // red at the top left
  EXPECT_EQ(ours.image->get(1, 0, 0), 255);  // green at the bottom left
  EXPECT_EQ(ours.image->get(2, 1, 0), 255);  // blue at the bottom right
  EXPECT_EQ(ours.image->get(0, 1, 1), 0);

  // The loaded image is written out again and read by libpng alone. A loader and a saver that both
  // forgot the flip would agree with each other but not with this.
  const std::string saved = dir / "ours.png";
  ASSERT_EQ(save_png(*ours.image, saved), "");
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, saved.c_str()));
  // Set between the two read calls: the first fills in what the file holds, and the second
  // converts to the format asked for here.
  read.format = PNG_FORMAT_RGB;
  // Two columns by two rows by three bytes.
  unsigned char back[12];
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, back, 0, nullptr));
  EXPECT_EQ(std::vector<unsigned char>(back, back + 12),
            std::vector<unsigned char>(top_first, top_first + 12));
}

TEST(ImageFiles, PngPaletteWithTransparencyLoadsAsRgbAlpha) {
  TempDir dir;
  // Two RGBA entries of four bytes. The pixels in the file are only indices into this table, so
  // the loader must expand them and take alpha from the fourth byte.
  const unsigned char colormap[] = {255, 0, 0, 255, 0, 0, 255, 128};  // red opaque, blue half
  const unsigned char indices[] = {0, 1, 1, 0};                        // top row first
  png_image theirs{};
  theirs.version = PNG_IMAGE_VERSION;
  theirs.width = 2;
  theirs.height = 2;
  theirs.format = PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP;
  theirs.colormap_entries = 2;
  const std::string path = dir / "palette.png";
  ASSERT_TRUE(png_image_write_to_file(&theirs, path.c_str(), 0, indices, 0, colormap));
  ImageResult r = load_image(path);
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->color_space(), ColorSpace::rgb);
  EXPECT_EQ(r.image->data_type(), DataType::byte);
  ASSERT_TRUE(r.image->has_alpha());
  EXPECT_EQ(r.image->get(0, 0, 1), 255);  // top left red, opaque
  EXPECT_EQ(r.image->get(3, 0, 1), 255);
  // Index 1 is blue with alpha 128. The value comes back unscaled, and the colour is not
  // multiplied by it.
  EXPECT_EQ(r.image->get(2, 1, 1), 255);  // top right blue, half
  EXPECT_EQ(r.image->get(3, 1, 1), 128);
}

// Writes a JPEG of rows top first with libjpeg.
void write_jpeg(const std::string& path, int w, int h, int components,
                const std::vector<unsigned char>& pixels, bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // Installed before jpeg_create_compress, which may already report through it. The standard
  // handler ends the process on an error, which is acceptable for a writer fed with known input.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so the input description has to be complete before this
  // call. Quality and progression adjust the defaults and therefore come after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // The library advances next_scanline as it accepts rows, so the loop needs no counter of its
  // own.
  while (c.next_scanline < c.image_height) {
    // With 16 columns of 3 components a row is 48 bytes, so row 2 starts at byte 96. The cast is
    // needed because libjpeg takes writable row pointers, though it only reads them when
    // compressing.
    JSAMPROW row = const_cast<unsigned char*>(&pixels[c.next_scanline * size_t(w * components)]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Finishing writes out what is still buffered, so the file may be closed only afterwards.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// 16 x 16, the top half one colour and the bottom half another.
std::string two_band_jpeg(const TempDir& dir, int components, const unsigned char* top,
                          const unsigned char* bottom) {
  std::vector<unsigned char> pixels;
  // Rows are pushed from the top, so y < 8 is the upper half. With one component only the first
  // byte of each colour is used.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < components; ++c) pixels.push_back((y < 8 ? top : bottom)[c]);
  const std::string path = dir / ("bands" + std::to_string(components) + ".jpg");
  write_jpeg(path, 16, 16, components, pixels);
  return path;
}

TEST(ImageFiles, JpegLoadsGreyAndRgbBytesBottomRowFirst) {
  TempDir dir;
  const unsigned char top[] = {200, 40, 60}, bottom[] = {20, 30, 220};
  // For one component the bands are the grey levels 200 and 20, the first bytes of the two
  // colours.
  for (int components : {1, 3}) {
    SCOPED_TRACE(components);
    ImageResult r = load_image(two_band_jpeg(dir, components, top, bottom));
    ASSERT_TRUE(r.image) << r.error;
    EXPECT_EQ(r.image->width(), 16);
    EXPECT_EQ(r.image->height(), 16);
    EXPECT_EQ(r.image->color_space(), components == 1 ? ColorSpace::grey : ColorSpace::rgb);
    EXPECT_EQ(r.image->data_type(), DataType::byte);
    EXPECT_FALSE(r.image->has_alpha());
    // Away from the band edge, where the lossy code rings.
    for (int c = 0; c < components; ++c)
      for (int x = 0; x < 16; ++x) {
        // Row 1 counts from the bottom and lies in the lower band; row 14 is the second row of the
        // file. The tolerance of 6 covers JPEG's loss even at quality 100.
        EXPECT_NEAR(r.image->get(c, x, 1), bottom[c], 6) << "plane " << c;
        EXPECT_NEAR(r.image->get(c, x, 14), top[c], 6) << "plane " << c;
      }
  }
}

// The checksum that PNG puts after each chunk, worked out bit by bit so that hand-made files carry
// valid ones. Otherwise a loader could reject them for the checksum and never reach the condition
// under test.
uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores its numbers with the high byte first: 100000 is 0x000186a0 and becomes 00 01 86 a0.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG whose header claims a width of 100000 and that holds no data.
std::string png_with_huge_header() {
  // The explicit length of 5 is needed because the literal contains zero bytes, at the first of
  // which a plain conversion would stop.
  const std::string ihdr = "IHDR" + be32(100000) + be32(1) + std::string("\x08\0\0\0\0", 5);
  const std::string iend = "IEND";
  // The length 13 counts the data only, 4 + 4 + 5, while the checksum covers the type name as
  // well. That is why ihdr begins with its name.
  return "\x89PNG\r\n\x1a\n" + be32(13) + ihdr + be32(crc32_of(ihdr)) + be32(0) + iend +
         be32(crc32_of(iend));
}

TEST(ImageFiles, BadFilesGiveAnErrorNotAnImage) {
  TempDir dir;
  // Noise compresses badly, so the file is long and its first half ends inside the pixel data, not
  // after it.
  ImageResult noise = create_image(64, 64, ColorSpace::rgb, DataType::byte);
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 64 * 64; ++i) noise.image->set(p, i % 64, i / 64, (i * 7919 + p) % 251);
  ASSERT_EQ(save_png(*noise.image, dir / "good.png"), "");
  const std::string png = read_bytes(dir / "good.png");
  std::string corrupt = png;
  // 8 signature bytes, 4 of length, 4 of type and 4 of width come first, so byte 20 is the start
  // of the height.
  corrupt[20] ^= 0x40;  // inside the header chunk: its checksum fails
  std::vector<unsigned char> noisy;
  for (int i = 0; i < 64 * 64 * 3; ++i) noisy.push_back(uint8_t((i * 7919) % 251));
  write_jpeg(dir / "good.jpg", 64, 64, 3, noisy);
  const std::string jpeg = read_bytes(dir / "good.jpg");
  // On POSIX systems a folder can be opened for reading and fails only at the read, hence a
  // different message from that of an absent file.
  std::filesystem::create_directory(dir / "folder");

  const struct {
    const char* name;
    std::string bytes;  // not written when the name is "missing" or "folder"
    const char* expect;
  } cases[] = {
      {"missing", "", "cannot open"},
      {"folder", "", "cannot read"},
      {"empty.png", "", "is empty"},
      {"text.png", "hello, image", "is not a PNG or JPEG file"},
      {"signature_only.png", png.substr(0, 8), "truncated PNG"},
      {"half.png", png.substr(0, png.size() / 2), "truncated PNG"},
      {"corrupt.png", corrupt, "cannot read PNG"},
      {"huge.png", png_with_huge_header(), "cannot read PNG"},
      {"soi_only.jpg", "\xff\xd8\xff", "cannot read JPEG"},
      {"headers_only.jpg", jpeg.substr(0, 300), "cannot read JPEG"},
      {"half.jpg", jpeg.substr(0, jpeg.size() / 2), "cannot read JPEG"},  // ends in the scan
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string path =
        name == "missing" || name == "folder" ? dir / name : dir.write(name, c.bytes);
    ImageResult r = load_image(path);
    EXPECT_FALSE(r.image) << name;
    EXPECT_NE(r.error.find(c.expect), std::string::npos) << name << ": " << r.error;
    // The message has to name the file, since a caller may show it without further context.
    EXPECT_NE(r.error.find(path), std::string::npos) << name << ": " << r.error;
  }
}

// A PNG of the given header whose one IDAT chunk holds a few bytes of a
// deflate stream: far too little data for the size it declares.
std::string png_declaring(uint32_t width, uint32_t height, int depth, int color,
                          int interlace = 0) {
  // Length, type, data, checksum: the length leaves out the type and the checksum includes it.
  auto chunk = [](const std::string& type, const std::string& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc32_of(type + data));
  };
  // Two sizes of 4 bytes and five single bytes make the 13 that the header must have. The two
  // zeros select the only compression and filter methods that PNG defines.
  const std::string ihdr = be32(width) + be32(height) + char(depth) + char(color) +
                           std::string(2, '\0') + char(interlace);
  // A zlib header, then a stored block of four zero bytes that is not the last.
  const std::string idat("\x78\x01\x00\x04\x00\xfb\xff\x00\x00\x00\x00", 11);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

// The JPEG file with the size in its frame header replaced.
std::string jpeg_declaring(std::string jpeg, uint16_t width, uint16_t height) {
  // Starts after the two-byte start marker and looks for a baseline (c0) or progressive (c2) frame
  // header. From the 0xff on there are two marker bytes, two of length and one of precision, so
  // the height is at 5 and the width at 7.
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    const auto m = uint8_t(jpeg[i + 1]);
    if (uint8_t(jpeg[i]) == 0xff && (m == 0xc0 || m == 0xc2)) {
      jpeg[i + 5] = char(height >> 8);
      jpeg[i + 6] = char(height & 0xff);
      jpeg[i + 7] = char(width >> 8);
      jpeg[i + 8] = char(width & 0xff);
      return jpeg;
    }
  }
  // Reports the failure here, because an unchanged file would load normally and confuse the
  // caller's own checks.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// The progressive file with its last scan repeated: each repeat is one
// more pass over the whole picture.
std::string jpeg_with_scans_repeated(const std::string& jpeg, int times) {
  // A 0xff inside the coded data is followed by a zero byte, so these searches find real markers:
  // the start of the last scan and the end of the image.
  const size_t last = jpeg.rfind("\xff\xda");
  const size_t end = jpeg.rfind("\xff\xd9");
  // The end marker is cut off and put back after the repeats; otherwise a decoder would stop
  // before it reached them.
  std::string out = jpeg.substr(0, end);
  for (int i = 0; i < times; ++i) out += jpeg.substr(last, end - last);
  return out + jpeg.substr(end);
}

// A few bytes may declare a picture of many GiB. Past the cap the file is
// refused before anything is allocated; below it the rows are read as they
// come, so a file that ends early fails after the rows it had. Either way
// the answer is an error text, never an exception.
TEST(ImageFiles, DeclaredSizesPastTheCapAreRefusedBeforeAllocating) {
  TempDir dir;
  // A plain picture keeps the two base files small, since only their headers and scan counts
  // matter here.
  std::vector<unsigned char> pixels(64 * 64 * 3, 90);
  write_jpeg(dir / "small.jpg", 64, 64, 3, pixels);
  write_jpeg(dir / "progressive.jpg", 64, 64, 3, pixels, true);
  const std::string jpeg = read_bytes(dir / "small.jpg");
  const std::string progressive = read_bytes(dir / "progressive.jpg");
  const struct {
    const char* name;
    std::string bytes;
    const char* expect;
  } cases[] = {
      {"rgba16_20000.png", png_declaring(20000, 20000, 16, 6), "declares 20000 x 20000 pixels"},
      {"rgba16_60000.png", png_declaring(60000, 60000, 16, 6), "declares 60000 x 60000 pixels"},
      {"grey_60000.png", png_declaring(60000, 60000, 8, 0, 1), "declares 60000 x 60000 pixels"},
      {"rgb_60000.jpg", jpeg_declaring(jpeg, 60000, 60000), "declares 60000 x 60000 pixels"},
      // Within the cap: 512 MiB of planes that the missing rows never touch.
      {"rgba16_8000.png", png_declaring(8000, 8000, 16, 6), "cannot read PNG"},
      {"interlaced_8000.png", png_declaring(8000, 8000, 16, 6, 1), "cannot read PNG"},
      {"rgb_16000.jpg", jpeg_declaring(jpeg, 16000, 16000), "cannot read JPEG"},
      // 732 MiB of picture and as much of coefficients, which libjpeg zeroes.
      {"progressive_16000.jpg", jpeg_declaring(progressive, 16000, 16000), "needs too much memory"},
      {"many_scans.jpg", jpeg_with_scans_repeated(progressive, 600), "more than 500 scans"},
  };
  // The expected texts separate two kinds of refusal: "declares" for sizes over the cap, and a
  // read error for files within it that run out of data.
  for (const auto& c : cases) {
    const std::string path = dir.write(c.name, c.bytes);
    ImageResult r = load_image(path);
    EXPECT_FALSE(r.image) << c.name;
    EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.name << ": " << r.error;
  }
  // 8 bytes of signature, 25 of header chunk, 23 of data chunk and 12 of end chunk. These 68 bytes
  // ask for 20000 x 20000 x 8 bytes, or 3.2 GB.
  EXPECT_EQ(png_declaring(20000, 20000, 16, 6).size(), 68u);

  // The cap counts every plane at its element size.
  const std::string rgba = png_declaring(100, 100, 16, 6);
  // 100 by 100 pixels with four planes of two bytes need exactly 80000 bytes. A cap of 79999 must
  // refuse the picture and one of 80000 must let it through.
  for (size_t cap : {size_t(100 * 100 * 8 - 1), size_t(100 * 100 * 8)}) {
    // Serves the bytes as a read-only stream, so the cast does not lead to a write into the
    // string.
    FILE* f = fmemopen(const_cast<char*>(rgba.data()), rgba.size(), "rb");
    ASSERT_TRUE(f);
    ImageResult r = load_image(f, "rgba", cap);
    std::fclose(f);
    // The load fails at either cap, because the file is short of data. Only the reason differs, so
    // the test looks for the word and not for success.
    EXPECT_EQ(r.error.find("declares") != std::string::npos, cap < 80000) << cap << r.error;
  }
}

// An interlaced file gives every row once per pass; each pass adds pixels
// to the earlier ones.
TEST(ImageFiles, InterlacedPngReadsExactly) {
  TempDir dir;
  for (DataType type : {DataType::byte, DataType::ushort}) {
    // 13 by 11 is no multiple of the 8 by 8 interlacing pattern, so the passes have uneven widths
    // and heights. Alpha is included.
    auto image = make(13, 11, ColorSpace::rgb, type, true);
    fill_pattern(*image);
    const std::string path = dir / "interlaced.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    const int depth = type == DataType::ushort ? 16 : 8;
    png_set_IHDR(png, info, 13, 11, depth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A row takes 13 x 4 samples: 52 bytes at depth 8 and 104 at depth 16.
    std::vector<std::vector<png_byte>> rows(11, std::vector<png_byte>(13 * 4 * (depth / 8)));
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 13; ++x)
        for (int p = 0; p < 4; ++p) {
          // File row y is image row 10 - y, as the file starts at the top.
          const auto v = unsigned(image->get(p, x, 10 - y));
          if (depth == 16) {
            // PNG wants the high byte first. Column 2, plane 1 is sample 9 and fills bytes 18 and
            // 19.
            rows[y][(x * 4 + p) * 2] = png_byte(v >> 8);
            rows[y][(x * 4 + p) * 2 + 1] = png_byte(v & 0xff);
          } else {
            rows[y][x * 4 + p] = png_byte(v);
          }
        }
    // These point into rows, which must not be resized before the image is written.
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Makes the seven interlacing passes itself, which is why it needs the pointers of the whole
    // image at once and not row by row.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closed before loading, so that the buffered end of the file is on disk.
    std::fclose(f);

    ImageResult back = load_image(path);
    ASSERT_TRUE(back.image) << back.error;
    ASSERT_TRUE(back.image->has_alpha());
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x)
          ASSERT_EQ(back.image->get(p, x, y), image->get(p, x, y))
              << data_type_name(type) << " plane " << p << " col " << x << " row " << y;
  }
}

TEST(ImageFiles, SaveRefusesWhatPngCannotHold) {
  TempDir dir;
  for (DataType type : {DataType::int32, DataType::float32}) {
    const std::string path = dir / "x.png";
    EXPECT_NE(save_png(*make(2, 2, ColorSpace::rgb, type), path).find(data_type_name(type)),
              std::string::npos);
    // The refusal has to come before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  auto image = make(2, 2, ColorSpace::rgb, DataType::byte);
  EXPECT_NE(save_png(*image, dir / "no/such/folder.png").find("cannot create"), std::string::npos);
  ASSERT_EQ(image->destroy(), ImageChange::done);
  // A destroyed image has no planes to write, so saving must answer with an error text; its
  // wording is left open.
  EXPECT_NE(save_png(*image, dir / "gone.png"), "");
}

// ---- the Lua module -----------------------------------------------------------

class ImLua : public ::testing::Test {
 protected:
  // The module's result is dropped, so the chunks rely on opening to set the global im.
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, luaopen_im);
    lua_call(L, 0, 0);
  }
  // Runs before the members are destroyed, so the Lua state is closed before the temporary folder
  // is removed.
  void TearDown() override { close_lua_state(L); }

  std::string run(const std::string& code) { return testing::run_chunk(L, code); }
  // Gives an empty pointer when the global holds no image or a destroyed one. The returned pointer
  // shares ownership and stays valid after the value has left the Lua stack.
  std::shared_ptr<Image> global_image(const char* name) {
    lua_getglobal(L, name);
    std::shared_ptr<Image> image = to_image(L, -1);
    lua_pop(L, 1);
    return image;
  }
  // Shares the image with Lua without copying pixels, so later changes from C++ are visible to the
  // script.
  void set_global_image(const char* name, std::shared_ptr<Image> image) {
    push_image(L, std::move(image));
    lua_setglobal(L, name);
  }

  lua_State* L = nullptr;
  TempDir dir;
};

TEST_F(ImLua, ScriptsCreateInspectAndIndexImages) {
  // Depth counts colour planes only and stays 3 after AddAlpha, while the alpha is reached as
  // plane 3. The row kept in a local writes through to the image, and 1234.6 is rounded to 1235.
  // The zeros around it show that plane, row and column are not mixed up.
  ASSERT_EQ(run(R"(
    img = im.ImageCreate(4, 3, im.RGB, im.USHORT)
    assert(img:Width() == 4 and img:Height() == 3 and img:Depth() == 3)
    assert(img:ColorSpace() == im.RGB and img:DataType() == im.USHORT)
    assert(not img:HasAlpha())
    img:AddAlpha()
    assert(img:HasAlpha() and img:Depth() == 3)
    assert(img[3][2][1] == 65535, "alpha starts opaque")
    local row = img[1][2]
    row[3] = 1234.6
    assert(img[1][2][3] == 1235)
    assert(img[0][2][3] == 0 and img[1][1][3] == 0 and img[1][2][2] == 0)
    grey = im.ImageCreate(2, 2, im.GRAY, im.FLOAT)
    assert(grey:Depth() == 1 and grey:ColorSpace() == im.GRAY and grey:DataType() == im.FLOAT)
    grey[0][1][0] = 0.25
    assert(tostring(img):find("image 4x3 RGB ushort alpha"))
  )"),
            "");
  auto img = global_image("img");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->get(1, 3, 2), 1235);  // [plane][row][col] is (plane, col, row)
  // The script set plane 0, row 1, column 0. A float holds 0.25 exactly, so no tolerance is
  // needed.
  EXPECT_EQ(global_image("grey")->get(0, 0, 1), 0.25);
  EXPECT_EQ(run("assert(im.BYTE ~= im.USHORT and im.INT ~= im.FLOAT and im.RGB ~= im.GRAY)"), "");
}

TEST_F(ImLua, ScriptsSaveAndLoadFiles) {
  lua_pushstring(L, (dir / "").c_str());
  lua_setglobal(L, "dir");
  // Files that cannot be read or written give nil and a text, so a script may handle them; only
  // wrong arguments raise errors. The format name is accepted in either case and may be left out.
  EXPECT_EQ(run(R"(
    local img = im.ImageCreate(3, 2, im.RGB, im.BYTE)
    img[2][1][0] = 77
    assert(img:Save(dir .. "a.png", "PNG") == true)
    assert(im.FileImageSave(dir .. "b.png", "png", img) == true)
    for _, name in ipairs{"a.png", "b.png"} do
      local back = assert(im.FileImageLoad(dir .. name))
      assert(back:Width() == 3 and back[2][1][0] == 77)
    end
    local none, err = im.FileImageLoad(dir .. "missing.png")
    assert(none == nil and err:find("cannot open"), err)
    local ok, err = im.ImageCreate(2, 2, im.GRAY, im.FLOAT):Save(dir .. "f.png")
    assert(ok == nil and err:find("float"), err)
  )"),
            "");
}

// With the colon form the image itself is not counted, so the path of img:Save() is argument 1. In
// img.Width(5) the image is argument 1. Errors from indexing name the plane, row or column and its
// allowed range instead.
TEST_F(ImLua, ArgumentErrorsNameFunctionAndArgument) {
  const struct {
    const char* code;
    const char* expect;
  } cases[] = {
      {"im.ImageCreate()", "bad argument #1 to 'ImageCreate' (number expected, got no value)"},
      {"im.ImageCreate(0, 5, im.RGB, im.BYTE)",
       "bad argument #1 to 'ImageCreate' (width must be 1..65536)"},
      {"im.ImageCreate(5, 65537, im.RGB, im.BYTE)",
       "bad argument #2 to 'ImageCreate' (height must be 1..65536)"},
      {"im.ImageCreate(4, 4, 7, im.BYTE)", "bad argument #3 to 'ImageCreate' (unknown color space"},
      {"im.ImageCreate(4, 4, im.RGB, 'x')",
       "bad argument #4 to 'ImageCreate' (number expected, got string)"},
      {"im.ImageCreate(4, 4, im.RGB, 9)", "bad argument #4 to 'ImageCreate' (unknown data type"},
      {"im.FileImageLoad()", "bad argument #1 to 'FileImageLoad' (string expected, got no value)"},
      {"im.FileImageSave('a.png', 'PNG', 5)",
       "bad argument #3 to 'FileImageSave' (image expected, got number)"},
      {"im.FileImageSave('a.png', 'BMP', img)",
       "bad argument #2 to 'FileImageSave' (format 'BMP' not supported"},
      {"img:Save('a.png', 'TIFF')", "bad argument #2 to 'Save' (format 'TIFF' not supported"},
      {"img:Save()", "bad argument #1 to 'Save' (string expected, got no value)"},
      {"img.Width(5)", "bad argument #1 to 'Width' (image expected, got number)"},
      {"img.Width({})", "bad argument #1 to 'Width' (image expected, got table)"},
      {"local p = img[3]", ":1: image plane index 3 outside 0..2"},
      {"local p = img[0.5]", ":1: image plane index 0.5 outside 0..2"},
      {"local r = img[0][3]", ":1: image row index 3 outside 0..2"},
      {"img[0][0][4] = 1", ":1: image column index 4 outside 0..3"},
      {"local v = img[0][0][-1]", ":1: image column index -1 outside 0..3"},
      {"local v = img[0][0].x", ":1: image column index must be a number, got string"},
      {"img[0][0][0] = 'a'", ":1: image element value must be a number, got string"},
      {"img[0] = 1", ":1: image elements are set as image[plane][row][col] = value"},
      {"img.Width = 1", ":1: image elements are set as image[plane][row][col] = value"},
      {"getmetatable(img[0]).__index(5, 1)", "image proxy expected, got number"},
      {"img:Destroy() img:Width()", "calling 'Width' on bad self (image was destroyed)"},
      {"local r = img[0][0] img:Destroy() local v = r[0]", ":1: image was destroyed"},
      {"img:Destroy() img:Destroy()", "calling 'Destroy' on bad self (image was destroyed)"},
  };
  for (const auto& c : cases) {
    // Made anew for every case, since some of them destroy it.
    ASSERT_EQ(run("img = im.ImageCreate(4, 3, im.RGB, im.BYTE)"), "");
    const std::string error = run(c.code);
    // Some of the expected texts stop early on purpose, which leaves the rest of those messages
    // free to change.
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.code << "\n  gave: " << error;
  }
}

TEST_F(ImLua, EngineFindsAndPushesImages) {
  // Stands for an engine function that takes an image from a script. check_image raises the Lua
  // error itself, so what follows it can use the result without a test.
  lua_register(L, "width_of", [](lua_State* S) {
    lua_pushinteger(S, check_image(S, 1)->width());
    return 1;
  });
  EXPECT_NE(run("width_of(5)").find("bad argument #1 to 'width_of' (image expected, got number)"),
            std::string::npos);
  auto image = make(5, 2, ColorSpace::grey, DataType::byte);
  set_global_image("pushed", image);
  EXPECT_EQ(run("assert(width_of(pushed) == 5)"), "");
  // Compares pointers, not contents: the script and the engine must hold the very same image.
  EXPECT_EQ(global_image("pushed"), image);
  lua_pushnumber(L, 1);
  EXPECT_FALSE(to_image(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(run("pushed:Destroy()"), "");
  // The Lua value still exists after Destroy, but to_image gives nothing for it. check_image below
  // raises an error that says why.
  EXPECT_FALSE(global_image("pushed"));
  EXPECT_NE(run("width_of(pushed)").find("bad argument #1 to 'width_of' (image was destroyed)"),
            std::string::npos);
}

// The renderer writes an output's picture from its workers; a script holding
// the same image must not be able to free it or add a plane under them.
TEST_F(ImLua, ImageInUseCannotBeDestroyedOrReshaped) {
  auto image = make(8, 8, ColorSpace::rgb, DataType::byte);
  ImageUse output(image);
  set_global_image("out", image);
  // Both calls go through pcall, since a refusal is raised as an error. Afterwards the only Lua
  // reference is dropped and a full collection is forced, so the finalizer runs while the output
  // still holds its mark.
  EXPECT_EQ(run(R"(
    local ok, err = pcall(out.Destroy, out)
    assert(not ok and err:find("image is in use by the renderer"), err)
    ok, err = pcall(out.AddAlpha, out)
    assert(not ok and err:find("image is in use by the renderer"), err)
    assert(not out:HasAlpha() and out[2][7][7] == 0)
    out = nil
    collectgarbage("collect")
  )"),
            "");
  ASSERT_NE(image->plane(2), nullptr);  // the Lua object is gone, the pixels stay
  image->set(2, 7, 7, 9);
  EXPECT_EQ(image->get(2, 7, 7), 9);

  set_global_image("out", image);
  // Once the mark is gone, the two calls refused before must succeed on the same image.
  output.reset();
  EXPECT_EQ(run("out:AddAlpha() assert(out:HasAlpha()) out:Destroy()"), "");
  EXPECT_TRUE(image->destroyed());
}

// ---- threads --------------------------------------------------------------------

// Workers write the picture while the script reads it, saves it and tries to
// destroy it; run under the address and thread sanitizers.
TEST_F(ImLua, ImageConcurrencyWorkersWriteWhileScriptReadsAndSaves) {
  auto image = make(32, 32, ColorSpace::rgb, DataType::byte, true);
  // Held for as long as the workers run. It keeps the planes in place, so the workers need no mark
  // of their own.
  ImageUse output(image);
  set_global_image("out", image);
  lua_pushstring(L, (dir / "live.png").c_str());
  lua_setglobal(L, "path");
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      // Relaxed order is enough because the flag carries no data; the joins below do the
      // synchronizing. The counter is unsigned, so it may wrap.
      for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        // With 1024 pixels, i = 40 in worker 2 gives (1240 + 2) % 1024 = 218. The step of 31
        // shares no factor with 1024, so a worker gets round to all the pixels, and the workers
        // often meet on the same ones.
        const size_t k = (i * 31u + unsigned(t)) % output->pixel_count();
        for (int p = 0; p < output->plane_count(); ++p)
          store_element(output->plane_as<uint8_t>(p) + k, uint8_t(i));
      }
    });
  // Runs on the test's own thread. The values read are unpredictable, so the chunk asks only that
  // reading and saving work and that Destroy is refused.
  const std::string error = run(R"(
    for round = 1, 50 do
      local sum = 0
      for y = 0, 31 do
        local row = out[1][y]
        for x = 0, 31 do sum = sum + row[x] end
      end
      assert(sum >= 0)
      assert(out:Save(path))
      assert(not pcall(out.Destroy, out))
    end
  )");
  // The workers are stopped and joined before the error is examined: a std::thread destroyed while
  // still joinable would end the program.
  stop = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(error, "");
  // The last save must be a complete, readable file even though pixels changed while it was
  // written.
  EXPECT_TRUE(load_image(dir / "live.png").image);
  output.reset();
  EXPECT_EQ(run("out:Destroy()"), "");
}

// Short uses from other threads against a script's destroy: once destroy
// succeeds no thread may get at the planes (ASan reports any use).
TEST(ImageConcurrency, DestroyRacesWithShortUses) {
  // Repeated, since a single round may not hit the moment at which a use and the destroy meet.
  for (int round = 0; round < 20; ++round) {
    auto image = make(64, 64, ColorSpace::grey, DataType::float32);
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t)
      users.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          // Taken and dropped for each write, which leaves gaps in which destroy can succeed. The
          // test of the mark must come before the planes are touched.
          ImageUse use(image);
          if (!use) return;
          // 4096 is 64 x 64, so the index stays inside the plane.
          store_element(use->plane_as<float>(0) + (i % 4096), float(i));
        }
      });
    while (image->destroy() != ImageChange::done) std::this_thread::yield();
    // The threads refer to the local image, so they have to finish before the round ends.
    for (auto& u : users) u.join();
    EXPECT_EQ(image->plane(0), nullptr);
  }
}

}  // namespace
}  // namespace olm::platform
