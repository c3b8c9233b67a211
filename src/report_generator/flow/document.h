// The flow layout: paragraphs, tables and vertical spaces placed one below
// the other in one frame per page, continuing on new pages as needed, and
// written to a PDF file.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "report_generator/flow/paragraph.h"
#include "report_generator/flow/table.h"

namespace zelvane::report_generator::flow {

// Plain height; moves to the next page whole when it does not fit.
struct Spacer {
  double height = 0;
};

using Element = std::variant<Paragraph, Table, Spacer>;

struct PageGeometry {
  double width = 612;  // Letter, portrait
  double height = 792;
  double left_margin = 36;
  double right_margin = 36;
  double top_margin = 43.2;
  double bottom_margin = 43.2;
  double frame_padding = 6;  // inside the frame, on every side
};

// Lays `elements` out on pages of `geometry` and writes the PDF to `path`.
// Paragraphs start at the content area's left edge; tables are centred on
// it. A paragraph's space before is dropped at the top of a page and
// overlaps the previous element's space after (the larger one counts). A
// paragraph splits between lines, a table between rows. Throws LayoutError.
void render(const std::vector<Element>& elements, const PageGeometry& geometry,
            const std::string& path);

}  // namespace zelvane::report_generator::flow
