// The logo: PNG files of every colour type, bit depth and interlacing
// decoded to the pixels they show and drawn 30 x 30 pt in the header row;
// damaged files fail with libpng's words instead of ending the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "report_generator/flow/layout_error.h"
#include "report_generator/flow/png_image.h"
#include "report_generator/prep_layout.h"
#include "tests/support/png_fixture/png_fixture.h"
#include "tests/support/report_pdf/report_test_support.h"

namespace zelvane::report_generator {
namespace {

using ::testing::HasSubstr;
using zelvane::testing::PngSpec;

// Each libpng colour type appears at several bit depths, with and without the extra flags. The
// same list feeds both the decoding test and the drawing test below.
const std::vector<PngSpec> kVariants = {
    {PNG_COLOR_TYPE_RGB, 8},
    {PNG_COLOR_TYPE_RGB, 16},
    {PNG_COLOR_TYPE_RGB, 8, true},
    {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
    {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, true},
    {PNG_COLOR_TYPE_GRAY, 1},
    {PNG_COLOR_TYPE_GRAY, 4, true},
    {PNG_COLOR_TYPE_GRAY, 16},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, true},
    {PNG_COLOR_TYPE_PALETTE, 1},
    {PNG_COLOR_TYPE_PALETTE, 2, false, true},
    {PNG_COLOR_TYPE_PALETTE, 8, true, true},
};

// The temporary stream closes at the end of the statement, so the whole file is on disk before
// read_png opens it.
void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// All variants reuse one path, each write replacing the last file. Every fixture is 8 × 8, so rgb
// must hold 8 × 8 × 3 = 192 bytes.
TEST(PngImageTest, DecodesEveryVariantToThePixelsItShows) {
  testing::ScratchFolder scratch;
  for (const PngSpec& spec : kVariants) {
    SCOPED_TRACE(zelvane::testing::png_description(spec));
    const std::string path = scratch.file("logo.png");
    write(path, zelvane::testing::png_bytes(spec));
    const flow::PngPixels pixels = flow::read_png(path);
    ASSERT_EQ(pixels.width, 8u);
    ASSERT_EQ(pixels.height, 8u);
    ASSERT_EQ(pixels.rgb.size(), 8u * 8 * 3);
    // read_png drops the mask when every alpha byte is 0xFF. So this holds only if each spec with
    // alpha has some pixel that is not fully opaque.
    EXPECT_EQ(pixels.alpha.empty(), !spec.alpha) << "opaque pictures carry no mask";
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const auto expected = zelvane::testing::png_expected_pixel(spec, x, y);
        const size_t at = static_cast<size_t>(y * 8 + x);
        const std::array<unsigned char, 3> rgb{pixels.rgb[at * 3], pixels.rgb[at * 3 + 1],
                                               pixels.rgb[at * 3 + 2]};
        ASSERT_EQ(rgb, (std::array<unsigned char, 3>{expected[0], expected[1], expected[2]}))
            << "pixel " << x << "," << y;
        if (spec.alpha) {
          ASSERT_EQ(pixels.alpha[at], expected[3]) << "pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(PngImageTest, DamagedFilesFailWithLibpngsWords) {
  testing::ScratchFolder scratch;
  // The cases are nine truncations, a flipped byte, an empty file and a non-PNG file. An empty
  // cause checks only the prefix read_png adds, since libpng's words differ with where the data
  // stops.
  const std::string whole = zelvane::testing::noisy_png_bytes(48, 48);
  struct Case {
    std::string name;
    std::string bytes;
    std::string cause;
  };
  std::vector<Case> cases;
  for (int percent = 10; percent <= 90; percent += 10) {
    // For a 1000-byte file at 30 % this keeps the first 300 bytes.
    cases.push_back({"cut to " + std::to_string(percent) + " %",
                     whole.substr(0, whole.size() * static_cast<size_t>(percent) / 100), ""});
  }
  cases.push_back(
      {"flipped image byte", zelvane::testing::with_flipped_image_byte(whole), "IDAT: "});
  cases.push_back({"empty", "", ""});
  cases.push_back({"no PNG", "GIF89a and so on", "Not a PNG file"});
  const std::string path = scratch.file("logo.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(path, c.bytes);
    // Reaching ADD_FAILURE means a damaged file decoded. The catch accepts only LayoutError, so
    // any other exception fails the test as well.
    try {
      flow::read_png(path);
      ADD_FAILURE() << "decoded";
    } catch (const flow::LayoutError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path + " is not a readable PNG image: " + c.cause));
    }
  }
  // A missing file fails at fopen, before libpng runs, so it reports the system's error text
  // instead of libpng's.
  EXPECT_THROW(flow::read_png(scratch.file("missing.png")), flow::LayoutError);
}

// The page rendered at 72 dpi (one pixel per point) as rows of RGB pixels.
struct Raster {
  int width = 0;
  int height = 0;
  std::string pixels;

