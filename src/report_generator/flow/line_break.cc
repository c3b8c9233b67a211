// Greedy line filling; only text that overflows is measured character by
// character.
#include "report_generator/flow/line_break.h"

#include <algorithm>

namespace zelvane::report_generator::flow {

// Adds widths one character at a time and returns the index of the first character that pushes the
// sum past width + kFuzz. A width smaller than the first character gives 0.
size_t fitting_prefix(std::string_view win_ansi, double width, Font font, Canvas& canvas) {
  double used = 0;
  for (size_t i = 0; i < win_ansi.size(); ++i) {
    used += canvas.text_width(font.name, font.size, win_ansi.substr(i, 1));
    if (used > width + kFuzz) return i;
  }
  return win_ansi.size();
}

std::vector<std::string> wrap_text(const std::string& win_ansi, double width, Font font,
                                   Canvas& canvas) {
  // Measuring the whole text first returns a fitting text untouched, blank runs included.
  if (canvas.text_width(font.name, font.size, win_ansi) <= width + kFuzz) return {win_ansi};

  const double space = canvas.text_width(font.name, font.size, " ");
  std::vector<std::string> lines;
  std::string line;
  double line_width = 0;
  size_t pos = 0;
  while (pos < win_ansi.size()) {
    // Skipping blanks here is what drops them at breaks and collapses runs between words.
    if (win_ansi[pos] == ' ') {
      ++pos;
      continue;
    }
    const size_t end = std::min(win_ansi.find(' ', pos), win_ansi.size());
    std::string_view word = std::string_view(win_ansi).substr(pos, end - pos);
    pos = end;
    const double word_width = canvas.text_width(font.name, font.size, word);
    if (!line.empty() && line_width + space + word_width <= width + kFuzz) {
      line += ' ';
      line += word;
      line_width += space + word_width;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // A word wider than the line: as much as fits on each line.
    while (canvas.text_width(font.name, font.size, word) > width + kFuzz) {
      // At least one character per line, so the loop advances even when a single character is
      // wider than the line.
      const size_t fitting = std::max<size_t>(fitting_prefix(word, width, font, canvas), 1);
      lines.emplace_back(word.substr(0, fitting));
      word.remove_prefix(fitting);
    }
    line = word;
    line_width = canvas.text_width(font.name, font.size, word);
  }
  // A text of only blanks that is still too wide yields one empty line rather than none.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace zelvane::report_generator::flow
