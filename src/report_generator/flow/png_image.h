// PNG files decoded to plain 8-bit pixels with libpng, so that a damaged or
// unusual file becomes a failure with libpng's own words instead of taking
// the process down.
#pragma once

#include <string>
#include <vector>

namespace zelvane::report_generator::flow {

struct PngPixels {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;    // width * height * 3, rows top to bottom
  std::vector<unsigned char> alpha;  // width * height, or empty when every pixel is opaque
};

// Any bit depth, colour type (palette and transparency chunk included) and
// interlacing. Throws LayoutError when the file cannot be read or decoded.
PngPixels read_png(const std::string& path);

}  // namespace zelvane::report_generator::flow
