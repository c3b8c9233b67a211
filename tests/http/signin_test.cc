// Sign-in, the session cookie, the page redirects, the icon and the open
// status route, against one running instance.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "app/web/signing.h"
#include "tests/support/launcher/launcher.h"

namespace zelvane::testing {
namespace {

// The same key goes into the configuration and into session_cookie, so cookies made by the test
// pass the server's signature check.
constexpr const char* kKey = "test-signing-key";
// Searched for in the page body; it marks a failed sign-in.
constexpr const char* kInvalidPin = "Invalid PIN. Please try again.";
// Seconds in one day; the cookie test accepts a session 30 days old and refuses one 32 days old.
constexpr std::int64_t kDay = 24 * 60 * 60;

// One instance serves the whole suite, configured with the PIN, the signing key and a port from
// free_port_block(9). Failed attempts count across tests, so a test that reads those counts first
// signs in to start from zero.
class SignIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created with new and deleted in TearDownTestSuite, so the instance lives from the first test
    // to the last.
    instance_ = new Instance;
    instance_->write_file("config.json",
                          "{\"pin\": \"2468\", \"secret_key\": \"" + std::string(kKey) +
                              "\", \"port\": " + std::to_string(free_port_block(9)) + "}");
    ASSERT_TRUE(instance_->start()) << instance_->standard_error();
  }
  static void TearDownTestSuite() {
    delete instance_;
    instance_ = nullptr;
  }

  // Sends a form-encoded body to /login; with an empty cookie no Cookie header is sent, which is
  // the same as a browser without a session.
  static HttpResponse post_pin(const std::string& form, const std::string& cookie = "") {
    std::map<std::string, std::string> headers{
        {"Content-Type", "application/x-www-form-urlencoded"}};
    if (!cookie.empty()) headers["Cookie"] = cookie;
    return instance_->request("POST", "/login", headers, form);
  }
  static HttpResponse get(const std::string& path, const std::string& cookie = "") {
    if (cookie.empty()) return instance_->request("GET", path);
    return instance_->request("GET", path, {{"Cookie", cookie}});
  }
  // Signs a payload that marks the session as authenticated, with any key and time, so tests can
  // build valid, foreign or old cookies without signing in.
  static std::string session_cookie(std::int64_t signed_at, const std::string& key = kKey) {
    return std::string("session=") +
           app::web::sign_session(key, {{"authenticated", true}}, signed_at);
  }

  static Instance* instance_;
};

Instance* SignIn::instance_ = nullptr;

TEST_F(SignIn, PaddedPinSignsInWithSessionCookie) {
  // The PIN is surrounded by an encoded space and tab and followed by CR LF, and it still signs
  // in, so whitespace around the PIN is ignored.
  const auto answer = post_pin("pin=%20%092468%0D%0A");
  EXPECT_EQ(answer.status, 303);
  EXPECT_EQ(answer.header("location"), "/app");
  const std::string set_cookie = answer.header("set-cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Lax"), std::string::npos);
  // With neither Expires nor Max-Age the cookie lasts for the browser session; its age is judged
  // instead by the time signed into it.
  EXPECT_EQ(set_cookie.find("Expires"), std::string::npos);
  EXPECT_EQ(set_cookie.find("Max-Age"), std::string::npos);

  const std::string cookie = cookie_from(answer);
  EXPECT_EQ(get("/app", cookie).status, 200);
  EXPECT_EQ(get("/dictionary", cookie).status, 200);
  const auto root = get("/", cookie);
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.header("location"), "/app");
  // The sign-in page is shown again to a signed-in browser.
  EXPECT_EQ(get("/login", cookie).status, 200);
}

TEST_F(SignIn, WrongOrMissingPinShowsMessage) {
  // A wrong PIN, an empty PIN, a field with another name and an empty body each get the sign-in
  // page with the message, and no cookie.
  for (const std::string form : {"pin=2469", "pin=", "other=2468", ""}) {
    const auto answer = post_pin(form);
    EXPECT_EQ(answer.status, 200) << form;
    EXPECT_NE(answer.body.find(kInvalidPin), std::string::npos) << form;
    EXPECT_EQ(answer.header("set-cookie"), "") << form;
  }
}

