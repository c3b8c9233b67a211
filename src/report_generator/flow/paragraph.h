// Paragraphs: inline markup in one style, broken into lines between words by
// the real widths of the font, and drawn line by line.
#pragma once

#include <string>
#include <vector>

#include "report_generator/flow/canvas.h"
#include "report_generator/flow/color.h"

namespace zelvane::report_generator::flow {

enum class Alignment { kLeft, kCenter, kRight };

struct ParagraphStyle {
  std::string name;
  std::string font_name = "Helvetica";
  double font_size = 10;
  double leading = 12;
  Alignment alignment = Alignment::kLeft;
  double space_before = 0;
  double space_after = 0;
  Color text_color = kBlack;
};

struct Paragraph {
  std::string markup;
  ParagraphStyle style;
};

// One stretch of a line in one colour, already in Windows-1252.
struct LineSegment {
  std::string win_ansi;
  Color color;
};

struct ParagraphLine {
  std::vector<LineSegment> segments;
  double width = 0;
};

// A paragraph broken into lines for one width.
struct LaidParagraph {
  ParagraphStyle style;
  std::vector<ParagraphLine> lines;
  double width = 0;  // the width it was laid out for

  double height() const { return static_cast<double>(lines.size()) * style.leading; }
  // The lines [first, last) as a paragraph of their own, for a page break.
  LaidParagraph slice(size_t first, size_t last) const;
  // Draws the lines with the paragraph's top left corner at (x, top).
  void draw(Canvas& canvas, double x, double top) const;
};

// Breaks `paragraph` into lines no wider than `width`: between words, white
// space at either end dropped and runs of it between words made one space;
// a word wider than `width` breaks at the line's edge.
LaidParagraph lay_out(const Paragraph& paragraph, double width, Canvas& canvas);

}  // namespace zelvane::report_generator::flow
