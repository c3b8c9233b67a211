// The dictionary routes and the status route against the running program:
// overrides set and reset, export in the written form, imports accepted and
// refused, the item list, the counts, and the session test of every route.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/web/web.h"
#include "tests/http/upload_support.h"

namespace zelvane::testing {
namespace {

using nlohmann::ordered_json;

// The exact bytes a fresh program exports: only "items", two-space indentation and no trailing
// newline.
constexpr const char* kEmptyExport = "{\n  \"items\": {}\n}";

// A document with an entry of every kind, a key outside ASCII and a
// top-level member besides "items", in the form the export writes it.
constexpr const char* kFullExport = R"({
  "version": 3,
  "items": {
    "jasmine rice": {
      "default_zone": "HOT LINE",
      "chef_override": null,
      "last_seen": "2026-03-03"
    },
    "cr\u00e8me br\u00fbl\u00e9e": {
      "default_zone": "BAKERY/DESSERT",
      "chef_override": "COLD LINE",
      "last_seen": "2026-03-02"
    },
    "lemonade": {
      "default_zone": null,
      "chef_override": "BEVERAGES",
      "last_seen": "2026-02-27"
    }
  },
  "note": "kept as it is"
})";

// Builds an upload in form field "file" with a JSON content type. The refusal cases pass an empty
// file name, or build an UploadFile with another field name, to get "No file received".
UploadFile import_file(const std::string& content,
                       const std::string& filename = "dictionary.json") {
  return {filename, content, "file", "application/json"};
}

class DictionaryRoutes : public SharedServer<DictionaryRoutes> {
 protected:
  static HttpResponse update(const std::string& body) {
    return server_->post_json("/dictionary/update", body);
  }
  static HttpResponse import(const std::vector<UploadFile>& files) {
    return server_->post_multipart("/dictionary/import", files);
  }
  // Uses EXPECT rather than ASSERT, so a wrong status still returns the body and the caller's
  // comparison reports too.
  static std::string exported() {
    const HttpResponse answer = server_->get("/dictionary/export");
    EXPECT_EQ(answer.status, 200);
    return answer.body;
  }
  // Replaces the whole dictionary. The body must be exactly {"success":true}, with no warning
  // member, so the file was written as well. A failed ASSERT here returns only from this helper,
  // not from the calling test.
  static void load(const std::string& document) {
    const HttpResponse answer = import({import_file(document)});
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_EQ(answer.body, R"({"success":true})");
  }
};

