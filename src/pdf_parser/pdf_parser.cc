// parse_pdf and validate_dates: the order's text from its PDF, the header
// fields by pattern, the contact by its place, and the one-date check.
#include "pdf_parser/pdf_parser.h"

#include <limits>
#include <set>

#include "pdf_parser/internal.h"
#include "pdf_parser/reader_processes.h"
#include "pdf_parser/reader_worker.h"
#include "platform/log.h"
#include "text/regex.h"
#include "text/text.h"

namespace zelvane::pdf_parser {
namespace {

// Logger name for every failure line; with the test sink's pattern it gives the "[error]
// pdf_parser: Failed to read PDF <path>: " prefix that the tests match.
constexpr std::string_view kLoggerName = "pdf_parser";
// Returned for every failure of extract_pages, whatever its cause; the cause itself goes only to
// the log line, never to the caller.
constexpr std::string_view kUnreadableMessage =
    "Could not read file. It may be corrupted or password-protected.";
// Also returned for a file with no pages, since the joined text is then empty.
constexpr std::string_view kNoTextMessage = "No text content found in PDF.";
constexpr std::string_view kNoItemsMessage =
    "No menu items found. Please verify this is a valid order PDF.";
constexpr std::string_view kNoDatesMessage = "No order dates found in uploaded PDFs.";
// validate_dates builds its message as this prefix, then the distinct dates joined by ", ", then
// kMixedDatesSuffix.
constexpr std::string_view kMixedDatesPrefix =
    "All orders must be from the same date.\nFound dates: ";
constexpr std::string_view kMixedDatesSuffix = "\nPlease upload orders for one day at a time.";

// A line before the order number that holds one of these (in lower case)
// is a label of the form, not the contact.
constexpr std::array<std::string_view, 6> kNotContactWords{
    "time", "date", "tel:", "event", "cleanup", "setup"};

// Every pattern is caseless and is read through group 1 of its first match. All but
// order_no_anchor run over the whole joined text, so a field may be matched across page
// boundaries.
struct HeaderPatterns {
  // The date must be three word characters and then two digits, two digits and four digits; a
  // one-digit day or month gives no match and leaves order_date untouched.
  text::Regex order_date{R"(Order\s+Date\s+(\w{3}\s+\d{2}/\d{2}/\d{4}))", text::Regex::kCaseless};
  // The dot is optional, and a hyphen may be followed by word characters: "Order No 123-A" gives
  // "123-A".
  text::Regex order_no{R"(Order\s+No\.?\s*(\d+[-]?\w*))", text::Regex::kCaseless};
  text::Regex guests{R"((\d+)\s+Guests?)", text::Regex::kCaseless};
  text::Regex event_time{R"(Event\s+Time\s+(\d{1,2}:\d{2}\s*(?:am|pm)))", text::Regex::kCaseless};
  // The leading line feed means "Location" must start a line, and the value must begin with
  // "Tower". The lazy group stops at the next line feed or at the end of the text.
  text::Regex location{R"(\nLocation\s+(Tower.+?)(?:\n|$))", text::Regex::kCaseless};
  // Unlike order_no, the dot is required, so a line reading "Order No 5" never selects a contact.
  text::Regex order_no_anchor{R"(Order\s+No\.)", text::Regex::kCaseless};
};

// A function-local static is built once, on the first call, even when several threads make that
// first call together, so every parse shares one compiled set.
const HeaderPatterns& header_patterns() {
  static const HeaderPatterns patterns;
  return patterns;
}

// Group 1 of the first match of `pattern` in `text`, trimmed, into `field`.
void take_first_group(const text::Regex& pattern, std::string_view text, std::string& field) {
  // On no match, `field` keeps whatever it held.
  if (const auto match = pattern.search(text)) field = text::trim(match->group(1));
}

// The contact is the trimmed line directly above the first line holding "Order No.". It is left
// unset when that line is the first one, when the line above is blank, or when the line above
// contains a label word as a substring. Because the test is a substring test, "Candidate Services"
// is rejected for containing "date".
void read_contact(const std::vector<std::string_view>& lines, model::OrderRecord& record) {
  const text::Regex& anchor = header_patterns().order_no_anchor;
  for (size_t index = 0; index < lines.size(); ++index) {
    if (!anchor.search(lines[index])) continue;
    if (index == 0) return;
    std::string candidate = text::trim(lines[index - 1]);
    if (candidate.empty()) return;
    const std::string lower = text::to_lower(candidate);
    for (std::string_view word : kNotContactWords) {
      if (lower.find(word) != std::string::npos) return;
    }
    record.contact = std::move(candidate);
    return;
  }
}

}  // namespace

namespace internal {

// n line feeds give n+1 views: "a\nb\n" gives "a", "b" and "". The views point into `text`, which
// must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
}

void read_header_fields(std::string_view text, const std::vector<std::string_view>& lines,
                        model::OrderRecord& record) {
  const HeaderPatterns& patterns = header_patterns();
  take_first_group(patterns.order_date, text, record.order_date);
  take_first_group(patterns.order_no, text, record.order_no);
  if (const auto match = patterns.guests.search(text)) {
    // A count too long for the integer type is held at its largest value.
    constexpr auto kMaxGuests = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // kMaxGuests is the largest int64_t, so falling back to it converts back without change.
    record.guests = static_cast<int64_t>(
        text::read_digit_run(match->group(1), kMaxGuests).value_or(kMaxGuests));
  }
  take_first_group(patterns.event_time, text, record.event_time);
  take_first_group(patterns.location, text, record.location);
  read_contact(lines, record);
}

}  // namespace internal

