// The flow layer's own pieces: markup, text encoding, line breaking, the
// canvas's error handling and a table's drawing order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "report_generator/flow/canvas.h"
#include "report_generator/flow/document.h"
#include "report_generator/flow/encoding.h"
#include "report_generator/flow/layout_error.h"
#include "report_generator/flow/markup.h"
#include "report_generator/flow/paragraph.h"
#include "tests/support/report_pdf/pdf_reader.h"
#include "tests/support/report_pdf/report_test_support.h"

namespace zelvane::report_generator::flow {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const Color kRed{1, 0, 0};
const Color kBlue{0, 0, 1};

// Both hex forms are accepted (0x with double quotes, # with single quotes, in either case). The
// "&" before " d" starts no entity and stays as it is. Closing the inner element returns to red,
// not to the base colour.
TEST(MarkupTest, ReadsEntitiesAndNestedFontColours) {
  EXPECT_THAT(parse_markup("a &amp; b &lt;c&gt; & d", kBlack),
              ElementsAre(TextRun{"a & b <c> & d", kBlack}));
  EXPECT_THAT(
      parse_markup("x<font color=\"0xFF0000\">r<font color='#0000ff'>b</font>r</font>y", kBlack),
      ElementsAre(TextRun{"x", kBlack}, TextRun{"r", kRed}, TextRun{"b", kBlue}, TextRun{"r", kRed},
                  TextRun{"y", kBlack}));
  // An empty text gives no runs at all, not one empty run, because only non-empty text is ever
  // flushed into a run.
  EXPECT_TRUE(parse_markup("", kBlack).empty());
}

TEST(MarkupTest, RejectsWhatItDoesNotKnow) {
  // In order these fail as an unknown element, a colour name, an unknown attribute, a font never
  // closed, a close without an open, and a "<" with no ">" after it.
  for (const char* bad :
       {"<b>bold</b>", "<font color=\"red\">x</font>", "<font size=\"3\">x</font>",
        "<font color=\"0x000000\">open", "close</font>", "a < b"}) {
    EXPECT_THROW(parse_markup(bad, kBlack), LayoutError) << bad;
  }
}

TEST(EncodingTest, WindowsCodePageWithVisibleReplacement) {
  EXPECT_EQ(to_win_ansi("Plain text"), "Plain text");
  // The accented letters, the euro sign and the dash all exist in Windows-1252, so each maps to
  // its single byte there.
  EXPECT_EQ(to_win_ansi("Crème € — ñ"), "Cr\xE8me \x80 \x97 \xF1");
  // One replacement per character, whatever its length in UTF-8.
  EXPECT_EQ(to_win_ansi("a☃b😀c"), "a?b?c");
  // Tab, 0x01 and 0x7F all have Windows-1252 bytes but no printable glyph, so each becomes the
  // replacement.
  EXPECT_EQ(to_win_ansi(std::string("tab\there\x01\x7F", 10)), "tab?here??");
  // A lone lead byte reads as U+FFFD, which has no Latin form and so ends as one "?".
  EXPECT_EQ(to_win_ansi("bad \xC3 byte"), "bad ? byte");
}

TEST(ColorTest, TextFormAndHexParsing) {
  EXPECT_EQ(Color::from_hex("#DC3545").text_form(), "0xdc3545");
  EXPECT_EQ(parse_color("0x2E86ab"), Color::from_hex("#2e86ab"));
  // Only five hex digits, so parsing gives an empty optional instead of throwing; from_hex, by
  // contrast, throws without the "#".
  EXPECT_FALSE(parse_color("0x12345"));
  EXPECT_THROW(Color::from_hex("DC3545"), LayoutError);
}

TEST(ParagraphTest, BreaksBetweenWordsByTheFontsWidths) {
  Canvas canvas;
  const ParagraphStyle style{"Body", "Helvetica", 10, 12};
  // "iiii" is far narrower than "MMMM" in Helvetica: widths decide, not letters.
  const double narrow = canvas.text_width("Helvetica", 10, "iiii");
  const double wide = canvas.text_width("Helvetica", 10, "MMMM");
  // Helvetica's widths of 222 and 833 units per 1000, scaled to 10 points.
  EXPECT_NEAR(narrow, 4 * 2.22, 1e-9);
  EXPECT_NEAR(wide, 4 * 8.33, 1e-9);
  const double space = canvas.text_width("Helvetica", 10, " ");
  // Room for exactly three "iiii" with their two spaces; a fourth word never fits.
  const double width = 3 * narrow + 2 * space + 0.01;

  // Leading, trailing and repeated blanks, newlines and tabs all vanish into single spaces between
  // words. Two lines at a leading of 12 give the height of 24.
  const LaidParagraph narrow_words =
      lay_out({"  iiii \n iiii\t\tiiii iiii  ", style}, width, canvas);
  ASSERT_EQ(narrow_words.lines.size(), 2u);
  EXPECT_EQ(narrow_words.lines[0].segments[0].win_ansi, "iiii iiii iiii");
  EXPECT_EQ(narrow_words.lines[1].segments[0].win_ansi, "iiii");
  EXPECT_DOUBLE_EQ(narrow_words.height(), 24);

  // A word wider than the line breaks at its edge, keeping its colours; what
  // is left of it shares its line with the next words.
  const auto line_texts = [](const LaidParagraph& laid) {
    std::vector<std::string> texts;
    for (const ParagraphLine& line : laid.lines) {
      std::string text;
      for (const LineSegment& segment : line.segments) text += segment.win_ansi;
      texts.push_back(text);
    }
    return texts;
  };
  // Width is 3 × 8.33 + 2 × 2.78 + 0.01 = 32.21, so "MMM" (24.99) fits and "MMMM" (33.32) does
  // not. Each "MMMM" splits into "MMM" and "M". The second word's first part may not join the
  // earlier "M", and "M ii" (8.33 + 2.78 + 4.44) fits.
  EXPECT_THAT(line_texts(lay_out({"MMMM MMMM ii", style}, width, canvas)),
              ElementsAre("MMM", "M", "MMM", "M ii"));
  const LaidParagraph broken =
      lay_out({"<font color=\"0xff0000\">MM</font>MMMMMMM", style}, width, canvas);
  // Nine M's form one word: the first line holds the red "MM" and one black "M" as two segments.
  EXPECT_THAT(line_texts(broken), ElementsAre("MMM", "MMM", "MMM"));
  ASSERT_EQ(broken.lines[0].segments.size(), 2u);
  EXPECT_EQ(broken.lines[0].segments[0].color, kRed);
  EXPECT_EQ(broken.lines[0].segments[1].color, kBlack);
  for (const ParagraphLine& line : broken.lines) EXPECT_LE(line.width, width);

  const LaidParagraph coloured =
      lay_out({"a<font color=\"0xff0000\">b c</font> d", style}, 1000, canvas);
  ASSERT_EQ(coloured.lines.size(), 1u);
  ASSERT_EQ(coloured.lines[0].segments.size(), 3u);
  // "b" and "c" are red. The blank before "d" takes the colour of the text before it, red, so the
  // middle segment ends with that blank.
  EXPECT_EQ(coloured.lines[0].segments[1].win_ansi, "b c ");
  EXPECT_EQ(coloured.lines[0].segments[1].color, kRed);
}

TEST(CanvasTest, FailuresCarryTheirCauseAndLeaveTheCanvasUsable) {
  testing::ScratchFolder scratch;
  const std::string not_png = scratch.file("fake.png");
  // A GIF signature under a .png name must be refused by its content, not its name.
  std::ofstream(not_png) << "GIF89a";
  Canvas canvas;
  canvas.new_page(612, 792);
  try {
    canvas.image(not_png, 0, 0, 30, 30);
    FAIL() << "a file that is not a PNG was drawn";
  } catch (const LayoutError& error) {
    EXPECT_THAT(error.what(), HasSubstr(not_png + " is not a readable PNG image"));
  }
  // A libharu error carries its code and is reset afterwards.
  try {
    // A zero page size makes libharu report an error; the next new_page and text calls show that
    // the canvas still works after it.
    canvas.new_page(0, 0);
    FAIL() << "a page without size was made";
  } catch (const LayoutError& error) {
    EXPECT_THAT(error.what(), HasSubstr("PDF writer error 0x"));
  }
  canvas.new_page(612, 792);
  canvas.text(72, 700, "Helvetica", 10, kBlack, "after");
  struct Case {
    std::string path;
    std::string cause;
  };
  for (const Case& c : {Case{scratch.file("no-folder/out.pdf"), "No such file or directory"},
                        Case{"/dev/full", "No space left on device"}}) {
    try {
      canvas.save(c.path);
      ADD_FAILURE() << "saved to " << c.path;
    } catch (const LayoutError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.path + ": " + c.cause));
    }
  }
  canvas.save(scratch.file("out.pdf"));
  // The save after the failures succeeds, and the text drawn after the libharu error appears once.
  EXPECT_EQ(testing::read_pdf(scratch.file("out.pdf")).find("after").size(), 1u);
  EXPECT_THROW(canvas.text_width("Times-Roman", 10, "x"), LayoutError);
}

