// Greedy line breaking over words that may change colour inside, measured
// with the font's own widths.
#include "report_generator/flow/paragraph.h"

#include <algorithm>

#include "report_generator/flow/encoding.h"
#include "report_generator/flow/line_break.h"
#include "report_generator/flow/markup.h"
#include "text/text.h"

namespace zelvane::report_generator::flow {
namespace {

// A word: the pieces between two runs of white space, each in its colour.
struct Word {
  // Neighbouring pieces share a colour only if merged. split_words leaves width at 0; lay_out
  // fills it after encoding.
  std::vector<LineSegment> pieces;
  double width = 0;
};

// in_word carries across runs, so "a<font …>b</font>" is one word of two pieces; only white space
// ends a word.
std::vector<Word> split_words(const std::vector<TextRun>& runs) {
  std::vector<Word> words;
  bool in_word = false;
  for (const TextRun& run : runs) {
    size_t pos = 0;
    std::string piece;
    auto flush_piece = [&] {
      if (piece.empty()) return;
      if (!in_word) {
        words.emplace_back();
        in_word = true;
      }
      auto& pieces = words.back().pieces;
      if (!pieces.empty() && pieces.back().color == run.color) {
        pieces.back().win_ansi += piece;
      } else {
        pieces.push_back({piece, run.color});
      }
      piece.clear();
    };
    while (pos < run.text.size()) {
      const size_t start = pos;
      // Blanks are found on UTF-8 code points, since encoding to Windows-1252 happens per piece
      // later.
      const char32_t code_point = text::next_code_point(run.text, pos);
      if (text::is_space(code_point)) {
        flush_piece();
        in_word = false;
      } else {
        piece.append(run.text, start, pos - start);
      }
    }
    flush_piece();
  }
  return words;
}

// Merging same-colour neighbours keeps one segment per colour change on a line, which draw relies
// on to place segments end to end.
void append_segment(ParagraphLine& line, const LineSegment& segment) {
  if (!line.segments.empty() && line.segments.back().color == segment.color) {
    line.segments.back().win_ansi += segment.win_ansi;
  } else {
    line.segments.push_back(segment);
  }
}

// A word wider than `width` as parts that each fill a line, the last one
// holding what is left.
std::vector<Word> break_word(const Word& word, double width, Font font, Canvas& canvas) {
  // Starts with one empty part. Each piece fills the remaining width of the current part, so a
  // colour change mid-line continues the same part.
  std::vector<Word> parts(1);
  for (const LineSegment& piece : word.pieces) {
    std::string_view rest = piece.win_ansi;
    while (!rest.empty()) {
      size_t fitting = fitting_prefix(rest, width - parts.back().width, font, canvas);
      // Nothing fits and the part already holds text: start a new part. An empty part always takes
      // at least one character, so the loop advances. Example: red "MM" (16.66) in 32.21 leaves
      // 15.55, which takes one black "M".
      if (fitting == 0 && !parts.back().pieces.empty()) {
        parts.emplace_back();
        continue;
      }
      fitting = std::max<size_t>(fitting, 1);
      const std::string_view taken = rest.substr(0, fitting);
      parts.back().pieces.push_back({std::string(taken), piece.color});
      parts.back().width += canvas.text_width(font.name, font.size, taken);
      rest.remove_prefix(fitting);
    }
  }
  return parts;
}

}  // namespace

LaidParagraph lay_out(const Paragraph& paragraph, double width, Canvas& canvas) {
  const ParagraphStyle& style = paragraph.style;
  // Widths are measured after encoding, so a replacement "?" counts at its own width.
  std::vector<Word> words = split_words(parse_markup(paragraph.markup, style.text_color));
  for (Word& word : words) {
    for (LineSegment& piece : word.pieces) {
      piece.win_ansi = to_win_ansi(piece.win_ansi);
      word.width += canvas.text_width(style.font_name, style.font_size, piece.win_ansi);
    }
  }
  const double space_width = canvas.text_width(style.font_name, style.font_size, " ");

  const Font font{style.font_name, style.font_size};
  LaidParagraph laid{style, {}, width};
  for (const Word& whole : words) {
    const std::vector<Word> parts =
        whole.width > width + kFuzz ? break_word(whole, width, font, canvas) : std::vector{whole};
    for (size_t i = 0; i < parts.size(); ++i) {
      const Word& word = parts[i];
      // Each further part of a broken word starts a line of its own.
      ParagraphLine* line = laid.lines.empty() || i > 0 ? nullptr : &laid.lines.back();
      // Otherwise the part joins the last line when the blank and the part fit within width +
      // kFuzz.
      if (line != nullptr && line->width + space_width + word.width > width + kFuzz) line = nullptr;
      if (line == nullptr) {
        line = &laid.lines.emplace_back();
      } else {
        // The joining blank takes the colour of the text before it.
        append_segment(*line, {" ", line->segments.back().color});
        line->width += space_width;
      }
      for (const LineSegment& piece : word.pieces) append_segment(*line, piece);
      line->width += word.width;
    }
  }
  return laid;
}

LaidParagraph LaidParagraph::slice(size_t first, size_t last) const {
  // Keeps style and width so a slice aligns like the whole; [first, last) must lie within lines.
  LaidParagraph part{style, {}, width};
  part.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(last));
  return part;
}

void LaidParagraph::draw(Canvas& canvas, double x, double top) const {
  // The first baseline lies one font size below the top, then one leading per line.
  double baseline = top - style.font_size;
  for (const ParagraphLine& line : lines) {
    double left = x;
    // Centre and right use the frame width minus the line's measured width; the left alignment
    // keeps x.
    if (style.alignment == Alignment::kCenter) left = x + (width - line.width) / 2;
    if (style.alignment == Alignment::kRight) left = x + width - line.width;
    for (const LineSegment& segment : line.segments) {
      canvas.text(left, baseline, style.font_name, style.font_size, segment.color,
                  segment.win_ansi);
      // Each segment starts where the previous one's measured width ends, so colours abut without
      // gaps.
      left += canvas.text_width(style.font_name, style.font_size, segment.win_ansi);
    }
    baseline -= style.leading;
  }
}

}  // namespace zelvane::report_generator::flow
