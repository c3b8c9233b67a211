// The kept day as other routes and the pages see it: the conditions of an
// upload that may replace only the day it names (If-Match) or only when no
// day is kept (If-None-Match: *), and GET /api/prep, the kept day's prep list
// as a report would print it now.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/consolidation.h"
#include "app/day_tag.h"
#include "app/routes/routes.h"

namespace zelvane::app::routes {
namespace {

constexpr const char* kAnotherDayHeld = "Zelvane holds another day now. Nothing was changed.";
constexpr const char* kADayHeld = "Zelvane already holds a day. Nothing was changed.";
constexpr const char* kNoDayHeld = "Zelvane holds no day now. Nothing was changed.";
constexpr const char* kNoDayToList = "No orders loaded. Upload PDFs first.";

// Whether the request's conditions admit `current_tag` ("" while no day is
// kept); a request without them admits any. (The server passes on no
// header field with an empty value.)
bool admits(web::Request& request, std::string_view current_tag) {
  const std::string if_match = request.header("If-Match");
  if (!if_match.empty() && !if_match_admits(if_match, current_tag)) return false;
  const std::string if_none_match = request.header("If-None-Match");
  return if_none_match.empty() || if_none_match_admits(if_none_match, current_tag);
}

// 412 with what the program holds now: its tag as the ETag, when a day is kept.
web::Response day_condition_failed(web::Request& request, const std::string& current_tag) {
  const std::string if_match = request.header("If-Match");
  const char* error = current_tag.empty() ? kNoDayHeld
                      : !if_match.empty() && !if_match_admits(if_match, current_tag)
                          ? kAnotherDayHeld
                          : kADayHeld;
  web::Response answer = web::Response::json({{"error", error}}, 412);
  if (!current_tag.empty()) answer.headers.emplace_back("ETag", current_tag);
  return answer;
}

}  // namespace

std::optional<web::Response> unmet_day_condition(Context& context, web::Request& request) {
  const std::string tag = context.kept_orders.read().tag;
  if (admits(request, tag)) return std::nullopt;
  return day_condition_failed(request, tag);
}

std::variant<std::string, web::Response> replace_kept_day(Context& context, web::Request& request,
                                                          std::vector<model::OrderRecord> orders,
                                                          std::string date) {
  std::string refused_tag;
  std::optional<std::string> tag = context.kept_orders.replace_if(
      [&](std::string_view current_tag) {
        if (admits(request, current_tag)) return true;
        refused_tag = current_tag;
        return false;
      },
      std::move(orders), std::move(date));
  if (tag) return std::move(*tag);
  return day_condition_failed(request, refused_tag);
}

web::Response prep_now(Context& context, web::Request& request) {
  if (!signed_in(request)) return not_authenticated();
  // The revision is read first: a change made while the list is made leaves
  // a revision older than the list, which only makes the page ask again.
  const uint64_t revision = context.dictionary.revision();
  const KeptOrders::Pair kept = context.kept_orders.read();
  if (kept.current_orders->empty()) return web::Response::json({{"error", kNoDayToList}}, 400);
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["prep_data"] = preview_prep_data(*kept.current_orders, context.dictionary).to_json();
  web::Response answer = web::Response::json(body);
  answer.headers.emplace_back("ETag", kept.tag);
  answer.headers.emplace_back(kDictionaryRevisionHeader, std::to_string(revision));
  return answer;
}

}  // namespace zelvane::app::routes
