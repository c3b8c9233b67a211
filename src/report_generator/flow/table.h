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

// One style command. Which of text, number and color it uses depends on
// `name`: BACKGROUND and TEXTCOLOR a color; FONTNAME a font name; ALIGN
// (LEFT, CENTER, RIGHT) and VALIGN (TOP, MIDDLE, BOTTOM) a text; FONTSIZE
// and the four paddings a number; LINEABOVE and LINEBELOW a number (the
// line width) and a color.
struct TableCommand {
  std::string name;
  CellAddress start;
  CellAddress stop;
  std::string text;
  double number = 0;
  Color color;
};

struct Table {
  std::vector<double> column_widths;
  std::vector<std::vector<Cell>> rows;
  std::vector<TableCommand> commands;
};

enum class VerticalAlignment { kTop, kMiddle, kBottom };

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
  // Throws LayoutError on ragged rows, a wrong number of column widths or
  // an unknown command.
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
