// The web layer without sockets: body rules and limits through a scripted
// body source, routing answers, static confinement, JSON text and the
// signed session cookie.
#include "app/web/web.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "app/web/signing.h"

namespace zelvane::app::web {
namespace {

namespace fs = std::filesystem;

using Headers = std::vector<std::pair<std::string, std::string>>;
// The exact header list that every not_stored() answer carries. The tests compare it whole against
// Response::headers, so any extra header on a JSON answer or rendered page would fail them.
const Headers kNotStored = {{"Cache-Control", "no-store"}};

// One multipart part as the scripted source hands it over. An empty filename or content_type is
// passed on as "", the same way BodySource::PartStart reports a missing one.
struct Part {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

// A body delivered in pieces of at most `piece` bytes.
BodySource raw_body(std::string body, size_t piece = 4096) {
  BodySource source;
  // The lambda captures body and piece by value, so the source keeps working after the caller's
  // string is gone. The receiver gets consecutive slices: a 10-byte body with piece 4 arrives as
  // 4, 4 and then 2 bytes. The first false from the receiver ends the read with false, as a
  // stopped server read would.
  source.read_raw = [body, piece](const BodySource::Receiver& receive) {
    for (size_t at = 0; at < body.size(); at += piece) {
      // std::min trims the last slice to what is left. With 10 bytes and piece 4, at=8 gives
      // min(4, 2) = 2.
      if (!receive(body.data() + at, std::min(piece, body.size() - at))) return false;
    }
    return true;
  };
  return source;
}

BodySource multipart_body(std::vector<Part> parts) {
  BodySource source;
  source.is_multipart = true;
  // Each part is delivered as a start call followed by its content. The read stops with false as
  // soon as either callback refuses.
  source.read_multipart = [parts](const BodySource::PartStart& start,
                                  const BodySource::Receiver& receive) {
    for (const Part& part : parts) {
      if (!start(part.name, part.filename, part.content_type)) return false;
      // A part with empty content makes no Receiver call at all. The request then sees a part with
      // a start and no bytes, which is how files() recognises a file input with nothing chosen.
      if (!part.content.empty() && !receive(part.content.data(), part.content.size())) return false;
    }
    return true;
  };
  return source;
}

Request make_request(const std::string& content_type, BodySource body,
                     const std::string& method = "POST", const std::string& path = "/x") {
  // The header is given as "Content-Type" in mixed case. The request must match header names
  // without regard to case for the content-type rules to apply.
  return Request(method, path, {{"Content-Type", content_type}}, Session(), std::move(body));
}

// Gives the status of the HttpError that `action` throws, or 0 when it returns normally. Any other
// exception passes through and fails the calling test.
int status_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const HttpError& error) {
    return error.status();
  }
  return 0;
}

// Takes every value and keeps none; counts the values.
class CountValues : public JsonHandler {
 public:
  // Every event that is a value or opens a container counts once; keys and closing events do not.
  // For {"b": [1, {}], "a": 2} the counted events are the object, the array, 1, {} and 2, which
  // makes five.
  bool null() override { return count(); }
  bool boolean(bool) override { return count(); }
  bool number_integer(number_integer_t) override { return count(); }
  bool number_unsigned(number_unsigned_t) override { return count(); }
  bool number_float(number_float_t, const string_t&) override { return count(); }
  bool string(string_t&) override { return count(); }
  bool binary(binary_t&) override { return count(); }
  bool start_object(std::size_t) override { return count(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return count(); }
  bool end_array() override { return true; }
  // Returning false here makes parse_json() report failure, which read_json() turns into a 400.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
  int values = 0;

 private:
  bool count() {
    ++values;
    return true;
  }
};

// Reads the request's body through a fresh counter. Gives 0 when the body parsed, otherwise the
// HttpError's status.
int read_json_status(Request& request) {
  CountValues handler;
  return status_of([&] { request.read_json(handler); });
}

// `depth` containers, one inside the other, around `inner`.
std::string nested(int depth, const std::string& open, const std::string& close,
                   const std::string& inner = "") {
  // For example, nested(2, "[", "]") is "[[]]" and nested(2, "{\"a\":", "}", "1") is
  // {"a":{"a":1}}.
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(RequestJson, ContentTypeAndSyntaxRules) {
  struct Case {
    std::string content_type;
    std::string body;
    int status;  // 0: parsed
  };
  // Media types match without case and ignore parameters. A "+json" suffix needs a non-empty
  // subtype: "application/+json" is refused with 415. "{} {}" is two values and therefore
  // malformed, and a lone 0xFF byte inside a JSON string is not UTF-8.
  const Case cases[] = {
      {"application/json", "{\"a\": [1, 2]}", 0},
      {"application/json; charset=utf-8", "null", 0},
      {"Application/JSON", "[]", 0},
      {"application/vnd.api+json", "\"text\"", 0},
      {"text/plain", "{}", 415},
      {"", "{}", 415},
      {"application/+json", "{}", 415},
      {"application/x-www-form-urlencoded", "{}", 415},
      {"application/json", "", 400},
      {"application/json", "{\"a\": }", 400},
      {"application/json", "{} {}", 400},
      {"application/json", "{\"a\": \"\xFF\"}", 400},
  };
  for (const Case& c : cases) {
    Request request = make_request(c.content_type, raw_body(c.body));
    EXPECT_EQ(read_json_status(request), c.status) << c.content_type << " " << c.body;
  }
  // The pairs are in key order b, a, which shows the handler sees events as sent. The count of 5
  // is traced at the handler's events.
  Request counted = make_request("application/json", raw_body("{\"b\": [1, {}], \"a\": 2}"));
  CountValues handler;
  counted.read_json(handler);
  EXPECT_EQ(handler.values, 5);
}

TEST(RequestJson, NestingBeyondTheLimitIsMalformed) {
  struct Case {
    std::string body;
    int status;
  };
  // Depth counts every container, the outer object included. 500 nested arrays pass and 501 fail.
  // An object holding 499 arrays is 500 deep and passes, while one holding 500 arrays fails. The
  // 60000-deep case must also come back as a plain 400.
  const Case cases[] = {
      {nested(kMaxJsonDepth, "[", "]"), 0},
      {"{\"a\": " + nested(kMaxJsonDepth - 1, "[", "]") + ", \"item\": \"x\"}", 0},
      {nested(kMaxJsonDepth + 1, "[", "]"), 400},
      {"{\"a\": " + nested(kMaxJsonDepth, "[", "]") + ", \"item\": \"x\"}", 400},
      {nested(kMaxJsonDepth, "{\"a\":", "}", "1"), 0},
      {nested(kMaxJsonDepth + 1, "{\"a\":", "}", "1"), 400},
      {"{\"a\": " + nested(60000, "[", "]") + ", \"item\": \"x\"}", 400},
  };
  for (const Case& c : cases) {
    Request request = make_request("application/json", raw_body(c.body));
    EXPECT_EQ(read_json_status(request), c.status) << c.body.substr(0, 40);
  }
}

TEST(RequestJson, BodyBeyondLimitIs413) {
  // The body is one byte past kMaxContentLength and arrives in 1 MiB slices. The answer is 413,
  // and body_failed() reports that the connection cannot carry on.
  Request request =
      make_request("application/json", raw_body(std::string(kMaxContentLength + 1, ' '), 1 << 20));
  EXPECT_EQ(read_json_status(request), 413);
  EXPECT_TRUE(request.body_failed());
}

TEST(RequestForm, UrlencodedFieldsAndTextLimit) {
  // Three-byte slices split the escapes across deliveries, so decoding must work on the joined
  // text. "+" and "%20" both decode to a space, giving " 12 34 ". The first of the two "pin"
  // values wins. "flag" without "=" counts as present and empty.
  Request request = make_request("application/x-www-form-urlencoded",
                                 raw_body("pin=+12%2034+&pin=second&empty=&flag", 3));
  EXPECT_EQ(request.form("pin"), " 12 34 ");
  EXPECT_EQ(request.form("empty"), "");
  EXPECT_EQ(request.form("flag"), "");
  EXPECT_EQ(request.form("absent"), std::nullopt);
  EXPECT_EQ(request.form("absent", "fallback"), "fallback");

  // The limit counts the whole urlencoded text, "a=" included. Here "a=" plus kMaxFormTextLength-2
  // x's is exactly kMaxFormTextLength bytes and passes. The next request is one byte longer and
  // gets 413.
  Request at_limit = make_request("application/x-www-form-urlencoded",
                                  raw_body("a=" + std::string(kMaxFormTextLength - 2, 'x')));
  EXPECT_EQ(status_of([&] { at_limit.form("a"); }), 0);
  Request beyond = make_request("application/x-www-form-urlencoded",
                                raw_body("a=" + std::string(kMaxFormTextLength - 1, 'x')));
  EXPECT_EQ(status_of([&] { beyond.form("a"); }), 413);
}

TEST(RequestForm, MultipartPartsAndLimits) {
  // The last file part is one byte past kMaxFormTextLength and is still accepted. A field of the
  // same size is refused further down, so the text limit applies to fields, not files. The third
  // part, with no name, octet-stream and no content, counts as a file.
  Request request = make_request("multipart/form-data; boundary=b",
                                 multipart_body({{"files", "a.pdf", "application/pdf", "%PDF-a"},
                                                 {"note", "", "", "hello"},
                                                 {"files", "", "application/octet-stream", ""},
                                                 {"files", "b.PDF", "application/pdf",
                                                  std::string(kMaxFormTextLength + 1, 'b')}}));
  EXPECT_EQ(request.form("note"), "hello");
  const auto files = request.files("files");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]->filename, "a.pdf");
  EXPECT_EQ(files[0]->content, "%PDF-a");
  EXPECT_EQ(files[1]->filename, "");
  EXPECT_EQ(files[2]->content.size(), kMaxFormTextLength + 1);
  // file() returns the same stored part as files() did, not a copy.
  EXPECT_EQ(request.file("files"), files[0]);
  EXPECT_EQ(request.file("note"), nullptr);
  EXPECT_TRUE(request.files("other").empty());

