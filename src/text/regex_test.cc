// The regex wrapper's classes and operations.
#include "text/regex.h"

#include <gtest/gtest.h>

namespace zelvane::text {
namespace {

// Each pattern is anchored at both ends, so a case tests a single character class and not whether
// some part of the subject matches.
TEST(Regex, ShorthandClassesFollowTheTextConventions) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  } cases[] = {
      {R"(^a\sb$)",
       "a\xC2\xA0"
       "b",
       true},  // no-break space is white space
      {R"(^a\sb$)",
       "a\x1C"
       "b",
       true},  // so is an information separator
      {R"(^a\sb$)",
       "a\xE2\x80\x8B"
       "b",
       false},                                 // the zero-width space is not
      {R"(^\d+$)", "\xD9\xA3\xD9\xA4", true},  // Arabic-Indic digits are Nd
      {R"(^\d$)", "\xC2\xB2", false},          // superscript two is No, not Nd
      {R"(^\w+$)", "Crème_42", true},
      {R"(^\w$)", "-", false},
      {R"(^\w$)", "\xC2\xB2", true},  // No counts as a word character
      {R"(^a.b$)", "a\nb", false},
      {R"(^a.b$)", "a\rb", true},
      {R"(^[\s,]+$)", " ,\xC2\xA0", true},
      {R"(^\S+$)", "ab\xC2\xA0", false},
      {R"(^[.]$)", "x", false},  // a point inside a class is literal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern).search(c.subject).has_value(), c.matches)
        << c.pattern << " on " << c.subject;
  }
}

// Caseless folding covers literal non-ASCII letters, so "È" matches "è".
TEST(Regex, CaselessMatchingIsUnicodeAware) {
  const Regex regex(R"(order\s+date)", Regex::kCaseless);
  EXPECT_TRUE(regex.search("ORDER DATE").has_value());
  EXPECT_TRUE(Regex("crème", Regex::kCaseless).search("CRÈME").has_value());
}

TEST(Regex, SearchGivesLeftmostMatchAndGroups) {
  const Regex regex(R"((\d+)\s+Guests?)", Regex::kCaseless);
  const std::string subject = "Serves 120 Guests and 30 guests";
  const auto found = regex.search(subject);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->group(1), "120");
  // Offsets count bytes: "Serves " is seven bytes long.
  EXPECT_EQ(found->begin(), 7u);
  // Searching on from the first match's end skips "120" and finds the lowercase "guests", because
  // the regex is caseless.
  const auto second = regex.search(subject, found->end());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->group(1), "30");
}

// A skipped optional group still lets the match succeed, but reports as not matched, with empty
// text.
TEST(Regex, OptionalGroupThatDidNotTakePart) {
  const auto found = Regex(R"(a(x)?b)").search("ab");
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->matched(1));
  EXPECT_EQ(found->group(1), "");
}

// match_prefix anchors only the start, and match_full anchors both ends.
TEST(Regex, AnchoredForms) {
  const Regex regex(R"(\d+)");
  EXPECT_FALSE(regex.match_prefix("x12").has_value());
  EXPECT_EQ(regex.match_prefix("12x")->group(), "12");
  EXPECT_FALSE(regex.match_full("12x").has_value());
  EXPECT_TRUE(regex.match_full("12").has_value());
}

// The invalid byte is stepped over instead of making the search throw.
TEST(Regex, InvalidUtf8SubjectDoesNotFail) {
  EXPECT_TRUE(Regex("b")
                  .search("a\xFF"
                          "b")
                  .has_value());
}

TEST(Regex, BadPatternThrows) {
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
  // This throw comes from expand_pattern_classes, before PCRE2 sees the pattern; both failures use
  // std::invalid_argument.
  EXPECT_THROW(Regex(R"([\S])"), std::invalid_argument);
}

}  // namespace
}  // namespace zelvane::text
