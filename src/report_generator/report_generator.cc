// generate_report: the names from the order date, the temporary file, and the
// guard that turns a failed layout into a message for the user.
#include "report_generator/report_generator.h"

#include <cstdio>
#include <exception>

#include "platform/log.h"
#include "platform/temp_file.h"
#include "report_generator/order_date.h"
#include "report_generator/prep_layout.h"

namespace zelvane::report_generator {

// The PDF writer is linked in, so the report is always available.
const bool HAS_REPORTLAB = true;

namespace {

constexpr const char* kLoggerName = "report_generator";
constexpr const char* kUnavailableMessage =
    "PDF generation is unavailable: the PDF writer is not installed.";
constexpr const char* kFailurePrefix = "Failed to generate report: ";

}  // namespace

Result<Report> generate_report(const model::PrepData& prep_data,
                               const std::optional<std::string>& order_date_str,
                               const std::vector<std::string>& zones,
                               const std::optional<std::string>& logo_path) {
  if (!HAS_REPORTLAB) return Result<Report>::failure(kUnavailableMessage);

  const ReportNames names = _report_names(order_date_str);
  // Outside the guard: a temporary folder that cannot be written is the
  // caller's failure, not a report message.
  const std::string tmp_path = platform::make_temp_file("prep_", ".pdf");
  try {
    _build_pdf(tmp_path, prep_data, zones, names.day_name, names.date_display, logo_path);
    return Result<Report>::success({tmp_path, names.filename});
  } catch (const std::exception& failure) {
    platform::get_logger(kLoggerName)->error("Report generation failed: {}", failure.what());
    platform::remove_temp_file(tmp_path);
    return Result<Report>::failure(kFailurePrefix + std::string(failure.what()));
  }
}

}  // namespace zelvane::report_generator
