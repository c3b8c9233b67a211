// Line layout of positioned words, and extraction of real producers' files
// against the text their lines were printed with.
#include "pdf_parser/pdf_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zelvane::pdf_parser::internal {
namespace {

namespace fs = std::filesystem;

TEST(LayoutLines, GroupsByTopAndOrdersLeftToRight) {
  // Given column by column, as a reading-flow word list often is.
  const std::vector<PositionedWord> words = {
      {"12", 50, 100},      {"40", 50, 114},       {"Scrambled", 110, 100.4}, {"Eggs", 160, 101},
      {"Caesar", 110, 114}, {"Salad", 150, 114.2}, {"HOT", 400, 99.6},        {"LINE", 425, 99.6},
      {"COLD", 400, 114},   {"LINE", 430, 114},    {"Header", 50, 20},
  };
  EXPECT_EQ(layout_lines(words), "Header\n12 Scrambled Eggs HOT LINE\n40 Caesar Salad COLD LINE");
}

TEST(LayoutLines, ChainsSlightJitterAndSplitsRealGaps) {
  // Each top within 3 pt of the previous one: one line, although the ends
  // lie 5 pt apart. A 3.5 pt step starts a new line.
  const std::vector<PositionedWord> words = {
      {"c", 30, 105}, {"a", 10, 100}, {"b", 20, 102.5}, {"d", 10, 108.5}, {"e", 5, 108.6},
  };
  EXPECT_EQ(layout_lines(words), "a b c\ne d");
  EXPECT_EQ(layout_lines({}), "");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(ExtractPages, SampleOrdersGiveTheirPrintedLines) {
  prepare_extractor();
  const fs::path root = fs::path(ZELVANE_SOURCE_DIR) / "tests/fixtures/orders";
  int checked = 0;
  for (const auto& set : fs::directory_iterator(root)) {
    if (!set.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(set.path())) {
      if (entry.path().extension() != ".pdf") continue;
      const auto pages = extract_pages(entry.path().string());
      ASSERT_TRUE(pages.ok()) << entry.path() << ": " << pages.message;
      std::string text;
      for (const std::string& page : *pages.value) {
        if (!page.empty()) text += page + "\n";
      }
      const fs::path lines = set.path() / "lines" / (entry.path().filename().string() + ".txt");
      EXPECT_EQ(text, read_file(lines)) << entry.path();
      ++checked;
    }
  }
  EXPECT_GE(checked, 11);
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
