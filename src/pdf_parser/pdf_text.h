// The PDF text extractor: opens a PDF by its path and gives each page's text
// as printed lines separated by line feeds. Internal to the order parser.
#pragma once

#include <string>
#include <vector>

#include "model/result.h"

namespace zelvane::pdf_parser::internal {

// One word on a page: its text and the top-left corner of its box, in points
// from the page's top-left corner.
struct PositionedWord {
  std::string text;
  double left = 0;
  double top = 0;
};

// Words whose tops lie within this many points of the previous word's top
// (in top-to-bottom order) belong to the same printed line.
inline constexpr double kLineTolerance = 3.0;

// Lays words out as lines: grouped by top, each line left to right, words
// joined by one blank, lines top to bottom and separated by line feeds.
// Empty when there are no words.
std::string layout_lines(std::vector<PositionedWord> words);

// Makes the extractor ready (routes the PDF library's diagnostics away from
// the console). Cheap after the first call; safe from any thread.
void prepare_extractor();

// The text of every page in page order ("" for a page without text), or the
// failure's description when the file cannot be opened or a page not read.
Result<std::vector<std::string>> extract_pages(const std::string& file_path);

}  // namespace zelvane::pdf_parser::internal
