// The order parser: one catering-order PDF into an OrderRecord, and the check
// that a day's orders share one order date. Keeps no state between calls;
// safe to call from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "model/order.h"
#include "model/result.h"

namespace zelvane::pdf_parser {

// Reads the PDF at `file_path`. On failure the message is one of the texts
// for the user ("Could not read file. ...", "No text content found in PDF.",
// "No menu items found. ..."). Failures other than reading the PDF throw.
Result<model::OrderRecord> parse_pdf(const std::string& file_path);

// The one order date shared by `orders`, or the message for no date or for
// several dates.
Result<std::string> validate_dates(const std::vector<model::OrderRecord>& orders);

}  // namespace zelvane::pdf_parser
