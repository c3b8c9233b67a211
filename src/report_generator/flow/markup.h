// The inline markup of paragraphs: text with the entities &amp; &lt; &gt;
// and <font color="0xrrggbb">...</font>, which may nest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report_generator/flow/color.h"

namespace zelvane::report_generator::flow {

// A stretch of text in one colour, entities already replaced.
struct TextRun {
  std::string text;  // UTF-8
  Color color;

  bool operator==(const TextRun&) const = default;
};

// Splits `markup` into runs; text outside any font element takes
// `base_color`. An "&" that starts none of the three entities stands for
// itself. Throws LayoutError on any other element, an unknown attribute, a
// colour that does not read or elements that do not close in order.
std::vector<TextRun> parse_markup(std::string_view markup, Color base_color);

}  // namespace zelvane::report_generator::flow
