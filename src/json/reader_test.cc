// The strict reader: what it accepts and the positioned descriptions of what
// it refuses.
#include <gtest/gtest.h>

#include "json/json.h"

namespace zelvane::json {
namespace {

using Json = nlohmann::ordered_json;

TEST(ReadTest, RefusesWithPositionedDescriptions) {
  struct Case {
    std::string text;
    std::string description;
  };
  // The cases run from syntax errors to string and escape errors, then to encoding errors. The
  // last case, with NUL bytes between its characters, fails as syntax: NUL is valid UTF-8, and the
  // parser reads it as no opening quote.
  const Case cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"   \n ", "Expecting value: line 2 column 2 (char 5)"},
      {"{", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{'a': 1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{\"a\": 1,}",
       "Expecting property name enclosed in double quotes: line 1 column 9 (char 8)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"{\"a\": 1 \"b\": 2}", "Expecting ',' delimiter: line 1 column 9 (char 8)"},
      {"[1, 2", "Expecting ',' delimiter: line 1 column 6 (char 5)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"{\"a\":\n  nul}", "Expecting value: line 2 column 3 (char 8)"},
      {"{} x", "Extra data: line 1 column 4 (char 3)"},
      {"{}{}", "Extra data: line 1 column 3 (char 2)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"1.", "Extra data: line 1 column 2 (char 1)"},
      {"-", "Expecting value: line 1 column 1 (char 0)"},
      {"NaN", "Expecting value: line 1 column 1 (char 0)"},
      {"-Infinity", "Expecting value: line 1 column 1 (char 0)"},
      {"// c\n{}", "Expecting value: line 1 column 1 (char 0)"},
      {"[\"abc", "Unterminated string starting at: line 1 column 2 (char 1)"},
      {"[\"ab\\", "Unterminated string starting at: line 1 column 2 (char 1)"},
      {"[\"a\tb\"]", "Invalid control character at: line 1 column 4 (char 3)"},
      {"\"a\nb\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {"\"\\u12g4\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\\u12\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\\ud800\"", "Unpaired surrogate in \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\\udc00\"", "Unpaired surrogate in \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\\ud800\\u0041\"", "Unpaired surrogate in \\uXXXX escape: line 1 column 3 (char 2)"},
      // Positions count characters, not bytes.
      {"{\"\xC3\xB1\xC3\xB1\": x}", "Expecting value: line 1 column 8 (char 7)"},
      {"\xEF\xBB\xBF{}", "Unexpected UTF-8 byte-order mark: line 1 column 1 (char 0)"},
      {"{\"a\": \"\xC3\xB1\xFF\"}", "Invalid UTF-8 byte 0xff: line 1 column 9 (char 8)"},
      {"\xED\xA0\x80", "Invalid UTF-8 byte 0xed: line 1 column 1 (char 0)"},  // encoded surrogate
      {"\xC0\xAF", "Invalid UTF-8 byte 0xc0: line 1 column 1 (char 0)"},      // overlong
      {std::string("{\0\"\0}\0", 6),
       "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},  // UTF-16
  };
  // Streaming c.text names the failing case in the test output.
  for (const auto& c : cases) {
    const ReadResult result = read(c.text);
    EXPECT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error.description(), c.description) << c.text;
  }
}

// The 501st bracket fails before the recursion can grow any deeper, so the 100000 closing brackets
// are never reached; 400 levels stay under the limit and read.
TEST(ReadTest, RefusesDeepNesting) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const ReadResult result = read(deep);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error.what, "Nesting too deep");
  const std::string fine = std::string(400, '[') + std::string(400, ']');
  EXPECT_TRUE(read(fine).ok());
}

// Covers every kind of value: leading \r\n\t, the exponent forms 1E2 and 2e-3 read as doubles, a
// 24-digit integer kept as text, every escape, and a surrogate pair. Keys keep their order in the
// text, not sorted order.
TEST(ReadTest, ReadsValuesAndKeepsMemberOrder) {
  const ReadResult result = read(
      " \r\n\t{\"z\": 1, \"a\": [true, false, null, -0.5, 1E2, 2e-3, 123456789012345678901234],"
      " \"m\": {}, \"s\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83C\\uDF63\"} \n");
  ASSERT_TRUE(result.ok()) << result.error.description();
  const Json& value = *result.value;
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "s"}));
  EXPECT_EQ(value["a"][3].get<double>(), -0.5);
  EXPECT_EQ(value["a"][4].get<double>(), 100.0);
  EXPECT_EQ(as_number_text(value["a"][6]), "123456789012345678901234");
  EXPECT_EQ(value["s"], "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x8D\xA3");
  EXPECT_TRUE(value["m"].is_object());
}

// Integers of any size keep their value, and so do numbers beyond the range
// of a double: what no number type holds is kept as written, and the writer
// writes it back unchanged.
TEST(ReadTest, NumbersKeepTheirValue) {
  struct Case {
    std::string literal;
    Json::value_t kind;
    std::string written;
  };
  using Kind = Json::value_t;
  // The limits of int64_t and uint64_t keep their number types, and one beyond either becomes
  // binary, that is, text. 1E2 is written as 100.0 because it was read as a double.
  const Case cases[] = {
      {"-9223372036854775808", Kind::number_integer, "-9223372036854775808"},
      {"18446744073709551615", Kind::number_unsigned, "18446744073709551615"},
      {"-9223372036854775809", Kind::binary, "-9223372036854775809"},
      {"18446744073709551616", Kind::binary, "18446744073709551616"},
      {"123456789012345678901234567890", Kind::binary, "123456789012345678901234567890"},
      {"1e400", Kind::binary, "1e400"},
      {"-2.5E+999", Kind::binary, "-2.5E+999"},
      {"1e-400", Kind::binary, "1e-400"},
      {"4.9e-324", Kind::number_float, "5e-324"},  // the smallest double: same value
      {"1.7976931348623157e308", Kind::number_float, "1.7976931348623157e+308"},
      {"-0.5", Kind::number_float, "-0.5"},
      {"1E2", Kind::number_float, "100.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const ReadResult alone = read(c.literal);
    ASSERT_TRUE(alone.ok()) << alone.error.description();
    EXPECT_EQ(alone.value->type(), c.kind);
    EXPECT_EQ(write(*alone.value), c.written);
    // The nested form also checks the container layout built around a member that holds text, in
    // both the indented and the compact writer.
    const ReadResult nested = read("{\"n\": [" + c.literal + "]}");
    ASSERT_TRUE(nested.ok());
    EXPECT_EQ(write(*nested.value), "{\n  \"n\": [\n    " + c.written + "\n  ]\n}");
    EXPECT_EQ(write_compact(*nested.value), "{\"n\":[" + c.written + "]}");
  }
  // A number kept as text is nothing else: no integer, no float.
  EXPECT_FALSE(read("1e400").value->is_number());
  EXPECT_EQ(as_number_text(Json(5)), std::nullopt);
}

TEST(ReadTest, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  const ReadResult result = read("{\"a\": 1, \"b\": 2, \"a\": 3}");
  ASSERT_TRUE(result.ok());
  // dump shows "a" still in first place, now holding the later value 3.
  EXPECT_EQ(result.value->dump(), "{\"a\":3,\"b\":2}");
}

TEST(ReadTest, AcceptsControlCharactersOnlyAsEscapes) {
  const ReadResult result = read("\"\\u0000\\u001f\"");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value->get<std::string>(), std::string("\0\x1f", 2));
}

}  // namespace
}  // namespace zelvane::json
