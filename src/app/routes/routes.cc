// The route table, in registration order.
#include "app/routes/routes.h"

namespace zelvane::app::routes {
namespace {

using Handler = web::Response (*)(Context&, web::Request&);

// The lambda keeps a reference to `context`, so the Context must outlive the app and every handler
// it stores; only the function pointer is copied.
web::App::Handler bind(Context& context, Handler handler) {
  return [&context, handler](web::Request& request) { return handler(context, request); };
}

}  // namespace

// Only a JSON boolean true signs in: an absent flag, a string "true" or the number 1 all count as
// signed out.
bool signed_in(web::Request& request) {
  const nlohmann::ordered_json flag = request.session().get("authenticated");
  return flag.is_boolean() && flag.get<bool>();
}

web::Response not_authenticated() {
  return web::Response::json({{"error", "Not authenticated"}}, 401);
}

// Each route is bound to the same Context, and the numbered comments follow the route table's
// order; /api/prep is registered last and carries no number.
void register_routes(Context& context) {
  web::App& app = context.app;
  app.get("/favicon.ico", bind(context, favicon));             // 1
  app.get("/", bind(context, index));                          // 2
  app.get("/login", bind(context, login_page));                // 3
  app.post("/login", bind(context, login_submit));             // 4
  app.get("/app", bind(context, app_main));                    // 5
  app.get("/dictionary", bind(context, dictionary_page));      // 6
  app.get("/logout", bind(context, logout));                   // 7
  app.post("/upload", bind(context, upload));                  // 8
  app.post("/generate", bind(context, generate));              // 9
  app.post("/dictionary/update", bind(context, dict_update));  // 10
  app.get("/dictionary/export", bind(context, dict_export));   // 11
  app.post("/dictionary/import", bind(context, dict_import));  // 12
  app.get("/dictionary/items", bind(context, dict_items));     // 13
  app.get("/api/status", bind(context, api_status));           // 14
  app.get("/api/prep", bind(context, prep_now));
}

}  // namespace zelvane::app::routes
