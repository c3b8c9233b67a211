// Small PNG files made to measure for tests: every colour type, bit depth
// and interlacing that a logo may come in, one known picture in all of
// them, and the ways a file gets damaged.
#pragma once

#include <array>
#include <string>

namespace zelvane::testing {

// The picture: its left half red, its right half blue (black and white for
// grey types). With `alpha` its lower half is fully transparent (through
// tRNS for a palette).
struct PngSpec {
  int color_type;  // PNG_COLOR_TYPE_* of libpng
  int bit_depth;
  bool interlaced = false;
  bool alpha = false;  // for palette types: a transparency chunk
  int width = 8;
  int height = 8;
};

// The file's bytes.
std::string png_bytes(const PngSpec& spec);

// The 8-bit RGBA pixel that (x, y) of the picture shows.
std::array<unsigned char, 4> png_expected_pixel(const PngSpec& spec, int x, int y);

// A description for test traces, e.g. "rgb-alpha 16-bit interlaced".
std::string png_description(const PngSpec& spec);

// A picture of pseudo-random noise, so that its image data fills most of the file.
std::string noisy_png_bytes(int width, int height);

// `png` with one byte flipped in the middle of its first IDAT chunk's data
// (its CRC no longer matches).
std::string with_flipped_image_byte(const std::string& png);

}  // namespace zelvane::testing
