// Radiance RGBE reader.
#include "host/images/radiance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/image.h"

namespace olm {
namespace {

using platform::Image;

// Reads Radiance RGBE pictures into float images with three planes. read_radiance skips the
// header, takes the size from the resolution line, then decodes one scanline at a time into a byte
// buffer and converts it with rgbe_to_float. The helpers share nothing but the stream's position,
// so they must run in that order. Each reports malformed or short input by returning false: before
// the image is made this gives a null result, after that it ends the decoding.
struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Skips up to and including the first empty line.
bool skip_header(FILE* f) {
  // Two characters are remembered so that an empty line is also found when lines end in CR LF.
  int prev = -1, prev2 = -1;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n' && (prev == '\n' || (prev == '\r' && prev2 == '\n'))) return true;
    prev2 = prev;
    prev = c;
  }
  return false;
}

// "-Y 2 +X 3" or "+X 3 -Y 2": sign, axis letter, size, twice.
bool read_resolution(FILE* f, int& width, int& height) {
  char line[1025];
  int n = 0;
  for (int c; n < 1024;) {
    c = std::fgetc(f);
    if (c == EOF) return false;
    if (c == '\n') break;
    line[n++] = static_cast<char>(c);
  }
  // The loop stopped because the buffer was full, not at a line end; 1023 characters is the
  // longest line accepted.
  if (n >= 1024) return false;
  line[n] = 0;
  char s1, a1, s2, a2;
  long v1, v2;
  int used = 0;
  // The six conversions are two signs, two letters and two sizes; %n is not counted.
  if (std::sscanf(line, " %c%c %ld %c%c %ld%n", &s1, &a1, &v1, &s2, &a2, &v2, &used) != 6)
    return false;
  // Setting this bit turns X and Y into lower case.
  a1 = static_cast<char>(a1 | 0x20);
  a2 = static_cast<char>(a2 | 0x20);
  if ((a1 != 'x' && a1 != 'y') || (a2 != 'x' && a2 != 'y') || a1 == a2) return false;
  // Checked while still long, so the narrowing to int below cannot lose anything.
  if (v1 < 1 || v2 < 1 || v1 > Image::kMaxSide || v2 > Image::kMaxSide) return false;
  width = static_cast<int>(a1 == 'x' ? v1 : v2);
  height = static_cast<int>(a1 == 'y' ? v1 : v2);
  return true;
}

bool read_bytes(FILE* f, uint8_t* p, size_t n) { return std::fread(p, 1, n, f) == n; }

// Old format: 4-byte groups, (1, 1, 1, k) repeating the previous pixel.
bool read_flat(FILE* f, uint8_t* line, uint64_t n, uint64_t filled) {
  int shift = 0;
  while (filled < n) {
    uint8_t* px = line + 4 * filled;
    if (!read_bytes(f, px, 4)) return false;
    if (px[0] == 1 && px[1] == 1 && px[2] == 1) {
      // A repeat needs a pixel before it; without this check px - 4 would point before the buffer.
      if (filled == 0) return false;
      // Checked before shifting: any nonzero count shifted by 32 passes 65536.
      if (px[3] != 0 && (shift >= 32 || (uint64_t(px[3]) << shift) > n - filled)) return false;
      const uint64_t count = px[3] == 0 ? 0 : uint64_t(px[3]) << shift;
      // The copies start in px itself, overwriting the marker. With a count of 0 the next group is
      // read into the same place.
      for (uint64_t k = 0; k < count; ++k) std::memcpy(px + 4 * k, px - 4, 4);
      filled += count;
      // Consecutive markers form one count, lowest byte first: k = 2 and then k = 1 repeat 2 + 256
      // = 258 pixels. The cap keeps the shift within the 64-bit type.
      shift = std::min(shift + 8, 32);
    } else {
      ++filled;
      shift = 0;
    }
  }
  return true;
}

bool read_scanline(FILE* f, uint8_t* line, int width) {
  const uint64_t n = static_cast<uint64_t>(width);
  if (n < 8 || n > 32767) return read_flat(f, line, n, 0);
  uint8_t head[4];
  if (!read_bytes(f, head, 1)) return false;
  // Run-length data starts with 2, 2 and a byte below 128. Otherwise the four bytes are already
  // the first pixel, so they are kept and read_flat goes on from pixel 1.
  if (head[0] != 2) {
    if (!read_bytes(f, head + 1, 3)) return false;
    std::memcpy(line, head, 4);
    return read_flat(f, line, n, 1);
  }
  if (!read_bytes(f, head + 1, 3)) return false;
  if (head[1] != 2 || head[2] >= 128) {
    std::memcpy(line, head, 4);
    return read_flat(f, line, n, 1);
  }
  // The width is repeated with its high byte first: 4 and 0 mean 1024 pixels.
  if (uint64_t(head[2]) * 256 + head[3] != n) return false;
  // The four components come one after the other, each for the whole line, and are interleaved
  // here into 4-byte pixels.
  for (int comp = 0; comp < 4; ++comp) {
    for (uint64_t i = 0; i < n;) {
      const int c = std::fgetc(f);
      if (c == EOF || c == 0) return false;
      // Above 128 the next byte is repeated, so 131 means three times; 1 to 128 is the number of
      // plain bytes that follow. Neither may run past the end of the line.
      if (c > 128) {
        const uint64_t count = uint64_t(c) - 128;
        const int v = std::fgetc(f);
        if (v == EOF || count > n - i) return false;
        for (uint64_t k = 0; k < count; ++k) line[4 * (i + k) + comp] = static_cast<uint8_t>(v);
        i += count;
      } else {
        const uint64_t count = static_cast<uint64_t>(c);
        if (count > n - i) return false;
        for (uint64_t k = 0; k < count; ++k) {
          const int v = std::fgetc(f);
          if (v == EOF) return false;
          line[4 * (i + k) + comp] = static_cast<uint8_t>(v);
        }
        i += count;
      }
    }
  }
  return true;
}

}  // namespace