  // The old content is longer than the new one. Reading back only "%PDF-a" shows that save()
  // truncates before writing.
  const std::string path = fs::temp_directory_path() / ("web_test_" + std::to_string(::getpid()));
  { std::ofstream(path) << "old content that is longer"; }
  files[0]->save(path);
  std::ifstream saved(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "%PDF-a");
  fs::remove(path);

  // Exactly kMaxFormParts parts pass, and one more gives 413.
  std::vector<Part> many(kMaxFormParts, Part{"f", "", "", "v"});
  Request at_limit = make_request("multipart/form-data; boundary=b", multipart_body(many));
  EXPECT_EQ(status_of([&] { at_limit.form("f"); }), 0);
  many.push_back(Part{"f", "", "", "v"});
  Request beyond = make_request("multipart/form-data; boundary=b", multipart_body(many));
  EXPECT_EQ(status_of([&] { beyond.form("f"); }), 413);

  Request long_field =
      make_request("multipart/form-data; boundary=b",
                   multipart_body({{"note", "", "", std::string(kMaxFormTextLength + 1, 'n')}}));
  EXPECT_EQ(status_of([&] { long_field.form("note"); }), 413);
}

TEST(RequestForm, APartIsAFileOnlyWhenItNamesOne) {
  struct Case {
    Part part;
    std::optional<std::string> field;  // form("p")
    size_t files;                      // files("p").size()
  };
  // A part without a file name is a field whenever it has content, even with a content type. An
  // empty part with no content type is an empty field. Only a content type together with no
  // content makes a nameless part a file.
  const Case cases[] = {
      {{"p", "", "", "2468"}, "2468", 0},
      {{"p", "", "text/plain; charset=utf-8", "2468"}, "2468", 0},
      {{"p", "", "", ""}, "", 0},
      {{"p", "a.txt", "", "2468"}, std::nullopt, 1},
      {{"p", "a.txt", "text/plain", "2468"}, std::nullopt, 1},
      // A file input with nothing chosen.
      {{"p", "", "application/octet-stream", ""}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    // The trailing "after" field checks that the decision about "p" leaves the next part read
    // correctly.
    Request request = make_request("multipart/form-data; boundary=b",
                                   multipart_body({c.part, {"after", "", "", "x"}}));
    EXPECT_EQ(request.form("p"), c.field) << c.part.filename << "|" << c.part.content_type;
    EXPECT_EQ(request.files("p").size(), c.files) << c.part.filename << "|" << c.part.content_type;
    EXPECT_EQ(request.form("after"), "x");
  }
}

// The tree lives under a name that includes the process id. It holds a link inside static that
// leads to secret.txt outside it, and a sibling folder whose name begins with "static". The three
// failing routes throw an ordinary exception, std::bad_alloc and an int that is no exception class
// at all.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("web_app_test_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "static" / "css");
    fs::create_directories(root_ / "templates");
    std::ofstream(root_ / "static" / "css" / "site.css") << "body{}";
    std::ofstream(root_ / "secret.txt") << "secret";
    std::ofstream(root_ / "templates" / "page.html") << "<p>{{error}}</p>";
    fs::create_symlink(root_ / "secret.txt", root_ / "static" / "link.txt");
    fs::create_directories(root_ / "static-other");
    std::ofstream(root_ / "static-other" / "x.css") << "x";
    app_ = std::make_unique<App>(
        Settings{(root_ / "templates").string(), (root_ / "static").string(), "key"});
    app_->get("/page", [](Request&) { return Response::html("page"); });
    app_->post("/fail", [](Request&) -> Response { throw std::runtime_error("secret detail"); });
    app_->post("/no-memory", [](Request&) -> Response { throw std::bad_alloc(); });
    app_->post("/odd-failure", [](Request&) -> Response { throw 42; });
    app_->post("/json", [](Request& request) {
      CountValues handler;
      request.read_json(handler);
      return Response::json(handler.values);
    });
  }
  void TearDown() override { fs::remove_all(root_); }

