// The written form, character by character.
#include <gtest/gtest.h>

#include "json/json.h"
#include "tests/support/example_documents.h"

namespace zelvane::json {
namespace {

using Json = nlohmann::ordered_json;

// An "items" member holding an empty object must write exactly as the shared example text, so this
// test and the example documents cannot drift apart.
TEST(WriteTest, EmptyDictionaryDocument) {
  EXPECT_EQ(write(Json{{"items", Json::object()}}), examples::kEmptyDictionary);
}

TEST(WriteTest, OneItemDocument) {
  // Members are set one at a time on an ordered object, so they are written in insertion order:
  // default_zone, chef_override, last_seen. The null member must still appear in the written text.
  Json entry = Json::object();
  entry["default_zone"] = "BEVERAGES";
  entry["chef_override"] = nullptr;
  entry["last_seen"] = "2026-10-15";
  const Json document{{"items", Json{{"coffee", entry}}}};
  EXPECT_EQ(write(document), examples::kCoffeeDictionary);
}

TEST(WriteTest, ArraysScalarsAndMemberOrder) {
  Json document = Json::object();
  // "z" is inserted before "a", and the expected text keeps that order, so write must not sort
  // keys. Empty containers come out as [] and {} on one line, while non-empty ones break onto
  // indented lines.
  document["z"] = Json::array({1, -2, true, false, nullptr, 1.5, Json::array(), Json::object()});
  // The largest unsigned 64-bit value must be written in full, with no rounding through a
  // floating-point form.
  document["a"] = 18446744073709551615ull;
  EXPECT_EQ(write(document),
            "{\n"
            "  \"z\": [\n"
            "    1,\n    -2,\n    true,\n    false,\n    null,\n    1.5,\n    [],\n    {}\n"
            "  ],\n"
            "  \"a\": 18446744073709551615\n"
            "}");
}

TEST(WriteTest, EscapesEverythingOutsidePrintableAscii) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain / slash ~", "\"plain / slash ~\""},
      {"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      {"Jalape\xC3\xB1o", "\"Jalape\\u00f1o\""},
      {"\xE2\x82\xAC \xEF\xBF\xBF", "\"\\u20ac \\uffff\""},
      {"\xF0\x9F\x8D\xA3", "\"\\ud83c\\udf63\""},  // above U+FFFF: a surrogate pair
      {"bad \xFF byte", "\"bad \\ufffd byte\""},
  };
  for (const auto& c : cases) {
    std::string out;
    // The same expected text is checked twice, once from append_quoted and once from write on a
    // string value. This shows that the whole-document writer uses the same escaping.
    append_quoted(out, c.text);
    EXPECT_EQ(out, c.written) << c.written;
    EXPECT_EQ(write(Json(c.text)), c.written);
  }
}

// The compact form of HTTP answers: the same escaping, no blanks or breaks.
TEST(WriteTest, CompactForm) {
  // Keys are inserted as items then empty, and the expected text keeps that order. The non-ASCII
  // key is escaped just as string values are.
  Json document = Json::object();
  document["items"] = Json{{"cr\xC3\xA8me", Json{{"z", nullptr}, {"n", Json::array({1, 2.5})}}}};
  document["empty"] = Json::array({Json::object(), Json::array()});
  EXPECT_EQ(write_compact(document),
            R"({"items":{"cr\u00e8me":{"z":null,"n":[1,2.5]}},"empty":[{},[]]})");
  // Compact output must equal the library's own dump with no indent and ASCII-only escaping, so
  // the two forms stay interchangeable.
  EXPECT_EQ(write_compact(document), document.dump(-1, ' ', true));
}

TEST(WriteTest, NestedLevelMatchesWholeDocument) {
  const Json entry{{"a", Json::array({1})}, {"b", Json::object()}};
  std::string piece;
  // Level 2 is the depth of the value of "k" in the whole document (document, then items). The
  // piece written alone at that level must therefore appear verbatim after "k": in the full text.
  append_written(piece, entry, 2);
  const std::string whole = write(Json{{"items", Json{{"k", entry}}}});
  EXPECT_NE(whole.find("\"k\": " + piece), std::string::npos) << whole;
}

TEST(WriteTest, ReadsBackToTheSameValue) {
  const std::string text =
      "{\n  \"name\": \"Cr\\u00e8me br\\u00fbl\\u00e9e \\ud83c\\udf70\",\n  \"n\": [\n    0.1,\n   "
      " -7\n  ]\n}";
  const ReadResult result = read(text);
  // ASSERT stops the test before the value is dereferenced when reading fails.
  ASSERT_TRUE(result.ok()) << result.error.description();
  EXPECT_EQ((*result.value)["name"],
            "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
            "e \xF0\x9F\x8D\xB0");
  // The round trip needs 0.1 and -7 to be written back unchanged and the decoded UTF-8 to be
  // escaped again as before.
  EXPECT_EQ(write(*result.value), text);
}

}  // namespace
}  // namespace zelvane::json