void rgbe_to_float(const uint8_t rgbe[4], float out[3]) {
  // An exponent of 0 means black, whatever the other bytes hold.
  if (rgbe[3] == 0) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  // 136 is the exponent's bias of 128 plus 8 for dividing the byte by 256. Byte 128 with exponent
  // 129 gives 128.5 / 128 = 1.00390625.
  const double k = std::ldexp(1.0, int(rgbe[3]) - 136);
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>((rgbe[c] + 0.5) * k);
}

std::shared_ptr<Image> read_radiance(const std::string& path) {
  file_ptr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return read_radiance(f.get());
}

std::shared_ptr<Image> read_radiance(FILE* f, size_t max_bytes) {
  int width = 0, height = 0;
  if (!skip_header(f) || !read_resolution(f, width, height)) return nullptr;
  // Compared before anything is allocated: 1000 by 500 pixels need 6,000,000 bytes.
  if (uint64_t(width) * uint64_t(height) * 3 * sizeof(float) > max_bytes) return nullptr;
  platform::ImageResult made =
      platform::create_image(width, height, platform::ColorSpace::rgb, platform::DataType::float32);
  if (!made.image) return nullptr;
  Image& image = *made.image;
  std::vector<uint8_t> line;
  try {
    line.resize(size_t(width) * 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  float* plane[3] = {image.plane_as<float>(0), image.plane_as<float>(1),
                     image.plane_as<float>(2)};
  for (int y = 0; y < height; ++y) {
    // The rows decoded so far are kept, and the image is still returned.
    if (!read_scanline(f, line.data(), width)) break;
    // The first scanline goes to the highest row, since row 0 is the bottom: with a height of 4, y
    // = 0 fills row 3.
    const size_t row = size_t(height - 1 - y) * size_t(width);
    float rgb[3] = {0, 0, 0};
    const uint8_t* prev = nullptr;
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = line.data() + 4 * size_t(x);
      // A pixel equal to the one before it reuses the converted colour.
      if (!prev || std::memcmp(px, prev, 4) != 0) rgbe_to_float(px, rgb);
      prev = px;
      for (int c = 0; c < 3; ++c) platform::store_element(plane[c] + row + x, rgb[c]);
    }
  }
  return made.image;
}

}  // namespace olm