  Response get(const std::string& path, const std::string& method = "GET") {
    // A request with no headers and an empty BodySource, handled directly with no sockets
    // involved.
    Request request(method, path, {}, Session(), BodySource());
    return app_->handle(request);
  }

  fs::path root_;
  std::unique_ptr<App> app_;
};

TEST_F(AppTest, RoutingAnswers) {
  EXPECT_EQ(get("/page").status, 200);
  EXPECT_EQ(get("/page", "HEAD").status, 200);
  EXPECT_EQ(get("/missing").status, 404);
  // A known path with the wrong method gives 405 rather than 404. Its first header lists GET and
  // HEAD, because GET routes answer HEAD too.
  const Response refused = get("/page", "POST");
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.headers.at(0), (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));

  // All three throwing routes must give the identical 500 body, and that body never contains the
  // exception's text.
  const Response failed = get("/fail", "POST");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body.find("secret detail"), std::string::npos);
  // Running out of memory in a route is a failure like any other.
  EXPECT_EQ(get("/no-memory", "POST").body, failed.body);
  EXPECT_EQ(get("/odd-failure", "POST").body, failed.body);

  // An HttpError raised by read_json() inside a route keeps its own status instead of becoming a
  // 500.
  Request not_json("POST", "/json", {{"Content-Type", "text/plain"}}, Session(), raw_body("{}"));
  EXPECT_EQ(app_->handle(not_json).status, 415);
  Request bad_json("POST", "/json", {{"Content-Type", "application/json"}}, Session(),
                   raw_body("{"));
  EXPECT_EQ(app_->handle(bad_json).status, 400);
}

