// libpng reports errors by longjmp. Everything that longjmp may cross lives
// in the caller's frame and is reached through pointers, so no C++ object is
// skipped or left half-updated; the message is copied out before returning.
#include "report_generator/flow/png_image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "report_generator/flow/layout_error.h"

namespace zelvane::report_generator::flow {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct Decoding {
  std::FILE* file = nullptr;
  char message[256] = "";
  std::vector<unsigned char> pixels;  // rows of `channels` bytes per pixel
  std::vector<png_bytep> rows;
  unsigned width = 0;
  unsigned height = 0;
  int channels = 0;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* decoding = static_cast<Decoding*>(png_get_error_ptr(png));
  std::snprintf(decoding->message, sizeof decoding->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Sizes the buffers; false when there is no memory for them. A separate
// function so that no C++ object lives in the frame that calls setjmp.
bool make_rows(Decoding& decoding, size_t row_bytes) {
  try {
    decoding.pixels.resize(row_bytes * decoding.height);
    decoding.rows.resize(decoding.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (unsigned y = 0; y < decoding.height; ++y) {
    decoding.rows[y] = decoding.pixels.data() + row_bytes * y;
  }
  return true;
}

// Reads the image as 8-bit RGB or RGBA rows; false with the message set on
// any libpng error.
bool decode(Decoding* decoding) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, decoding, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(decoding->message, sizeof decoding->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (info == nullptr) png_error(png, "out of memory");
  png_init_io(png, decoding->file);
  png_read_info(png, info);
  // Palette, low bit depths and a transparency chunk to 8-bit samples and
  // an alpha channel; 16-bit samples scaled to 8; grey to RGB.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  decoding->width = png_get_image_width(png, info);
  decoding->height = png_get_image_height(png, info);
  decoding->channels = png_get_channels(png, info);
  if (decoding->channels != 3 && decoding->channels != 4) png_error(png, "unexpected channels");
  if (!make_rows(*decoding, png_get_rowbytes(png, info))) png_error(png, "out of memory");
  png_read_image(png, decoding->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

PngPixels split_channels(const Decoding& decoding) {
  PngPixels pixels;
  pixels.width = decoding.width;
  pixels.height = decoding.height;
  const size_t count = static_cast<size_t>(decoding.width) * decoding.height;
  if (decoding.channels == 3) {
    pixels.rgb = decoding.pixels;
    return pixels;
  }
  pixels.rgb.reserve(count * 3);
  pixels.alpha.reserve(count);
  bool opaque = true;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* pixel = decoding.pixels.data() + i * 4;
    pixels.rgb.insert(pixels.rgb.end(), pixel, pixel + 3);
    pixels.alpha.push_back(pixel[3]);
    opaque = opaque && pixel[3] == 0xFF;
  }
  if (opaque) pixels.alpha.clear();
  return pixels;
}

}  // namespace

PngPixels read_png(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw LayoutError("cannot open " + path + ": " + std::strerror(errno));
  Decoding decoding;
  decoding.file = file.get();
  if (!decode(&decoding)) {
    throw LayoutError(path + " is not a readable PNG image: " + decoding.message);
  }
  return split_channels(decoding);
}

}  // namespace zelvane::report_generator::flow