TEST_F(SignIn, MultipartPinIsAFieldUnlessItNamesAFile) {
  struct Case {
    const char* part_headers;
    int status;
  };
  // A pin part counts as the PIN with or without its own content type; a part that names a file is
  // not taken as the PIN, so that sign-in fails with the page.
  const Case cases[] = {
      {"Content-Disposition: form-data; name=\"pin\"\r\n", 303},
      {"Content-Disposition: form-data; name=\"pin\"\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n",
       303},
      {"Content-Disposition: form-data; name=\"pin\"; filename=\"pin.txt\"\r\n"
       "Content-Type: text/plain\r\n",
       200},
  };
  for (const Case& c : cases) {
    // The boundary line, the part headers, an empty line, the value and the closing boundary, each
    // line ending in CR LF.
    const std::string body = std::string("--XyZ\r\n") + c.part_headers + "\r\n2468\r\n--XyZ--\r\n";
    const auto answer = instance_->request(
        "POST", "/login", {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, body);
    EXPECT_EQ(answer.status, c.status) << c.part_headers;
  }
}

TEST_F(SignIn, FailedSignInLogsAWarningWithoutThePin) {
  // A correct PIN starts the count of failures again, so the two misses below are logged as the
  // first and second in a row whatever earlier tests did.
  ASSERT_EQ(post_pin("pin=2468").status, 303);  // a fresh count
  // The wrong PINs share a rare prefix, so its absence from the log shows that no PIN typed is
  // written there.
  for (const char* wrong : {"pin=Zq7-first-miss", "pin=Zq7-second-miss"}) {
    const auto answer = post_pin(wrong);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find(kInvalidPin), std::string::npos);
  }
  const std::string log = instance_->wait_for_text("zelvane.log", "(2 in a row");
  EXPECT_NE(log.find("[WARNING] zelvane: Failed sign-in: wrong PIN (1 in a row"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[WARNING] zelvane: Failed sign-in: wrong PIN (2 in a row"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Zq7"), std::string::npos) << log;
}

TEST_F(SignIn, PagesRedirectsAndJsonAnswersAreNotStored) {
  const std::string cookie = cookie_from(post_pin("pin=2468"));
  struct Case {
    const char* method;
    const char* path;
    bool signed_in;
    int status;
  };
  // Pages send a browser without a session to the sign-in page with 302, while the item list and
  // the upload refuse one with 401; every one of these answers carries no-store.
  const Case cases[] = {
      {"GET", "/login", false, 200},
      {"GET", "/app", true, 200},
      {"GET", "/dictionary", true, 200},
      {"GET", "/", true, 302},
      {"GET", "/app", false, 302},
      {"GET", "/dictionary", false, 302},
      {"GET", "/logout", false, 302},
      {"GET", "/api/status", false, 200},
      {"GET", "/dictionary/items", true, 200},
      {"GET", "/dictionary/items", false, 401},
      {"POST", "/upload", false, 401},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> headers;
    if (c.signed_in) headers["Cookie"] = cookie;
    const auto answer = instance_->request(c.method, c.path, headers);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.header("cache-control"), "no-store") << c.method << " " << c.path;
  }
  // A successful sign-in and a failed one are both marked no-store.
  for (const std::string form : {"pin=2468", "pin=0000"}) {
    EXPECT_EQ(post_pin(form).header("cache-control"), "no-store") << form;
  }
}

TEST_F(SignIn, WrongPinKeepsSignedInBrowserSignedIn) {
  const std::string cookie = cookie_from(post_pin("pin=2468"));
  // A wrong PIN sent with a valid cookie does not clear that session.
  const auto refused = post_pin("pin=0000", cookie);
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(get("/app", cookie).status, 200);
}

TEST_F(SignIn, PagesWithoutSessionRedirectToLogin) {
  for (const std::string path : {"/", "/app", "/dictionary"}) {
    const auto answer = get(path);
    EXPECT_EQ(answer.status, 302) << path;
    EXPECT_EQ(answer.header("location"), "/login") << path;
  }
  const auto login = get("/login");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("name=\"pin\""), std::string::npos);
  // On a first visit the page shows the PIN field and no failure message.
  EXPECT_EQ(login.body.find(kInvalidPin), std::string::npos);
}

