// generate_report: the names taken from the order date, the temporary file,
// and the guard around a failing layout.
#include "report_generator/report_generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/log.h"
#include "report_generator/order_date.h"
#include "tests/support/report_pdf/pdf_reader.h"
#include "tests/support/report_pdf/report_test_support.h"

namespace zelvane::report_generator {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The table fixes the naming rules: a leading three-letter weekday is dropped and the day name is
// recomputed from the date, so "Mon 03/03/2026" still gives Tuesday, and text after the date is
// ignored. Without a weekday, trimmed ISO and unpadded month/day forms are accepted. Impossible
// dates, a full weekday name, an unpadded date after a weekday, a blank before the weekday, a
// two-digit year or a time after an ISO date fall back to the raw text and "Prep_List.pdf". Empty
// or absent text shows as "Unknown".
TEST(ReportNamesTest, FollowTheOrderDate) {
  struct Case {
    std::optional<std::string> text;
    std::string day_name, date_display, filename;
  };
  const Case cases[] = {
      {"Tue 03/03/2026", "Tuesday", "03/03/2026", "Prep_Tuesday_03-03-2026.pdf"},
      {"Mon 03/03/2026", "Tuesday", "03/03/2026", "Prep_Tuesday_03-03-2026.pdf"},
      {"Tue 03/03/2026 extra", "Tuesday", "03/03/2026", "Prep_Tuesday_03-03-2026.pdf"},
      {"Fri\t\t12/31/1999", "Friday", "12/31/1999", "Prep_Friday_12-31-1999.pdf"},
      {"2026-03-03", "Tuesday", "03/03/2026", "Prep_Tuesday_03-03-2026.pdf"},
      {"3/3/2026", "Tuesday", "03/03/2026", "Prep_Tuesday_03-03-2026.pdf"},
      {"  2024-2-29 ", "Thursday", "02/29/2024", "Prep_Thursday_02-29-2024.pdf"},
      {"Sat 02/29/2025", "", "Sat 02/29/2025", "Prep_List.pdf"},
      {"Tue 13/03/2026", "", "Tue 13/03/2026", "Prep_List.pdf"},
      {"Tue 03/00/2026", "", "Tue 03/00/2026", "Prep_List.pdf"},
      {"Tue 03/03/0000", "", "Tue 03/03/0000", "Prep_List.pdf"},
      {"Tuesday 03/03/2026", "", "Tuesday 03/03/2026", "Prep_List.pdf"},
      {"Tue 3/3/2026", "", "Tue 3/3/2026", "Prep_List.pdf"},
      {" Tue 03/03/2026", "", " Tue 03/03/2026", "Prep_List.pdf"},
      {"03/03/26", "", "03/03/26", "Prep_List.pdf"},
      {"2026-03-03 10:00", "", "2026-03-03 10:00", "Prep_List.pdf"},
      {"", "", "Unknown", "Prep_List.pdf"},
      {std::nullopt, "", "Unknown", "Prep_List.pdf"},
  };
  for (const Case& c : cases) {
    // Tags any failing expectation with its input, printing "(null)" for the absent case.
    SCOPED_TRACE(c.text.value_or("(null)"));
    const ReportNames names = _report_names(c.text);
    EXPECT_EQ(names.day_name, c.day_name);
    EXPECT_EQ(names.date_display, c.date_display);
    EXPECT_EQ(names.filename, c.filename);
  }
  // The expected value shows month/day order: "01/05/2025" is January 5.
  EXPECT_EQ(_parse_order_date("Sun 01/05/2025"), (CalendarDate{2025, 1, 5}));
}

// Points TMPDIR at a scratch folder and captures the log for one test.
class GenerateReportTest : public ::testing::Test {
 protected:
  // Saves the current TMPDIR so TearDown can restore it, or unset it when there was none, and
  // sends all logging into log_ so each test can check exactly what was logged.
  void SetUp() override {
    const char* previous = std::getenv("TMPDIR");
    previous_tmpdir_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("TMPDIR", scratch_.path().c_str(), 1);
    platform::set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log_)});
  }
  void TearDown() override {
    if (previous_tmpdir_) {
      setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    // The capturing sink refers to log_, so it is swapped out here, before the fixture and log_
    // are destroyed.
    platform::set_log_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
  }

  // One zone named "HOT LINE", matching the zone the tests request, holding a "Lunch" category of
  // three items.
  static model::PrepData sample() {
    model::ZoneData zone;
    zone.entries.emplace_back("Lunch", testing::category_with_items("Dish", 3));
    model::PrepData prep;
    prep.entries.emplace_back("HOT LINE", zone);
    return prep;
  }

  // Built before SetUp changes TMPDIR, so the folder itself lies under the original temporary
  // folder; it is removed after TearDown.
  testing::ScratchFolder scratch_;
  std::ostringstream log_;
  std::optional<std::string> previous_tmpdir_;
};

