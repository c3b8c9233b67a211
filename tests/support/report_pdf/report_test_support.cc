// Scratch folders, a tiny PNG and prep-data builders for the report tests.
#include "tests/support/report_pdf/report_test_support.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zelvane::report_generator::testing {

ScratchFolder::ScratchFolder() {
  std::random_device random;
  // Two draws from the random device make the folder name, so that tests running at the same time
  // get different folders.
  path_ = std::filesystem::temp_directory_path() /
          ("report_test_" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error-code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::entries() const {
  std::vector<std::string> names;
  // Only direct entries are listed, by name, in the order the directory gives them, which is not
  // sorted.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

void write_png(const std::string& path) {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
      0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xb8,
      0x63, 0xea, 0x0a, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x27, 0xd2, 0x05, 0x59, 0xa7, 0x30, 0x37,
      0xb1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

model::CategoryData category_with_items(const std::string& prefix, int item_count) {
  model::CategoryData category;
  category.orders = {{"5101", 40}, {"5102", 25}};
  for (int i = 1; i <= item_count; ++i) {
    // Item i needs i of order "5101" and 1 of "5102", and its last value is i + 1; e.g. prefix
    // "Soup" and count 2 give "Soup 1" and "Soup 2".
    category.items.push_back({prefix + " " + std::to_string(i), {{"5101", i}, {"5102", 1}}, i + 1});
  }
  return category;
}

std::vector<std::string> page_contents(const std::string& pdf) {
  const std::string qdf = pdf + ".qdf";
  // QDF mode writes the streams uncompressed and marks each page's content with a "%% Contents for
  // page" comment; the single quotes keep the shell from splitting paths that contain blanks.
  const std::string command = "qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("qpdf failed on " + pdf);
  std::ifstream in(qdf, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  constexpr std::string_view kPageMark = "%% Contents for page ";
  std::vector<std::string> pages;
  size_t start = text.find(kPageMark);
  while (start != std::string::npos) {
    const size_t next = text.find(kPageMark, start + kPageMark.size());
    // Each page's text runs from its marker to the next one; the last page's length is npos, so it
    // runs to the end of the file.
    pages.push_back(text.substr(start, next == std::string::npos ? next : next - start));
    start = next;
  }
  return pages;
}

std::vector<Shape> shapes(const std::string& content) {
  std::vector<Shape> found;
  flow::Color fill, stroke;
  double line_width = 1;
  std::vector<double> operands;
  std::optional<Shape> pending;  // a rectangle or line waiting for its paint operator
  std::istringstream tokens(content);
  std::string token;
  while (tokens >> token) {
    char* end = nullptr;
    const double number = std::strtod(token.c_str(), &end);
    // A token counts as a number only if `strtod` reads all of it, so operator names never become
    // operands.
    if (end != token.c_str() && *end == '\0') {
      operands.push_back(number);
      continue;
    }
    const size_t n = operands.size();
    if (token == "rg" && n >= 3) fill = {operands[n - 3], operands[n - 2], operands[n - 1]};
    if (token == "RG" && n >= 3) stroke = {operands[n - 3], operands[n - 2], operands[n - 1]};
    if (token == "w" && n >= 1) line_width = operands[n - 1];
    if (token == "re" && n >= 4) {
      const double x = operands[n - 4], y = operands[n - 3];
      // `re` gives x, y, width and height; e.g. "10 20 30 5 re" makes left 10, bottom 20, right
      // 40, top 25.
      pending = Shape{true, fill, 0, x, y, x + operands[n - 2], y + operands[n - 1]};
    }
    if (token == "m" && n >= 2) {
      // A line keeps the stroke width in force at its `m`; its end point arrives with `l`.
      pending = Shape{false, stroke, line_width, operands[n - 2], operands[n - 1], 0, 0};
    }
    if (token == "l" && n >= 2 && pending) {
      pending->right = operands[n - 2];
      pending->top = operands[n - 1];
    }
    if ((token == "f" || token == "S") && pending) {
      // The colour is taken again at paint time, so a colour operator between the path and its
      // paint operator is honoured.
      pending->color = token == "f" ? fill : stroke;
      found.push_back(*pending);
      pending.reset();
    }
    // Every operator consumes the operands before it, so stray numbers never carry over to the
    // next operator.
    operands.clear();
  }
  return found;
}

}  // namespace zelvane::report_generator::testing