void become_reader_if_asked() { internal::become_reader_if_asked(); }

// Memory figures are whole MiB after integer division, and the wall-clock count is divided by 1000
// to print seconds.
std::string start_reader_processes() {
  const internal::ReaderPlan plan = internal::start_shared_reader();
  const internal::ReaderLimits& limits = internal::shared_reader()->limits();
  return std::to_string(plan.readers) + " reading processes side by side, each within " +
         std::to_string(plan.memory_per_reader / internal::kMebibyte) + " MiB of memory, " +
         std::to_string(limits.cpu_time.count()) + " s of processor time and " +
         std::to_string(limits.wall_clock.count() / 1000) + " s per file (" +
         std::to_string(internal::usable_cores()) + " cores, " +
         std::to_string(plan.memory.bytes / internal::kMebibyte) + " MiB of memory" +
         (plan.memory.control_group_limit ? ": the control group's limit)" : ")");
}

void stop_reader_processes() {
  // Does nothing when no shared reader exists.
  if (internal::ReaderProcesses* reader = internal::shared_reader()) reader->stop();
}

size_t concurrent_reads() {
  // Starts the reader first so max_workers is read from a started reader.
  internal::start_shared_reader();
  return internal::shared_reader()->max_workers();
}

Result<model::OrderRecord> parse_pdf(const std::string& file_path) {
  using Outcome = Result<model::OrderRecord>;
  // Starts the readers lazily when start_reader_processes was never called.
  internal::start_shared_reader();
  internal::ReaderProcesses& reader = *internal::shared_reader();

  // ReaderUnavailable (a std::runtime_error) leaves here: no reader, no
  // verdict on the file.
  auto pages = reader.extract_pages(file_path);
  // Every extraction failure collapses to one user message plus one error log line that carries
  // the path and the detail.
  if (!pages.ok()) {
    platform::get_logger(std::string(kLoggerName))
        ->error("Failed to read PDF {}: {}", file_path, pages.message);
    return Outcome::failure(std::string(kUnreadableMessage));
  }
  std::string text;
  for (const std::string& page : *pages.value) {
    // Empty pages are skipped, and each kept page ends in a line feed, so the last line of one
    // page sits directly above the first line of the next. The contact rule relies on this when
    // "Order No." opens a later page.
    if (page.empty()) continue;
    text += page;
    text += '\n';
  }
  // Whitespace-only text counts as no text.
  if (text::trim(text).empty()) return Outcome::failure(std::string(kNoTextMessage));

  model::OrderRecord record;
  // The views in `lines` point into `text`, which stays alive until parsing is done; read_contact
  // copies what it keeps.
  const std::vector<std::string_view> lines = internal::split_lines(text);
  internal::read_header_fields(text, lines, record);
  internal::read_item_lines(lines, record);
  if (record.items.empty()) return Outcome::failure(std::string(kNoItemsMessage));
  return Outcome::success(std::move(record));
}

Result<std::string> validate_dates(const std::vector<model::OrderRecord>& orders) {
  // Trimmed dates go into a set, so duplicates collapse and the message lists each date once in
  // sorted order. Empty dates are ignored, so orders without a date neither fail nor count toward
  // a mix.
  std::set<std::string> dates;  // byte order of UTF-8 is code-point order
  for (const model::OrderRecord& order : orders) {
    std::string date = text::trim(order.order_date);
    if (!date.empty()) dates.insert(std::move(date));
  }
  if (dates.empty()) return Result<std::string>::failure(std::string(kNoDatesMessage));
  if (dates.size() > 1) {
    std::string message(kMixedDatesPrefix);
    bool first = true;
    for (const std::string& date : dates) {
      if (!first) message += ", ";
      message += date;
      first = false;
    }
    message += kMixedDatesSuffix;
    return Result<std::string>::failure(std::move(message));
  }
  return Result<std::string>::success(*dates.begin());
}

}  // namespace zelvane::pdf_parser
