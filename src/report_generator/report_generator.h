// The prep-list report: lays the prep data of the requested zones out as a
// Letter-size PDF in a temporary file and names the download after the
// order date. Keeps no state between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/prep_data.h"
#include "model/result.h"

namespace zelvane::report_generator {

// Whether the PDF writer is available.
extern const bool HAS_REPORTLAB;

// A written prep list: the PDF in the temporary folder (the caller removes
// it once sent) and the name it is downloaded under.
struct Report {
  std::string path;
  std::string download_name;
};

// The report, or the message "Failed to generate report: ..." when laying
// it out or writing it failed. Throws when no temporary file can be made.
Result<Report> generate_report(const model::PrepData& prep_data,
                               const std::optional<std::string>& order_date_str,
                               const std::vector<std::string>& zones,
                               const std::optional<std::string>& logo_path = std::nullopt);

}  // namespace zelvane::report_generator
