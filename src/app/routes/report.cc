// POST /generate: the kept orders consolidated again through the dictionary
// as it stands now, laid out for the requested zones and sent as a PDF. With
// If-Match, only while the kept day carries a tag that it names.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/consolidation.h"
#include "app/day_tag.h"
#include "app/routes/routes.h"
#include "model/zones.h"
#include "report_generator/report_generator.h"

namespace zelvane::app::routes {
namespace {

constexpr const char* kNoOrdersLoaded = "No orders loaded. Upload PDFs first.";
constexpr const char* kDayReplaced = "Another upload replaced this day. Upload the day again.";
constexpr const char* kZonesNotTexts = "\"zones\" must be a list of zone names.";
const std::vector<std::string> kDefaultZones = {std::string(model::HOT_LINE),
                                                std::string(model::COLD_LINE)};

// The requested zones; nothing when "zones" is present but not a list of
// texts, which the layout could not print.
std::optional<std::vector<std::string>> requested_zones(const nlohmann::ordered_json& body) {
  const auto found = body.find("zones");
  if (found == body.end()) return kDefaultZones;
  if (!found->is_array()) return std::nullopt;
  std::vector<std::string> zones;
  for (const auto& zone : *found) {
    if (!zone.is_string()) return std::nullopt;
    zones.push_back(zone.get<std::string>());
  }
  return zones;
}

// The logo's path when the file is there at this moment.
std::optional<std::string> logo_path(const Context& context) {
  std::error_code error;
  if (!std::filesystem::exists(context.paths.LOGO_PNG, error)) return std::nullopt;
  return context.paths.LOGO_PNG;
}

}  // namespace

web::Response generate(Context& context, web::Request& request) {
  if (!signed_in(request)) return not_authenticated();
  const nlohmann::ordered_json body = json_object_body(request, {"zones"});

  // The day is read once: the tag tested is the tag of the orders printed.
  // (The server passes on no header field with an empty value.)
  const KeptOrders::Pair kept = context.kept_orders.read();
  const std::string if_match = request.header("If-Match");
  if (!if_match.empty() && !if_match_admits(if_match, kept.tag)) {
    return web::Response::json({{"error", kept.tag.empty() ? kNoOrdersLoaded : kDayReplaced}}, 412);
  }
  if (kept.current_orders->empty()) return web::Response::json({{"error", kNoOrdersLoaded}}, 400);
  const std::optional<std::vector<std::string>> zones = requested_zones(body);
  if (!zones) return web::Response::json({{"error", kZonesNotTexts}}, 400);

  const model::PrepData prep_data = _consolidate_orders(*kept.current_orders, context.dictionary);
  const Result<report_generator::Report> report =
      report_generator::generate_report(prep_data, kept.current_date, *zones, logo_path(context));
  if (!report.ok()) return web::Response::json({{"error", report.message}}, 500);
  return web::Response::temporary_file(report.value->path, "application/pdf",
                                       report.value->download_name);
}

}  // namespace zelvane::app::routes