TEST_F(SignIn, CookieIsRefusedWhenTamperedForeignOrExpired) {
  const std::int64_t now = app::web::unix_now();
  const std::string valid = session_cookie(now);
  EXPECT_EQ(get("/app", valid).status, 200);
  // A cookie signed 30 days ago is still accepted, while 32 days is refused below, so the limit
  // lies between the two.
  EXPECT_EQ(get("/app", session_cookie(now - 30 * kDay)).status, 200);

  std::string tampered = valid;
  // Changes the last character, which lies in the signature; the choice between A and B makes sure
  // it really differs.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  // The same payload and signature with an older timestamp.
  const std::string stamp = std::to_string(now);
  std::string restamped = valid;
  // Finds the timestamp between its two dots and puts the time one second earlier there; the stamp
  // plus two dots is replaced, twelve characters for a ten-digit stamp. The signature no longer
  // matches, so the time is part of what is signed.
  restamped.replace(valid.find("." + stamp + "."), stamp.size() + 2,
                    "." + std::to_string(now - 1) + ".");
  for (const std::string& cookie :
       {tampered, restamped, session_cookie(now, "another-key"), session_cookie(now - 32 * kDay),
        std::string("session=garbage")}) {
    const auto answer = get("/app", cookie);
    EXPECT_EQ(answer.status, 302) << cookie;
    EXPECT_EQ(answer.header("location"), "/login") << cookie;
  }
}

TEST_F(SignIn, LogoutClearsSessionAndRedirects) {
  const std::string cookie = cookie_from(post_pin("pin=2468"));
  const auto out = get("/logout", cookie);
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.header("location"), "/login");
  // Logging out sets the session cookie to an empty value, which /app refuses like no cookie at
  // all.
  EXPECT_EQ(cookie_from(out), "session=");
  EXPECT_EQ(get("/app", cookie_from(out)).status, 302);

  // Logging out without a session still sends the browser to the sign-in page.
  const auto without = get("/logout");
  EXPECT_EQ(without.status, 302);
  EXPECT_EQ(without.header("location"), "/login");
}

TEST_F(SignIn, FaviconIsEmptyUntilIconAppears) {
  const auto missing = get("/favicon.ico");
  EXPECT_EQ(missing.status, 204);
  EXPECT_EQ(missing.body, "");

  // The explicit length 16 counts the six escaped bytes and the ten letters; without it the string
  // would end at the first zero byte.
  const std::string icon("\x00\x00\x01\x00\x01\x00icon-bytes", 16);
  // Written while the instance runs, so the icon is looked up again on each request.
  instance_->write_file("morvith.ico", icon);
  const auto present = get("/favicon.ico");
  EXPECT_EQ(present.status, 200);
  EXPECT_EQ(present.header("content-type"), "image/x-icon");
  EXPECT_EQ(present.header("content-disposition"), "");
  EXPECT_EQ(present.body, icon);
  // Removed so later tests in the suite find no icon.
  std::remove(instance_->path("morvith.ico").c_str());
}

TEST_F(SignIn, StatusAnswersWithoutSession) {
  const auto answer = get("/api/status");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "application/json");
  // Parsed into ordered_json, so the checks below see the members in the order the server wrote
  // them.
  const auto body = nlohmann::ordered_json::parse(answer.body);
  ASSERT_EQ(body.size(), 3u);
  auto member = body.items().begin();
  EXPECT_EQ(member.key(), "version");
  EXPECT_EQ(member.value(), "1.0.0");
  ++member;
  EXPECT_EQ(member.key(), "reportlab");
  EXPECT_TRUE(member.value().is_boolean());
  ++member;
  EXPECT_EQ(member.key(), "dict_count");
  // This instance's dictionary is empty, so the count is zero.
  EXPECT_EQ(member.value(), 0);
  // No space anywhere in the body: the JSON is written compactly.
  EXPECT_EQ(answer.body.find(' '), std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
