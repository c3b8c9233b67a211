// The prep list's page as written: read back with poppler, positions checked
// against the layout's geometry (points from the page's top edge).
#include "report_generator/prep_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "tests/support/report_pdf/pdf_reader.h"
#include "tests/support/report_pdf/report_test_support.h"

namespace zelvane::report_generator {
namespace {

using ::testing::ElementsAre;
using testing::PdfContent;
using testing::PdfWord;

// The content area's top edge, in points from the page's top. 742.8 appears in two roles below: as
// the content area's bottom measured from the top (page-text positions run downward), and as its
// top in shape coordinates, which run upward from the page's bottom edge.
constexpr double kContentTop = 792 - 742.8;  // 49.2 from the top edge
// Allowed difference, in points, for positions checked with EXPECT_NEAR and for matching two
// words' baselines in dish_rows.
constexpr double kTolerance = 0.05;

// Each test writes into its own scratch folder; every build reuses the one file name, so path()
// names the output of the latest build, which the tests reading raw page contents rely on.
class PrepLayoutTest : public ::testing::Test {
 protected:
  // The default weekday and date are used by the tests that check layout; only the date-label test
  // passes its own values.
  PdfContent build(const model::PrepData& prep, const std::vector<std::string>& zones,
                   const std::optional<std::string>& logo = std::nullopt,
                   const std::string& day_name = "Tuesday",
                   const std::string& date = "03/03/2026") {
    // The file is written first and then read back, so every check runs on the PDF as stored, not
    // on the layout's own figures.
    _build_pdf(path(), prep, zones, day_name, date, logo);
    return testing::read_pdf(path());
  }
  std::string path() const { return scratch_.file("prep.pdf"); }