// Two calls must give two distinct files inside the scratch folder. The files stay in place,
// because the caller removes them, and the scratch folder clears them.
TEST_F(GenerateReportTest, WritesTheReportToANewTemporaryFile) {
  EXPECT_TRUE(HAS_REPORTLAB);
  const Result<Report> first = generate_report(sample(), "Tue 03/03/2026", {"HOT LINE"});
  const Result<Report> second = generate_report(sample(), std::nullopt, {"HOT LINE"});
  ASSERT_TRUE(first.ok()) << first.message;
  ASSERT_TRUE(second.ok()) << second.message;
  EXPECT_EQ(first.value->download_name, "Prep_Tuesday_03-03-2026.pdf");
  EXPECT_EQ(second.value->download_name, "Prep_List.pdf");
  EXPECT_NE(first.value->path, second.value->path);
  const std::filesystem::path path(first.value->path);
  EXPECT_EQ(path.parent_path(), scratch_.path());
  EXPECT_THAT(path.filename().string(), StartsWith("prep_"));
  EXPECT_EQ(path.extension(), ".pdf");

  // The first page carries the display date on a line of its own, and "Unknown" when no order date
  // was given.
  const auto pdf = testing::read_pdf(first.value->path);
  EXPECT_NE(pdf.page_text(0).find("Tuesday 03/03/2026\n"), std::string::npos);
  EXPECT_NE(testing::read_pdf(second.value->path).page_text(0).find("Unknown\n"),
            std::string::npos);
  EXPECT_EQ(log_.str(), "");
}

// A logo file that holds text makes the layout throw. The half-written temporary file must then be
// gone, leaving only the logo in the scratch folder, and exactly one error must be logged.
TEST_F(GenerateReportTest, FailingLayoutLeavesNoFileAndAnswersTheFailure) {
  const std::string not_png = scratch_.file("logo.png");
  std::ofstream(not_png) << "this is no image";
  const Result<Report> result = generate_report(sample(), "Tue 03/03/2026", {"HOT LINE"}, not_png);

  EXPECT_FALSE(result.ok());
  EXPECT_THAT(result.message, StartsWith("Failed to generate report: "));
  EXPECT_THAT(result.message, HasSubstr(not_png + " is not a readable PNG image"));
  EXPECT_THAT(scratch_.entries(), ::testing::ElementsAre("logo.png"));
  const std::string log = log_.str();
  EXPECT_THAT(log, HasSubstr("[report_generator]"));
  // The log line and the returned message come from the same what(), so the log contains the
  // message without its prefix.
  EXPECT_THAT(log,
              HasSubstr("[error] Report generation failed: " +
                        result.message.substr(std::string("Failed to generate report: ").size())));
  // One newline means one log record.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// A missing folder makes creating the temporary file throw before the guard is entered, so the
// error reaches the caller and nothing is logged.
TEST_F(GenerateReportTest, UnwritableTemporaryFolderEscapesAsAnError) {
  setenv("TMPDIR", scratch_.file("no-such-folder").c_str(), 1);
  EXPECT_THROW(generate_report(sample(), "Tue 03/03/2026", {"HOT LINE"}), std::system_error);
  EXPECT_EQ(log_.str(), "");
}

}  // namespace
}  // namespace zelvane::report_generator
