// Test support shared by the report tests: a scratch folder, a small PNG and
// prep data built from a compact description.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/prep_data.h"
#include "report_generator/flow/color.h"

namespace zelvane::report_generator::testing {

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// Writes a 2 x 2 PNG to `path`.
void write_png(const std::string& path);

// A category of `item_count` items named "<prefix> 1", "<prefix> 2", ...
// with orders "5101" (40 guests) and "5102" (25).
model::CategoryData category_with_items(const std::string& prefix, int item_count);

// The content streams of the PDF at `pdf`, one text per page, uncompressed
// by qpdf.
std::vector<std::string> page_contents(const std::string& pdf);

// A filled rectangle or a stroked straight line of a content stream, in
// points from the page's lower left corner.
struct Shape {
  bool filled = false;  // a filled rectangle, else a line
  flow::Color color;
  double line_width = 0;  // lines only
  double left = 0, bottom = 0, right = 0, top = 0;
};

// The rectangles and lines of `content`, in drawing order.
std::vector<Shape> shapes(const std::string& content);

}  // namespace zelvane::report_generator::testing