  testing::ScratchFolder scratch_;
};

// Paragraphs put their first baseline one font size below their top.
double paragraph_top(const PdfWord& word) { return word.baseline - word.size; }
// An items table's top, from a word of its 24-pt header row (baseline 9 above its bottom).
double table_top(const PdfWord& header_word) { return header_word.baseline - 15; }
// The header row is 24 high and each data row 20; for a header word at baseline 100 the table's
// top is 85, and with 2 data rows its bottom is 85 + 24 + 40 = 149.
double table_bottom(const PdfWord& header_word, int data_rows) {
  return table_top(header_word) + 24 + 20.0 * data_rows;
}

// The number word of each row "Dish N" of the name column, by N.
std::map<int, const PdfWord*> dish_rows(const PdfContent& pdf) {
  // Keyed by N, so rows come out in ascending order; if the same N appears twice, the later word
  // wins.
  std::map<int, const PdfWord*> rows;
  // A row's number is the word on the same page and baseline that starts within 10 points right of
  // "Dish"; that window reaches only the name's own number, not the quantity or total columns
  // further right.
  for (const PdfWord* dish : pdf.find("Dish")) {
    for (const PdfWord& word : pdf.words) {
      if (word.page == dish->page && std::abs(word.baseline - dish->baseline) < kTolerance &&
          word.left > dish->right && word.left < dish->right + 10) {
        // std::stoi throws on a neighbour that is not a number, which fails the test.
        rows[std::stoi(word.text)] = &word;
      }
    }
  }
  return rows;
}

// at() throws std::out_of_range when row N was not found, so a missing row fails the test instead
// of being dereferenced.
const PdfWord& row_number(const PdfContent& pdf, int row) { return *dish_rows(pdf).at(row); }

// The number of the last "Dish N" row on `page`.
int last_row_on_page(const PdfContent& pdf, int page) {
  // Returns 0 when no row is on `page`.
  int last = 0;
  for (const auto& [row, word] : dish_rows(pdf)) {
    if (word->page == page) last = std::max(last, row);
  }
  return last;
}

// A PrepData holding the single zone `zone`.
model::PrepData one_zone(const std::string& zone, model::ZoneData data) {
  model::PrepData prep;
  prep.entries.emplace_back(zone, std::move(data));
  return prep;
}

// Covers the logo cases: none, an empty path and a path to no file all give the 37-pt row; only a
// readable PNG makes it 41.
TEST_F(PrepLayoutTest, HeaderRowIs37PointsHighWithoutLogoAnd41WithIt) {
  model::ZoneData zone;
  zone.entries.emplace_back("Lunch", testing::category_with_items("Dish", 1));
  const model::PrepData prep = one_zone("HOT LINE", zone);
  const std::string logo = scratch_.file("logo.png");
  testing::write_png(logo);
  const std::string not_there = scratch_.file("missing.png");

  struct Case {
    std::optional<std::string> logo;
    double row_height;
  };
  // The same prep is laid out once per case, so any difference comes from the logo argument alone.
  for (const Case& c :
       {Case{std::nullopt, 37}, Case{"", 37}, Case{not_there, 37}, Case{logo, 41}}) {
    SCOPED_TRACE(c.logo.value_or("(none)"));
    const PdfContent pdf = build(prep, {"HOT LINE"}, c.logo);
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_NEAR(pdf.pages[0].width, 612, kTolerance);
    EXPECT_NEAR(pdf.pages[0].height, 792, kTolerance);
    // The row ends at its 1.5-pt rule, drawn from margin to margin.
    std::optional<double> row_bottom;
    // Shape coordinates run upward from the page's bottom, hence 792 minus the rule's bottom; if
    // several 1.5-pt rules were drawn, the last one read would count.
    for (const testing::Shape& shape : testing::shapes(testing::page_contents(path()).at(0))) {
      if (shape.filled || shape.line_width != 1.5) continue;
      EXPECT_NEAR(shape.left, 36, kTolerance);
      EXPECT_NEAR(shape.right, 576, kTolerance);
      row_bottom = 792 - shape.bottom;
    }
    ASSERT_TRUE(row_bottom);
    EXPECT_NEAR(*row_bottom - kContentTop, c.row_height, kTolerance);
    // The zone heading stands 24 below the row (10 of space, 14 before the heading).
    EXPECT_NEAR(paragraph_top(pdf.only("HOT")) - *row_bottom, 24, kTolerance);
    // Title (26-pt line) and date (12-pt line) are centred between the
    // paddings, 3 at the top and 8 at the bottom.
    const double middle = (kContentTop + 3 + *row_bottom - 8) / 2;
    const PdfWord& title = pdf.only("PREP");
    EXPECT_EQ(title.font, "Helvetica-Bold");
    EXPECT_NEAR(title.size, 22, kTolerance);
    EXPECT_NEAR(paragraph_top(title) + 13, middle, kTolerance);
    // The title starts at 82 points whether or not a logo is drawn.
    EXPECT_NEAR(title.left, 36 + 40 + 6, kTolerance);
    const PdfWord& date = pdf.only("03/03/2026");
    EXPECT_NEAR(paragraph_top(date) + 6, middle, kTolerance);
    // 570 is the right margin (576) less 6; the looser 0.5 tolerance allows for the width of the
    // right-aligned text.
    EXPECT_NEAR(date.right, 570, 0.5);
  }
}

TEST_F(PrepLayoutTest, DateLabelShowsWeekdayAndDateOrTheDateAlone) {
  // No zones are requested, so the page holds only the header row and the footer.
  const PdfContent with_day = build({}, {});
  EXPECT_EQ(with_day.only("Tuesday").page, 0);
  // 3.336 is the width of one Helvetica space at 12 points (0.278 of the font size).
  EXPECT_NEAR(with_day.only("03/03/2026").left - with_day.only("Tuesday").right, 3.336, 0.05)
      << "the two blanks print as one 12-pt space";
  // With an empty weekday the date text is printed as given, even when it names no calendar date,
  // and still ends at the right edge of 570.
  const PdfContent alone = build({}, {}, std::nullopt, "", "Sat 02/29/2025");
  EXPECT_TRUE(alone.find("Tuesday").empty());
  EXPECT_NEAR(alone.only("02/29/2025").right, 570, 0.5);
  // Markup characters in the date text must come out literally, not as tags or entities.
  const PdfContent raw = build({}, {}, std::nullopt, "", "<b> & co");
  EXPECT_NE(raw.page_text(0).find("<b> & co"), std::string::npos);
}

// Two zones, the first with two categories, give every kind of vertical gap in one page.
TEST_F(PrepLayoutTest, ElementsKeepTheGapsBetweenThem) {
  model::ZoneData hot;
  hot.entries.emplace_back("Lunch", testing::category_with_items("Teriyaki", 2));
  hot.entries.emplace_back("Dinner", testing::category_with_items("Stew", 3));
  model::ZoneData cold;
  cold.entries.emplace_back("Salads", testing::category_with_items("Slaw", 1));
  model::PrepData prep;
  prep.entries.emplace_back("HOT LINE", hot);
  prep.entries.emplace_back("COLD LINE", cold);
  const PdfContent pdf = build(prep, {"HOT LINE", "COLD LINE"});
  ASSERT_EQ(pdf.pages.size(), 1u);

  const auto item_headers = pdf.find("Item");
  ASSERT_EQ(item_headers.size(), 3u);
  // Without a logo the header row ends 37 below the content top, at 86.2.
  const double header_row_bottom = kContentTop + 37;
  const PdfWord& hot_heading = pdf.only("HOT");
  EXPECT_EQ(hot_heading.font, "Helvetica-Bold");
  EXPECT_NEAR(hot_heading.size, 16, kTolerance);
  EXPECT_NEAR(paragraph_top(hot_heading) - header_row_bottom, 24, kTolerance);
  const PdfWord& lunch = pdf.only("LUNCH");
  // The gaps run 10 from heading to category, 2 from category to "Orders:", 4 from there to the
  // table, 16 from a table to the next category and 20 from a table to the next zone heading.
  EXPECT_NEAR(paragraph_top(lunch) - (paragraph_top(hot_heading) + 12), 10, kTolerance);
  const PdfWord& orders = *pdf.find("Orders:").at(0);
  EXPECT_NEAR(orders.size, 9, kTolerance);
  EXPECT_NEAR(paragraph_top(orders) - (paragraph_top(lunch) + 12), 2, kTolerance);
  EXPECT_NEAR(table_top(*item_headers[0]) - (paragraph_top(orders) + 12), 4, kTolerance);
  EXPECT_NEAR(paragraph_top(pdf.only("DINNER")) - table_bottom(*item_headers[0], 2), 16,
              kTolerance);
  EXPECT_NEAR(paragraph_top(pdf.only("COLD")) - table_bottom(*item_headers[1], 3), 20, kTolerance);

  // Footer: its rule 22 below the last table, its text 22 below the rule.
  const PdfWord& generated = pdf.only("Generated");
  EXPECT_NEAR(generated.size, 7, kTolerance);
  // The footer lies 44 below the last table's bottom: 22 to its rule and another 22 to its text.
  EXPECT_NEAR(paragraph_top(generated) - table_bottom(*item_headers[2], 1), 22 + 22, kTolerance);
  // The footer is the page text's last line.
  EXPECT_EQ(pdf.page_text(0).substr(pdf.page_text(0).rfind('\n') + 1),
            "Generated by Zelvane | Morvith | " ZELVANE_FOOTER_URL_FOR_TEST);
  const PdfWord& url = pdf.only(ZELVANE_FOOTER_URL_FOR_TEST);
  // 306 is half the 612-pt page width.
  EXPECT_NEAR((generated.left + url.right) / 2, 306, 0.5) << "centred on the page";
}

// One item has two quantities for the same order and the other has none, covering both edge cases
// of the middle column.
TEST_F(PrepLayoutTest, ItemsTableRunsFromMarginToMarginWithAlignedColumns) {
  model::CategoryData category;
  category.orders = {{"5101", 40}};
  category.items.push_back({"Chicken Teriyaki", {{"5101", 10}, {"5101", 5}}, 15});
  category.items.push_back({"Plain Rice", {}, 0});
  model::ZoneData zone;
  zone.entries.emplace_back("Lunch", category);
  const PdfContent pdf = build(one_zone("HOT LINE", zone), {"HOT LINE"});

  const PdfWord& item = pdf.only("Item");
  // 42 = 36 (left margin) + 6 (cell padding).
  EXPECT_NEAR(item.left, 36 + 6, kTolerance);
  EXPECT_EQ(item.font, "Helvetica-Bold");
  EXPECT_NEAR(item.size, 9, kTolerance);
  const PdfWord& total = pdf.only("Total");
  EXPECT_NEAR(total.right, 576 - 6, 0.5);
  const PdfWord& order = pdf.only("Order");
  const PdfWord& quantities = pdf.only("Quantities");
  // The "Order Quantities" header is centred at 400.5 points from the page's left edge.
  EXPECT_NEAR((order.left + quantities.right) / 2, 36 + 270 + 94.5, 0.5);

  const PdfWord& chicken = pdf.only("Chicken");
  EXPECT_EQ(chicken.font, "Helvetica");
  EXPECT_NEAR(chicken.size, 10, kTolerance);
  EXPECT_NEAR(chicken.left, 42, kTolerance);
  // Data text stands 6 above its row's bottom: row 1 ends 24 + 20 below the table's top.
  EXPECT_NEAR(chicken.baseline, table_top(item) + 24 + 20 - 6, kTolerance);
  const PdfWord& fifteen = pdf.only("15");
  EXPECT_EQ(fifteen.font, "Helvetica-Bold");
  EXPECT_NEAR(fifteen.right, 570, 0.5);
  // Both quantities of the same order appear, centred in the middle column.
  EXPECT_NE(pdf.page_text(0).find("Chicken Teriyaki 10, 5 15"), std::string::npos);
  // An item with no quantities leaves the middle cell blank, so the name is followed directly by
  // its total.
  EXPECT_NE(pdf.page_text(0).find("Plain Rice 0"), std::string::npos) << "empty middle cell";
  const PdfWord& plain = pdf.only("Plain");
  EXPECT_NEAR(plain.baseline, table_top(item) + 24 + 40 - 6, kTolerance);
}

// Forty rows overflow one page; the table is split after the last row that fits.
TEST_F(PrepLayoutTest, LongTableContinuesOnTheNextPageWithoutRepeatingItsHeader) {
  model::ZoneData zone;
  zone.entries.emplace_back("Lunch", testing::category_with_items("Dish", 40));
  const PdfContent pdf = build(one_zone("HOT LINE", zone), {"HOT LINE"});
  ASSERT_EQ(pdf.pages.size(), 2u);

  const PdfWord& header = pdf.only("Item");
  EXPECT_EQ(header.page, 0);
  // The first page holds rows 1 to N, ending less than a row above the
  // content area's bottom (742.8 from the top).
  const int last_on_page = last_row_on_page(pdf, 0);
  ASSERT_GT(last_on_page, 1);
  const PdfWord& last_row = row_number(pdf, last_on_page);
  EXPECT_EQ(last_row.page, 0);
  // Rows on the first page follow each other exactly 20 apart from row 1.
  EXPECT_NEAR(last_row.baseline - row_number(pdf, 1).baseline, 20.0 * (last_on_page - 1),
              kTolerance);
  const double last_row_bottom = last_row.baseline + 6;
  EXPECT_LE(last_row_bottom, 742.8 + kTolerance);
  // Together with the line above, this shows the first page takes as many rows as fit, not fewer.
  EXPECT_GT(last_row_bottom + 20, 742.8 + kTolerance) << "another row would have fitted";
  const std::string first_on_second = std::to_string(last_on_page + 1);

  const std::string second_page = pdf.page_text(1);
  // The second page's text starts with the next row itself: no header row, zone heading or
  // category label comes before it.
  EXPECT_EQ(second_page.rfind("Dish " + first_on_second + " ", 0), 0u) << second_page;
  // kContentTop + 20 - 6 = 63.2: the continued rows start right at the content area's top.
  EXPECT_NEAR(row_number(pdf, last_on_page + 1).baseline, kContentTop + 20 - 6, kTolerance);
  EXPECT_NE(second_page.find("Dish 40 40, 1 41"), std::string::npos);
  EXPECT_NE(second_page.find("Generated by Zelvane"), std::string::npos);
}

// The items table's shapes: its filled rows and its rules, each by colour,
// width and height above the table's lower edge on that page.
struct TableShape {
  // Shapes are read in drawing order, and y runs upward from the page's bottom edge.
  bool filled;
  flow::Color color;
  double line_width;
  double y;       // bottom of a row background, or the rule's height
  double height;  // of a row background
};

// Every remaining shape must span the 540 points between the margins.
std::vector<TableShape> items_table_shapes(const std::string& page_content) {
  std::vector<TableShape> found;
  for (const testing::Shape& shape : testing::shapes(page_content)) {
    // The header row's rule and the footer rule are not the table's.
    if (!shape.filled && (shape.line_width == 1.5 || shape.line_width == 0.5)) continue;
    EXPECT_NEAR(shape.left, 36, kTolerance);
    EXPECT_NEAR(shape.right, 576, kTolerance);
    found.push_back({shape.filled, shape.color, shape.line_width, shape.bottom,
                     shape.filled ? shape.top - shape.bottom : 0});
  }
  return found;
}

// The size is asserted first, so the loop reads both vectors only at indices they hold.
void expect_shapes(const std::vector<TableShape>& actual, const std::vector<TableShape>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("shape " + std::to_string(i));
    EXPECT_EQ(actual[i].filled, expected[i].filled);
    // Colours are compared by their text form, as printed by the library.
    EXPECT_EQ(actual[i].color.text_form(), expected[i].color.text_form());
    EXPECT_NEAR(actual[i].line_width, expected[i].line_width, 1e-6);
    EXPECT_NEAR(actual[i].y, expected[i].y, kTolerance);
    EXPECT_NEAR(actual[i].height, expected[i].height, kTolerance);
  }
}

// With 3 rows and the header's bottom at H, the rows end at H - 20, H - 40 and H - 60; only row 2
// is shaded, a 20-high band whose bottom is at H - 40.
TEST_F(PrepLayoutTest, ItemsTableShadesEvenRowsAndRulesEveryRow) {
  for (int rows : {1, 3}) {
    SCOPED_TRACE(std::to_string(rows) + " data rows");
    model::ZoneData zone;
    zone.entries.emplace_back("Lunch", testing::category_with_items("Dish", rows));
    const PdfContent pdf = build(one_zone("HOT LINE", zone), {"HOT LINE"});
    const auto pages = testing::page_contents(path());
    ASSERT_EQ(pages.size(), 1u);
    // The header row's lower edge, where its text stands 9 above it.
    const double header_bottom = 792 - (pdf.only("Item").baseline + 9);
    const auto row_bottom = [&](int r) { return header_bottom - 20.0 * r; };
    // The drawing order checked: the filled header band, shaded even rows, the 1-pt rule under the
    // header, the 0.75-pt rule under the last row, then one 0.25-pt gray rule under each row.
    std::vector<TableShape> expected{
        {true, NAVY, 0, header_bottom, 24},
    };
    if (rows >= 2) expected.push_back({true, LIGHT_GRAY, 0, row_bottom(2), 20});
    expected.push_back({false, NAVY, 1, header_bottom, 0});
    expected.push_back({false, NAVY, 0.75, row_bottom(rows), 0});
    for (int r = 1; r <= rows; ++r)
      expected.push_back({false, BORDER_GRAY, 0.25, row_bottom(r), 0});
    expect_shapes(items_table_shapes(pages[0]), expected);
  }
}

TEST_F(PrepLayoutTest, SplitTableKeepsItsShadingAndEndsWithItsLastRowRule) {
  model::ZoneData zone;
  zone.entries.emplace_back("Lunch", testing::category_with_items("Dish", 40));
  const PdfContent pdf = build(one_zone("HOT LINE", zone), {"HOT LINE"});
  const auto pages = testing::page_contents(path());
  ASSERT_EQ(pages.size(), 2u);

  const int first_row_on_second = last_row_on_page(pdf, 0) + 1;
  EXPECT_EQ(row_number(pdf, first_row_on_second).page, 1);
  const int rows_on_second = 40 - first_row_on_second + 1;
  // On the second page rows start at the content area's top, with no header row.
  const auto row_bottom = [&](int r) { return 742.8 - 20.0 * (r - first_row_on_second + 1); };
  std::vector<TableShape> expected;
  for (int r = first_row_on_second; r <= 40; ++r) {
    // Shading follows the row's number, not its position on the page, so the split does not shift
    // the stripes.
    if (r % 2 == 0) expected.push_back({true, LIGHT_GRAY, 0, row_bottom(r), 20});
  }
  expected.push_back({false, NAVY, 0.75, row_bottom(40), 0});
  for (int r = first_row_on_second; r <= 40; ++r) {
    expected.push_back({false, BORDER_GRAY, 0.25, row_bottom(r), 0});
  }
  // With one row or none on the second page the expected list would not test the split's shading.
  ASSERT_GT(rows_on_second, 1);
  expect_shapes(items_table_shapes(pages[1]), expected);

  // The first page has no 0.75-pt rule: the table's last row is not there.
  for (const TableShape& shape : items_table_shapes(pages[0])) EXPECT_NE(shape.line_width, 0.75);
}

// Tests duplicates, a zone missing from the prep, a zone with no categories, one whose categories
// have no items, and a name differing from a known zone only in case.
TEST_F(PrepLayoutTest, ZonesPrintOnceKnownOnesFirstThenOthersInRequestOrder) {
  model::ZoneData data;
  data.entries.emplace_back("Lunch", testing::category_with_items("Dish", 1));
  model::ZoneData without_items;
  without_items.entries.emplace_back("Lunch", model::CategoryData{{{"5101", 40}}, {}});
  model::PrepData prep;
  for (const char* zone : {"HOT LINE", "BEVERAGES", "Patio", "hot line"}) {
    prep.entries.emplace_back(zone, data);
  }
  prep.entries.emplace_back("Empty", model::ZoneData{});
  prep.entries.emplace_back("Bare", without_items);

  const PdfContent pdf = build(prep, {"BEVERAGES", "Patio", "HOT LINE", "Patio", "HOT LINE",
                                      "Empty", "COLD LINE", "Bare", "hot line"});
  std::vector<std::string> headings;
  for (const PdfWord& word : pdf.words) {
    // Only zone headings are set at 16 points, so their words give the zones in printed order.
    if (std::abs(word.size - 16) < 0.1) headings.push_back(word.text);
  }
  // "Empty" and "COLD LINE" print nothing; "hot line" does not match "HOT LINE" and is placed with
  // the other zones, in the order first requested.
  EXPECT_THAT(headings, ElementsAre("HOT", "LINE", "BEVERAGES", "Patio", "Bare", "hot", "line"));
  // A zone whose categories have no items prints its heading alone, and its orders nowhere.
  EXPECT_EQ(pdf.find("Orders:").size(), 4u);
}

// An empty zone list prints nothing from the prep, even though it holds a zone.
TEST_F(PrepLayoutTest, EmptyRequestPrintsHeaderAndFooterOnly) {
  model::ZoneData data;
  data.entries.emplace_back("Lunch", testing::category_with_items("Dish", 1));
  const PdfContent pdf = build(one_zone("HOT LINE", data), {});
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_TRUE(pdf.find("HOT").empty());
  // 26 from the header row to the footer rule, 22 from the rule to the text.
  EXPECT_NEAR(paragraph_top(pdf.only("Generated")) - (kContentTop + 37), 26 + 22, kTolerance);
}

// Category names print in upper case, zone names and item names unchanged; markup characters print
// literally everywhere.
TEST_F(PrepLayoutTest, MarkupCharactersAndCaseAndForeignCharactersPrintAsGiven) {
  model::CategoryData category;
  category.orders = {{"58<1>&", 12}};
  category.items.push_back({"Mac & Cheese <GF>", {{"58<1>&", 3}}, 3});
  category.items.push_back({"Crème brûlée ☃", {{"58<1>&", 1}}, 1});
  model::CategoryData no_orders;
  no_orders.items.push_back({"Bread", {}, 0});
  model::ZoneData zone;
  zone.entries.emplace_back("fish & chips <x>", category);
  zone.entries.emplace_back("crème", no_orders);
  const PdfContent pdf = build(one_zone("A&B <Z>", zone), {"A&B <Z>"});

  const std::string page = pdf.page_text(0);
  for (const char* expected :
       {"A&B <Z>\n", "FISH & CHIPS <X>\nOrders: 58<1>& x12\n", "Mac & Cheese <GF> 3 3\n",
        "Crème brûlée ? 1 1\n", "CRÈME\nOrders:\nItem"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected << " in\n" << page;
  }
}

TEST_F(PrepLayoutTest, ZoneHeadingsTakeTheirZoneColour) {
  EXPECT_EQ(NAVY.text_form(), "0x0f2640");
  const std::array<std::pair<const char*, const char*>, 4> expected{
      {{"HOT LINE", "0xdc3545"},
       {"COLD LINE", "0x2e86ab"},
       {"BEVERAGES", "0x7c3aed"},
       {"BAKERY/DESSERT", "0xd4a843"}}};
  // Known zones are matched exactly as written in ZONE_COLORS.
  for (const auto& [zone, color] : expected) EXPECT_EQ(zone_color(zone).text_form(), color);
  EXPECT_EQ(zone_color("Patio"), NAVY);
  // Matching is case-sensitive, so a lower-case known name falls back to NAVY.
  EXPECT_EQ(zone_color("hot line"), NAVY);
}

TEST(EscapeTest, ReplacesTheThreeMarkupCharactersOnly) {
  // Quotes and apostrophes are left as they are, and an existing entity has its "&" escaped again.
  EXPECT_EQ(_esc("a & b < c > d \"e\" 'f' &amp;"), "a &amp; b &lt; c &gt; d \"e\" 'f' &amp;amp;");
  EXPECT_EQ(_esc(""), "");
}

// Runs `command` through the shell with stderr joined to stdout.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  // A failed popen or a nonzero exit status prefixes the output with "FAILED(status)", so the
  // expectation's message shows the tool's output.
  return status == 0 ? output : "FAILED(" + std::to_string(status) + "): " + output;
}

TEST_F(PrepLayoutTest, WrittenFilePassesQpdfAndUsesStandardFontsNotEmbedded) {
  model::ZoneData zone;
  zone.entries.emplace_back("Lunch", testing::category_with_items("Dish", 40));
  const std::string logo = scratch_.file("logo.png");
  testing::write_png(logo);
  // Forty rows and a logo put two pages and an image into the file being checked.
  build(one_zone("HOT LINE", zone), {"HOT LINE"}, logo);

  const std::string check = run("qpdf --check '" + path() + "'");
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  const std::string fonts = run("pdffonts '" + path() + "'");
  // In pdffonts output the two "no" columns are embedded and subset: each standard font must be
  // used with WinAnsi encoding and not embedded.
  EXPECT_THAT(fonts, ::testing::ContainsRegex("\nHelvetica +Type 1 +WinAnsi +no +no"));
  EXPECT_THAT(fonts, ::testing::ContainsRegex("\nHelvetica-Bold +Type 1 +WinAnsi +no +no"));
}

}  // namespace
}  // namespace zelvane::report_generator