TEST(TableTest, DrawsBackgroundsThenTextThenRulesInCommandOrder) {
  testing::ScratchFolder scratch;
  Table table;
  table.column_widths = {100, 50};
  table.rows = {{std::string("h"), std::string("h")},
                {std::string("a"), std::string("1")},
                {std::string("b"), std::string("2")}};
  const Color gray{0.5, 0.5, 0.5};
  // Both rules lie on the bottom edge of row 2, the last row, reached once as -1 and once by
  // index. The red background covers that same row.
  table.commands = {
      style::Line{{{0, -1}, {-1, -1}}, style::Edge::kBelow, 0.75, kBlue},
      style::Line{{{0, 2}, {-1, 2}}, style::Edge::kBelow, 0.25, gray},
      style::Background{{{0, 2}, {-1, 2}}, kRed},
  };
  const std::string path = scratch.file("table.pdf");
  render({Paragraph{"top", {}}, table}, PageGeometry{}, path);
  const std::string content = testing::page_contents(path).at(0);

  // Content area top 742.8; the paragraph takes 12, the rows 18 each.
  const size_t background = content.find("1 0 0 rg\n");
  const size_t text = content.find("(b) Tj");
  const size_t navy_rule = content.find("0.75 w");
  const size_t gray_rule = content.find("0.25 w");
  ASSERT_NE(background, std::string::npos) << content;
  EXPECT_LT(background, text);
  EXPECT_LT(text, navy_rule);
  EXPECT_LT(navy_rule, gray_rule) << "the later rule lies on top";
  // Table centred on the 528-pt content area; the last row's bottom edge at 742.8 - 12 - 54.
  EXPECT_THAT(content, ::testing::ContainsRegex("\n231 676\\.(8|79+) 150 18 re\n"));
  // The rule runs from x 231 to 381, the table's full width of 150.
  EXPECT_THAT(content, ::testing::ContainsRegex("\n231 676\\.(8|79+) m\n381 676\\.(8|79+) l\n"));
}

