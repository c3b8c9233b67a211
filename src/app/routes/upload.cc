// POST /upload: the day's order PDFs read side by side, orders sharing a number
// merged, the set checked for one order date, consolidated through the
// dictionary and kept for the report under a new tag, answered as the ETag.
// A bad file becomes a warning, not a failure of the whole upload; a file
// that the program itself cannot read (no room for it, no reader) fails the
// whole upload, which then changes nothing.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/consolidation.h"
#include "app/routes/routes.h"
#include "pdf_parser/pdf_parser.h"
#include "platform/temp_file.h"
#include "text/text.h"

namespace zelvane::app::routes {
namespace {

constexpr const char* kFilesField = "files";
constexpr const char* kTempPrefix = "order_";
constexpr const char* kTempSuffix = ".pdf";
constexpr const char* kPdfExtension = ".pdf";
constexpr const char* kNoFiles = "No files received";
constexpr const char* kNoValidOrders = "No valid orders found in uploaded files.";
constexpr const char* kOnlyPdf = ": Only PDF files are supported.";
constexpr const char* kNoSpace =
    "Zelvane could not take this upload: there is no space left for its files in the temporary "
    "folder. Nothing was changed.";
constexpr const char* kNotStoredStart =
    "Zelvane could not take this upload: it could not store the files for reading (";
constexpr const char* kNotStoredEnd = "). Nothing was changed.";
constexpr const char* kNoReader =
    "Zelvane could not take this upload: the PDF reader could not be started. Nothing was "
    "changed.";
constexpr const char* kStopping = "Zelvane is stopping. Nothing was changed.";
// The program cannot take the upload for a reason of its own, not the files'.
constexpr int kUnavailableStatus = 503;

// Whether the extension of the name's last component (from its last dot,
// which counts only with something other than dots before it) is ".pdf" in
// any case.
bool has_pdf_extension(std::string_view filename) {
  const size_t separator = filename.find_last_of("/\\");
  const std::string_view component =
      separator == std::string_view::npos ? filename : filename.substr(separator + 1);
  const size_t dot = component.rfind('.');
  if (dot == std::string_view::npos) return false;
  if (component.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return false;
  return text::to_lower(component.substr(dot)) == kPdfExtension;
}

struct ReadOutcome {
  std::vector<model::OrderRecord> orders;
  std::vector<std::string> warnings;
  // Why the upload fails as a whole, for the chef; the warnings are then
  // those of the parts read before.
  std::optional<std::string> refusal;
};

// What one part gave: an order, a warning, or neither.
struct PartOutcome {
  std::optional<model::OrderRecord> order;
  std::optional<std::string> warning;
};

// A part could not be read for the program's own reason: the upload stops.
struct Refusal {
  std::string message;  // for the chef, without paths
};

// The chef's words for a temporary file that could not be made or written.
std::string not_stored_message(const std::error_code& code) {
  if (code.category() == std::generic_category() &&
      (code.value() == ENOSPC || code.value() == EDQUOT)) {
    return kNoSpace;
  }
  return kNotStoredStart + code.message() + kNotStoredEnd;
}

// Removes a part's temporary file however its reading ends.
struct TempFileRemover {
  const std::string& path;
  ~TempFileRemover() { platform::remove_temp_file(path); }  // a failed removal is ignored
};

// Saves one part under a fresh temporary name, has it parsed and removes the
// file again, whatever happened. Throws Refusal when the file cannot be
// stored or no PDF reader can be had, with the cause (and its path) logged.
void read_part(Context& context, const web::FilePart& part, PartOutcome& outcome) {
  std::string path;
  try {
    path = platform::write_temp_file(kTempPrefix, kTempSuffix, part.content);
  } catch (const std::system_error& failure) {
    context.logger->error("Upload error for {}: {}", part.filename, failure.what());
    throw Refusal{not_stored_message(failure.code())};
  }
  const TempFileRemover remover{path};
  try {
    Result<model::OrderRecord> parsed = pdf_parser::parse_pdf(path);
    if (parsed.ok()) {
      outcome.order = std::move(*parsed.value);
    } else if (!parsed.message.empty()) {
      outcome.warning = part.filename + ": " + parsed.message;
    }
  } catch (const pdf_parser::ReaderUnavailable& failure) {
    context.logger->error("Upload error for {}: {}", part.filename, failure.what());
    throw Refusal{kNoReader};
  } catch (const std::exception& failure) {
    outcome.warning = part.filename + ": " + failure.what();
    context.logger->error("Upload error for {}: {}", part.filename, failure.what());
  } catch (...) {
    outcome.warning = part.filename + ": ";
    context.logger->error("Upload error for {}: {}", part.filename, "");
  }
}

// Reads the PDF parts side by side, as many at once as the PDF reader reads
// (one per processor core), and gives the orders and warnings in the order
// of the parts. When a part is refused, the parts already taken are
// finished, no further part is taken, and the outcome carries the refusal.
ReadOutcome read_parts(Context& context, const std::vector<const web::FilePart*>& parts) {
  std::vector<PartOutcome> outcomes(parts.size());
  std::vector<size_t> pdf_parts;
  for (size_t index = 0; index < parts.size(); ++index) {
    const std::string& filename = parts[index]->filename;
    if (filename.empty()) continue;
    if (has_pdf_extension(filename)) {
      pdf_parts.push_back(index);
    } else {
      outcomes[index].warning = filename + kOnlyPdf;
    }
  }

  std::atomic<size_t> next = 0;
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::optional<Refusal> refusal;
  size_t failed_part = parts.size();
  const auto read_next_parts = [&] {
    for (size_t taken; (taken = next++) < pdf_parts.size();) {
      const size_t index = pdf_parts[taken];
      try {
        read_part(context, *parts[index], outcomes[index]);
      } catch (Refusal& refused) {
        const std::lock_guard lock(failure_mutex);
        if (!refusal) refusal = std::move(refused);
        next = pdf_parts.size();
      } catch (...) {
        const std::lock_guard lock(failure_mutex);
        if (index < failed_part) {
          failure = std::current_exception();
          failed_part = index;
        }
        next = pdf_parts.size();
      }
    }
  };
  {
    const size_t helpers = std::min(pdf_parts.size(), pdf_parser::concurrent_reads());
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (size_t count = 1; count < helpers; ++count) {
      try {
        threads.emplace_back(read_next_parts);
      } catch (const std::system_error&) {
        // No further thread to be had (a process or memory limit): the
        // threads started, and this one, read every part all the same.
        break;
      }
    }
    read_next_parts();
  }
  if (failure) std::rethrow_exception(failure);

  ReadOutcome outcome;
  if (refusal) {
    outcome.refusal = context.app.stopped() ? kStopping : std::move(refusal->message);
  }
  for (PartOutcome& part : outcomes) {
    if (part.order) outcome.orders.push_back(std::move(*part.order));
    if (part.warning) outcome.warnings.push_back(std::move(*part.warning));
  }
  return outcome;
}

// Orders sharing an order number become the first of them, with the items of
// the later copies appended; each later copy adds one warning.
std::vector<model::OrderRecord> merge_duplicates(std::vector<model::OrderRecord> orders,
                                                 std::vector<std::string>& warnings) {
  std::vector<model::OrderRecord> merged;
  std::map<std::string, size_t> first_by_number;
  std::vector<std::string> dup_warns;
  for (model::OrderRecord& order : orders) {
    const auto [found, inserted] = first_by_number.try_emplace(order.order_no, merged.size());
    if (inserted) {
      merged.push_back(std::move(order));
      continue;
    }
    std::vector<model::OrderItem>& items = merged[found->second].items;
    items.insert(items.end(), std::make_move_iterator(order.items.begin()),
                 std::make_move_iterator(order.items.end()));
    dup_warns.push_back("Order #" + order.order_no +
                        " appears more than once. Duplicate orders have been merged.");
  }
  warnings.insert(warnings.end(), dup_warns.begin(), dup_warns.end());
  return merged;
}

// The sum held at the integer type's bounds, as each order's own count is.
int64_t add_guests(int64_t total, int64_t guests) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(total, guests, &sum)) return sum;
  return guests > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

web::Response refused(const std::string& error, const std::vector<std::string>& warnings,
                      int status = 400) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["error"] = error;
  body["warnings"] = warnings;
  return web::Response::json(body, status);
}

}  // namespace

