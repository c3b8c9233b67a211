// Resolving style commands into cell styles, backgrounds and rules; measuring
// rows; drawing a run of rows in the order backgrounds, contents, rules.
#include "report_generator/flow/table.h"

#include <algorithm>
#include <numeric>

#include "report_generator/flow/encoding.h"
#include "report_generator/flow/layout_error.h"
#include "report_generator/flow/line_break.h"

namespace zelvane::report_generator::flow {
namespace {

// A command's inclusive range on one axis; empty when first > last.
std::pair<int, int> resolve_range(int start, int stop, int count) {
  // Negative indices count back from the end before clamping, so with 5 rows start -2 and stop -1
  // give {3, 4}, and start 0, stop 99 give {0, 4}. Only start's lower bound and stop's upper bound
  // are clamped, so a start past the end stays past it and the range comes out empty. With count 0
  // every range is empty.
  if (start < 0) start += count;
  if (stop < 0) stop += count;
  return {std::max(start, 0), std::min(stop, count - 1)};
}

// Inherits each lambda's call operator, so std::visit below sees one object with an overload for
// each command type.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// What a command sets in the style of each of its cells; backgrounds and
// rules are kept apart and set nothing here.
void update(CellStyle& cell, const TableCommand& command) {
  // A visitor must accept every alternative, so Background and Line get handlers that do nothing.
  // apply returns before calling update for either of them.
  std::visit(Overloaded{
                 [&](const style::TextColor& c) { cell.text_color = c.color; },
                 [&](const style::FontName& c) { cell.font_name = c.font; },
                 [&](const style::FontSize& c) { cell.font_size = c.size; },
                 [&](const style::Padding& c) {
                   // Each Padding command sets one side only, so padding all four sides takes four
                   // commands.
                   switch (c.side) {
                     case style::Side::kTop:
                       cell.top_padding = c.points;
                       break;
                     case style::Side::kBottom:
                       cell.bottom_padding = c.points;
                       break;
                     case style::Side::kLeft:
                       cell.left_padding = c.points;
                       break;
                     case style::Side::kRight:
                       cell.right_padding = c.points;
                       break;
                   }
                 },
                 [&](const style::Align& c) { cell.alignment = c.alignment; },
                 [&](const style::VerticalAlign& c) { cell.vertical_alignment = c.alignment; },
                 [](const style::Background&) {},
                 [](const style::Line&) {},
             },
             command);
}

// The text's lines ("\n" separates them), each wrapped to `width`.
std::vector<std::string> split_lines(const std::string& text, double width, Font font,
                                     Canvas& canvas) {
  // Each "\n"-separated piece is converted to Windows-1252 and wrapped on its own, so a hard break
  // always starts a new line. For "a\nb" the first find returns 1 and gives "a". The second
  // returns npos, and substr with a count past the end takes the rest, "b".
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string line = to_win_ansi(std::string_view(text).substr(start, end - start));
    for (std::string& part : wrap_text(line, width, font, canvas)) lines.push_back(std::move(part));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

// Every row is checked against the column count first, because the styles grid and the per-cell
// loops below index all rows by the same columns.
LaidTable::LaidTable(const Table& table, Canvas& canvas) : column_widths_(table.column_widths) {
  const size_t columns = column_widths_.size();
  for (const auto& row : table.rows) {
    if (row.size() != columns) {
      throw LayoutError("table row has " + std::to_string(row.size()) + " cells for " +
                        std::to_string(columns) + " columns");
    }
  }
  // Every cell starts from CellStyle's defaults and the commands are applied in list order, so
  // where two ranges overlap the later command wins.
  styles_.assign(table.rows.size(), std::vector<CellStyle>(columns));
  for (const TableCommand& command : table.commands) apply(command);

  // Text and paragraphs wrap to the column width less the cell's own left and right paddings. A
  // row is as tall as its tallest cell, counting that cell's top and bottom paddings: with the
  // defaults, a text cell of 3 lines needs 3 × 12 + 3 + 3 = 42 pt.
  for (size_t r = 0; r < table.rows.size(); ++r) {
    auto& laid_row = cells_.emplace_back();
    double row_height = 0;
    for (size_t c = 0; c < columns; ++c) {
      const CellStyle& style = styles_[r][c];
      const Cell& cell = table.rows[r][c];
      const double inner = column_widths_[c] - style.left_padding - style.right_padding;
      if (const auto* text = std::get_if<std::string>(&cell)) {
        laid_row.emplace_back(
            split_lines(*text, inner, {style.font_name, style.font_size}, canvas));
      } else if (const auto* paragraph = std::get_if<Paragraph>(&cell)) {
        laid_row.emplace_back(lay_out(*paragraph, inner, canvas));
      } else {
        // Neither text nor paragraph, so the cell holds an image, kept as given.
        laid_row.emplace_back(std::get<Image>(cell));
      }
      row_height = std::max(row_height, cell_content_height(laid_row.back(), style) +
                                            style.top_padding + style.bottom_padding);
    }
    row_heights_.push_back(row_height);
  }
}

// Ranges resolve against the whole table's row count, so row -1 always means the table's last row,
// whatever page it lands on. A background is kept as one rectangle, and a line becomes one rule
// per row of its range. Every other command is written into each cell's style.
void LaidTable::apply(const TableCommand& command) {
  const int rows = static_cast<int>(styles_.size());
  const int columns = static_cast<int>(column_widths_.size());
  // Every command type has a cells member, so one generic lambda reads it from whichever
  // alternative the variant holds.
  const CellRange& cells =
      std::visit([](const auto& c) -> const CellRange& { return c.cells; }, command);
  const auto [first_column, last_column] =
      resolve_range(cells.start.column, cells.stop.column, columns);
  const auto [first_row, last_row] = resolve_range(cells.start.row, cells.stop.row, rows);

  if (const auto* background = std::get_if<style::Background>(&command)) {
    backgrounds_.push_back({first_column, last_column, first_row, last_row, background->color});
    return;
  }
  if (const auto* line = std::get_if<style::Line>(&command)) {
    // A Line over rows 2 to 4 becomes three rules, one on the chosen edge of each row. This lets
    // draw keep just the rules of the rows it prints.
    for (int r = first_row; r <= last_row; ++r) {
      rules_.push_back({line->edge == style::Edge::kAbove, first_column, last_column, r,
                        line->width, line->color});
    }
    return;
  }
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = first_column; c <= last_column; ++c) update(styles_[r][c], command);
  }
}

// Plain text is measured with the cell style's leading, which a FontSize command leaves unchanged.
// A paragraph uses its own style's leading, and an image its declared height rather than anything
// read from the file.
double LaidTable::cell_content_height(const LaidCell& cell, const CellStyle& style) const {
  if (const auto* lines = std::get_if<std::vector<std::string>>(&cell)) {
    return static_cast<double>(lines->size()) * style.leading;
  }
  if (const auto* paragraph = std::get_if<LaidParagraph>(&cell)) return paragraph->height();
  return std::get<Image>(cell).height;
}

double LaidTable::width() const {
  return std::accumulate(column_widths_.begin(), column_widths_.end(), 0.0);
}

// The caller keeps first <= last <= row_count(); with first == last the sum is 0.
double LaidTable::height(size_t first, size_t last) const {
  return std::accumulate(row_heights_.begin() + static_cast<std::ptrdiff_t>(first),
                         row_heights_.begin() + static_cast<std::ptrdiff_t>(last), 0.0);
}

// Greedy from `first`: rows are taken while their running sum stays within `available` plus kFuzz.
// With heights 20, 20, 20 and 45 pt available it returns 2. It returns 0 when the first row alone
// is too tall or `first` is already past the last row.
size_t LaidTable::rows_fitting(size_t first, double available) const {
  size_t last = first;
  double used = 0;
  while (last < row_heights_.size() && used + row_heights_[last] <= available + kFuzz) {
    used += row_heights_[last++];
  }
  return last - first;
}

// y decreases down the page: each row's top is the previous top less its height. column_left ends
// up with one entry more than there are columns, the last being the table's right edge.
void LaidTable::draw(Canvas& canvas, double x, double top, size_t first, size_t last) const {
  std::vector<double> column_left{x};
  for (double w : column_widths_) column_left.push_back(column_left.back() + w);
  // row_top[i] is the top edge of row first + i; one more entry for the bottom.
  std::vector<double> row_top{top};
  // With top 700 and rows of 20 and 30 pt, row_top becomes {700, 680, 650}.
  for (size_t r = first; r < last; ++r) row_top.push_back(row_top.back() - row_heights_[r]);
  const int first_row = static_cast<int>(first);
  const int last_row = static_cast<int>(last) - 1;

  // Backgrounds go first so that contents and rules paint over them. Each is clipped to the
  // printed rows, so one spanning a page break fills its share on each page, and one wholly
  // outside them is skipped.
  for (const Background& background : backgrounds_) {
    const int from = std::max(background.first_row, first_row);
    const int to = std::min(background.last_row, last_row);
    if (from > to || background.first_column > background.last_column) continue;
    // last_column + 1 stays within column_left because resolve_range caps last_column at columns -
    // 1.
    const double left = column_left[background.first_column];
    const double right = column_left[background.last_column + 1];
    const double upper = row_top[from - first_row];
    const double lower = row_top[to - first_row + 1];
    // The rectangle is given from its lower left corner, with the positive height upper - lower.
    canvas.fill_rect(left, lower, right - left, upper - lower, background.color);
  }

  for (size_t r = first; r < last; ++r) {
    const double bottom = row_top[r - first + 1];
    for (size_t c = 0; c < column_widths_.size(); ++c) {
      draw_cell(canvas, cells_[r][c], styles_[r][c], column_left[c], bottom, column_widths_[c],
                row_heights_[r]);
    }
  }

  // Rules come last, over backgrounds and text. Each rule belongs to one row, so the rule below a
  // row prints on the page that shows that row.
  for (const Rule& rule : rules_) {
    if (rule.row < first_row || rule.row > last_row || rule.first_column > rule.last_column) {
      continue;
    }
    // An above rule sits on the row's top edge, which is row_top at the row's own index. A below
    // rule takes the next entry, the row's bottom edge.
    const double y = row_top[rule.row - first_row + (rule.above ? 0 : 1)];
    canvas.line(column_left[rule.first_column], y, column_left[rule.last_column + 1], y, rule.width,
                rule.color);
  }
}

// Content sits inside the paddings. At kBottom it rests on the bottom padding, at kTop it hangs
// from the top padding, and at kMiddle it is centred between them. In a 42 pt row with 3 pt
// paddings and 24 pt of content, kMiddle puts the content's bottom at bottom + 3 + 6.
void LaidTable::draw_cell(Canvas& canvas, const LaidCell& cell, const CellStyle& style, double left,
                          double bottom, double width, double height) const {
  const double inner_height = height - style.top_padding - style.bottom_padding;
  const double content_height = cell_content_height(cell, style);
  double content_bottom = bottom + style.bottom_padding;
  if (style.vertical_alignment == VerticalAlignment::kTop) {
    content_bottom = bottom + height - style.top_padding - content_height;
  } else if (style.vertical_alignment == VerticalAlignment::kMiddle) {
    content_bottom += (inner_height - content_height) / 2;
  }
  const double content_top = content_bottom + content_height;

  if (const auto* lines = std::get_if<std::vector<std::string>>(&cell)) {
    // The first baseline sits one font size below the content's top, and each later line one
    // leading lower. With top 100, size 10 and leading 12, the baselines fall at 90, 78 and 66.
    double baseline = content_top - style.font_size;
    for (const std::string& line : *lines) {
      double x = left + style.left_padding;
      // Width is measured only when alignment needs it. Right alignment ends at the right padding,
      // while centring uses the full cell width and ignores the paddings.
      if (style.alignment != Alignment::kLeft) {
        const double text_width = canvas.text_width(style.font_name, style.font_size, line);
        x = style.alignment == Alignment::kRight ? left + width - style.right_padding - text_width
                                                 : left + (width - text_width) / 2;
      }
      canvas.text(x, baseline, style.font_name, style.font_size, style.text_color, line);
      baseline -= style.leading;
    }
  } else if (const auto* paragraph = std::get_if<LaidParagraph>(&cell)) {
    // The paragraph places its own lines by its style's alignment; the cell's alignment is not
    // used for it.
    paragraph->draw(canvas, left + style.left_padding, content_top);
  } else {
    const Image& image = std::get<Image>(cell);
    double x = left + style.left_padding;
    // An image follows the cell's alignment the way text does and is drawn upward from
    // content_bottom at its declared size. The canvas is given only the path.
    if (style.alignment == Alignment::kRight) x = left + width - style.right_padding - image.width;
    if (style.alignment == Alignment::kCenter) x = left + (width - image.width) / 2;
    canvas.image(image.path, x, content_bottom, image.width, image.height);
  }
}

}  // namespace zelvane::report_generator::flow