TEST(DocumentTest, ParagraphsSplitBetweenLinesAndDropTheirSpaceBeforeAtThePageTop) {
  testing::ScratchFolder scratch;
  const std::string path = scratch.file("flow.pdf");
  // A space before of 14 and a space after of 0, so only the space before adds between the
  // paragraphs.
  const ParagraphStyle body{"Body", "Helvetica", 10, 12, Alignment::kLeft, 14, 0};
  std::string four_lines;
  const std::string filler(100, 'x');  // two such words overflow a line
  for (const char* word : {"one", "two", "three", "four"}) four_lines += word + filler + " ";
  // 693.6 points of content: a space leaves room for 14 of space and two lines.
  render({Spacer{693.6 - 14 - 24 - 1}, Paragraph{four_lines, body}, Paragraph{"next", body}},
         PageGeometry{}, path);
  const auto pdf = testing::read_pdf(path);
  ASSERT_EQ(pdf.pages.size(), 2u);
  // The reader measures from the page top, so the content area starts 49.2 points down.
  const double content_top = 792 - 742.8;
  const auto& one = pdf.only("one" + filler);
  const auto& two = pdf.only("two" + filler);
  const auto& three = pdf.only("three" + filler);
  EXPECT_EQ(one.page, 0);
  EXPECT_EQ(two.page, 0);
  EXPECT_NEAR(two.baseline - one.baseline, 12, 0.05);
  EXPECT_EQ(three.page, 1);
  // The first baseline lies one font size, 10, below the top, with no space before on the new
  // page.
  EXPECT_NEAR(three.baseline, content_top + 10, 0.05) << "no space before at the page top";
  // Two lines (24), then the 14 before "next" (larger than the 0 after), then its first baseline
  // 10 lower.
  EXPECT_NEAR(pdf.only("next").baseline, content_top + 24 + 14 + 10, 0.05);
}

}  // namespace
}  // namespace zelvane::report_generator::flow
