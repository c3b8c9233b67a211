// The route handlers, one file per family (pages, upload, report,
// dictionary, status), and the route table that registers them in order.
// Each handler reads as: session test, request fields, one call, one answer.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The JSON body as an object holding only the top-level `members` that the
// route reads (the rest is read, not kept): a value that counts as false
// (null, false, 0, "", [], {}) gives an empty object; another value that
// is not an object throws. The layer answers a body that is not JSON itself
// (415, 400); kept members beyond a bound on their memory get 413.
nlohmann::ordered_json json_object_body(web::Request& request,
                                        std::initializer_list<std::string_view> members);

// Refuses with 413 a JSON document that would take more memory as a tree
// than a dictionary import may; text that is not JSON passes, for its
// reader to describe.
void check_document_cost(std::string_view text);

// upload.cc: POST /upload, and the answer's view of the kept orders.
web::Response upload(Context& context, web::Request& request);
nlohmann::ordered_json _serialize_orders(const std::vector<model::OrderRecord>& orders);

// report.cc: POST /generate.
web::Response generate(Context& context, web::Request& request);

// dictionary.cc: the dictionary's update, export, import and item list.
web::Response dict_update(Context& context, web::Request& request);
web::Response dict_export(Context& context, web::Request& request);
web::Response dict_import(Context& context, web::Request& request);
web::Response dict_items(Context& context, web::Request& request);

// status.cc: the open status route; its answer names the kept day (ETag)
// and the dictionary's revision (DictionaryManager::revision) in this header.
inline constexpr const char* kDictionaryRevisionHeader = "X-Dictionary-Revision";
web::Response api_status(Context& context, web::Request& request);

// day.cc: a conditional upload (If-Match, If-None-Match) and the kept
// day's prep list as it prints now.
// The 412 answer when the upload's conditions do not admit the kept day.
std::optional<web::Response> unmet_day_condition(Context& context, web::Request& request);
// Keeps the orders under a new tag, which it answers, when the conditions
// admit the tag kept at that very moment; else the 412 answer, nothing replaced.
std::variant<std::string, web::Response> replace_kept_day(Context& context, web::Request& request,
                                                          std::vector<model::OrderRecord> orders,
                                                          std::string date);
// GET /api/prep: {"prep_data": ...} of the kept day by the dictionary as it
// stands, recording nothing; ETag and the dictionary's revision as headers.
web::Response prep_now(Context& context, web::Request& request);

// Registers every route on `context.app`, in the order of the route table.
void register_routes(Context& context);

}  // namespace zelvane::app::routes
