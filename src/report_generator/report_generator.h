// The prep-list report: lays the prep data of the requested zones out as a
// Letter-size PDF in a temporary file and names the download after the
// order date. Keeps no state between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/prep_data.h"

namespace zelvane::report_generator {

// Whether the PDF writer is available.
extern const bool HAS_REPORTLAB;

struct ReportResult {
  std::optional<std::string> path;  // the written PDF; empty on failure
  std::string text;                 // the download name, or the message on failure
};

ReportResult generate_report(const model::PrepData& prep_data,
                             const std::optional<std::string>& order_date_str,
                             const std::vector<std::string>& zones,
                             const std::optional<std::string>& logo_path = std::nullopt);

}  // namespace zelvane::report_generator
