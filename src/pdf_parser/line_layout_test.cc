// Line layout of positioned words given directly: reading order, and words
// whose coordinates are not numbers.
#include "pdf_parser/line_layout.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelvane::pdf_parser::internal {
namespace {

TEST(LayoutLines, GroupsByBaselineAndOrdersLeftToRight) {
  // Given column by column, as a reading-flow word list often is; the zone
  // column is printed smaller on the item's baseline.
  const std::vector<PositionedWord> words = {
      {"12", 50, 100, 12},     {"40", 50, 114, 12},      {"Scrambled", 110, 100.4, 12},
      {"Eggs", 160, 100, 12},  {"Caesar", 110, 114, 12}, {"Salad", 150, 114.2, 12},
      {"HOT", 400, 103.7, 8},  {"LINE", 425, 103.5, 8},  {"COLD", 400, 117.5, 8},
      {"LINE", 430, 117.5, 8}, {"Header", 50, 20, 12},
  };
  EXPECT_EQ(layout_lines(words), "Header\n12 Scrambled Eggs HOT LINE\n40 Caesar Salad COLD LINE");
  EXPECT_EQ(layout_lines({}), "");
}

TEST(LayoutLines, CoordinatesThatAreNotNumbersStillGiveEveryWord) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  std::vector<PositionedWord> words;
  for (int i = 0; i < 40; ++i) {
    words.push_back({"w" + std::to_string(i), i % 3 == 0 ? kNan : i * 10.0,
                     i % 4 == 0 ? kInfinity : 100.0, i % 5 == 0 ? -kInfinity : 10.0});
  }
  const std::string text = layout_lines(words);
  for (const PositionedWord& word : words) {
    EXPECT_NE(text.find(word.text), std::string::npos) << word.text;
  }
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
