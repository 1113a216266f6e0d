// Image files: PNG (read and write, through libpng) and JPEG (read, through
// libjpeg).
//
// Both libraries report errors by longjmp from a callback. Every setjmp here
// sits in a small function whose locals are plain data, so a jump passes over
// no destructor; whatever owns memory (the image, row buffers, the file)
// lives in the caller, which the jump never leaves.
#include "platform/image.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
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
  int channels, bit_depth, passes;
  size_t row_bytes;
};

// Reads the header and asks for 8 or 16 bits per sample, palettes as RGB and
// transparency as alpha.
bool png_begin_read(png_structp png, png_infop info, FILE* file, PngLayout* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
  // Text, profiles and the like are skipped unread: their length or their
  // compressed contents could ask for any amount of memory, and nothing
  // here uses them. What other chunks may take is limited as well.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);
  png_set_chunk_malloc_max(png, png_alloc_size_t(8) << 20);
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  out->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->channels = png_get_channels(png, info);
  out->bit_depth = png_get_bit_depth(png, info);
  out->row_bytes = png_get_rowbytes(png, info);
  return true;
}

// One file row (interleaved samples, top row first) to the planes (bottom
// row first), and back.
template <class T>
void split_row(Image& image, int y, const unsigned char* src) {
  const int w = image.width(), channels = image.plane_count();
  const size_t base = size_t(image.height() - 1 - y) * size_t(w);
  for (int c = 0; c < channels; ++c) {
    T* dst = image.plane_as<T>(c) + base;
    for (int x = 0; x < w; ++x) {
      const size_t k = size_t(x) * size_t(channels) + size_t(c);
      dst[x] = sizeof(T) == 2 ? T((src[2 * k] << 8) | src[2 * k + 1]) : T(src[k]);
    }
  }
}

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

// Reads the rows as they come into the planes, through one row buffer. An
// interlaced file gives every row once per pass, each pass adding pixels to
// what the earlier ones left, so the row is first put back together from
// the planes.
template <class T>
bool png_read_rows(png_structp png, Image* image, int passes, unsigned char* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < image->height(); ++y) {
      if (passes > 1) join_row<T>(*image, y, row);
      png_read_row(png, row, nullptr);
      split_row<T>(*image, y, row);
    }
  }
  return true;
}

// Why a file's picture is refused before it is read, or "" when it fits.
std::string too_large(const char* format, const std::string& path, uint64_t width,
                      uint64_t height, uint64_t bytes_per_pixel, size_t max_bytes) {
  const uint64_t bytes = width * height * bytes_per_pixel;
  if (bytes <= max_bytes) return "";
  return std::string(format) + " " + quoted(path) + " declares " + std::to_string(width) +
         " x " + std::to_string(height) + " pixels (" + std::to_string(bytes >> 20) +
         " MiB), more than the " + std::to_string(max_bytes >> 20) +
         " MiB a picture from a file may take";
}

ImageResult read_png(FILE* file, const std::string& path, size_t max_bytes) {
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
  r.error = too_large("PNG", path, layout.width, layout.height,
                      uint64_t(layout.channels) * (wide ? 2 : 1), max_bytes);
  if (!r.error.empty()) return r;
  // The planes start as untouched zero pages: a file that ends early costs
  // the rows it had, not the size it declared.
  r = create_image(int(layout.width), int(layout.height),
                   grey ? ColorSpace::grey : ColorSpace::rgb,
                   wide ? DataType::ushort : DataType::byte, alpha);
  if (!r.image) return r;
  std::vector<unsigned char> row(layout.row_bytes);
  const bool read = wide ? png_read_rows<uint16_t>(png, r.image.get(), layout.passes, row.data())
                         : png_read_rows<uint8_t>(png, r.image.get(), layout.passes, row.data());
  if (!read) return failed();
  return r;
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

// Each scan of a progressive file passes over the whole picture; a small
// file of many tiny scans would cost time out of all proportion.
constexpr int kMaxJpegScans = 500;

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegErrors*>(info->err);
  // Asked for more memory than the limit set below.
  if (info->err->msg_code == JERR_NO_BACKING_STORE)
    std::snprintf(e->text, sizeof e->text, "its progressive data needs too much memory");
  else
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

void jpeg_count_scans(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number <= kMaxJpegScans) return;
  auto* e = reinterpret_cast<JpegErrors*>(info->err);
  std::snprintf(e->text, sizeof e->text, "more than %d scans", kMaxJpegScans);
  std::longjmp(e->jump, 1);
}

