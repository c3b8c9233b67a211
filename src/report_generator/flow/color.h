// RGB colours of the flow layout: made from "#RRGGBB" texts and written in
// the "0x" text form that paragraph markup uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvane::report_generator::flow {

struct Color {
  double red = 0;  // each component from 0 to 1
  double green = 0;
  double blue = 0;

  // "#RRGGBB"; throws LayoutError on any other text.
  static Color from_hex(std::string_view hex);
  // "0x" and the three components as two lower-case hex digits each.
  std::string text_form() const;

  bool operator==(const Color&) const = default;
};

inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{1, 1, 1};

// Reads "0xrrggbb" or "#rrggbb" (either case); nullopt for anything else.
std::optional<Color> parse_color(std::string_view text);

}  // namespace zelvane::report_generator::flow
