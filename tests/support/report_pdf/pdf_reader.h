// Test support: reads a written PDF back with poppler into words with their
// boxes, fonts and baselines, in points from the page's top left corner.
#pragma once

#include <string>
#include <vector>

namespace zelvane::report_generator::testing {

struct PdfWord {
  int page = 0;  // from 0
  std::string text;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  std::string font;  // e.g. "Helvetica-Bold"
  double size = 0;
  double baseline = 0;  // from the page's top edge

  // The baseline measured from the page's lower edge, as the layout places it.
  double baseline_from_bottom(double page_height = 792) const { return page_height - baseline; }
};

struct PdfPage {
  double width = 0;
  double height = 0;
};

struct PdfContent {
  std::vector<PdfPage> pages;
  std::vector<PdfWord> words;

  // The words on `page` in reading order, joined with blanks, line by line.
  std::vector<const PdfWord*> find(const std::string& text) const;
  const PdfWord& only(const std::string& text) const;  // throws unless exactly one
  std::string page_text(int page) const;
};

// Throws std::runtime_error when the file does not open as a PDF.
PdfContent read_pdf(const std::string& path);

}  // namespace zelvane::report_generator::testing