// Uses a server of its own, so the zero count and empty list do not depend on other tests.
TEST(DictionaryRoutesFresh, AFreshProgramHasAnEmptyDictionary) {
  Server fresh;
  const HttpResponse status = fresh.instance().request("GET", "/api/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, R"({"version":"1.0.0","reportlab":true,"dict_count":0})");
  EXPECT_EQ(fresh.get("/dictionary/items").body, R"({"items":{}})");

  const HttpResponse exported = fresh.get("/dictionary/export");
  EXPECT_EQ(exported.status, 200);
  EXPECT_EQ(exported.body, kEmptyExport);
  // rfind(..., 0) == 0 is a starts-with test, which leaves room for a charset parameter after the
  // media type.
  EXPECT_EQ(exported.header("content-type").rfind("application/json", 0), 0u);
  EXPECT_EQ(exported.header("content-disposition"), "attachment; filename=\"dictionary.json\"");
  // The export's temporary file is gone once sent, and no dictionary file
  // is created.
  EXPECT_TRUE(fresh.temp_files("dict_").empty());
  EXPECT_FALSE(fresh.instance().read_file("dictionary.json").has_value());
}

// A change that cannot be written to the file is still made, answered as a
// success with a warning, and written by the next save that succeeds.
TEST(DictionaryRoutesFresh, ChangesThatCannotBeSavedAreAnsweredWithAWarning) {
  // Starts with kFullExport as dictionary.json, as the later comparison of the file with
  // kFullExport shows.
  Server fresh(kFullExport);
  const std::string file = fresh.instance().path("dictionary.json");
  // A file without any write permission is not replaced, even by root.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // A success that could not be saved has exactly two members. Its warning begins with the
  // permission error and ends with the dictionary's path. The ASSERT inside returns only from the
  // lambda.
  const auto expect_warning = [](const HttpResponse& answer) {
    EXPECT_EQ(answer.status, 200);
    const ordered_json body = body_json(answer);
    ASSERT_EQ(body.size(), 2u) << answer.body;
    EXPECT_EQ(body.at("success"), true);
    const std::string warning = body.at("warning");
    EXPECT_EQ(warning.rfind("Not saved to disk: Failed to save dictionary: [Errno 13] "
                            "Permission denied: '",
                            0),
              0u)
        << warning;
    EXPECT_TRUE(warning.ends_with("/dictionary.json'")) << warning;
  };
  expect_warning(fresh.post_json("/dictionary/update", R"({"item": "Pho", "zone": "HOT LINE"})"));
  expect_warning(
      fresh.post_json("/dictionary/update", R"({"item": "Lemonade", "action": "reset"})"));

  // An order with an unknown dish adds that dish to the dictionary. The upload reports the failed
  // save in its "warnings" array, not in a "warning" member.
  OrderSpec order;
  order.order_no = "61001";
  order.items = {{2, "Brand New Dish", "COLD LINE"}};
  const HttpResponse uploaded = fresh.upload({{"61001.pdf", order_pdf(order)}});
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const ordered_json warnings = body_json(uploaded).at("warnings");
  ASSERT_EQ(warnings.size(), 1u) << uploaded.body;
  EXPECT_EQ(
      warnings[0].get<std::string>().rfind("Not saved to disk: Failed to save dictionary: ", 0),
      0u);
  // None of the three changes so far reached the read-only file.
  EXPECT_EQ(fresh.instance().read_file("dictionary.json"), kFullExport);
  EXPECT_TRUE(fresh.items().contains("brand new dish"));

  // Writable again: the next change writes all of them.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // An exact {"success":true}, with no warning, shows that this save succeeded.
  ASSERT_EQ(fresh.post_json("/dictionary/update", R"({"item": "Tea", "zone": "BEVERAGES"})").body,
            R"({"success":true})");
  const ordered_json on_disk = ordered_json::parse(*fresh.instance().read_file("dictionary.json"));
  // The file now equals the in-memory items, so the earlier unsaved changes are written together
  // with this one.
  EXPECT_EQ(on_disk.at("items"), fresh.items());
  EXPECT_EQ(on_disk.at("items").at("pho").at("chef_override"), "HOT LINE");
  // The reset of Lemonade, made while the file was read-only, shows on disk as a null
  // chef_override.
  EXPECT_TRUE(on_disk.at("items").at("lemonade").at("chef_override").is_null());
  EXPECT_TRUE(on_disk.at("items").contains("brand new dish"));

  // An import that cannot be written is in force all the same.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  expect_warning(
      fresh.post_multipart("/dictionary/import", {import_file(R"({"items": {"rice": {}}})")}));
  // The import replaced the dictionary in memory even though the file kept its old contents.
  EXPECT_EQ(fresh.get("/dictionary/items").body, R"({"items":{"rice":{}}})");
}

// Numbers that no number type holds exactly travel through the import, the
// export and the item list as they were written.
TEST_F(DictionaryRoutes, NumbersOfAnySizeKeepTheirValue) {
  // 123456789012345678901234567890 does not fit in 64 bits, and 1e400 is above a double's largest
  // value (about 1.8e308). Both must come back as written, along with the top-level "serial"
  // member.
  const std::string document =
      "{\n  \"serial\": 123456789012345678901234567890,\n  \"items\": {\n    \"tea\": {\n"
      "      \"default_zone\": \"BEVERAGES\",\n      \"weight\": 1e400\n    }\n  }\n}";
  load(document);
  EXPECT_EQ(exported(), document);
  // The item list is compact, with no spaces, and still writes 1e400 unchanged.
  EXPECT_EQ(server_->get("/dictionary/items").body,
            R"({"items":{"tea":{"default_zone":"BEVERAGES","weight":1e400}}})");
}

