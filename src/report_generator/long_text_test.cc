// Text that does not fit where it goes: cells that wrap and rows that grow,
// words wider than a line, and characters that the standard fonts lack.
// Read back from the written PDF (points from the page's top edge).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "report_generator/flow/encoding.h"
#include "report_generator/prep_layout.h"
#include "tests/support/report_pdf/pdf_reader.h"
#include "tests/support/report_pdf/report_test_support.h"
#include "text/text.h"

namespace zelvane::report_generator::long_text {
namespace {

using ::testing::ElementsAreArray;
using testing::PdfContent;
using testing::PdfWord;

constexpr double kTolerance = 0.05;
// The items table's columns: 270, 189 and 81 pt from the left margin at 36,
// each with 6 pt of padding on both sides.
constexpr double kQuantitiesLeft = 36 + 270 + 6, kQuantitiesRight = 36 + 270 + 189 - 6;
// The columns' inner edges are 312 to 489 pt for quantities and 42 to 300 pt for names. The total
// column's inner right edge is 36 + 270 + 189 + 81 - 6 = 570, the value the tests check totals
// against.
constexpr double kNameLeft = 36 + 6, kNameRight = 36 + 270 - 6;

class LongTextTest : public ::testing::Test {
 protected:
  // Every build uses the same day and date and no logo, so only the prep data and zones vary
  // between tests.
  PdfContent build(const model::PrepData& prep, const std::vector<std::string>& zones) {
    _build_pdf(path(), prep, zones, "Tuesday", "03/03/2026", std::nullopt);
    return testing::read_pdf(path());
  }
  std::string path() const { return scratch_.file("prep.pdf"); }

