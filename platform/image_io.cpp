// Image files: PNG (read and write, through libpng) and JPEG (read, through
// libjpeg).
//
// Both libraries report errors by longjmp from a callback. Every setjmp here
// sits in a small function whose locals are plain data, so a jump passes over
// no destructor; whatever owns memory (the image, row buffers, the file)
// lives in the caller, which the jump never leaves.
#include "platform/image.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace olm::platform {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string system_error(const char* what, const std::string& path) {
  return std::string(what) + " " + quoted(path) + ": " + std::strerror(errno);
}

// ---- PNG ----------------------------------------------------------------

struct PngMessage {
  char text[200];
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(m->text, sizeof m->text, "%s", message);
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

struct PngLayout {
  png_uint_32 width, height;
  int channels, bit_depth;
  size_t row_bytes;
};

// Reads the header and asks for 8 or 16 bits per sample, palettes as RGB and
// transparency as alpha.
bool png_begin_read(png_structp png, png_infop info, FILE* file, PngLayout* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->channels = png_get_channels(png, info);
  out->bit_depth = png_get_bit_depth(png, info);
  out->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool png_read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Interleaved file samples (top row first) to planes (bottom row first).
template <class T>
void split_rows(Image& image, const unsigned char* const* rows, int channels, bool wide) {
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = rows[y];
    const size_t base = size_t(h - 1 - y) * size_t(w);
    for (int c = 0; c < channels; ++c) {
      T* dst = image.plane_as<T>(c) + base;
      for (int x = 0; x < w; ++x) {
        const size_t k = size_t(x) * size_t(channels) + size_t(c);
        dst[x] = wide ? T((src[2 * k] << 8) | src[2 * k + 1]) : T(src[k]);
      }
    }
  }
}

ImageResult read_png(FILE* file, const std::string& path) {
  ImageResult r;
  PngMessage message{};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, png_fail, png_ignore_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  struct Guard {
    png_structp* png;
    png_infop* info;
    ~Guard() {
      if (*png) png_destroy_read_struct(png, info, nullptr);
    }
  } guard{&png, &info};
  if (!info) {
    r.error = "cannot read PNG " + quoted(path) + ": out of memory";
    return r;
  }
  auto failed = [&] {
    r.image.reset();
    r.error = std::feof(file) ? "truncated PNG file " + quoted(path)
                              : "cannot read PNG " + quoted(path) + ": " + message.text;
    return r;
  };
  PngLayout layout{};
  if (!png_begin_read(png, info, file, &layout)) return failed();

  const bool grey = layout.channels <= 2;
  const bool alpha = layout.channels % 2 == 0;
  const bool wide = layout.bit_depth == 16;
  r = create_image(int(layout.width), int(layout.height),
                   grey ? ColorSpace::grey : ColorSpace::rgb,
                   wide ? DataType::ushort : DataType::byte);
  if (!r.image) return r;
  if (alpha && r.image->add_alpha() != ImageChange::done) {
    r.image.reset();
    r.error = "not enough memory for the alpha plane of " + quoted(path);
    return r;
  }
  // Not zeroed: a truncated file fails before the buffer is used.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[layout.row_bytes * layout.height]);
  std::vector<png_bytep> rows(layout.height);
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = buffer.get() + y * layout.row_bytes;
  if (!png_read_rows(png, rows.data())) return failed();
  if (wide)
    split_rows<uint16_t>(*r.image, rows.data(), layout.channels, true);
  else
    split_rows<uint8_t>(*r.image, rows.data(), layout.channels, false);
  return r;
}

// One row of planes (bottom row first) to interleaved big-endian samples.
template <class T>
void join_row(const Image& image, int file_row, unsigned char* out) {
  const int w = image.width(), n = image.plane_count();
  const size_t base = size_t(image.height() - 1 - file_row) * size_t(w);
  for (int c = 0; c < n; ++c) {
    const T* src = image.plane_as<T>(c) + base;
    for (int x = 0; x < w; ++x) {
      const T v = load_element(src + x);
      const size_t k = size_t(x) * size_t(n) + size_t(c);
      if constexpr (sizeof(T) == 2) {
        out[2 * k] = uint8_t(v >> 8);
        out[2 * k + 1] = uint8_t(v & 0xff);
      } else {
        out[k] = v;
      }
    }
  }
}

bool png_write_all(png_structp png, png_infop info, FILE* file, const Image* image,
                   unsigned char* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  const bool wide = image->data_type() == DataType::ushort;
  const bool grey = image->color_space() == ColorSpace::grey;
  const int color = grey ? (image->has_alpha() ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                         : (image->has_alpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(image->width()), png_uint_32(image->height()),
               wide ? 16 : 8, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image->height(); ++y) {
    if (wide)
      join_row<uint16_t>(*image, y, row);
    else
      join_row<uint8_t>(*image, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

// ---- JPEG ---------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  bool corrupt;  // a warning about damaged data was given
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, e->text);
  std::longjmp(e->jump, 1);
}

// Level -1 is a warning about damaged or missing data; libjpeg then goes on
// with made-up pixels, which we do not hand out as a picture.
void jpeg_note(j_common_ptr info, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(info->err);
  if (level < 0 && !e->corrupt) {
    info->err->format_message(info, e->text);
    e->corrupt = true;
  }
}

bool jpeg_create(jpeg_decompress_struct* d, JpegErrors* e) {
  if (setjmp(e->jump)) return false;
  jpeg_create_decompress(d);
  return true;
}

bool jpeg_begin_read(jpeg_decompress_struct* d, JpegErrors* e, FILE* file) {
  if (setjmp(e->jump)) return false;
  jpeg_stdio_src(d, file);
  jpeg_read_header(d, TRUE);
  if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK) {
    std::snprintf(e->text, sizeof e->text, "CMYK JPEG files are not supported");
    return false;
  }
  d->out_color_space = d->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(d);
  return true;
}

bool jpeg_read_rows(jpeg_decompress_struct* d, JpegErrors* e, Image* image,
                    unsigned char* row) {
  if (setjmp(e->jump)) return false;
  const int w = image->width(), h = image->height(), n = image->depth();
  while (d->output_scanline < d->output_height) {
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(d, rows, 1);
    const size_t base = size_t(h - int(d->output_scanline)) * size_t(w);
    for (int c = 0; c < n; ++c) {
      uint8_t* dst = image->plane_as<uint8_t>(c) + base;
      for (int x = 0; x < w; ++x) dst[x] = row[x * n + c];
    }
  }
  jpeg_finish_decompress(d);
  return true;
}

ImageResult read_jpeg(FILE* file, const std::string& path) {
  ImageResult r;
  jpeg_decompress_struct d{};
  JpegErrors errors{};
  d.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.emit_message = jpeg_note;
  if (!jpeg_create(&d, &errors)) {
    r.error = "cannot read JPEG " + quoted(path) + ": " + errors.text;
    return r;
  }
  struct Guard {
    jpeg_decompress_struct* d;
    ~Guard() { jpeg_destroy_decompress(d); }
  } guard{&d};
  auto failed = [&] {
    r.image.reset();
    r.error = "cannot read JPEG " + quoted(path) + ": " + errors.text;
    return r;
  };
  if (!jpeg_begin_read(&d, &errors, file)) return failed();
  r = create_image(int(d.output_width), int(d.output_height),
                   d.output_components == 1 ? ColorSpace::grey : ColorSpace::rgb,
                   DataType::byte);
  if (!r.image) return r;
  std::vector<unsigned char> row(size_t(d.output_width) * size_t(d.output_components));
  if (!jpeg_read_rows(&d, &errors, r.image.get(), row.data()) || errors.corrupt)
    return failed();
  return r;
}

}  // namespace

ImageResult load_image(const std::string& path) {
  ImageResult r;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    r.error = system_error("cannot open", path);
    return r;
  }
  unsigned char head[8];
  const size_t n = std::fread(head, 1, sizeof head, file.get());
  if (std::ferror(file.get())) {
    r.error = system_error("cannot read", path);
    return r;
  }
  std::rewind(file.get());
  if (n == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0) return read_png(file.get(), path);
  if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
    return read_jpeg(file.get(), path);
  r.error = n == 0 ? quoted(path) + " is empty" : quoted(path) + " is not a PNG or JPEG file";
  return r;
}

std::string save_png(const Image& image, const std::string& path) {
  if (image.data_type() != DataType::byte && image.data_type() != DataType::ushort)
    return std::string("PNG holds byte and ushort images only, not ") +
           data_type_name(image.data_type());
  if (image.destroyed()) return "the image was destroyed";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return system_error("cannot create", path);

  PngMessage message{};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_fail, png_ignore_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::string error;
  if (!info) {
    error = "cannot write PNG " + quoted(path) + ": out of memory";
  } else {
    std::vector<unsigned char> row(size_t(image.width()) * size_t(image.plane_count()) *
                                   element_size(image.data_type()));
    if (!png_write_all(png, info, file, &image, row.data()))
      error = "cannot write PNG " + quoted(path) + ": " + message.text;
  }
  if (png) png_destroy_write_struct(&png, &info);
  const bool flushed = std::fclose(file) == 0;
  if (error.empty() && !flushed) error = system_error("cannot write", path);
  return error;
}

}  // namespace olm::platform
