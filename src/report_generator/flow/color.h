// RGB colours of the flow layout: made from "#RRGGBB" texts and written in
// the "0x" text form that paragraph markup uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report_generator/flow/layout_error.h"

namespace zelvane::report_generator::flow {

struct Color {
  double red = 0;  // each component from 0 to 1
  double green = 0;
  double blue = 0;

  // "#RRGGBB"; throws LayoutError on any other text, so that a constant
  // made from such a text does not compile.
  static constexpr Color from_hex(std::string_view hex);
  // "0x" and the three components as two lower-case hex digits each.
  std::string text_form() const;

  bool operator==(const Color&) const = default;
};

inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{1, 1, 1};

// Reads "0xrrggbb" or "#rrggbb" (either case); nullopt for anything else.
std::optional<Color> parse_color(std::string_view text);

namespace internal {

constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hexadecimal digits, two per component.
constexpr std::optional<Color> parse_six_digits(std::string_view digits) {
  if (digits.size() != 6) return std::nullopt;
  int values[3] = {};
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(digits[2 * i]);
    const int low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    values[i] = high * 16 + low;
  }
  return Color{values[0] / 255.0, values[1] / 255.0, values[2] / 255.0};
}

}  // namespace internal

constexpr Color Color::from_hex(std::string_view hex) {
  if (hex.size() == 7 && hex[0] == '#') {
    if (const auto color = internal::parse_six_digits(hex.substr(1))) return *color;
  }
  throw LayoutError("not a colour: \"" + std::string(hex) + "\"");
}

}  // namespace zelvane::report_generator::flow
