// PNG files written with libpng's own writer, so that every variant is a
// well-formed file and only the damage a test adds is wrong.
#include "tests/support/png_fixture/png_fixture.h"

#include <png.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace zelvane::testing {
namespace {

// libpng calls this as its write callback; `write_png` registers the output string as the I/O
// pointer, so each block of encoded bytes is appended to that string in order.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// The output is an in-memory string, so libpng's flush request has nothing to do.
void no_flush(png_structp) {}

bool is_left(const PngSpec& spec, int x) { return x < spec.width / 2; }
bool is_transparent(const PngSpec& spec, int y) { return spec.alpha && y >= spec.height / 2; }

// One sample of `bit_depth` bits: 0 or the largest value.
unsigned sample(bool full, int bit_depth) { return full ? (1u << bit_depth) - 1 : 0; }

// The samples of pixel (x, y), in the file's channel order.
std::vector<unsigned> samples(const PngSpec& spec, int x, int y) {
  const bool left = is_left(spec, x);
  // A transparent pixel gets opacity 0 and an opaque one the largest sample, e.g. 15 at 4 bits,
  // 65535 at 16.
  const unsigned opacity = sample(!is_transparent(spec, y), spec.bit_depth);
  switch (spec.color_type) {
    case PNG_COLOR_TYPE_GRAY:
      return {sample(!left, spec.bit_depth)};
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return {sample(!left, spec.bit_depth), opacity};
    case PNG_COLOR_TYPE_RGB:
      // RGB puts the left half at full red and the right half at full blue, with green always 0;
      // e.g. x=1 of an 8-pixel-wide 8-bit picture gives {255, 0, 0}.
      return {sample(left, spec.bit_depth), 0, sample(!left, spec.bit_depth)};
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return {sample(left, spec.bit_depth), 0, sample(!left, spec.bit_depth), opacity};
    default:  // palette: 0 red, 1 blue, 2 and 3 the same but transparent
      // A left, transparent pixel gets index 0 + 2 = 2, which the tRNS table set in `write_png`
      // makes fully transparent.
      return {(left ? 0u : 1u) + (is_transparent(spec, y) ? 2u : 0u)};
  }
}

// One row as libpng takes it: with packing, sub-byte samples one per byte;
// 16-bit samples big-endian.
std::vector<png_byte> row_bytes(const PngSpec& spec, int y) {
  std::vector<png_byte> row;
  for (int x = 0; x < spec.width; ++x) {
    for (unsigned value : samples(spec, x, y)) {
      // 16-bit values go out high byte first, e.g. 65535 becomes 0xFF 0xFF; for smaller depths the
      // high byte is skipped.
      if (spec.bit_depth == 16) row.push_back(static_cast<png_byte>(value >> 8));
      row.push_back(static_cast<png_byte>(value & 0xFF));
    }
  }
  return row;
}

std::string write_png(const PngSpec& spec, const std::vector<std::vector<png_byte>>& rows) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so the structs are freed before the failure
  // becomes an exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write the test PNG " + png_description(spec));
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width),
               static_cast<png_uint_32>(spec.height), spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4] = {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}};
    // The palette size is cut to 2 at bit depth 1, the most indices one bit can address.
    png_set_PLTE(png, info, palette, spec.bit_depth == 1 ? 2 : 4);
    if (spec.alpha) {
      png_byte opacity[4] = {255, 255, 0, 0};
      png_set_tRNS(png, info, opacity, 4, nullptr);
    }
  }
  png_write_info(png, info);
  // Packing lets rows carry one sub-byte sample per byte, the layout `row_bytes` produces; libpng
  // packs them into the file's bit layout.
  if (spec.bit_depth < 8) png_set_packing(png);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  // `png_write_image` handles the Adam7 passes itself when the header asks for interlacing, so
  // rows are always given in plain top-to-bottom order.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::string png_bytes(const PngSpec& spec) {
  std::vector<std::vector<png_byte>> rows;
  // One row per y, from the top, as `write_png` expects.
  for (int y = 0; y < spec.height; ++y) rows.push_back(row_bytes(spec, y));
  return write_png(spec, rows);
}

std::array<unsigned char, 4> png_expected_pixel(const PngSpec& spec, int x, int y) {
  const unsigned char opacity = is_transparent(spec, y) ? 0 : 255;
  const bool grey =
      spec.color_type == PNG_COLOR_TYPE_GRAY || spec.color_type == PNG_COLOR_TYPE_GRAY_ALPHA;
  if (grey) {
    const unsigned char level = is_left(spec, x) ? 0 : 255;
    return {level, level, level, opacity};
  }
  // Palette and RGB files show the same picture, so both map the left half to red and the right
  // half to blue.
  if (is_left(spec, x)) return {255, 0, 0, opacity};
  return {0, 0, 255, opacity};
}

std::string png_description(const PngSpec& spec) {
  std::string text;
  switch (spec.color_type) {
    case PNG_COLOR_TYPE_GRAY:
      text = "grey";
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      text = "grey-alpha";
      break;
    case PNG_COLOR_TYPE_RGB:
      text = "rgb";
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      text = "rgb-alpha";
      break;
    default:
      text = spec.alpha ? "palette with transparency" : "palette";
  }
  text += " " + std::to_string(spec.bit_depth) + "-bit";
  if (spec.interlaced) text += " interlaced";
  return text;
}

std::string noisy_png_bytes(int width, int height) {
  const PngSpec spec{PNG_COLOR_TYPE_RGB, 8, false, false, width, height};
  // The fixed seed gives the same noise, and so the same file, on every run.
  std::mt19937 random(7);
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height));
  for (auto& row : rows) {
    // An 8-bit RGB row takes width * 3 bytes; the cast keeps the low byte of each 32-bit draw.
    for (int i = 0; i < width * 3; ++i) row.push_back(static_cast<png_byte>(random()));
  }
  return write_png(spec, rows);
}

std::string with_flipped_image_byte(const std::string& png) {
  const size_t type = png.find("IDAT");
  if (type == std::string::npos || type < 4) throw std::runtime_error("no IDAT chunk");
  uint32_t length = 0;
  // The 4 bytes before the chunk type hold its data length, big-endian; `type < 4` ensures they
  // exist.
  for (size_t i = type - 4; i < type; ++i)
    length = (length << 8) | static_cast<unsigned char>(png[i]);
  std::string damaged = png;
  // The data starts 4 bytes after the type, so a length of 100 flips bit 0x10 of the byte at type
  // + 54; the CRC is left as written, so it no longer matches.
  damaged[type + 4 + length / 2] ^= 0x10;
  return damaged;
}

}  // namespace zelvane::testing
