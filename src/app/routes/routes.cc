// The route table, in registration order.
#include "app/routes/routes.h"

namespace zelvane::app::routes {
namespace {

using Handler = web::Response (*)(Context&, web::Request&);

web::App::Handler bind(Context& context, Handler handler) {
  return [&context, handler](web::Request& request) { return handler(context, request); };
}

}  // namespace

bool signed_in(web::Request& request) {
  const nlohmann::ordered_json flag = request.session().get("authenticated");
  return flag.is_boolean() && flag.get<bool>();
}

web::Response not_authenticated() {
  return web::Response::json({{"error", "Not authenticated"}}, 401);
}

void register_routes(Context& context) {
  web::App& app = context.app;
  app.get("/favicon.ico", bind(context, favicon));                     // 1
  app.get("/", bind(context, index));                                  // 2
  app.get("/login", bind(context, login_page));                        // 3
  app.post("/login", bind(context, login_submit));                     // 4
  app.get("/app", bind(context, app_main));                            // 5
  app.get("/dictionary", bind(context, dictionary_page));              // 6
  app.get("/logout", bind(context, logout));                           // 7
  // 8  POST /upload             upload           (routes/upload.cc)
  // 9  POST /generate           generate         (routes/report.cc)
  // 10 POST /dictionary/update  dict_update      (routes/dictionary.cc)
  // 11 GET  /dictionary/export  dict_export      (routes/dictionary.cc)
  // 12 POST /dictionary/import  dict_import      (routes/dictionary.cc)
  // 13 GET  /dictionary/items   dict_items       (routes/dictionary.cc)
  app.get("/api/status", bind(context, api_status));                   // 14
}

}  // namespace zelvane::app::routes
