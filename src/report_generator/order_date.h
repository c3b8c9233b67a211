// Reading the kept order date and the names worked out from it: the weekday,
// the date shown in the report and the download name.
#pragma once

#include <optional>
#include <string>

namespace zelvane::report_generator {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;

  bool operator==(const CalendarDate&) const = default;
};

// "Tue 03/03/2026" (weekday abbreviation, white space, MM/DD/YYYY, anything
// after), else the trimmed text as M/D/YYYY or YYYY-M-D; nullopt when none
// reads as a calendar date.
std::optional<CalendarDate> _parse_order_date(const std::optional<std::string>& date_str);

struct ReportNames {
  std::string day_name;      // English weekday, or "" when the date did not read
  std::string date_display;  // the date text the report shows
  std::string filename;      // the download name
};

ReportNames _report_names(const std::optional<std::string>& order_date_str);

}  // namespace zelvane::report_generator
