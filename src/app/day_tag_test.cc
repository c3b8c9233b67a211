// The kept day's tag and the If-Match test.
#include "app/day_tag.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/regex.h"

namespace zelvane::app {
namespace {

TEST(DayTag, IsAQuotedStrongTagThatDiffersEachTime) {
  std::set<std::string> tags;
  for (int i = 0; i < 100; ++i) {
    const std::string tag = new_day_tag();
    EXPECT_TRUE(text::Regex("^\"[0-9a-f]{32}\"$").search(tag)) << tag;
    tags.insert(tag);
  }
  // A hundred tags with no duplicate.
  EXPECT_EQ(tags.size(), 100u);
}

TEST(IfMatch, AdmitsOnlyTheCurrentTagByStrongComparison) {
  const std::string current = "\"0123abcd\"";
  struct Case {
    const char* field;
    bool admits;
  };
  // Comparison is exact: "0123ABCD" differs in case and is refused. An empty value, or one of
  // commas alone, names no tag and so admits nothing.
  const Case cases[] = {
      {"\"0123abcd\"", true},
      {"  \"0123abcd\"\t", true},
      {"\"other\", \"0123abcd\"", true},
      {"\"0123abcd\",\"other\"", true},
      {", ,\"0123abcd\" ,", true},
      {"*", true},
      {" * ", true},
      {"W/\"0123abcd\"", false},  // weak tags never match
      {"\"0123ABCD\"", false},
      {"0123abcd", false},  // not quoted
      {"\"0123abcd", false},
      {"\"0123abcd\" \"other\"", false},  // not a list
      {"\"a,b\", \"0123abcd\"", true},    // a comma inside a tag is the tag's
      {"\"0123abcd\", *", false},         // "*" stands alone
      {"\"other\"", false},
      {"", false},
      {" , ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(if_match_admits(c.field, current), c.admits);
  }
}

TEST(IfMatch, AdmitsNothingWhileNoDayIsKept) {
  for (const char* field : {"*", "\"\"", "\"0123abcd\"", ""}) {
    SCOPED_TRACE(field);
    // With no kept day even "*" and the empty quoted tag are refused.
    EXPECT_FALSE(if_match_admits(field, ""));
  }
}

TEST(IfNoneMatch, StarAdmitsOnlyNoDayAndATagListAdmitsAnyDayItDoesNotName) {
  const std::string current = "\"0123abcd\"";
  struct Case {
    const char* field;
    const char* current_tag;
    bool admits;
  };
  // An unquoted tag, or two tags with no comma between them, makes the value malformed, and a
  // malformed value admits nothing even when no day is kept.
  const Case cases[] = {
      {"*", "", true},
      {" * ", current.c_str(), false},
      {"\"0123abcd\"", current.c_str(), false},
      {"W/\"0123abcd\"", current.c_str(), false},  // weak comparison
      {"\"other\", \"0123abcd\"", current.c_str(), false},
      {"\"other\"", current.c_str(), true},
      {"\"0123abcd\"", "", true},
      {"0123abcd", current.c_str(), false},  // not a list: admits nothing
      {"\"other\" *", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " against " + c.current_tag);
    EXPECT_EQ(if_none_match_admits(c.field, c.current_tag), c.admits);
  }
}

}  // namespace
}  // namespace zelvane::app
