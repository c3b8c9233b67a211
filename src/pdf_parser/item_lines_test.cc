// The item-line pass: category headings, item lines, skip keywords,
// quantity bounds and name clean-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_parser/internal.h"

namespace zelvane::pdf_parser::internal {
namespace {

using model::OrderItem;
using model::OrderRecord;

OrderRecord run_pass(const std::vector<std::string>& lines) {
  // The views point into `lines`, which outlives the pass.
  std::vector<std::string_view> views(lines.begin(), lines.end());
  OrderRecord record;
  read_item_lines(views, record);
  return record;
}

// Matches an OrderItem on all four fields at once, so a wrong field in any item fails the
// comparison.
MATCHER_P4(IsItem, qty, name, zone, category, "") {
  return arg.qty == qty && arg.name == name && arg.zone == zone && arg.category == category;
}

TEST(ItemLines, WorkedFragment) {
  // "cold line" shows zone suffixes match in any case, and "BEVERAGES - NONALCOHOL" yields plain
  // BEVERAGES. The rice line splits into two items with one quantity. The Romaine line stays whole
  // because " with " comes before its first comma. "Quality Checked" is a skip keyword, and "25
  // Guests" has no zone.
  const OrderRecord record = run_pass({
      "Hot Breakfast Buffet X 40",
      "12 Scrambled Eggs HOT LINE",
      "12 Fresh Fruit Platter cold line",
      "24 Orange Juice BEVERAGES - NONALCOHOL",
      "2 Assorted Muffins BAKERY / DESSERT",
      "40 Jasmine Rice, Yakisoba Noodles HOT LINE",
      "15 Romaine with avocado, tomatoes, and radishes COLD LINE",
      "12 Quality Checked Chicken HOT LINE",
      "25 Guests",
      "Lunch Buffet X 30",
      "6 Chicken Teriyaki HOT LINE",
  });
  const std::string breakfast = "Hot Breakfast Buffet";
  EXPECT_EQ(record.category, breakfast);
  EXPECT_THAT(record.items,
              testing::ElementsAre(IsItem(12, "Scrambled Eggs", "HOT LINE", breakfast),
                                   IsItem(12, "Fresh Fruit Platter", "COLD LINE", breakfast),
                                   IsItem(24, "Orange Juice", "BEVERAGES", breakfast),
                                   IsItem(2, "Assorted Muffins", "BAKERY/DESSERT", breakfast),
                                   IsItem(40, "Jasmine Rice", "HOT LINE", breakfast),
                                   IsItem(40, "Yakisoba Noodles", "HOT LINE", breakfast),
                                   IsItem(15, "Romaine with avocado, tomatoes, and radishes",
                                          "COLD LINE", breakfast),
                                   IsItem(6, "Chicken Teriyaki", "HOT LINE", "Lunch Buffet")));
}

// One line each; `name`, `qty` and `zone` are the single item expected, or
// no item when `name` is "".
struct LineCase {
  std::string line;
  std::string name;
  int qty = 0;
  // The zone expected when a case names none.
  std::string zone = "HOT LINE";
};

TEST(ItemLines, SingleLineOutcomes) {
  // Each line runs alone with no heading, so every expected item has category "". Leading zeros
  // and Arabic-Indic digits still read as a quantity. "2 * HOT LINE" and "2 HOT LINE" leave an
  // empty name, and "12Rolls" lacks the blank the item pattern needs.
  const std::vector<LineCase> cases = {
      {"3 Rampage Wings HOT LINE", ""},  // "page " inside a word
      {"PRINTED: 2 Rolls HOT LINE", ""},
      {"0 Napkins HOT LINE", ""},
      {"501 Cookies BAKERY/DESSERT", ""},
      {"99999999999999999999999 Cookies BAKERY/DESSERT", ""},
      {"500 Cookies BAKERY/DESSERT", "Cookies", 500, "BAKERY/DESSERT"},
      {"0500 Cookies BAKERY/DESSERT", "Cookies", 500, "BAKERY/DESSERT"},
      {"\u0664\u0660 Cookies BAKERY/DESSERT", "Cookies", 40,
       "BAKERY/DESSERT"},  // Arabic-Indic digits
      {"* Contains nuts", ""},
      {"  *12 Rolls HOT LINE", ""},
      {"6 Pad Thai * HOT LINE", "Pad Thai", 6},
      {"6 *Pad Thai HOT LINE", "Pad Thai", 6},
      {"6 Pad Thai ** HOT LINE", "Pad Thai *", 6},
      {"6 Pad Thai... HOT LINE", "Pad Thai", 6},
      {"6 Pad Thai - HOT LINE", "Pad Thai", 6},
      {"6 Pad Thai -.- HOT LINE", "Pad Thai", 6},
      {"2 * HOT LINE", ""},
      {"2 HOT LINE", ""},
      {"1 Gluten Free Plate ALLERGEN DIETARY DETAIL", ""},
      {"7   Pasta   Primavera   HOT   LINE", "Pasta   Primavera", 7},
      {"  \t12 Rolls HOT LINE \t", "Rolls", 12},
      {"12Rolls HOT LINE", ""},
  };
  for (const LineCase& c : cases) {
    const OrderRecord record = run_pass({c.line});
    if (c.name.empty()) {
      EXPECT_THAT(record.items, testing::IsEmpty()) << c.line;
    } else {
      EXPECT_THAT(record.items, testing::ElementsAre(IsItem(c.qty, c.name, c.zone, ""))) << c.line;
    }
  }
}

TEST(ItemLines, CategoryHeadings) {
  // A lowercase x and text after the number fail the heading pattern. "Box X Lunch X 10" keeps its
  // inner X in the name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A  X 5", "A"},
      {"A X 5", ""},  // the name needs two characters
      {"Box X Lunch X 10", "Box X Lunch"},
      {"Deli Lunch Buffet X 30 guests", ""},
      {"Lunch x 25", ""},
      {"Catering Menu X 1", ""},  // skip keyword
      {"Dinner Buffet X 30  ", "Dinner Buffet"},
      {"1 Dinner X 30", ""},  // must start with a letter
  };
  for (const auto& [line, category] : cases) {
    // Every heading is followed by the same item line, so the category is checked both on the
    // record and on the item it labels.
    const OrderRecord record = run_pass({line, "2 Rolls HOT LINE"});
    EXPECT_EQ(record.category, category) << line;
    ASSERT_EQ(record.items.size(), 1u) << line;
    EXPECT_EQ(record.items[0].category, category) << line;
  }
}

TEST(ItemLines, CategoryCarriesOverAndItemsBeforeTheFirstHeadingHaveNone) {
  // The empty line and "Page 1 of 2" between a heading and an item do not clear the category in
  // force.
  const OrderRecord record = run_pass({"2 Rolls HOT LINE", "Lunch Buffet X 30", "", "Page 1 of 2",
                                       "3 Soup HOT LINE", "Dinner X 5", "4 Cake BAKERY/DESSERT"});
  EXPECT_EQ(record.category, "Lunch Buffet");
  EXPECT_THAT(record.items, testing::ElementsAre(IsItem(2, "Rolls", "HOT LINE", ""),
                                                 IsItem(3, "Soup", "HOT LINE", "Lunch Buffet"),
                                                 IsItem(4, "Cake", "BAKERY/DESSERT", "Dinner")));
}

TEST(ItemLines, NoHeadingLeavesTheCategoryEmpty) {
  // "Catering Order" has no number and no " X n", so it is neither a heading nor an item and is
  // passed over.
  const OrderRecord record = run_pass({"Catering Order", "2 Rolls HOT LINE"});
  EXPECT_EQ(record.category, "");
  EXPECT_EQ(record.items.size(), 1u);
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
