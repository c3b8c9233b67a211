// The browser icon, the three pages, the PIN sign-in and the sign-out.
#include <chrono>
#include <filesystem>

#include "app/config.h"
#include "app/routes/routes.h"
#include "app/web/signing.h"
#include "text/text.h"

namespace zelvane::app::routes {
namespace {

constexpr const char* kInvalidPin = "Invalid PIN. Please try again.";
// Never the PIN that was entered: the log is no place for a near miss.
constexpr const char* kFailedSignIn =
    "Failed sign-in: wrong PIN ({} in a row; answered after {} s)";

}  // namespace

// Uses the error_code form so that a missing or unreadable icon path, or a directory there, gives
// 204 with no body instead of throwing; a regular file is sent as is.
web::Response favicon(Context& context, web::Request&) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(context.paths.LOGO_ICO, error)) {
    return web::Response::empty(204);
  }
  return web::Response::file(context.paths.LOGO_ICO, "image/x-icon");
}

web::Response index(Context&, web::Request& request) {
  return web::Response::redirect(signed_in(request) ? "/app" : "/login");
}

web::Response login_page(Context& context, web::Request&) {
  return context.app.render("login.html");
}

// The entered PIN is trimmed before comparison; with no PIN configured the check is false, so
// every attempt fails and is counted by the throttle like a wrong PIN.
web::Response login_submit(Context& context, web::Request& request) {
  const std::string entered = text::trim(request.form("pin", ""));
  const std::optional<std::string> pin = configured_pin(context.config);
  const bool correct = context.sign_in_throttle.attempt(
      [&] { return pin && web::constant_time_equal(entered, *pin); },
      [&](int failures_in_a_row, std::chrono::seconds delay) {
        // The callback gets the running count of failures and the delay the throttle chose, so the
        // log shows how hard the PIN is being tried.
        context.logger->warn(kFailedSignIn, failures_in_a_row, delay.count());
      });
  if (correct) {
    // This flag is what signed_in tests; the 303 makes the browser follow with a GET to /app.
    request.session().set("authenticated", true);
    return web::Response::redirect("/app", 303);
  }
  // A wrong PIN renders the sign-in page again with the message, rather than redirecting.
  return context.app.render("login.html", {{"error", kInvalidPin}});
}

web::Response app_main(Context& context, web::Request& request) {
  // Pages redirect to /login when signed out, while the JSON routes answer 401.
  if (!signed_in(request)) return web::Response::redirect("/login");
  return context.app.render("index.html");
}

web::Response dictionary_page(Context& context, web::Request& request) {
  if (!signed_in(request)) return web::Response::redirect("/login");
  return context.app.render("dictionary.html");
}

web::Response logout(Context&, web::Request& request) {
  // Clearing the whole session drops the authenticated flag together with anything else it holds.
  request.session().clear();
  return web::Response::redirect("/login");
}

}  // namespace zelvane::app::routes