  // x and y are truncated to the pixel holding them, and rows run top to bottom at three bytes a
  // pixel. So (64.5, 59.7) reads from byte (59 × width + 64) × 3.
  std::array<unsigned char, 3> at(double x, double y) const {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
            static_cast<unsigned char>(pixels[i + 2])};
  }
};

// pdftoppm renders only page 1 at 72 dpi and, with -singlefile, writes prefix + ".ppm". The P6
// header is read field by field, and the pixel data that follows must be exactly width × height ×
// 3 bytes.
Raster rasterise(const std::string& pdf, const std::string& scratch_prefix) {
  const std::string command =
      "pdftoppm -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + scratch_prefix + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("pdftoppm failed");
  std::ifstream in(scratch_prefix + ".ppm", std::ios::binary);
  std::string magic;
  int maximum = 0;
  Raster raster;
  in >> magic >> raster.width >> raster.height >> maximum;
  // Skips the single whitespace byte after the maximum value; leaving it in would shift every
  // pixel by one byte.
  in.get();
  raster.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (magic != "P6" || maximum != 255 ||
      raster.pixels.size() != static_cast<size_t>(raster.width * raster.height * 3)) {
    throw std::runtime_error("unexpected pdftoppm output");
  }
  return raster;
}

// Each quarter of the 30 pt square is sampled at its centre and compared with the fixture's pixel
// at the start of the matching 4 × 4 quarter of the 8 × 8 picture. For column 1, row 0 that is
// page point (42 + 22.5, 52.2 + 7.5) = (64.5, 59.7) against picture pixel (4, 0).
TEST(LogoTest, EveryVariantDrawsItsPictureIntoTheThirtyPointSquare) {
  testing::ScratchFolder scratch;
  // The logo cell: 6 pt in from the left margin (x 42 to 72), centred
  // between the row's paddings (y 52.2 to 82.2 from the page's top edge).
  constexpr double kLeft = 42, kTop = 52.2, kSize = 30;
  for (const PngSpec& spec : kVariants) {
    SCOPED_TRACE(zelvane::testing::png_description(spec));
    const std::string logo = scratch.file("logo.png");
    write(logo, zelvane::testing::png_bytes(spec));
    const std::string pdf = scratch.file("prep.pdf");
    _build_pdf(pdf, {}, {}, "Tuesday", "03/03/2026", logo);
    const Raster page = rasterise(pdf, scratch.file("page"));
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int column = quadrant % 2, row = quadrant / 2;
      const auto picture = zelvane::testing::png_expected_pixel(spec, column * 4, row * 4);
      std::array<unsigned char, 3> shown{picture[0], picture[1], picture[2]};
      if (picture[3] == 0) shown = {255, 255, 255};  // the white page through it
      EXPECT_EQ(page.at(kLeft + kSize * (0.25 + 0.5 * column), kTop + kSize * (0.25 + 0.5 * row)),
                shown)
          << "quadrant " << quadrant;
    }
    // Just outside the square the page is white.
    EXPECT_EQ(page.at(kLeft + kSize + 1, kTop + kSize / 4),
              (std::array<unsigned char, 3>{255, 255, 255}));
  }
}

}  // namespace
}  // namespace zelvane::report_generator
