// Extraction of real producers' files against the text their lines were
// printed with, and of rows and lines printed in mixed sizes and fonts.
#include "pdf_parser/pdf_text.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/temp_file.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"

namespace zelvane::pdf_parser::internal {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes into a string; an unopened file yields no characters, so a PDF
// whose expected-lines file is missing fails the comparison below instead of passing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Each subfolder of the fixture root holds sample PDFs, and its "lines" folder holds, for each
// PDF, a text file named after the PDF with ".txt" appended.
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
      // Pages without text are skipped and every other page is followed by a line feed, so the
      // expected file is the non-empty pages' texts in order, each ending in "\n".
      for (const std::string& page : *pages.value) {
        if (!page.empty()) text += page + "\n";
      }
      const fs::path lines = set.path() / "lines" / (entry.path().filename().string() + ".txt");
      EXPECT_EQ(text, read_file(lines)) << entry.path();
      ++checked;
    }
  }
  // Keeps the test from passing when no fixtures are found: at least 11 PDFs must have been
  // compared across all folders.
  EXPECT_GE(checked, 11);
}

using fixture_pdf::Font;
using fixture_pdf::Page;

// The text of the one page written as `page`.
std::string page_text_of(const Page& page) {
  prepare_extractor();
  const fixture_pdf::ScopedFile file(platform::make_temp_file("order_", ".pdf"));
  fixture_pdf::write_pdf(file.path(), {page});
  const auto pages = extract_pages(file.path());
  // A failed extraction, or a count other than one page, becomes a marker string that holds the
  // failure's message, so the caller's EXPECT_EQ prints it rather than dereferencing an empty
  // value.
  if (!pages.ok() || pages.value->size() != 1) return "<unreadable: " + pages.message + ">";
  return pages.value->front();
}

// Used only for the trace label: any font other than Helvetica is labelled DejaVu Sans.
const char* font_name(Font font) { return font == Font::kHelvetica ? "Helvetica" : "DejaVu Sans"; }

// Item columns in one size, the zone column in a smaller one on the same
// baseline, rows at the item size's usual leading (1.2 times the size).
TEST(ExtractPages, RowsPrintedInTwoSizesStayOneLine) {
  struct Sizes {
    double item;
    double zone;
  };
  for (const Font font : {Font::kDejaVuSans, Font::kHelvetica}) {
    for (const Sizes sizes : {Sizes{12, 8}, Sizes{14, 10}, Sizes{10, 5}, Sizes{11, 7}}) {
      SCOPED_TRACE(std::string(font_name(font)) + " " + std::to_string(sizes.item) + "/" +
                   std::to_string(sizes.zone));
      Page page;
      double baseline = 100;
      page.text_on_baseline(54, baseline, "Lunch Buffet X 40", sizes.item, font);
      const std::array<std::array<const char*, 3>, 2> rows = {
          {{"40", "Jasmine Rice", "HOT LINE"}, {"12", "Caesar Salad", "COLD LINE"}}};
      for (const auto& [quantity, name, zone] : rows) {
        // Each row's baseline is one leading below the last, e.g. 100, 114.4, 128.8 for size 12;
        // the zone column shares that baseline in its smaller size and must still join the row's
        // line.
        baseline += 1.2 * sizes.item;
        page.text_on_baseline(54, baseline, quantity, sizes.item, font);
        page.text_on_baseline(110, baseline, name, sizes.item, font);
        page.text_on_baseline(400, baseline, zone, sizes.zone, font);
      }
      EXPECT_EQ(page_text_of(page),
                "Lunch Buffet X 40\n40 Jasmine Rice HOT LINE\n12 Caesar Salad COLD LINE");
    }
  }
}

// Lines that touch: the small line's tallest letters reach up to the large
// line's descenders.
TEST(ExtractPages, SmallPrintDirectlyUnderALargeLineStaysALineOfItsOwn) {
  struct Sizes {
    double large;
    double small;
  };
  for (const Font font : {Font::kDejaVuSans, Font::kHelvetica}) {
    for (const Sizes sizes : {Sizes{14, 6}, Sizes{24, 7}, Sizes{10, 5}}) {
      SCOPED_TRACE(std::string(font_name(font)) + " " + std::to_string(sizes.large) + "/" +
                   std::to_string(sizes.small));
      const double first = 100;
      // The small line sits only one small-size leading below the large one, e.g. 100 + 1.2 * 6 =
      // 107.2 for 14/6, close enough that the two lines' letters meet, yet the output must keep
      // them as two lines.
      const double second = first + 1.2 * sizes.small;
      Page page;
      page.text_on_baseline(54, first, "40 Jasmine Rice", sizes.large, font);
      page.text_on_baseline(300, first, "HOT LINE", sizes.large, font);
      page.text_on_baseline(60, second, "Contains soy and wheat", sizes.small, font);
      page.text_on_baseline(300, second, "Allergen detail", sizes.small, font);
      EXPECT_EQ(page_text_of(page),
                "40 Jasmine Rice HOT LINE\nContains soy and wheat Allergen detail");
    }
  }
}

TEST(ExtractPages, JitterSuperscriptsAndSubscriptsStayOnTheirLine) {
  struct Case {
    const char* what;
    std::function<void(Page&, double)> print;  // prints the middle row on the baseline
    const char* row;
  };
  const std::vector<Case> cases = {
      {"a row whose words wander by 0.9 pt",
       [](Page& page, double baseline) {
         page.text_on_baseline(54, baseline, "40", 10);
         // Every other word is moved 0.9 pt down, less than a tenth of the size; all five words
         // must still come out as one line in their left-to-right order.
         page.text_on_baseline(110, baseline + 0.9, "Jasmine", 10);
         page.text_on_baseline(160, baseline, "Rice", 10);
         page.text_on_baseline(400, baseline + 0.9, "HOT", 10);
         page.text_on_baseline(430, baseline, "LINE", 10);
       },
       "40 Jasmine Rice HOT LINE"},
      {"a superscript raised by a third of the size",
       [](Page& page, double baseline) {
         page.text_on_baseline(54, baseline, "40 Mini Quiches", 12);
         // The superscript's baseline is 4 pt above the row's, a third of size 12, in size 7; it
         // must be read into the row, set off by spaces.
         page.text_on_baseline(150, baseline - 4, "1", 7);
         page.text_on_baseline(400, baseline, "HOT LINE", 12);
       },
       "40 Mini Quiches 1 HOT LINE"},
      {"a subscript lowered by a fifth of the size",
       [](Page& page, double baseline) {
         page.text_on_baseline(54, baseline, "6 Sparkling Water CO", 12);
         // The subscript's baseline is 2.4 pt below the row's, a fifth of size 12.
         page.text_on_baseline(180, baseline + 2.4, "2", 7);
         page.text_on_baseline(400, baseline, "BEVERAGES - NONALCOHOL", 12);
       },
       "6 Sparkling Water CO 2 BEVERAGES - NONALCOHOL"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Page page;
    page.text_on_baseline(54, 100, "Lunch Buffet X 40", 12);
    // 114.4 and 128.8 are 100 plus one and two leadings of size 12 (1.2 * 12 = 14.4), so the
    // tested row sits at the usual spacing between its neighbours.
    test.print(page, 114.4);
    page.text_on_baseline(54, 128.8, "12 Caesar Salad COLD LINE", 12);
    EXPECT_EQ(page_text_of(page),
              std::string("Lunch Buffet X 40\n") + test.row + "\n12 Caesar Salad COLD LINE");
  }
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
