// Printed lines from positioned words: words that share a baseline form one
// line whatever their font sizes, and a raised or lowered smaller word (a
// superscript, a subscript) joins the line it sits in. Internal to the order
// parser.
#pragma once

#include <string>
#include <vector>

namespace zelvane::pdf_parser::internal {

// One word on a page: its text and its box, in points from the page's
// top-left corner. The box runs from the font's ascent to its descent.
struct PositionedWord {
  std::string text;
  double left = 0;
  double top = 0;
  double height = 0;
};

// Words whose baselines lie within this many points of the previous one's
// (in baseline order) share a line: producers wander by up to about 1 pt
// along a row, while two printed lines lie several points apart.
inline constexpr double kBaselineJitter = 1.5;

// Lays words out as lines: each line left to right, words joined by one
// blank, lines top to bottom and separated by line feeds. Empty when there
// are no words.
std::string layout_lines(const std::vector<PositionedWord>& words);

}  // namespace zelvane::pdf_parser::internal