bool jpeg_create(jpeg_decompress_struct* d, JpegErrors* e) {
  if (setjmp(e->jump)) return false;
  jpeg_create_decompress(d);
  return true;
}

bool jpeg_read_size(jpeg_decompress_struct* d, JpegErrors* e, FILE* file) {
  if (setjmp(e->jump)) return false;
  jpeg_stdio_src(d, file);
  jpeg_read_header(d, TRUE);
  if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK) {
    std::snprintf(e->text, sizeof e->text, "CMYK JPEG files are not supported");
    return false;
  }
  d->out_color_space = d->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  return true;
}

bool jpeg_begin_read(jpeg_decompress_struct* d, JpegErrors* e) {
  if (setjmp(e->jump)) return false;
  jpeg_start_decompress(d);
  return true;
}

// Rows as they come, until the first damaged one.
bool jpeg_read_rows(jpeg_decompress_struct* d, JpegErrors* e, Image* image,
                    unsigned char* row) {
  if (setjmp(e->jump)) return false;
  const int w = image->width(), h = image->height(), n = image->depth();
  while (d->output_scanline < d->output_height) {
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(d, rows, 1);
    if (e->corrupt) return false;
    const size_t base = size_t(h - int(d->output_scanline)) * size_t(w);
    for (int c = 0; c < n; ++c) {
      uint8_t* dst = image->plane_as<uint8_t>(c) + base;
      for (int x = 0; x < w; ++x) dst[x] = row[x * n + c];
    }
  }
  jpeg_finish_decompress(d);
  return true;
}

ImageResult read_jpeg(FILE* file, const std::string& path, size_t max_bytes) {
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
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpeg_count_scans;
  d.progress = &progress;
  auto failed = [&] {
    r.image.reset();
    r.error = "cannot read JPEG " + quoted(path) + ": " + errors.text;
    return r;
  };
  if (!jpeg_read_size(&d, &errors, file) || errors.corrupt) return failed();
  const int components = d.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  r.error = too_large("JPEG", path, d.image_width, d.image_height, components, max_bytes);
  if (!r.error.empty()) return r;
  // A progressive file keeps the whole picture's coefficients besides the
  // picture, and libjpeg zeroes them before it finds that the data ends
  // early. They may take a quarter of the cap and no more than the picture
  // leaves of it; past that libjpeg fails instead of allocating.
  const size_t picture = size_t(d.image_width) * d.image_height * size_t(components);
  const size_t working = std::min(max_bytes / 4, max_bytes - picture);
  d.mem->max_memory_to_use = long(std::clamp<size_t>(working, 1, LONG_MAX));  // 0: no limit
  if (!jpeg_begin_read(&d, &errors) || errors.corrupt) return failed();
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
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    ImageResult r;
    r.error = system_error("cannot open", path);
    return r;
  }
  return load_image(file.get(), path);
}

ImageResult load_image(FILE* file, const std::string& path, size_t max_bytes) {
  ImageResult r;
  unsigned char head[8];
  const size_t n = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file)) {
    r.error = system_error("cannot read", path);
    return r;
  }
  std::rewind(file);
  try {
    if (n == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0)
      return read_png(file, path, max_bytes);
    if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
      return read_jpeg(file, path, max_bytes);
  } catch (const std::bad_alloc&) {
    r.image.reset();
    r.error = "not enough memory to read " + quoted(path);
    return r;
  }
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
