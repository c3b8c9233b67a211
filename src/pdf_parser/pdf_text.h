// The PDF text extractor: opens a PDF by its path and gives each page's text
// as printed lines separated by line feeds. Internal to the order parser.
#pragma once

#include <string>
#include <vector>

#include "model/result.h"
#include "pdf_parser/line_layout.h"

namespace zelvane::pdf_parser::internal {

// Makes the extractor ready (routes the PDF library's diagnostics away from
// the console). Cheap after the first call; safe from any thread.
void prepare_extractor();

// Reads a small page of text once, so that what the first file of a new
// process would set up or first touch is ready. Single-threaded use only.
void warm_up_extractor();

// The text of every page in page order ("" for a page without text), or the
// failure's description when the file cannot be opened or a page not read.
Result<std::vector<std::string>> extract_pages(const std::string& file_path);

}  // namespace zelvane::pdf_parser::internal
