// The four kitchen zones that order forms print, in the order every prep list
// shows them. Any other zone text is kept as given and follows these four.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace zelvane::model {

inline constexpr std::string_view HOT_LINE = "HOT LINE";
inline constexpr std::string_view COLD_LINE = "COLD LINE";
inline constexpr std::string_view BAKERY_DESSERT = "BAKERY/DESSERT";
inline constexpr std::string_view BEVERAGES = "BEVERAGES";

inline constexpr std::array<std::string_view, 4> ZONE_ORDER{HOT_LINE, COLD_LINE, BAKERY_DESSERT,
                                                            BEVERAGES};

inline bool is_known_zone(std::string_view zone) {
  return std::find(ZONE_ORDER.begin(), ZONE_ORDER.end(), zone) != ZONE_ORDER.end();
}

}  // namespace zelvane::model
