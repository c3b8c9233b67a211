// Tables with fixed column widths, styled by commands over cell ranges
// (column, row; negative indices count from the end). Cells hold plain text,
// a paragraph or an image. Commands are resolved once against the whole
// table, so a part split off at a page break keeps each row's own style.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "report_generator/flow/canvas.h"
#include "report_generator/flow/color.h"
#include "report_generator/flow/paragraph.h"

namespace zelvane::report_generator::flow {

struct Image {
  std::string path;  // a PNG file, read when the page is drawn
  double width = 0;
  double height = 0;
};

// Plain text prints line by line ("\n" separates lines); a line wider than
// the column less its paddings wraps inside it, and the row grows to hold it.
using Cell = std::variant<std::string, Paragraph, Image>;

struct CellAddress {
  int column = 0;
  int row = 0;
};

// The cells from `start` to `stop`, both included.
struct CellRange {
  CellAddress start;
  CellAddress stop;
};

enum class VerticalAlignment { kTop, kMiddle, kBottom };

// The style commands, one type per kind, each over a range of cells.
namespace style {
struct Background {
  CellRange cells;
  Color color;
};
struct TextColor {
  CellRange cells;
  Color color;
};
struct FontName {
  CellRange cells;
  std::string font;
};
// The text's size; the leading stays as it is.
struct FontSize {
  CellRange cells;
  double size = 0;
};
enum class Side { kTop, kBottom, kLeft, kRight };
struct Padding {
  CellRange cells;
  Side side = Side::kTop;
  double points = 0;
};
struct Align {
  CellRange cells;
  Alignment alignment = Alignment::kLeft;
};
struct VerticalAlign {
  CellRange cells;
  VerticalAlignment alignment = VerticalAlignment::kBottom;
};
// A rule along the top or bottom edge of every row of the range, across
// its columns.
enum class Edge { kAbove, kBelow };
struct Line {
  CellRange cells;
  Edge edge = Edge::kBelow;
  double width = 0;
  Color color;
};
}  // namespace style

using TableCommand =
    std::variant<style::Background, style::TextColor, style::FontName, style::FontSize,
                 style::Padding, style::Align, style::VerticalAlign, style::Line>;

struct Table {
  std::vector<double> column_widths;
  std::vector<std::vector<Cell>> rows;
  std::vector<TableCommand> commands;
};

struct CellStyle {
  std::string font_name = "Helvetica";
  double font_size = 10;
  double leading = 12;
  Color text_color = kBlack;
  double left_padding = 6;
  double right_padding = 6;
  double top_padding = 3;
  double bottom_padding = 3;
  Alignment alignment = Alignment::kLeft;
  VerticalAlignment vertical_alignment = VerticalAlignment::kBottom;
};

// A table with its commands applied and every cell measured.
class LaidTable {
 public:
  // Throws LayoutError when a row's cells do not match the column widths.
  LaidTable(const Table& table, Canvas& canvas);

  double width() const;
  size_t row_count() const { return row_heights_.size(); }
  // Height of the rows [first, last).
  double height(size_t first, size_t last) const;
  // How many rows from `first` on fit into `available` points.
  size_t rows_fitting(size_t first, double available) const;
  // Draws the rows [first, last) with the table's top left corner at (x, top).
  void draw(Canvas& canvas, double x, double top, size_t first, size_t last) const;

 private:
  struct Background {
    int first_column, last_column, first_row, last_row;
    Color color;
  };
  struct Rule {
    bool above;
    int first_column, last_column, row;
    double width;
    Color color;
  };
  using LaidCell = std::variant<std::vector<std::string>, LaidParagraph, Image>;

  void apply(const TableCommand& command);
  double cell_content_height(const LaidCell& cell, const CellStyle& style) const;
  void draw_cell(Canvas& canvas, const LaidCell& cell, const CellStyle& style, double left,
                 double bottom, double width, double height) const;

  std::vector<double> column_widths_;
  std::vector<std::vector<CellStyle>> styles_;
  std::vector<std::vector<LaidCell>> cells_;
  std::vector<double> row_heights_;
  std::vector<Background> backgrounds_;
  std::vector<Rule> rules_;
};

}  // namespace zelvane::report_generator::flow
