// The routes' JSON bodies: which members are kept, what counts as an empty
// body, and the bounds on what a body or an imported document may cost.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/routes/routes.h"

namespace zelvane::app::routes {
namespace {

using nlohmann::ordered_json;

web::Request json_request(std::string body) {
  web::BodySource source;
  source.read_raw = [body = std::move(body)](const web::BodySource::Receiver& receive) {
    return receive(body.data(), body.size());
  };
  return web::Request("POST", "/x", {{"Content-Type", "application/json"}}, web::Session(),
                      std::move(source));
}

// The kept members as JSON text, "invalid_argument", or "HTTP <status>".
std::string kept(const std::string& body) {
  web::Request request = json_request(body);
  try {
    return json_object_body(request, {"item", "zone"}).dump();
  } catch (const web::HttpError& error) {
    return "HTTP " + std::to_string(error.status());
  } catch (const std::invalid_argument&) {
    return "invalid_argument";
  }
}

// `count` copies of `value` as the elements of a JSON list.
std::string list_of(const std::string& value, size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + value;
  return text + "]";
}

TEST(JsonObjectBody, KeepsOnlyTheNamedMembersAsSent) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"item": " x ", "junk": [1, {"a": [true]}], "zone": "y"})",
       R"({"item":" x ","zone":"y"})"},
      {R"({"zone": "a", "item": "b"})", R"({"zone":"a","item":"b"})"},
      {R"({"item": "a", "zone": "z", "item": "b"})", R"({"item":"b","zone":"z"})"},
      {R"({"item": {"n": [1, {"k": null, "e": []}], "f": -0.5}, "x": {"item": 1}})",
       R"({"item":{"n":[1,{"k":null,"e":[]}],"f":-0.5}})"},
      {R"({"item": 5, "zone": ["HOT LINE"]})", R"({"item":5,"zone":["HOT LINE"]})"},
      {R"({"other": 1})", "{}"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(kept(body), expected) << body;
}

TEST(JsonObjectBody, FalseValuesAreEmptyObjectsOtherValuesFail) {
  for (const char* body : {"{}", "null", "false", "0", "-0", "0.0", "0e5", "\"\"", "[]", " [ ] "}) {
    EXPECT_EQ(kept(body), "{}") << body;
  }
  for (const char* body : {"[1]", "[[]]", "[{}]", "1", "-1", "0.5", "\"x\"", "true"}) {
    EXPECT_EQ(kept(body), "invalid_argument") << body;
  }
  EXPECT_EQ(kept("{"), "HTTP 400");
  EXPECT_EQ(kept("[] []"), "HTTP 400");
}

TEST(JsonObjectBody, KeptMembersAreBoundedOthersAreNot) {
  // A long list of names kept is refused; the same list in a member the
  // route does not read is passed over.
  const std::string many_names = list_of("\"HOT LINE\"", 20000);
  EXPECT_EQ(kept(R"({"zone": )" + many_names + "}"), "HTTP 413");
  EXPECT_EQ(kept(R"({"item": "x", "junk": )" + many_names + "}"), R"({"item":"x"})");
  EXPECT_EQ(kept(R"({"item": ")" + std::string(2 << 20, 'x') + "\"}"), "HTTP 413");
  const std::string some_names = list_of("\"HOT LINE\"", 100);
  EXPECT_EQ(kept(R"({"zone": )" + some_names + "}"), R"({"zone":)" + some_names + "}");
}

// 413 when refused, else nothing.
std::optional<int> document_refusal(const std::string& text) {
  try {
    check_document_cost(text);
  } catch (const web::HttpError& error) {
    return error.status();
  }
  return std::nullopt;
}

TEST(DocumentCost, RefusesDocumentsThatWouldTakeTooMuchMemory) {
  // Real entries up to the body limit are imported.
  std::string items;
  items.reserve(web::kMaxContentLength);
  for (int i = 0; items.size() < web::kMaxContentLength - 200; ++i) {
    items += std::string(i == 0 ? "" : ",") + "\"item " + std::to_string(i) +
             R"(": {"default_zone": "HOT LINE", "chef_override": null, "last_seen": "2026-03-03"})";
  }
  EXPECT_EQ(document_refusal(R"({"items": {)" + items + "}}"), std::nullopt);
  // Seventeen megabytes of empty lists would take 280 MB as a tree.
  EXPECT_EQ(document_refusal(R"({"items": {}, "x": )" + list_of("[]", 11 << 19) + "}"), 413);
  // Text that is not JSON is left to the importer's own messages.
  EXPECT_EQ(document_refusal("{\"items\": \xFF}"), std::nullopt);
  EXPECT_EQ(document_refusal(std::string(100000, '[')), std::nullopt);
}

}  // namespace
}  // namespace zelvane::app::routes