TEST_F(AppTest, StaticFilesStayInsideFolder) {
  const Response css = get("/static/css/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, "body{}");
  EXPECT_EQ(css.content_type, "text/css; charset=utf-8");
  // Every path here must be 404: dot-dot escapes, a link leading out of the folder, a doubled
  // slash, the folder itself, a subfolder that is no file, and a sibling folder that merely shares
  // the "static" prefix.
  for (const std::string path :
       {"/static/../secret.txt", "/static/css/../../secret.txt", "/static/link.txt",
        "/static//etc/passwd", "/static/", "/static/css", "/static/../static-other/x.css"}) {
    EXPECT_EQ(get(path).status, 404) << path;
  }
  EXPECT_EQ(get("/static/css/site.css", "POST").status, 405);
}

TEST_F(AppTest, TemplatesEscapeTheirVariables) {
  // Each of <, >, & and " becomes its entity. The rendered page also carries only the no-store
  // header.
  const Response page = app_->render("page.html", {{"error", "<b>&\"</b>"}});
  EXPECT_EQ(page.body, "<p>&lt;b&gt;&amp;&quot;&lt;/b&gt;</p>");
  EXPECT_EQ(page.headers, kNotStored);
  EXPECT_THROW(app_->render("absent.html"), std::runtime_error);
}

TEST(Answers, JsonIsCompactOrderedAndAscii) {
  nlohmann::ordered_json value;
  value["zone"] = "CAFÉ ☕";
  value["a"] = {1, true, nullptr};
  const Response answer = Response::json(value, 201);
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.content_type, "application/json");
  EXPECT_EQ(answer.body, R"({"zone":"CAF\u00c9 \u2615","a":[1,true,null]})");
  EXPECT_EQ(answer.headers, kNotStored);
}

