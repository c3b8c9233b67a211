// The frame that walks down a page: where the next element goes, whether it
// fits, and what moves to the next page.
#include "report_generator/flow/document.h"

#include <algorithm>
#include <optional>

#include "report_generator/flow/canvas.h"
#include "report_generator/flow/layout_error.h"

namespace zelvane::report_generator::flow {
namespace {

// Tracks y_, the top of the free space on the current page in points from the bottom. Each add
// lays out one element, places what fits above bottom_ and moves the rest onto new pages. The
// constructor already opens a page, so an empty element list still yields one blank page.
class Frame {
 public:
  Frame(const PageGeometry& geometry, Canvas& canvas) : geometry_(geometry), canvas_(canvas) {
    left_ = geometry.left_margin + geometry.frame_padding;
    width_ =
        geometry.width - geometry.left_margin - geometry.right_margin - 2 * geometry.frame_padding;
    bottom_ = geometry.bottom_margin + geometry.frame_padding;
    page_top_ = geometry.height - geometry.top_margin - geometry.frame_padding;
    start_page();
  }

  void add(const Paragraph& paragraph) {
    LaidParagraph laid = lay_out(paragraph, width_, canvas_);
    size_t first = 0;
    while (true) {
      const double gap = space_before(paragraph.style.space_before);
      const double available = y_ - gap - bottom_;
      const size_t remaining = laid.lines.size() - first;
      const double full = static_cast<double>(remaining) * paragraph.style.leading;
      if (full <= available + kFuzz) {
        place_paragraph(laid.slice(first, laid.lines.size()), gap, paragraph.style.space_after);
        return;
      }
      // Whole lines only: with 50 points available and a leading of 12, this gives 4 lines (48
      // points), and the rest go on to the next page.
      const auto fitting =
          static_cast<size_t>(std::max(0.0, (available + kFuzz) / paragraph.style.leading));
      if (fitting > 0) {
        // No space after here, because the paragraph goes on at the top of the next page.
        place_paragraph(laid.slice(first, first + fitting), gap, 0);
        first += fitting;
      } else if (at_top_) {
        throw LayoutError("a paragraph line is taller than the page");
      }
      start_page();
    }
  }

  void add(const Table& table) {
    const LaidTable laid(table, canvas_);
    // Centres the table in the frame: a 300-point table in a 400-point frame starts 50 points
    // right of left_.
    const double x = left_ + (width_ - laid.width()) / 2;
    size_t first = 0;
    while (true) {
      const double gap = space_before(0);
      const double available = y_ - gap - bottom_;
      const size_t fitting = laid.rows_fitting(first, available);
      if (fitting == laid.row_count() - first) {
        place_table(laid, x, gap, first, laid.row_count());
        return;
      }
      if (fitting > 0) {
        place_table(laid, x, gap, first, first + fitting);
        first += fitting;
      } else if (at_top_) {
        throw LayoutError("a table row is taller than the page");
      }
      start_page();
    }
  }

  void add(const Spacer& spacer) {
    // A spacer that overflows is not dropped: it is placed at the top of the new page.
    if (spacer.height > y_ - bottom_ + kFuzz) {
      if (at_top_) throw LayoutError("a vertical space is taller than the page");
      start_page();
    }
    advance(spacer.height, 0);
  }

 private:
  void start_page() {
    canvas_.new_page(geometry_.width, geometry_.height);
    y_ = page_top_;
    at_top_ = true;
    previous_space_after_ = 0;
  }

  // The space above the next element: nothing at the top of a page, and the
  // part not already left by the previous element's space after.
  double space_before(double wanted) const {
    if (at_top_) return 0;
    // Only the shortfall is added: wanting 12 after a space after of 8 gives a gap of 4.
    return std::max(wanted - previous_space_after_, 0.0);
  }

  void place_paragraph(const LaidParagraph& part, double gap, double space_after) {
    part.draw(canvas_, left_, y_ - gap);
    advance(gap + part.height(), space_after);
  }

  void place_table(const LaidTable& table, double x, double gap, size_t first, size_t last) {
    table.draw(canvas_, x, y_ - gap, first, last);
    advance(gap + table.height(first, last), 0);
  }

  void advance(double height, double space_after) {
    const double before = y_;
    y_ -= height + space_after;
    previous_space_after_ = space_after;
    // A zero-height advance keeps at_top_ set, so the next element still gets no space before and
    // is still checked as being on an empty page.
    if (y_ != before) at_top_ = false;
  }

  const PageGeometry& geometry_;
  Canvas& canvas_;
  double left_ = 0;
  double width_ = 0;
  double bottom_ = 0;
  double page_top_ = 0;
  double y_ = 0;
  bool at_top_ = true;
  double previous_space_after_ = 0;
};

}  // namespace

// Elements are placed strictly in order, and each visit picks the Frame::add overload for the
// variant's type. save runs only after every element is placed, so a LayoutError means this call
// writes nothing to path.
void render(const std::vector<Element>& elements, const PageGeometry& geometry,
            const std::string& path) {
  Canvas canvas;
  Frame frame(geometry, canvas);
  for (const Element& element : elements) {
    std::visit([&](const auto& item) { frame.add(item); }, element);
  }
  canvas.save(path);
}

}  // namespace zelvane::report_generator::flow
