// parse_pdf on PDFs written for the test: the worked order, table layouts,
// multi-page orders, and files that cannot be read.
#include "pdf_parser/pdf_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/temp_file.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"

namespace zelvane::pdf_parser {
namespace {

using fixture_pdf::OrderRow;
using fixture_pdf::Page;
using fixture_pdf::ScopedFile;
using model::OrderItem;
using testing::ElementsAre;

// The same text as kUnreadableMessage in the parser, repeated here so that any change to the
// user's message fails these tests.
constexpr char kUnreadable[] = "Could not read file. It may be corrupted or password-protected.";

// Compares all four fields of an OrderItem; category is the heading the item fell under.
MATCHER_P4(IsItem, qty, name, zone, category, "") {
  return arg.qty == qty && arg.name == name && arg.zone == zone && arg.category == category;
}

// Captures the log lines of every logger for the test's lifetime.
class ParsePdfTest : public testing::Test {
 protected:
  // Routes every logger into log_ with the pattern "[level] name: message", on which the prefix
  // checks depend.
  void SetUp() override {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink->set_pattern("[%l] %n: %v");
    platform::set_log_sinks({sink});
  }
  void TearDown() override {
    // The stderr sink replaces the ostream sink, which writes into log_, a member that dies with
    // the fixture.
    platform::set_log_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The file is created under a fresh temporary name and returned to the caller.
  static ScopedFile write(const std::vector<Page>& pages,
                          const fixture_pdf::WriteOptions& options = {}) {
    ScopedFile file(platform::make_temp_file("order_", ".pdf"));
    fixture_pdf::write_pdf(file.path(), pages, options);
    return file;
  }

  std::ostringstream log_;
};

Page page_of(const std::vector<std::string>& lines) {
  Page page;
  for (const std::string& line : lines) page.line(line);
  return page;
}

// "Facilities Desk" sits directly above "Order No." and so is the contact. "Lunch Buffet X 40" is
// the heading whose name becomes the category. One line naming two dishes separated by a comma
// gives two items with one zone.
const std::vector<std::string> kWorkedOrder = {
    "Catering Order",
    "Facilities Desk",
    "Order No. 58307",
    "Order Date Tue 03/03/2026",
    "Event Time 11:30 am",
    "Location Tower B, Floor 5",
    "40 Guests",
    "Lunch Buffet X 40",
    "40 Jasmine Rice, Yakisoba Noodles HOT LINE",
    "40 Caesar Salad COLD LINE",
    "Page 1 of 1",
};

TEST_F(ParsePdfTest, WorkedOrder) {
  const ScopedFile file = write({page_of(kWorkedOrder)});
  const Result<model::OrderRecord> result = parse_pdf(file.path());
  ASSERT_TRUE(result.ok()) << result.message;
  const model::OrderRecord& order = *result.value;
  EXPECT_EQ(order.order_no, "58307");
  EXPECT_EQ(order.order_date, "Tue 03/03/2026");
  EXPECT_EQ(order.guests, 40);
  EXPECT_EQ(order.contact, "Facilities Desk");
  EXPECT_EQ(order.location, "Tower B, Floor 5");
  EXPECT_EQ(order.event_time, "11:30 am");
  EXPECT_EQ(order.category, "Lunch Buffet");
  EXPECT_THAT(order.items, ElementsAre(IsItem(40, "Jasmine Rice", "HOT LINE", "Lunch Buffet"),
                                       IsItem(40, "Yakisoba Noodles", "HOT LINE", "Lunch Buffet"),
                                       IsItem(40, "Caesar Salad", "COLD LINE", "Lunch Buffet")));
  // A successful parse writes nothing to the log.
  EXPECT_THAT(log_lines(), testing::IsEmpty());
}

// The table spans pages with repeated page furniture. Items take the category of the heading above
// them, while the order's category is the first heading.
TEST_F(ParsePdfTest, TableOverPagesWithRepeatedFurniture) {
  std::vector<OrderRow> rows = {OrderRow::heading("Hot Breakfast Buffet X 40")};
  for (int i = 1; i <= 9; ++i)
    rows.push_back(OrderRow::item("40", "Item " + std::to_string(i), "HOT LINE"));
  rows.push_back(OrderRow::heading("Afternoon Break X 40"));
  rows.push_back(OrderRow::item("3", "Brownies", "BAKERY / DESSERT"));
  rows.push_back(OrderRow::item("40", "Lemonade", "BEVERAGES - NONALCOHOL"));
  // A row without a zone is expected to be dropped, which leaves 9 + 2 = 11 items.
  rows.push_back(OrderRow::item("40", "Note without a zone", ""));
  const ScopedFile file = write(fixture_pdf::order_pages(
      {"Catering Order", "Conference Office", "Order No. 58370", "Order Date Fri 03/06/2026",
       "Event Time 8:00 am", "Location Tower C, Floor 11", "40 Guests"},
      rows, 5));

  const Result<model::OrderRecord> result = parse_pdf(file.path());
  ASSERT_TRUE(result.ok()) << result.message;
  const model::OrderRecord& order = *result.value;
  EXPECT_EQ(order.order_no, "58370");
  EXPECT_EQ(order.contact, "Conference Office");
  EXPECT_EQ(order.location, "Tower C, Floor 11");
  EXPECT_EQ(order.category, "Hot Breakfast Buffet");
  ASSERT_EQ(order.items.size(), 11u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_THAT(order.items[i],
                IsItem(40, "Item " + std::to_string(i + 1), "HOT LINE", "Hot Breakfast Buffet"));
  }
  // The zones come back normalised: "BAKERY / DESSERT" loses its blanks, and "BEVERAGES -
  // NONALCOHOL" keeps only the part before the dash.
  EXPECT_THAT(order.items[9], IsItem(3, "Brownies", "BAKERY/DESSERT", "Afternoon Break"));
  EXPECT_THAT(order.items[10], IsItem(40, "Lemonade", "BEVERAGES", "Afternoon Break"));
}

TEST_F(ParsePdfTest, PagesAreJoinedSoTheContactRuleSpansTheBreak) {
  Page second = page_of({"Order No. 58307", "Order Date Tue 03/03/2026", "2 Rolls HOT LINE"});
  // The contact ends page one, an empty page follows, and "Order No." opens page three; the
  // contact is still found across that gap.
  const ScopedFile file = write({page_of({"Catering Order", "Facilities Desk"}), Page{}, second});
  const Result<model::OrderRecord> result = parse_pdf(file.path());
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(result.value->contact, "Facilities Desk");
  EXPECT_EQ(result.value->order_no, "58307");
}

TEST_F(ParsePdfTest, TextWithoutItemsOrWithoutText) {
  // The cases are zero pages, two empty pages, and a zone written as "HOTLINE" without its blank,
  // which yields no item.
  const std::vector<std::pair<std::vector<Page>, std::string>> cases = {
      {{}, "No text content found in PDF."},
      {{Page{}, Page{}}, "No text content found in PDF."},
      {{page_of({"Order No. 1", "Order Date Tue 03/03/2026", "40 Guests", "2 Rolls HOTLINE"})},
       "No menu items found. Please verify this is a valid order PDF."},
  };
  for (const auto& [pages, message] : cases) {
    const ScopedFile file = write(pages);
    const Result<model::OrderRecord> result = parse_pdf(file.path());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message, message) << pages.size() << " pages";
  }
  // Only extraction failures are logged, so these three cases add no log lines.
  EXPECT_THAT(log_lines(), testing::IsEmpty());
}

// Every kind of unreadable input must give the same user message, print nothing to the console,
// and log exactly one error line naming its path.
TEST_F(ParsePdfTest, UnreadableFilesGiveOneMessageAndOneErrorLine) {
  const ScopedFile good = write({page_of(kWorkedOrder)});
  const std::string directory = platform::temp_directory();

  struct BadFile {
    std::string what;
    std::function<void(const std::string&)> make;
  };
  const std::vector<BadFile> cases = {
      {"password",
       [](const std::string& path) {
         fixture_pdf::write_pdf(path, {page_of(kWorkedOrder)}, {.user_password = "s3cret"});
       }},
      {"truncated",
       [&](const std::string& path) { fixture_pdf::write_truncated_copy(good.path(), path, 400); }},
      {"not a pdf",
       [](const std::string& path) {
         fixture_pdf::write_file(path, "Order No. 1\n2 Rolls HOT LINE\n");
       }},
      {"empty", [](const std::string& path) { fixture_pdf::write_file(path, ""); }},
      {"garbage after header",
       [](const std::string& path) {
         fixture_pdf::write_file(path,
                                 "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\n%%EOF\n");
       }},
  };
  for (const BadFile& bad : cases) {
    // The log is emptied for each case so the one-line count applies to that case alone.
    log_.str("");
    const ScopedFile file(platform::make_temp_file("order_", ".pdf"));
    bad.make(file.path());
    // Stderr is captured to show that details from the PDF library reach only the log, not the
    // console.
    testing::internal::CaptureStderr();
    const Result<model::OrderRecord> result = parse_pdf(file.path());
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok()) << bad.what;
    EXPECT_EQ(result.message, kUnreadable) << bad.what;
    EXPECT_EQ(console, "") << bad.what;
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u) << bad.what << ": " << log_.str();
    EXPECT_THAT(lines[0],
                testing::StartsWith("[error] pdf_parser: Failed to read PDF " + file.path() + ": "))
        << bad.what;
  }

