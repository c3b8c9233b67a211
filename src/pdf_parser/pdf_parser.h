// The order parser: one catering-order PDF into an OrderRecord, and the check
// that a day's orders share one order date. Keeps no state between calls;
// safe to call from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "model/order.h"
#include "model/result.h"

namespace zelvane::pdf_parser {

// Starts the processes in which parse_pdf reads PDFs (a helper that keeps
// the PDF library loaded, and up to one reading process per processor core,
// each under memory and time limits). Call it first in main, before any
// thread starts; otherwise parse_pdf starts them on its first call, which
// then must come before the process starts threads (else it throws
// std::logic_error).
void start_reader_processes();

// How many files parse_pdf reads at once: one per processor core that the
// process may run on when the reading processes start. Further calls wait.
size_t concurrent_reads();

// Reads the PDF at `file_path` in one of the reading processes. On failure the message is one of
// the texts for the user ("Could not read file. ...", "No text content found in PDF.", "No menu
// items found. ..."); a file whose reading goes past the limits gives the first of them. Failures
// other than reading the PDF throw.
Result<model::OrderRecord> parse_pdf(const std::string& file_path);

// The one order date shared by `orders`, or the message for no date or for
// several dates.
Result<std::string> validate_dates(const std::vector<model::OrderRecord>& orders);

}  // namespace zelvane::pdf_parser
