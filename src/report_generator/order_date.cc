// Order date parsing with fixed formats; weekday names are always English,
// computed from the date itself.
#include "report_generator/order_date.h"

#include <unicode/uchar.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "text/regex.h"
#include "text/text.h"

namespace zelvane::report_generator {
namespace {

// Compiled on first use rather than before main, where a failure could not
// be reported.
const text::Regex& kept_date_pattern() {
  static const text::Regex pattern(R"(\w{3}\s+(\d{2}/\d{2}/\d{4}))");
  return pattern;
}

constexpr std::array<const char*, 7> kWeekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

// Reads between `min_digits` and `max_digits` decimal digits (any script) at
// `pos`; nullopt when fewer are there.
std::optional<int> read_number(std::string_view text, size_t& pos, int min_digits, int max_digits) {
  int value = 0;
  int digits = 0;
  while (digits < max_digits && pos < text.size()) {
    size_t next = pos;
    const int digit = u_charDigitValue(static_cast<UChar32>(text::next_code_point(text, next)));
    if (digit < 0) break;
    value = value * 10 + digit;
    pos = next;
    ++digits;
  }
  if (digits < min_digits) return std::nullopt;
  return value;
}

bool read_char(std::string_view text, size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

std::optional<CalendarDate> valid(int year, int month, int day) {
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (year < 1 || !date.ok()) return std::nullopt;
  return CalendarDate{year, month, day};
}

// The digit counts allowed for one number of a date format.
struct Digits {
  int min;
  int max;
};

// The whole of `text` as three numbers of the given digit counts joined by
// `separator`; nullopt when it does not read so.
std::optional<std::array<int, 3>> read_three_numbers(std::string_view text, char separator,
                                                     const std::array<Digits, 3>& digits) {
  std::array<int, 3> numbers{};
  size_t pos = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0 && !read_char(text, pos, separator)) return std::nullopt;
    const auto number = read_number(text, pos, digits[i].min, digits[i].max);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  if (pos != text.size()) return std::nullopt;
  return numbers;
}

// The whole of `text` as month/day/year (1-2, 1-2 and 4 digits).
std::optional<CalendarDate> read_month_day_year(std::string_view text) {
  const auto numbers = read_three_numbers(text, '/', {{{1, 2}, {1, 2}, {4, 4}}});
  if (!numbers) return std::nullopt;
  return valid((*numbers)[2], (*numbers)[0], (*numbers)[1]);
}

// The whole of `text` as year-month-day (4, 1-2 and 1-2 digits).
std::optional<CalendarDate> read_year_month_day(std::string_view text) {
  const auto numbers = read_three_numbers(text, '-', {{{4, 4}, {1, 2}, {1, 2}}});
  if (!numbers) return std::nullopt;
  return valid((*numbers)[0], (*numbers)[1], (*numbers)[2]);
}

std::string weekday_name(const CalendarDate& date) {
  const std::chrono::sys_days days{std::chrono::year(date.year) /
                                   std::chrono::month(static_cast<unsigned>(date.month)) /
                                   std::chrono::day(static_cast<unsigned>(date.day))};
  return kWeekdays[std::chrono::weekday(days).c_encoding()];
}

std::string format_date(const CalendarDate& date, char separator) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%04d", date.month, separator, date.day,
                separator, date.year);
  return buffer;
}

}  // namespace

std::optional<CalendarDate> _parse_order_date(const std::optional<std::string>& date_str) {
  if (!date_str || date_str->empty()) return std::nullopt;
  if (const auto match = kept_date_pattern().match_prefix(*date_str)) {
    if (auto date = read_month_day_year(match->group(1))) return date;
  }
  const std::string trimmed = text::trim(*date_str);
  if (auto date = read_month_day_year(trimmed)) return date;
  return read_year_month_day(trimmed);
}

ReportNames _report_names(const std::optional<std::string>& order_date_str) {
  const std::optional<CalendarDate> date = _parse_order_date(order_date_str);
  if (!date) {
    const bool has_text = order_date_str && !order_date_str->empty();
    return {"", has_text ? *order_date_str : "Unknown", "Prep_List.pdf"};
  }
  const std::string day_name = weekday_name(*date);
  return {day_name, format_date(*date, '/'),
          "Prep_" + day_name + "_" + format_date(*date, '-') + ".pdf"};
}

}  // namespace zelvane::report_generator
