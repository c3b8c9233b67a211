// The open status route: version, report availability, dictionary size, the
// kept day's tag as the ETag while a day is kept, and the dictionary's
// revision, so that a page learns cheaply whether either changed.
#include "app/routes/routes.h"
#include "app/version.h"
#include "report_generator/report_generator.h"

namespace zelvane::app::routes {

web::Response api_status(Context& context, web::Request&) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["version"] = kVersion;
  answer["reportlab"] = report_generator::HAS_REPORTLAB;
  answer["dict_count"] = context.dictionary.item_count();
  web::Response response = web::Response::json(answer);
  const std::string tag = context.kept_orders.read().tag;
  if (!tag.empty()) response.headers.emplace_back("ETag", tag);
  response.headers.emplace_back(kDictionaryRevisionHeader,
                                std::to_string(context.dictionary.revision()));
  return response;
}

}  // namespace zelvane::app::routes
