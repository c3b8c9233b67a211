// White space, trimming and case mapping.
#include "text/text.h"

#include <gtest/gtest.h>

#include <optional>

namespace zelvane::text {
namespace {

TEST(IsSpace, FollowsTheWhiteSpaceSet) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U'\x1C', U'\x1F', U' ', U'\x85', U'\xA0',
                     U'\u2003', U'\u2028', U'\u2029', U'\u3000'}) {
    EXPECT_TRUE(is_space(c)) << std::hex << static_cast<uint32_t>(c);
  }
  // Not in the set: other controls, the zero-width space (Cf) and the BOM.
  for (char32_t c : {U'\x08', U'\x0E', U'\x1B', U'a', U'_', U'\u200B', U'\uFEFF', U'\x7F'}) {
    EXPECT_FALSE(is_space(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Caesar Salad \t", "Caesar Salad"},
      {"\xC2\xA0No-break\xC2\xA0", "No-break"},  // U+00A0 at both ends
      {"\x1C\x1Dinner\x1E\x1F", "inner"},        // information separators
      {"a \xE2\x80\x83 b", "a \xE2\x80\x83 b"},  // inner white space stays
      {"\xE2\x80\x8Bzero\xE2\x80\x8B",
       "\xE2\x80\x8Bzero\xE2\x80\x8B"},  // U+200B is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(CaseMapping, UsesFullUnicodeMappings) {
  EXPECT_EQ(to_lower("Caesar SALAD"), "caesar salad");
  EXPECT_EQ(to_lower("CRÈME BRÛLÉE"), "crème brûlée");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("Hot Breakfast Buffet"), "HOT BREAKFAST BUFFET");
}

TEST(DigitRun, ReadsTheDecimalValueUpToALimit) {
  struct Case {
    std::string digits;
    uint64_t limit;
    std::optional<uint64_t> expected;
  } cases[] = {
      {"0500", 500, 500},
      {"501", 500, std::nullopt},
      {"0", 500, 0},
      {"7", 5, std::nullopt},
      {"\u0664\u0660", 500, 40},                       // Arabic-Indic 40
      {"\u0967\u0968", 500, 12},                       // Devanagari 12
      {"99999999999999999999999", 500, std::nullopt},  // more digits than any integer holds
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"12a", 500, std::nullopt},
      {"\u00B2", 500, std::nullopt},  // superscript two is No, not Nd
  };
  for (const auto& c : cases) EXPECT_EQ(read_digit_run(c.digits, c.limit), c.expected) << c.digits;
}

TEST(Utf8, ValidatesAndCounts) {
  EXPECT_TRUE(is_valid_utf8("crème"));
  EXPECT_FALSE(is_valid_utf8("cr\xE8me"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  struct Case {
    std::string text;
    std::optional<size_t> invalid_at;
  };
  const Case cases[] = {
      {"cr\xC3\xA8me \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", std::nullopt},  // up to U+10FFFF
      {"ab\xC0\xAF", 2u},                                                // overlong
      {"a\xE0\x80\xAF", 1u},                                             // overlong, three bytes
      {"\xC3\xA8\xED\xA0\x80", 2u},                                      // surrogate
      {"\xF4\x90\x80\x80", 0u},                                          // above U+10FFFF
      {"ok\xE2\x82", 2u},                                                // cut short
      {"x\xE2\x82x", 1u},                                                // cut short inside
      {"\xFF", 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.invalid_at) << c.text;
  EXPECT_EQ(code_point_count("crème"), 5u);
  std::string out;
  append_utf8(out, U'\U0001F600');
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(Hex, DigitValues) {
  EXPECT_EQ(hex_value('0'), 0);
  EXPECT_EQ(hex_value('9'), 9);
  EXPECT_EQ(hex_value('a'), 10);
  EXPECT_EQ(hex_value('F'), 15);
  for (char c : std::string("gG/:@` ")) EXPECT_EQ(hex_value(c), -1) << c;
}

}  // namespace
}  // namespace zelvane::text
