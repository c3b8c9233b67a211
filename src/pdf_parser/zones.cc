// Zone suffixes at the end of item lines, and item names that list several
// items separated by commas.
#include <string>
#include <vector>

#include "pdf_parser/internal.h"
#include "text/regex.h"
#include "text/text.h"

namespace zelvane::pdf_parser::internal {
namespace {

// The blanks on both sides make only the separate word count: "without" or "with" at the start of
// the name does not block a split.
constexpr std::string_view kWithWord = " with ";
constexpr std::string_view kAndPrefix = "and ";

// One expression per zone row: white space, the suffix, then only white
// space up to the end of the text.
const std::vector<text::Regex>& zone_expressions() {
  // Built once, on the first call. Entry i belongs to ZONE_PATTERNS row i, which _extract_zone
  // relies on.
  static const std::vector<text::Regex> expressions = [] {
    std::vector<text::Regex> built;
    for (const ZonePattern& row : ZONE_PATTERNS) {
      // The leading \s+ requires white space before the suffix, so "HOTLINE" or a bare "HOT LINE"
      // at the very start does not match.
      built.emplace_back(R"(\s+)" + std::string(row.pattern) + R"(\s*$)", text::Regex::kCaseless);
    }
    return built;
  }();
  return expressions;
}

// Folds only ASCII capitals, and needs a literal blank after "and". So "and\tbeans" and
// "andouille" stay whole.
bool starts_with_and_blank(std::string_view piece) {
  if (piece.size() < kAndPrefix.size()) return false;
  for (size_t i = 0; i < kAndPrefix.size(); ++i) {
    const char c = piece[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kAndPrefix[i]) return false;
  }
  return true;
}

}  // namespace

// Rows are tried in table order and the first match wins. The name is the trimmed text before the
// match. A row without a zone still strips its suffix and returns no zone.
std::pair<std::string, std::optional<std::string>> _extract_zone(std::string_view text) {
  const std::vector<text::Regex>& expressions = zone_expressions();
  for (size_t row = 0; row < ZONE_PATTERNS.size(); ++row) {
    const auto match = expressions[row].search(text);
    if (!match) continue;
    std::optional<std::string> zone;
    if (ZONE_PATTERNS[row].zone) zone = std::string(*ZONE_PATTERNS[row].zone);
    return {text::trim(text.substr(0, match->begin())), std::move(zone)};
  }
  return {std::string(text), std::nullopt};
}

// " with " blocks splitting only when it comes before the first comma. For example, "Romaine with
// avocado, tomatoes" stays whole, while "Chips, Salad with dressing" splits.
std::vector<std::string> _split_combo_item(const std::string& item_name) {
  const size_t first_comma = item_name.find(',');
  if (first_comma == std::string::npos) return {item_name};
  const std::string before = text::to_lower(std::string_view(item_name).substr(0, first_comma));
  if (before.find(kWithWord) != std::string::npos) return {item_name};

  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t comma = item_name.find(',', start);
    const size_t end = comma == std::string::npos ? item_name.size() : comma;
    std::string piece = text::trim(std::string_view(item_name).substr(start, end - start));
    if (starts_with_and_blank(piece))
      piece = text::trim(std::string_view(piece).substr(kAndPrefix.size()));
    // Empty pieces, such as the one from "Chips, , Salsa" or a trailing comma, are dropped.
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // When every piece is empty, as with ",,,", the name is returned unchanged rather than as
  // nothing.
  if (pieces.empty()) return {item_name};
  return pieces;
}

}  // namespace zelvane::pdf_parser::internal
