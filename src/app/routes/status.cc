// The open status route: version, report availability, dictionary size.
#include "app/routes/routes.h"
#include "app/version.h"
#include "report_generator/report_generator.h"

namespace zelvane::app::routes {

web::Response api_status(Context& context, web::Request&) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["version"] = kVersion;
  answer["reportlab"] = report_generator::HAS_REPORTLAB;
  answer["dict_count"] = context.dictionary.get_all_items().size();
  return web::Response::json(answer);
}

}  // namespace zelvane::app::routes
