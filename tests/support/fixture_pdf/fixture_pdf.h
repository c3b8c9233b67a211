// Writes small PDFs for tests: Letter pages of text placed where the test
// says, order forms with item tables over one or more pages, password
// protection, and damaged or non-PDF files. Text is UTF-8 within Latin-1.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::fixture_pdf {

inline constexpr double kPageWidth = 612;  // Letter, in points
inline constexpr double kPageHeight = 792;
inline constexpr double kMargin = 54;
inline constexpr double kLeading = 14;  // distance between flowing lines
inline constexpr double kFontSize = 10;

// Left edges of the three columns of an item table.
inline constexpr double kQuantityColumn = kMargin;
inline constexpr double kNameColumn = 110;
inline constexpr double kZoneColumn = 400;

// Helvetica is one of the standard fonts (not embedded); DejaVu Sans is a
// TrueType font embedded from the system's copy.
enum class Font { kHelvetica, kDejaVuSans };
inline constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One piece of text; `top` is measured down from the page's top, and the
// baseline lies `size` points below it.
struct PlacedText {
  std::string text;
  double left = kMargin;
  double top = kMargin;
  double size = kFontSize;
  Font font = Font::kHelvetica;
};

// One page. `line` and `table_row` flow downwards from the top margin;
// `text_at` and `text_on_baseline` place text anywhere and leave the flow
// alone.
class Page {
 public:
  Page& line(std::string text);
  Page& table_row(std::string quantity, std::string name, std::string zone);
  Page& text_at(double left, double top, std::string text, double size = kFontSize,
                Font font = Font::kHelvetica);
  // Places text whose baseline lies `baseline` points below the page's top.
  Page& text_on_baseline(double left, double baseline, std::string text, double size,
                         Font font = Font::kHelvetica);
  // Moves the flow down by `points`.
  Page& skip(double points);

  const std::vector<PlacedText>& texts() const { return texts_; }

 private:
  std::vector<PlacedText> texts_;
  double next_top_ = kMargin;
};

struct WriteOptions {
  // Non-empty: the file opens only with this password (RC4 128-bit).
  std::string user_password;
};

// Writes the pages as a PDF at `path` (a document with no pages is allowed).
// Throws std::runtime_error when the file cannot be written or a text holds
// a character outside Latin-1.
void write_pdf(const std::string& path, const std::vector<Page>& pages,
               const WriteOptions& options = {});

// One row of an order's item list: a category heading, or an item whose
// quantity, name and zone stand in the table's three columns.
struct OrderRow {
  static OrderRow heading(std::string text) { return {std::move(text), "", "", true}; }
  static OrderRow item(std::string quantity, std::string name, std::string zone) {
    return {std::move(quantity), std::move(name), std::move(zone), false};
  }
  std::string quantity_or_heading;
  std::string name;
  std::string zone;
  bool is_heading = false;
};

// An order form: header lines, then its rows under a table header
// ("Qty Menu/Item Zone"), `rows_per_page` rows a page. Every page repeats the
// table header and ends with "Page N of M" and a printed stamp.
std::vector<Page> order_pages(const std::vector<std::string>& header_lines,
                              const std::vector<OrderRow>& rows, size_t rows_per_page = 30);

// PDFs that cost a reader far more than their size, as bytes. Each is one
// Letter page in Helvetica.
// Its text drawing, compressed, inflates to about `inflated_bytes` (a
// reader needs some twenty times that in memory).
std::string deflate_bomb_pdf(size_t inflated_bytes);
// `runs` text runs, each placed on its own, all on one baseline.
std::string text_runs_pdf(size_t runs);
// A form that draws the next one `copies` times, `depth` forms deep; the
// innermost draws a line of text.
std::string nested_forms_pdf(int depth, int copies);

// Writes the first `keep_bytes` bytes of the file at `source` to `target`.
void write_truncated_copy(const std::string& source, const std::string& target, size_t keep_bytes);

// Writes `content` to `path` as it is (e.g. a text file named .pdf).
void write_file(const std::string& path, std::string_view content);

// Removes its file when it goes out of scope.
class ScopedFile {
 public:
  explicit ScopedFile(std::string path) : path_(std::move(path)) {}
  ~ScopedFile();
  ScopedFile(ScopedFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ScopedFile& operator=(ScopedFile&&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zelvane::fixture_pdf
