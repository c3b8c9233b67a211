// Colour texts in both directions.
#include "report_generator/flow/color.h"

#include <cmath>
#include <cstdio>

#include "report_generator/flow/layout_error.h"

namespace zelvane::report_generator::flow {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Color> parse_six_digits(std::string_view digits) {
  if (digits.size() != 6) return std::nullopt;
  int values[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(digits[2 * i]);
    const int low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    values[i] = high * 16 + low;
  }
  return Color{values[0] / 255.0, values[1] / 255.0, values[2] / 255.0};
}

int component_byte(double value) { return static_cast<int>(std::lround(value * 255.0)); }

}  // namespace

Color Color::from_hex(std::string_view hex) {
  if (hex.size() == 7 && hex[0] == '#') {
    if (auto color = parse_six_digits(hex.substr(1))) return *color;
  }
  throw LayoutError("not a colour: \"" + std::string(hex) + "\"");
}

std::string Color::text_form() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%02x%02x%02x", component_byte(red), component_byte(green),
                component_byte(blue));
  return buffer;
}

std::optional<Color> parse_color(std::string_view text) {
  if (text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return parse_six_digits(text.substr(2));
  }
  if (text.size() == 7 && text[0] == '#') return parse_six_digits(text.substr(1));
  return std::nullopt;
}

}  // namespace zelvane::report_generator::flow
