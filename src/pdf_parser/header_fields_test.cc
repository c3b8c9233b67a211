// Header fields by pattern over the whole text, the contact by its place,
// and the one-date check of a set of orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_parser/internal.h"
#include "pdf_parser/pdf_parser.h"

namespace zelvane::pdf_parser::internal {
namespace {

// Runs only the header step over the text and its lines. The record starts default, so any field
// that does not match stays "" or 0.
model::OrderRecord read_header(const std::string& text) {
  model::OrderRecord record;
  read_header_fields(text, split_lines(text), record);
  return record;
}

struct FieldCase {
  std::string text;
  std::string expected;
};

// A pointer to a string member lets one loop check any header field. The case text is streamed so
// a failure names its input.
void expect_field(const std::vector<FieldCase>& cases, std::string model::OrderRecord::*field) {
  for (const FieldCase& c : cases) EXPECT_EQ(read_header(c.text).*field, c.expected) << c.text;
}

TEST(HeaderFields, OrderDate) {
  // The label matches in any case, but a colon after it or a full weekday name gives no date.
  // Blanks or line breaks between the parts are kept as printed, and only the first date counts.
  expect_field({{"Order Date Tue 03/03/2026\n", "Tue 03/03/2026"},
                {"ORDER DATE tue 03/03/2026\n", "tue 03/03/2026"},
                {"Order Date: Tue 03/03/2026\n", ""},
                {"Order Date Tuesday 03/03/2026\n", ""},
                {"Order Date Tue  03/03/2026\n", "Tue  03/03/2026"},
                {"Order\nDate\nTue\n03/03/2026\n", "Tue\n03/03/2026"},
                {"Order Date Tue 03/03/2026\nOrder Date Wed 03/04/2026\n", "Tue 03/03/2026"}},
               &model::OrderRecord::order_date);
}

TEST(HeaderFields, OrderNumber) {
  // The point after "No" and the blank before the number are both optional. "Notes" does not match
  // as the label.
  expect_field({{"Order No. 58307-A\n", "58307-A"},
                {"order no 58307\n", "58307"},
                {"Order No.58307\n", "58307"},
                {"Order Notes 12\n", ""}},
               &model::OrderRecord::order_no);
}

TEST(HeaderFields, EventTime) {
  // The time keeps its spacing and case as printed, and a colon after the label stops the match.
  expect_field({{"Event Time 7:30 AM\n", "7:30 AM"},
                {"Event Time 11:00am\n", "11:00am"},
                {"Event Time: 7:30 am\n", ""}},
               &model::OrderRecord::event_time);
}

TEST(HeaderFields, Location) {
  // A location is found only on a line after the first, starting in the first column. Its value
  // may be on the next line, and the text need not end in a line feed. The cases show "Main Hall"
  // and a bare "Tower" give nothing.
  expect_field({{"x\nLocation Tower B, Floor 5\n", "Tower B, Floor 5"},
                {"x\nLocation\nTower B\n", "Tower B"},
                {"Location Tower B, Floor 5\n", ""},
                {"x\n  Location Tower B\n", ""},
                {"x\nLocation Main Hall\n", ""},
                {"x\nLocation Tower\n", ""},
                {"x\nLocation Tower B", "Tower B"}},
               &model::OrderRecord::location);
}

TEST(HeaderFields, Guests) {
  // The first count wins, the singular "guest" also counts, and text with no count leaves 0. A
  // count too large for int64 saturates to INT64_MAX.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"Serves 120 Guests\n", 120},
      {"120 guest\n", 120},
      {"no count here\n", 0},
      {"12 Guests\n40 Guests\n", 12},
      {"99999999999999999999999 Guests\n", INT64_MAX},
  };
  for (const auto& [text, guests] : cases) EXPECT_EQ(read_header(text).guests, guests) << text;
}

TEST(HeaderFields, Contact) {
  // The contact is the trimmed line just above the first line holding "Order No." with the point,
  // in any case. It stays empty when that line above is blank, is ruled out by the step, or does
  // not exist. Lines above later order numbers are not tried.
  expect_field({{"Facilities Desk\nOrder No. 58307\n", "Facilities Desk"},
                {"  Facilities Desk  \nOrder No. 58307\n", "Facilities Desk"},
                {"Delivery Time 7:00 am\nOrder No. 1\nDesk\nOrder No. 2\n", ""},
                {"Update Team\nOrder No. 1\n", ""},
                {"\nOrder No. 1\nDesk\nOrder No. 2\n", ""},
                {"Order No. 58307\nFacilities Desk\n", ""},
                {"Facilities Desk\nOrder No 58307\n", ""},
                {"Desk\nOrder No 1\nTeam\nORDER NO. 2\n", "Team"},
                {"Call Tel: 555\nOrder No. 1\n", ""}},
               &model::OrderRecord::contact);
}

// A record with only its order date set, as validate_dates reads nothing else.
model::OrderRecord dated(std::string date) {
  model::OrderRecord record;
  record.order_date = std::move(date);
  return record;
}

TEST(ValidateDates, OneCommonDate) {
  // Dates are compared after trimming, and empty dates are ignored. The one date left is returned
  // trimmed.
  const auto result =
      validate_dates({dated("Tue 03/03/2026"), dated(" Tue 03/03/2026"), dated("")});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.value, "Tue 03/03/2026");
}

TEST(ValidateDates, Failures) {
  // Every date is empty or blank, or there are no orders at all.
  const std::string no_dates = "No order dates found in uploaded PDFs.";
  const auto several = [](const std::string& list) {
    return "All orders must be from the same date.\nFound dates: " + list +
           "\nPlease upload orders for one day at a time.";
  };
  // The comparison is case-sensitive, so "TUE" and "Tue" are two dates. The found dates are listed
  // in byte order (capitals first, "Mon" before "Tue"), joined by ", ".
  const std::vector<std::pair<std::vector<model::OrderRecord>, std::string>> cases = {
      {{}, no_dates},
      {{dated(""), dated("  ")}, no_dates},
      {{dated("Tue 03/10/2026"), dated("Mon 03/16/2026")},
       several("Mon 03/16/2026, Tue 03/10/2026")},
      {{dated("Tue 03/03/2026"), dated("TUE 03/03/2026")},
       several("TUE 03/03/2026, Tue 03/03/2026")},
  };
  for (const auto& [orders, message] : cases) {
    const auto result = validate_dates(orders);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message, message);
  }
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
