// Zone suffixes and combined item names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pdf_parser/internal.h"

namespace zelvane::pdf_parser::internal {
namespace {

// A zone that is nullopt means the text must come back unchanged, or without a suffix, and with no
// zone.
struct ZoneCase {
  std::string text;
  std::string name;
  std::optional<std::string> zone;
};

// Cases cover caseless matching and zone names normalised across separators. They also cover
// no-break and em spaces counted as white space, and a suffix that must be preceded by white space
// and end the text. Only the last suffix is taken, and an en dash is not accepted as a separator.
TEST(ExtractZone, RecognisesOnlyASuffixAtTheEnd) {
  const std::vector<ZoneCase> cases = {
      {"Jasmine Rice HOT LINE", "Jasmine Rice", "HOT LINE"},
      {"Caesar Salad   cold line", "Caesar Salad", "COLD LINE"},
      {"Lemonade BEVERAGES - NONALCOHOL", "Lemonade", "BEVERAGES"},
      {"Lemonade Beverages-Nonalcohol", "Lemonade", "BEVERAGES"},
      {"Brownies BAKERY / DESSERT", "Brownies", "BAKERY/DESSERT"},
      {"Wings  HOT  LINE  ", "Wings", "HOT LINE"},
      {"Wings\tHOT\tLINE\t", "Wings", "HOT LINE"},
      {"Wings\u00a0HOT\u2003LINE", "Wings", "HOT LINE"},  // no-break and em space
      {"Peanut sauce ALLERGEN DIETARY DETAIL", "Peanut sauce", std::nullopt},
      {"HOT LINE", "HOT LINE", std::nullopt},
      {"Chicken HOTLINE", "Chicken HOTLINE", std::nullopt},
      {"Soda BEVERAGES NONALCOHOL", "Soda BEVERAGES NONALCOHOL", std::nullopt},
      {"Cake BAKERY DESSERT", "Cake BAKERY DESSERT", std::nullopt},
      {"Soup HOT LINE extra", "Soup HOT LINE extra", std::nullopt},
      {"Soda BEVERAGES \u2013 NONALCOHOL", "Soda BEVERAGES \u2013 NONALCOHOL", std::nullopt},
      {"Hot Line Chicken HOT LINE", "Hot Line Chicken", "HOT LINE"},
      {"Rice COLD LINE HOT LINE", "Rice COLD LINE", "HOT LINE"},
      {"  HOT LINE", "", "HOT LINE"},
  };
  // Each failure names the input text, since the cases share one test.
  for (const ZoneCase& c : cases) {
    const auto [name, zone] = _extract_zone(c.text);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(zone, c.zone) << c.text;
  }
}

// Cases cover splitting with and without blanks, and dropping empty pieces. The name is kept whole
// when every piece is empty. "and " is removed only with a blank after it, caselessly. " with "
// before the first comma blocks splitting in any case, but not inside a word, not at the start,
// not without a following blank, and not after the first comma.
TEST(SplitComboItem, SplitsAtCommasUnlessWithComesFirst) {
  using Names = std::vector<std::string>;
  const std::vector<std::pair<std::string, Names>> cases = {
      {"Jasmine Rice, Yakisoba Noodles", {"Jasmine Rice", "Yakisoba Noodles"}},
      {"Romaine with avocado, tomatoes, and radishes",
       {"Romaine with avocado, tomatoes, and radishes"}},
      {"Chips, Salsa, and Guacamole", {"Chips", "Salsa", "Guacamole"}},
      {"Chips,Salsa", {"Chips", "Salsa"}},
      {"Rice,", {"Rice"}},
      {", Salsa", {"Salsa"}},
      {"Chips, , Salsa", {"Chips", "Salsa"}},
      {",,,", {",,,"}},
      {"Rice, andouille sausage", {"Rice", "andouille sausage"}},
      {"Rice, and", {"Rice", "and"}},
      {"Rice, and ", {"Rice", "and"}},
      {"Rice, AND  Beans", {"Rice", "Beans"}},
      {"Rice, and\tbeans", {"Rice", "and\tbeans"}},
      {"Served without sauce, bread", {"Served without sauce", "bread"}},
      {"Chicken with, rice", {"Chicken with", "rice"}},
      {"With rice, beans", {"With rice", "beans"}},
      {"Pasta WITH sauce, bread", {"Pasta WITH sauce, bread"}},
      {"Chips, Salad with dressing", {"Chips", "Salad with dressing"}},
      {"Chicken with rice", {"Chicken with rice"}},
      {"Pasta\u00a0with sauce, bread", {"Pasta\u00a0with sauce", "bread"}},  // only a blank counts
  };
  for (const auto& [name, expected] : cases) {
    // The input name is printed with each failure.
    EXPECT_EQ(_split_combo_item(name), expected) << name;
  }
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