  log_.str("");
  // A path that does not exist goes through the same failure path.
  const std::string missing = directory + "/zelvane-no-such-order.pdf";
  EXPECT_EQ(parse_pdf(missing).message, kUnreadable);
  EXPECT_THAT(
      log_lines(),
      ElementsAre(testing::StartsWith("[error] pdf_parser: Failed to read PDF " + missing + ": ")));
}

TEST_F(ParsePdfTest, ThreadsParseAtOnceAndKeepTheirOwnFailureDetails) {
  const ScopedFile good = write({page_of(kWorkedOrder)});
  const ScopedFile bad(platform::make_temp_file("order_", ".pdf"));
  fixture_pdf::write_file(bad.path(), "%PDF-1.4\nnot really\n");
  // The readers are started explicitly here, rather than by the first parse_pdf, before the
  // threads race.
  start_reader_processes();
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::vector<int> good_results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own slot in good_results. A round adds 2, so each slot should
    // end at 2 × 10 = 20.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        if (parse_pdf(good.path()).ok()) ++good_results[t];
        if (parse_pdf(bad.path()).message == kUnreadable) ++good_results[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(good_results, testing::Each(2 * kRounds));
  // Each failure line carries its own file's details, none of another's.
  const std::vector<std::string> lines = log_lines();
  // One error line per bad parse: 4 threads × 10 rounds = 40 lines.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kRounds));
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0],
              testing::StartsWith("[error] pdf_parser: Failed to read PDF " + bad.path() + ": "));
  // Every line equals the first one, so no thread's diagnostics leaked into another thread's
  // message.
  EXPECT_THAT(lines, testing::Each(lines[0]));
}

}  // namespace
}  // namespace zelvane::pdf_parser