  testing::ScratchFolder scratch_;
};

model::PrepData one_category(const std::string& zone, const std::string& category,
                             model::CategoryData data) {
  model::ZoneData zone_data;
  zone_data.entries.emplace_back(category, std::move(data));
  model::PrepData prep;
  prep.entries.emplace_back(zone, std::move(zone_data));
  return prep;
}

// An item in `orders` orders "58301", "58302", ... with quantities 5 to 34.
model::PrepItem shared_item(const std::string& name, int orders) {
  model::PrepItem item{name, {}, 0};
  for (int i = 0; i < orders; ++i) {
    // For i = 0 to 5 this gives 5, 12, 19, 26, 33 and 10. The pattern repeats every 30 orders, and
    // total sums the quantities.
    const int qty = 5 + (i * 7) % 30;
    item.quantities.push_back({std::to_string(58301 + i), qty});
    item.total += qty;
  }
  return item;
}

// The words between two baselines (exclusive) inside [left, right], in
// reading order.
std::vector<const PdfWord*> words_between(const PdfContent& pdf, int page, double above,
                                          double below, double left, double right) {
  // Baselines are measured down from the page's top, so `above` is the smaller number. Both bounds
  // exclude baselines within kTolerance of them, and the column edges allow 1 pt of slack.
  std::vector<const PdfWord*> found;
  for (const PdfWord& word : pdf.words) {
    if (word.page == page && word.baseline > above + kTolerance &&
        word.baseline < below - kTolerance && word.left >= left - 1 && word.right <= right + 1) {
      found.push_back(&word);
    }
  }
  // Baselines within 0.5 pt of each other count as one line and are ordered left to right, so
  // wrapped quantities come back in printing order.
  std::stable_sort(found.begin(), found.end(), [](const PdfWord* a, const PdfWord* b) {
    if (std::abs(a->baseline - b->baseline) >= 0.5) return a->baseline < b->baseline;
    return a->left < b->left;
  });
  return found;
}

std::vector<std::string> quantities_of(const model::PrepItem& item) {
  std::vector<std::string> texts;
  for (const auto& quantity : item.quantities) texts.push_back(std::to_string(quantity.qty));
  return texts;
}

std::vector<std::string> without_commas(const std::vector<const PdfWord*>& words) {
  std::vector<std::string> texts;
  for (const PdfWord* word : words) {
    std::string text = word->text;
    // Quantities print as a comma-separated list, so one trailing comma is removed before
    // comparing with plain numbers.
    if (!text.empty() && text.back() == ',') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

TEST_F(LongTextTest, QuantitiesOfFortyOrdersWrapInTheirColumnAndTheRowGrows) {
  model::CategoryData lunch;
  const model::PrepItem caesar = shared_item("Caesar Salad", 40);
  lunch.items = {{"Garlic Bread", {{"58301", 12}}, 12}, caesar, {"Lemonade", {{"58302", 3}}, 3}};
  const PdfContent pdf = build(one_category("COLD LINE", "Conference Lunch", lunch), {"COLD LINE"});
  ASSERT_EQ(pdf.pages.size(), 1u);

  const PdfWord& garlic = pdf.only("Garlic");
  const PdfWord& name = pdf.only("Caesar");
  const PdfWord& lemonade = pdf.only("Lemonade");
  // Garlic Bread and Lemonade are the rows above and below, so only Caesar Salad's quantities lie
  // between their baselines in that column.
  const auto quantities =
      words_between(pdf, 0, garlic.baseline, lemonade.baseline, kQuantitiesLeft, kQuantitiesRight);
  EXPECT_THAT(without_commas(quantities), ElementsAreArray(quantities_of(caesar)));
  std::set<double> baselines;
  // Rounding to 0.1 pt merges words of one line whose baselines differ only by rounding, so the
  // set's size is the number of printed lines.
  for (const PdfWord* word : quantities) baselines.insert(std::round(word->baseline * 10) / 10);
  const auto lines = static_cast<double>(baselines.size());
  EXPECT_GT(lines, 1);

  // The name and the total stay on the row's bottom line, the total whole in its column.
  EXPECT_NEAR(name.baseline, *baselines.rbegin(), kTolerance);
  const PdfWord& total = pdf.only(std::to_string(caesar.total));
  EXPECT_EQ(total.font, "Helvetica-Bold");
  EXPECT_NEAR(total.baseline, name.baseline, kTolerance);
  EXPECT_NEAR(total.right, 570, 0.5);
  // The row holds its lines at 12 pt plus the paddings; the next row follows it.
  EXPECT_NEAR(name.baseline - garlic.baseline, 12 * lines + 8, kTolerance);
  EXPECT_NEAR(lemonade.baseline - name.baseline, 20, kTolerance);

  // Its shading (an even row) and its rule follow the taller row.
  const auto pages = testing::page_contents(path());
  bool shaded = false, ruled = false;
  for (const testing::Shape& shape : testing::shapes(pages.at(0))) {
    // Shapes come in PDF units measured up from the page's bottom; 792 - bottom turns them into
    // distances from the top of the 792 pt page.
    const double bottom_from_top = 792 - shape.bottom;
    if (shape.filled && shape.color.text_form() == LIGHT_GRAY.text_form()) {
      shaded = true;
      EXPECT_NEAR(shape.top - shape.bottom, 12 * lines + 8, kTolerance);
      // The shaded rectangle covers the whole row, and its lower edge lies 6 pt below the name's
      // baseline.
      EXPECT_NEAR(bottom_from_top, name.baseline + 6, kTolerance);
    }
    // Rules are unfilled shapes; any one at the row's lower edge drawn in BORDER_GRAY satisfies
    // the test.
    if (!shape.filled && std::abs(bottom_from_top - (name.baseline + 6)) < kTolerance) {
      ruled = ruled || shape.color.text_form() == BORDER_GRAY.text_form();
    }
  }
  EXPECT_TRUE(shaded);
  EXPECT_TRUE(ruled);
}

// Sixteen rows of 40 orders do not fit on one page. Each row must land whole on one page, with
// none of its quantity lines left on the other.
TEST_F(LongTextTest, TallRowsMoveWholeToTheNextPage) {
  model::CategoryData lunch;
  for (int i = 1; i <= 16; ++i) lunch.items.push_back(shared_item("Salad" + std::to_string(i), 40));
  const PdfContent pdf = build(one_category("COLD LINE", "Lunch", lunch), {"COLD LINE"});
  ASSERT_EQ(pdf.pages.size(), 2u);
  for (int i = 1; i <= 16; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const PdfWord& name = pdf.only("Salad" + std::to_string(i));
    // All the row's quantities lie on the name's page, on its four lines (36 pt).
    const auto quantities = words_between(pdf, name.page, name.baseline - 40, name.baseline + 1,
                                          kQuantitiesLeft, kQuantitiesRight);
    // shared_item depends only on the order count, so every row has the same quantities as
    // items[0].
    EXPECT_THAT(without_commas(quantities), ElementsAreArray(quantities_of(lunch.items[0])));
  }
}

// The 300-character name is cut from a repeated phrase, so it may end mid-word or on a space.
TEST_F(LongTextTest, ALongItemNameWrapsInsideItsColumn) {
  std::string name;
  while (name.size() < 300) name += "Slow Roasted Heirloom Carrots with Honey Glaze, ";
  name.resize(300);
  model::CategoryData dinner;
  dinner.items = {{"Rice", {{"1", 3}}, 3}, {name, {{"1", 12}, {"1", 8}}, 20}, {"Soup", {}, 0}};
  const PdfContent pdf = build(one_category("HOT LINE", "Dinner", dinner), {"HOT LINE"});

  const PdfWord& rice = pdf.only("Rice");
  const PdfWord& soup = pdf.only("Soup");
  const auto words = words_between(pdf, 0, rice.baseline, soup.baseline, 0, 612);
  std::string printed;
  for (const PdfWord* word : words) {
    // Words starting at or right of the quantities column, less its padding, belong to the
    // quantity and total columns and are left out.
    if (word->left >= kQuantitiesLeft - 6) continue;
    EXPECT_GE(word->left, kNameLeft - kTolerance) << word->text;
    EXPECT_LE(word->right, kNameRight + kTolerance) << word->text;
    printed += (printed.empty() ? "" : " ") + word->text;
  }
  // Joining the printed words with single spaces gives back the name, less any spaces it ends in.
  EXPECT_EQ(printed, name.substr(0, name.find_last_not_of(' ') + 1));
  // Quantities and total keep their columns, on the row's bottom line.
  const PdfWord& total = pdf.only("20");
  EXPECT_NEAR(total.right, 570, 0.5);
  // Soup's row has one line, so its baseline is 20 pt below the bottom line of the tall row, where
  // the total sits.
  EXPECT_NEAR(soup.baseline - total.baseline, 20, kTolerance);
  // "12," is the first of the two quantities and shares the total's bottom line.
  EXPECT_NEAR(pdf.only("12,").baseline, total.baseline, kTolerance);
}

// A 120-character word without spaces serves as zone, category and order name, and nothing printed
// may pass the margins at 42 and 570 pt.
TEST_F(LongTextTest, WordsWiderThanTheLineBreakAtTheMargin) {
  std::string word;
  while (word.size() < 120) word += "PatioTerraceGrillStation";
  word.resize(120);
  model::CategoryData category;
  category.orders = {{word, 40}};
  category.items = {{"Burgers", {{word, 40}}, 40}};
  const std::string zone = "Outdoor " + word + " North";
  const PdfContent pdf = build(one_category(zone, word, category), {zone});

  for (const PdfWord& printed : pdf.words) {
    EXPECT_GE(printed.left, 42 - kTolerance) << printed.text;
    EXPECT_LE(printed.right, 570 + kTolerance) << printed.text;
  }
  // Each heading still prints its whole text, broken over lines.
  const auto without_blanks = [](std::string text) {
    // Blanks and line breaks are removed so that a word broken over lines reads as one again.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  const std::string page = without_blanks(pdf.page_text(0));
  // The expected texts are the zone heading, the category in upper case and the orders line
  // "Orders: name x40".
  for (const std::string& expected :
       {"Outdoor" + word + "North", text::to_upper(word), "Orders:" + word + "x40"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected << " in\n" << page;
  }
}

TEST(EncodingTest, CharactersOutsideTheCodePagePrintInTheirLatinForm) {
  struct Case {
    std::string text;
    std::string printed;  // UTF-8 of the Windows-1252 bytes
  };
  const Case cases[] = {
      {"Łukasz Wróbel", "Lukasz Wróbel"},
      {"Zażółć gęślą jaźń", "Zazólc gesla jazn"},
      {"Phở bò – Nguyễn Thị Hương", "Pho bò – Nguyen Thi Huong"},
      {"Příliš žluťoučký kůň", "Príliš žlutoucký kun"},
      {"Σουβλάκι", "Soubláki"},
      // Decomposed accents print as the composed letter.
      {"Cre\u0300me", "Crème"},
      {"é ñ € “quoted” ‘single’ —", "é ñ € “quoted” ‘single’ —"},
      {"a😀b☃c", "a?b?c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both sides go through to_win_ansi, because printed holds the UTF-8 of the Windows-1252 bytes
    // expected.
    EXPECT_EQ(flow::to_win_ansi(c.text), flow::to_win_ansi(c.printed));
    const std::string bytes = flow::to_win_ansi(c.text);
    // The count of '?' must match as well, so only characters with no Latin form come out as '?'.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '?'),
              std::count(c.printed.begin(), c.printed.end(), '?'));
  }
}

TEST_F(LongTextTest, NamesInOtherAlphabetsPrintInLatinLetters) {
  model::CategoryData category;
  category.orders = {{"Łukasz-1", 12}};
  category.items = {{"Phở bò Nguyễn", {{"1", 2}}, 2}, {"Σουβλάκι", {{"1", 1}}, 1}};
  const PdfContent pdf =
      build(one_category("Kuchnia Świat", "Międzynarodowe", category), {"Kuchnia Świat"});
  const std::string page = pdf.page_text(0);
  // The zone heading, the upper-cased category and the orders line follow one another on separate
  // lines. Each item line gives name, quantity and total.
  for (const char* expected : {"Kuchnia Swiat\nMIEDZYNARODOWE\nOrders: Lukasz-1 x12\n",
                               "Pho bò Nguyen 2 2\n", "Soubláki 1 1\n"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected << " in\n" << page;
  }
}

}  // namespace
}  // namespace zelvane::report_generator::long_text
