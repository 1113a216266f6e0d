// The icon strip: loading a bitmap strip, and the program's own icons.
#include "host/app/icon_strip.h"

#include <array>
#include <cmath>

namespace olm {
namespace {

constexpr int kSide = 16;
constexpr int kIcons = 11;

using Colour = std::array<std::uint8_t, 4>;  // RGBA

// One 16 by 16 icon, top row first, transparent where nothing is drawn.
// Shapes are tested at pixel centres, so edges come out crisp.
class Icon {
 public:
  void rect(double x0, double y0, double x1, double y1, Colour c) {
    shade([&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, c);
  }
  void disc(double cx, double cy, double r, Colour c) {
    shade([&](double x, double y) { return std::hypot(x - cx, y - cy) <= r; }, c);
  }
  void ring(double cx, double cy, double r0, double r1, Colour c) {
    shade([&](double x, double y) {
      const double d = std::hypot(x - cx, y - cy);
      return d >= r0 && d <= r1;
    }, c);
  }
  void triangle(double ax, double ay, double bx, double by, double cx, double cy, Colour c) {
    auto edge = [](double px, double py, double qx, double qy, double x, double y) {
      return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    shade([&](double x, double y) {
      const double e0 = edge(ax, ay, bx, by, x, y), e1 = edge(bx, by, cx, cy, x, y),
                   e2 = edge(cx, cy, ax, ay, x, y);
      return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
    }, c);
  }
  // A thick segment.
  void line(double x0, double y0, double x1, double y1, double width, Colour c) {
    shade([&](double x, double y) {
      const double dx = x1 - x0, dy = y1 - y0;
      double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2;
    }, c);
  }
  const std::array<Colour, kSide * kSide>& pixels() const { return px_; }

 private:
  template <class Inside>
  void shade(Inside inside, Colour c) {
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (inside(x + 0.5, y + 0.5)) px_[y * kSide + x] = c;
  }
  std::array<Colour, kSide * kSide> px_{};
};

constexpr Colour kInk{40, 44, 52, 255};
constexpr Colour kGreen{46, 160, 67, 255};
constexpr Colour kRed{207, 34, 46, 255};
constexpr Colour kBlue{52, 101, 190, 255};
constexpr Colour kAmber{235, 170, 30, 255};
constexpr Colour kSky{120, 180, 235, 255};
constexpr Colour kPale{238, 238, 238, 255};

// The order is the strip's: run, stop, pause, camera, open, save, light,
// fractal, zoom, refresh, settings.
std::array<Icon, kIcons> draw_icons() {
  std::array<Icon, kIcons> icons;
  icons[0].triangle(4, 2, 4, 14, 14, 8, kGreen);
  icons[1].rect(3, 3, 13, 13, kRed);
  icons[2].rect(3, 2, 7, 14, kBlue);
  icons[2].rect(9, 2, 13, 14, kBlue);
  // Camera: body, lens, viewfinder.
  icons[3].rect(1, 5, 15, 14, kInk);
  icons[3].rect(4, 3, 8, 5, kInk);
  icons[3].disc(8, 9.5, 3.2, kSky);
  icons[3].disc(8, 9.5, 1.4, kInk);
  // Open: a folder with its flap raised.
  icons[4].rect(1, 4, 7, 6, kAmber);
  icons[4].rect(1, 6, 15, 14, kAmber);
  icons[4].triangle(3, 8, 16, 8, 14, 14, Colour{250, 205, 90, 255});
  // Save: a disk with its label and shutter.
  icons[5].rect(2, 2, 14, 14, kBlue);
  icons[5].rect(4, 2, 12, 7, kPale);
  icons[5].rect(5, 10, 11, 14, kInk);
  // Light: a bulb with rays.
  for (int k = 0; k < 8; ++k) {
    const double a = k * 3.14159265358979 / 4;
    icons[6].line(8 + 4.5 * std::cos(a), 8 + 4.5 * std::sin(a), 8 + 7 * std::cos(a),
                  8 + 7 * std::sin(a), 1.2, kAmber);
  }
  icons[6].disc(8, 8, 3.5, Colour{255, 220, 60, 255});
  // Fractal: a triangle of triangles, two levels deep.
  const double tri[3][2] = {{8, 1}, {1, 14}, {15, 14}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Two halvings towards corners j then i: p / 4 + v_j / 4 + v_i / 2.
      double v[3][2];
      for (int k = 0; k < 3; ++k)
        for (int axis = 0; axis < 2; ++axis)
          v[k][axis] = tri[k][axis] / 4 + tri[j][axis] / 4 + tri[i][axis] / 2;
      icons[7].triangle(v[0][0], v[0][1], v[1][0], v[1][1], v[2][0], v[2][1], Colour{150, 70, 190, 255});
    }
  // Zoom: a lens and its handle.
  icons[8].ring(6.5, 6.5, 3.2, 5, kInk);
  icons[8].disc(6.5, 6.5, 3.2, kSky);
  icons[8].line(10, 10, 14.5, 14.5, 2.5, kInk);
  // Refresh: three quarters of a ring and an arrow head.
  icons[9].ring(8, 8, 4, 6, kGreen);
  icons[9].rect(8, 0, 16, 8, Colour{0, 0, 0, 0});
  icons[9].triangle(8, 0.5, 8, 9.5, 13, 5, kGreen);
  // Settings: a cog.
  for (int k = 0; k < 6; ++k) {
    const double a = k * 3.14159265358979 / 3;
    icons[10].line(8 + 3 * std::cos(a), 8 + 3 * std::sin(a), 8 + 7 * std::cos(a),
                   8 + 7 * std::sin(a), 2.6, kInk);
  }
  icons[10].disc(8, 8, 5, kInk);
  icons[10].disc(8, 8, 2, Colour{0, 0, 0, 0});
  return icons;
}

}  // namespace

IconStrip IconStrip::builtin() {
  // Laid out as a bitmap stores a strip, and loaded like one.
  const std::array<Icon, kIcons> icons = draw_icons();
  const int width = kSide * kIcons;
  std::vector<std::uint8_t> bgra(std::size_t(width) * kSide * 4);
  for (int i = 0; i < kIcons; ++i)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const Colour& c = icons[i].pixels()[y * kSide + x];
        std::uint8_t* p = &bgra[(std::size_t(kSide - 1 - y) * width + std::size_t(i * kSide + x)) * 4];
        p[0] = c[2];
        p[1] = c[1];
        p[2] = c[0];
        p[3] = c[3];
      }
  IconStrip strip;
  strip.load(width, kSide, 32, bgra);
  return strip;
}

bool IconStrip::load(int width, int height, int bits_per_pixel, std::span<const std::uint8_t> pixels) {
  count_ = 0;
  size_ = 0;
  pixels_.clear();
  if ((bits_per_pixel != 24 && bits_per_pixel != 32) || height < 1 || width < height ||
      width % height != 0)
    return false;
  const int bpp = bits_per_pixel / 8;
  // Bitmap rows are padded to four bytes.
  const std::size_t stride = (std::size_t(width) * std::size_t(bpp) + 3) / 4 * 4;
  if (pixels.size() < stride * std::size_t(height)) return false;
  const int n = width / height;
  const std::size_t image_bytes = std::size_t(height) * std::size_t(height) * std::size_t(bpp);
  pixels_.resize(image_bytes * std::size_t(n));
  for (int i = 0; i < n; ++i)
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* src =
          &pixels[stride * std::size_t(height - 1 - y) + std::size_t(i) * std::size_t(height) * std::size_t(bpp)];
      std::uint8_t* dst = &pixels_[image_bytes * std::size_t(i) + std::size_t(y) * std::size_t(height) * std::size_t(bpp)];
      for (int x = 0; x < height; ++x, src += bpp, dst += bpp) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (bpp == 4) dst[3] = src[3];
      }
    }
  count_ = n;
  size_ = height;
  bytes_per_pixel_ = bpp;
  return true;
}

std::span<const std::uint8_t> IconStrip::image(int i) const {
  if (i < 0 || i >= count_) return {};
  const std::size_t bytes = std::size_t(size_) * std::size_t(size_) * std::size_t(bytes_per_pixel_);
  return {pixels_.data() + bytes * std::size_t(i), bytes};
}

}  // namespace olm
