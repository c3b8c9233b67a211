// A PDF document drawn page by page over libharu: the standard fonts
// Helvetica and Helvetica-Bold (not embedded, WinAnsiEncoding), filled
// rectangles, lines, text and PNG images. Every libharu error becomes a
// LayoutError carrying its code; the canvas is then reset for reuse.
// One canvas per document and thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "report_generator/flow/color.h"

namespace zelvane::report_generator::flow {

// Tolerance when comparing heights and positions in points, so that
// rounding in sums of heights never pushes a row or line onto the next page.
inline constexpr double kFuzz = 1e-6;

class Canvas {
 public:
  Canvas();  // throws LayoutError
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Width in points of Windows-1252 text in a standard font.
  double text_width(const std::string& font, double size, std::string_view win_ansi);

  // Starts a new page; coordinates are points from its lower left corner.
  void new_page(double width, double height);
  void fill_rect(double x, double y, double width, double height, Color color);
  void line(double x1, double y1, double x2, double y2, double line_width, Color color);
  // Windows-1252 text with its baseline starting at (x, y).
  void text(double x, double y, const std::string& font, double size, Color color,
            std::string_view win_ansi);
  // The PNG file drawn into the given box, scaled to fill it exactly.
  void image(const std::string& path, double x, double y, double width, double height);
  // Writes the whole document to `path`, creating or replacing the file.
  void save(const std::string& path);

 private:
  struct State;
  void* font_handle(const std::string& font);
  void check(const std::string& step);

  std::unique_ptr<State> state_;
};

}  // namespace zelvane::report_generator::flow
