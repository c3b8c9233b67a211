// The order parser's inner steps, exposed for its own tests and benchmark:
// header fields, the item-line pass, zone suffixes and combined items.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/order.h"
#include "model/zones.h"

namespace zelvane::pdf_parser::internal {

// One zone suffix printed at the end of an item line: its pattern and the
// canonical zone it yields (none for the allergen detail marker).
struct ZonePattern {
  std::string_view pattern;
  std::optional<std::string_view> zone;
};

inline constexpr std::array<ZonePattern, 5> ZONE_PATTERNS{{
    {R"(ALLERGEN\s+DIETARY\s+DETAIL)", std::nullopt},
    {R"(HOT\s+LINE)", model::HOT_LINE},
    {R"(COLD\s+LINE)", model::COLD_LINE},
    {R"(BEVERAGES\s*[-]\s*NONALCOHOL)", model::BEVERAGES},
    {R"(BAKERY\s*[/]\s*DESSERT)", model::BAKERY_DESSERT},
}};

// Lower-case texts that mark a line as the form's own furniture, never an
// item or a category heading, wherever they occur in the line.
inline constexpr std::array<std::string_view, 19> SKIP_KEYWORDS{
    "allergen and dietary",
    "no allergy or dietary",
    "quality checked",
    "printed:",
    "ordered on",
    "page ",
    "gl code",
    "project code",
    "delivery note",
    "qty menu/item",
    "order details:",
    "delivery location:",
    "delivery contact:",
    "event cleanup time",
    "event setup time",
    "cuisines - tolliver",
    "tolliver brantham st.",
    "location: order detail",
    "catering menu",
};

// The item name before a zone suffix at the end of `text`, trimmed, and the
// canonical zone; `text` unchanged and no zone when no suffix ends it.
std::pair<std::string, std::optional<std::string>> _extract_zone(std::string_view text);

// The names that a cleaned item name lists, split at commas unless the text
// before the first comma holds " with "; never empty.
std::vector<std::string> _split_combo_item(const std::string& item_name);

// Sets the header fields and the contact of `record` from the whole text and
// its lines.
void read_header_fields(std::string_view text, const std::vector<std::string_view>& lines,
                        model::OrderRecord& record);

// The item-line pass: appends the items of `lines` to `record` and records
// its first category heading.
void read_item_lines(const std::vector<std::string_view>& lines, model::OrderRecord& record);

// `text` split at every line feed (a trailing line feed gives a last "").
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace zelvane::pdf_parser::internal
