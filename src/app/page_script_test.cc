// The pages' script keeps its own copies of a few facts of the program (the
// pages are served without variables); these tests hold the copies to the
// program's values.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/web/web.h"
#include "model/zones.h"
#include "report_generator/prep_layout.h"
#include "text/regex.h"

namespace zelvane::app {
namespace {

std::string read_script(const std::string& name) {
  std::ifstream in(std::string(ZELVANE_SOURCE_DIR) + "/static/js/" + name);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_FALSE(content.str().empty()) << name;
  return content.str();
}

// The quoted texts of the first `const NAME = [...]` list in `script`.
std::vector<std::string> script_list(const std::string& script, const std::string& name) {
  const auto list = text::Regex("const " + name + " = \\[([^\\]]*)\\]").search(script);
  EXPECT_TRUE(list) << name;
  std::vector<std::string> texts;
  if (!list) return texts;
  const text::Regex quoted("'([^']*)'");
  std::string_view rest = list->group(1);
  while (const auto found = quoted.search(rest)) {
    texts.push_back(std::string(found->group(1)));
    rest = rest.substr(found->end());
  }
  return texts;
}

TEST(PageScript, ZoneOrderIsTheProgramsOrder) {
  const std::vector<std::string> expected(model::ZONE_ORDER.begin(), model::ZONE_ORDER.end());
  EXPECT_EQ(script_list(read_script("common.js"), "ZONE_ORDER"), expected);
}

TEST(PageScript, ZoneColoursAreTheReportsColours) {
  const std::string script = read_script("common.js");
  for (const report_generator::ZoneColor& entry : report_generator::ZONE_COLORS) {
    const auto found =
        text::Regex("'" + std::string(entry.zone) + "': '(#[0-9A-Fa-f]{6})'").search(script);
    ASSERT_TRUE(found) << entry.zone;
    EXPECT_EQ(report_generator::flow::Color::from_hex(found->group(1)), entry.color) << entry.zone;
  }
}

TEST(PageScript, UploadLimitIsTheServersLimit) {
  const std::string script = read_script("orders.js");
  const auto found = text::Regex("const UPLOAD_LIMIT_BYTES = (\\d+);").search(script);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::stoull(std::string(found->group(1))), web::kMaxContentLength);
}

}  // namespace
}  // namespace zelvane::app