nlohmann::ordered_json _serialize_orders(const std::vector<model::OrderRecord>& orders) {
  nlohmann::ordered_json summaries = nlohmann::ordered_json::array();
  for (const model::OrderRecord& order : orders) {
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    summary["order_no"] = order.order_no;
    summary["order_date"] = order.order_date;
    summary["guests"] = order.guests;
    summary["contact"] = order.contact;
    summary["location"] = order.location;
    summary["event_time"] = order.event_time;
    summary["category"] = order.category;
    summary["item_count"] = order.items.size();
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

web::Response upload(Context& context, web::Request& request) {
  if (!signed_in(request)) return not_authenticated();
  if (std::optional<web::Response> refused = unmet_day_condition(context, request))
    return std::move(*refused);
  const std::vector<const web::FilePart*> parts = request.files(kFilesField);
  if (parts.empty()) return web::Response::json({{"error", kNoFiles}}, 400);

  ReadOutcome outcome = read_parts(context, parts);
  if (outcome.refusal) return refused(*outcome.refusal, outcome.warnings, kUnavailableStatus);
  if (outcome.orders.empty()) return refused(kNoValidOrders, outcome.warnings);

  std::vector<std::string> warnings = std::move(outcome.warnings);
  std::vector<model::OrderRecord> orders = merge_duplicates(std::move(outcome.orders), warnings);
  Result<std::string> order_date = pdf_parser::validate_dates(orders);
  if (!order_date.ok()) return refused(order_date.message, warnings);

  // Checked again before the dictionary records the day, so that an upload
  // overtaken by another one while its files were read records nothing; the
  // exchange below checks once more.
  if (std::optional<web::Response> overtaken = unmet_day_condition(context, request))
    return std::move(*overtaken);
  // Read first: a change made during the consolidation leaves the page an
  // older revision than its list, which only makes it ask again.
  const uint64_t revision = context.dictionary.revision();
  const Consolidation consolidated = consolidate(orders, context.dictionary);
  if (!consolidated.saved.ok())
    warnings.push_back(dictionary_manager::not_saved_warning(consolidated.saved));
  int64_t total_guests = 0;
  for (const model::OrderRecord& order : orders)
    total_guests = add_guests(total_guests, order.guests);

  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["orders"] = _serialize_orders(orders);
  body["prep_data"] = consolidated.prep_data.to_json();
  body["order_date"] = *order_date.value;
  body["order_count"] = orders.size();
  body["total_guests"] = total_guests;
  if (!warnings.empty()) body["warnings"] = warnings;

  std::variant<std::string, web::Response> kept =
      replace_kept_day(context, request, std::move(orders), *order_date.value);
  if (auto* refused = std::get_if<web::Response>(&kept)) return std::move(*refused);
  web::Response answer = web::Response::json(body);
  answer.headers.emplace_back("ETag", std::get<std::string>(kept));
  answer.headers.emplace_back(kDictionaryRevisionHeader, std::to_string(revision));
  return answer;
}

}  // namespace zelvane::app::routes