TEST(Answers, RedirectsAreNotStored) {
  const Response redirect = Response::redirect("/app", 303);
  EXPECT_EQ(redirect.status, 303);
  // Location comes first and Cache-Control second; the comparison is on the whole list, order
  // included.
  const Headers expected = {{"Location", "/app"}, {"Cache-Control", "no-store"}};
  EXPECT_EQ(redirect.headers, expected);
}

TEST(Answers, FileDownloadNamesTheAttachment) {
  const std::string path = fs::temp_directory_path() / ("web_file_" + std::to_string(::getpid()));
  { std::ofstream(path) << "%PDF"; }
  const Response download = Response::file(path, "application/pdf", "Prep_Tue.pdf");
  EXPECT_EQ(download.body, "%PDF");
  // The download name is quoted in the Content-Disposition value. Without a name, file() adds no
  // header at all, so file answers are not marked no-store.
  EXPECT_EQ(download.headers.at(0).second, "attachment; filename=\"Prep_Tue.pdf\"");
  const Response shown = Response::file(path, "image/x-icon");
  EXPECT_TRUE(shown.headers.empty());
  fs::remove(path);
  // The file has just been removed, so reading it must throw std::system_error.
  EXPECT_THROW(Response::file(path, "application/pdf"), std::system_error);
}

TEST(SessionCookie, SignatureAndAgeAreChecked) {
  const nlohmann::ordered_json data = {{"authenticated", true}};
  const std::int64_t now = 1'800'000'000;
  const std::string cookie = sign_session("key", data, now);
  EXPECT_EQ(open_session("key", cookie, now), data);
  // A cookie exactly kSessionMaxAgeSeconds old still opens, and one second more refuses it. A
  // cookie signed one second after `now` is refused as well.
  EXPECT_EQ(open_session("key", cookie, now + kSessionMaxAgeSeconds), data);
  EXPECT_EQ(open_session("key", cookie, now + kSessionMaxAgeSeconds + 1), std::nullopt);
  EXPECT_EQ(open_session("key", cookie, now - 1), std::nullopt);
  EXPECT_EQ(open_session("other", cookie, now), std::nullopt);

  // Any changed character breaks the signature.
  for (size_t i = 0; i < cookie.size(); ++i) {
    std::string changed = cookie;
    // A character that is already 'A' becomes 'B', so every position really changes.
    changed[i] = changed[i] == 'A' ? 'B' : 'A';
    EXPECT_EQ(open_session("key", changed, now), std::nullopt) << i;
  }
  // Empty input, bare dots, too many dot-separated pieces and text with no dots at all must each
  // come back as nothing rather than throw.
  for (const std::string garbage : {"", ".", "..", "a.b.c", "abc"}) {
    EXPECT_EQ(open_session("key", garbage, now), std::nullopt) << garbage;
  }
}

TEST(Keys, RandomKeysAndConstantTimeEquality) {
  const std::string first = random_key();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two keys drawn one after the other must differ.
  EXPECT_NE(first, random_key());
  EXPECT_TRUE(constant_time_equal("1234", "1234"));
  EXPECT_FALSE(constant_time_equal("1234", "1235"));
  // Texts of different lengths compare unequal without reading past the shorter one's end.
  EXPECT_FALSE(constant_time_equal("1234", "12345"));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace zelvane::app::web