TEST_F(DictionaryRoutes, ExportOfAFullDictionaryAndImportOfItsOwnExport) {
  load(kFullExport);
  // Imports its own export a second time; both rounds must give kFullExport byte for byte.
  const std::string first = exported();
  EXPECT_EQ(first, kFullExport);
  EXPECT_TRUE(server_->temp_files("dict_").empty());

  load(first);
  EXPECT_EQ(exported(), kFullExport);
  // dump() of ordered_json keeps member order, so this also checks that the item list keeps the
  // document's key order.
  EXPECT_EQ(server_->items().dump(), ordered_json::parse(kFullExport).at("items").dump());
}

TEST_F(DictionaryRoutes, RefusedImportsLeaveTheDictionaryAlone) {
  load(kFullExport);
  struct Case {
    const char* what;
    std::vector<UploadFile> files;
    std::string error_start;
  };
  // The not-UTF-8 offset counts from zero: `{"items": {"caf` is 15 bytes, so the byte after "caf"
  // sits at position 15.
  const std::vector<Case> cases = {
      {"invalid JSON", {import_file(R"({"items": )")}, "Invalid JSON: Expecting value: line 1"},
      {"a byte-order mark", {import_file("\xEF\xBB\xBF{\"items\": {}}")}, "Invalid JSON: "},
      {"no \"items\"",
       {import_file(R"({"entries": {}})")},
       "Invalid dictionary format: missing 'items' key."},
      {"not UTF-8",
       {import_file("{\"items\": {\"caf\xE9\": {}}}")},
       "The file is not UTF-8 text: byte 0xe9 at position 15 cannot be decoded."},
      {"no file name", {import_file(R"({"items": {}})", "")}, "No file received"},
      {"another field", {{"dictionary.json", R"({"items": {}})", "files"}}, "No file received"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const HttpResponse answer = import(test.files);
    ASSERT_EQ(answer.status, 400);
    ASSERT_EQ(answer.header("content-type").rfind("application/json", 0), 0u) << answer.body;
    const ordered_json body = body_json(answer);
    ASSERT_EQ(body.size(), 1u) << answer.body;
    EXPECT_EQ(body.at("error").get<std::string>().rfind(test.error_start, 0), 0u) << answer.body;
  }
  // Sends a cookie but no body or content type at all.
  const HttpResponse no_body =
      server_->instance().request("POST", "/dictionary/import", {{"Cookie", server_->cookie()}});
  EXPECT_EQ(no_body.status, 400);
  EXPECT_EQ(no_body.body, R"({"error":"No file received"})");
  // After every refusal, both the export and the file still hold kFullExport.
  EXPECT_EQ(exported(), kFullExport);
  EXPECT_EQ(server_->instance().read_file("dictionary.json"), kFullExport);
}

TEST_F(DictionaryRoutes, OverridesAreSetAndReset) {
  load(kFullExport);
  // Any action but exactly "reset" sets the trimmed zone, which is not
  // compared with the known zones.
  ASSERT_EQ(
      update(R"({"item": "  Jasmine Rice ", "zone": " Wok Station\t", "action": "move"})").body,
      R"({"success":true})");
  // The item is matched trimmed and lowercased ("  Jasmine Rice " becomes "jasmine rice"). The
  // zone is trimmed but keeps its case, and default_zone is left alone.
  EXPECT_EQ(server_->items().at("jasmine rice").at("chef_override"), "Wok Station");
  EXPECT_EQ(server_->items().at("jasmine rice").at("default_zone"), "HOT LINE");

  // A reset finds the item the same way, so " JASMINE RICE " reaches the same entry.
  ASSERT_EQ(update(R"({"item": " JASMINE RICE ", "action": "reset"})").status, 200);
  EXPECT_TRUE(server_->items().at("jasmine rice").at("chef_override").is_null());

  // A new item gets an entry; a reset of an unknown item still succeeds.
  ASSERT_EQ(update(R"({"item": "Pho", "zone": "HOT LINE"})").status, 200);
  EXPECT_EQ(server_->items().at("pho").at("chef_override"), "HOT LINE");
  const ordered_json before = server_->items();
  // A reset of an unknown item answers success and adds no entry.
  EXPECT_EQ(update(R"({"item": "Never Ordered", "action": "reset"})").body, R"({"success":true})");
  EXPECT_EQ(server_->items(), before);
}

TEST_F(DictionaryRoutes, UpdatesThatAreRefused) {
  load(kFullExport);
  struct Case {
    const char* body;
    int status;
    const char* answer;  // null: the layer's own page
  };
  // Only an exact "reset" counts as a reset, so "Reset", " reset" and "reset " are treated as sets
  // and need a zone. A non-string item, or a null zone with a reset, gives 500.
  const std::vector<Case> cases = {
      {R"({"zone": "HOT LINE"})", 400, R"({"error":"Item name required"})"},
      {R"({"item": " \t ", "zone": "HOT LINE"})", 400, R"({"error":"Item name required"})"},
      {"null", 400, R"({"error":"Item name required"})"},
      {"[]", 400, R"({"error":"Item name required"})"},
      {R"({"item": "Lemonade"})", 400, R"({"error":"Zone required"})"},
      {R"({"item": "Lemonade", "zone": "  "})", 400, R"({"error":"Zone required"})"},
      {R"({"item": "Lemonade", "action": "Reset"})", 400, R"({"error":"Zone required"})"},
      {R"({"item": "Lemonade", "action": " reset"})", 400, R"({"error":"Zone required"})"},
      {R"({"item": "Lemonade", "action": "reset "})", 400, R"({"error":"Zone required"})"},
      {R"({"item": 5, "zone": "HOT LINE"})", 500, nullptr},
      {R"({"item": "Lemonade", "zone": null, "action": "reset"})", 500, nullptr},
      {"[1]", 500, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.body);
    const HttpResponse answer = update(test.body);
    EXPECT_EQ(answer.status, test.status);
    // The body is compared only for rows that give an expected answer.
    if (test.answer != nullptr) {
      EXPECT_EQ(answer.body, test.answer);
    }
  }
  // A body that is valid JSON but sent as text/plain is refused with 415, even with a session.
  EXPECT_EQ(server_->instance()
                .request("POST", "/dictionary/update",
                         {{"Cookie", server_->cookie()}, {"Content-Type", "text/plain"}},
                         R"({"item": "Lemonade", "action": "reset"})")
                .status,
            415);
  // No refused update changed the dictionary.
  EXPECT_EQ(exported(), kFullExport);
}

TEST_F(DictionaryRoutes, ItemsAndStatusCountTheSameEntries) {
  load(kFullExport);
  // Three items from kFullExport plus this new one make 4. The new key comes last and the first
  // key keeps its place.
  ASSERT_EQ(update(R"({"item": "Fresh Item", "zone": "COLD LINE"})").status, 200);
  const ordered_json items = server_->items();
  EXPECT_EQ(items.size(), 4u);
  EXPECT_EQ(items.begin().key(), "jasmine rice");
  EXPECT_EQ((--items.end()).key(), "fresh item");
  const ordered_json status = body_json(server_->instance().request("GET", "/api/status"));
  EXPECT_EQ(status.at("dict_count"), 4);
}

TEST_F(DictionaryRoutes, EveryRouteButStatusNeedsASession) {
  struct Case {
    const char* method;
    const char* path;
  };
  // Each request has no cookie and a body that is not JSON, and each still gets 401, so the
  // session test happens before the body is read.
  for (const Case& route : {Case{"POST", "/upload"}, Case{"POST", "/generate"},
                            Case{"POST", "/dictionary/update"}, Case{"GET", "/dictionary/export"},
                            Case{"POST", "/dictionary/import"}, Case{"GET", "/dictionary/items"}}) {
    SCOPED_TRACE(route.path);
    const HttpResponse answer = server_->instance().request(
        route.method, route.path, {{"Content-Type", "text/plain"}}, "not json at all");
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body, R"({"error":"Not authenticated"})");
  }
  // /api/status needs no session.
  EXPECT_EQ(server_->instance().request("GET", "/api/status").status, 200);
}

}  // namespace
}  // namespace zelvane::testing
