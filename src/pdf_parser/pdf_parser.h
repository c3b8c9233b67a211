// The order parser: one catering-order PDF into an OrderRecord, and the check
// that a day's orders share one order date. Keeps no state between calls;
// safe to call from several threads at once.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "model/order.h"
#include "model/result.h"

namespace zelvane::pdf_parser {

// In a process that the reader started as one of its reading processes:
// reads files for the server and never returns. Otherwise returns at once.
// The first call in main of every program that reads PDFs.
void become_reader_if_asked();

// Starts the processes in which parse_pdf reads PDFs, each from this
// program's own executable under memory and time limits: as many side by
// side as the processor cores and half of the memory allow. Returns what
// was chosen, for the log. Throws std::invalid_argument with the message
// when ZELVANE_READER_LIMITS is refused. Safe to call again (it then only
// describes); parse_pdf calls it when nothing did.
std::string start_reader_processes();

// Ends the reading processes and waits for them; parse_pdf then fails.
void stop_reader_processes();

// How many files parse_pdf reads at once. Further calls wait.
size_t concurrent_reads();

// No reading process can be had: none could be started, or they were
// stopped. Says nothing about the file.
class ReaderUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the PDF at `file_path` in one of the reading processes. On failure the message is one of
// the texts for the user ("Could not read file. ...", "No text content found in PDF.", "No menu
// items found. ..."); a file whose reading goes past the limits gives the first of them. Throws
// ReaderUnavailable when no reading process can be had: that is not the file's fault.
Result<model::OrderRecord> parse_pdf(const std::string& file_path);

// The one order date shared by `orders`, or the message for no date or for
// several dates.
Result<std::string> validate_dates(const std::vector<model::OrderRecord>& orders);

}  // namespace zelvane::pdf_parser
