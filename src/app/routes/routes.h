// The route handlers, one file per family (pages, upload, report,
// dictionary, status), and the route table that registers them in order.
// Each handler reads as: session test, request fields, one call, one answer.
#pragma once

#include "app/context.h"
#include "app/web/web.h"

namespace zelvane::app::routes {

// The session test: the session's `authenticated` is present and true.
bool signed_in(web::Request& request);
// 401 {"error": "Not authenticated"}.
web::Response not_authenticated();

// pages.cc: the icon, the three pages, sign-in and sign-out.
web::Response favicon(Context& context, web::Request& request);
web::Response index(Context& context, web::Request& request);
web::Response login_page(Context& context, web::Request& request);
web::Response login_submit(Context& context, web::Request& request);
web::Response app_main(Context& context, web::Request& request);
web::Response dictionary_page(Context& context, web::Request& request);
web::Response logout(Context& context, web::Request& request);

// status.cc
web::Response api_status(Context& context, web::Request& request);

// Registers every route on `context.app`, in the order of the route table.
void register_routes(Context& context);

}  // namespace zelvane::app::routes
