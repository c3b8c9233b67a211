// Breaking Windows-1252 text into lines of a given width, measured with the
// font's own widths: between words where it can, inside a word that is
// wider than the whole line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report_generator/flow/canvas.h"

namespace zelvane::report_generator::flow {

// The font that the text is measured in.
struct Font {
  const std::string& name;
  double size;
};

// How many leading characters of `win_ansi` fit into `width`; may be 0.
size_t fitting_prefix(std::string_view win_ansi, double width, Font font, Canvas& canvas);

// `win_ansi` as lines no wider than `width`. A text that fits is the one
// line, unchanged. Otherwise it breaks at blanks (dropped at the break; a
// run of them inside a line stays one blank), and a word wider than
// `width` breaks at the line's edge; every line holds at least one
// character.
std::vector<std::string> wrap_text(const std::string& win_ansi, double width, Font font,
                                   Canvas& canvas);

}  // namespace zelvane::report_generator::flow
