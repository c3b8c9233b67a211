// The item-line pass: category headings and item lines (quantity, name,
// zone suffix), with the printed form's furniture passed over.
#include <string>
#include <vector>

#include "pdf_parser/internal.h"
#include "text/regex.h"
#include "text/text.h"

namespace zelvane::pdf_parser::internal {
namespace {

// Upper bound given to read_digit_run. A larger quantity, or one too long to read, makes the line
// give no item.
constexpr uint64_t kMaxQuantity = 500;

// The patterns of the pass, compiled once.
struct ItemPatterns {
  // A heading starts with a letter and has at least one more character, then a capital X and a
  // number ending the line. The lazy group stops at the last " X " because the digits must end the
  // line.
  text::Regex category_heading{R"(^([A-Za-z].+?)\s+X\s+(\d+)\s*$)"};
  text::Regex item_line{R"(^(\d+)\s+(.+))"};
  text::Regex trailing_asterisk{R"(\s*\*\s*$)"};
  text::Regex leading_asterisk{R"(^\*\s*)"};
};

// Function-local static, so the patterns are compiled once on first use. C++ initialises it once
// even when threads race.
const ItemPatterns& item_patterns() {
  static const ItemPatterns patterns;
  return patterns;
}

bool has_skip_keyword(std::string_view line) {
  // The whole line is lowercased and each keyword is searched as a substring. For example, "page "
  // also hits inside "Rampage Wings".
  const std::string lower = text::to_lower(line);
  for (std::string_view keyword : SKIP_KEYWORDS) {
    if (lower.find(keyword) != std::string::npos) return true;
  }
  return false;
}

// The item name with one asterisk cut from each end and trailing points
// and hyphens removed; inner white space is kept as printed.
std::string clean_item_name(std::string name) {
  const ItemPatterns& patterns = item_patterns();
  if (const auto match = patterns.trailing_asterisk.search(name)) {
    // erase takes a position and a count, so this removes the matched asterisk and the blanks
    // around it from the end.
    name.erase(match->begin(), match->end() - match->begin());
  }
  if (const auto match = patterns.leading_asterisk.match_prefix(name)) {
    // match_prefix is anchored at the start, so only an asterisk that begins the name is cut.
    name.erase(0, match->end());
  }
  name = text::trim(name);
  while (!name.empty() && (name.back() == '.' || name.back() == '-')) name.pop_back();
  return text::trim(name);
}

void read_item_line(std::string_view line, std::string& current_category,
                    model::OrderRecord& record) {
  const std::string stripped = text::trim(line);
  // Skip keywords are checked before headings, so "Catering Menu X 1" never becomes a category. A
  // line starting with an asterisk is a note and gives nothing.
  if (stripped.empty() || has_skip_keyword(stripped) || stripped.front() == '*') return;

  const ItemPatterns& patterns = item_patterns();
  // Headings are tried before item lines. Each new heading replaces the category for the following
  // items, but record.category keeps only the first.
  if (const auto heading = patterns.category_heading.match_prefix(stripped)) {
    current_category = text::trim(heading->group(1));
    if (record.category.empty()) record.category = current_category;
    return;
  }

  const auto item = patterns.item_line.match_prefix(stripped);
  if (!item) return;
  const std::optional<uint64_t> qty = text::read_digit_run(item->group(1), kMaxQuantity);
  // A quantity of 0, or one that fails to read, drops the line.
  if (!qty || *qty == 0) return;
  const std::string rest = text::trim(item->group(2));

  auto [item_name, zone] = _extract_zone(rest);
  // A line with no zone suffix gives no item. This includes the allergen detail marker, whose
  // pattern yields no zone.
  if (!zone) return;
  const std::string name = clean_item_name(std::move(item_name));
  if (name.empty()) return;
  // Every name split from a combined item gets the same quantity, zone and category.
  for (std::string& piece : _split_combo_item(name)) {
    record.items.push_back({static_cast<int>(*qty), std::move(piece), *zone, current_category});
  }
}

}  // namespace

void read_item_lines(const std::vector<std::string_view>& lines, model::OrderRecord& record) {
  // The category starts empty and lasts across lines, so items before the first heading have "".
  std::string current_category;
  for (std::string_view line : lines) read_item_line(line, current_category, record);
}

}  // namespace zelvane::pdf_parser::internal
