// The prep-list layout: the report's colours and zone tables, the markup
// escape, and _build_pdf, which lays the prep data of the requested zones out
// on Letter pages and writes the PDF. Used by generate_report and the tests.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/prep_data.h"
#include "model/zones.h"
#include "report_generator/flow/color.h"

namespace zelvane::report_generator {

inline constexpr flow::Color NAVY = flow::Color::from_hex("#0F2640");
inline constexpr flow::Color LIGHT_GRAY = flow::Color::from_hex("#F5F5F5");
inline constexpr flow::Color BORDER_GRAY = flow::Color::from_hex("#DDDDDD");
inline constexpr flow::Color TEXT_DARK = flow::Color::from_hex("#333333");
inline constexpr flow::Color TEXT_LIGHT = flow::Color::from_hex("#888888");

struct ZoneColor {
  std::string_view zone;
  flow::Color color;
};

// Heading colour per known zone; any other zone takes NAVY (zone_color).
inline constexpr std::array<ZoneColor, 4> ZONE_COLORS{{
    {model::HOT_LINE, flow::Color::from_hex("#DC3545")},
    {model::COLD_LINE, flow::Color::from_hex("#2E86AB")},
    {model::BEVERAGES, flow::Color::from_hex("#7C3AED")},
    {model::BAKERY_DESSERT, flow::Color::from_hex("#D4A843")},
}};

// The heading colour of `zone`: its ZONE_COLORS entry, else NAVY.
flow::Color zone_color(std::string_view zone);

// `text` with "&", "<" and ">" written as entities, for paragraph markup.
std::string _esc(std::string_view text);

// Writes the prep list for `zones` to the file `path`. `day_name` is the
// English weekday or ""; `date_str` the date text to show; `logo_path` a
// PNG file or nothing. Throws flow::LayoutError (or another std::exception)
// when the document cannot be laid out or written.
void _build_pdf(const std::string& path, const model::PrepData& prep_data,
                const std::vector<std::string>& zones, const std::string& day_name,
                const std::string& date_str, const std::optional<std::string>& logo_path);

}  // namespace zelvane::report_generator
