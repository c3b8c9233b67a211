// Colour texts in both directions.
#include "report_generator/flow/color.h"

#include <cmath>
#include <cstdio>

namespace zelvane::report_generator::flow {
namespace {

int component_byte(double value) { return static_cast<int>(std::lround(value * 255.0)); }

}  // namespace

std::string Color::text_form() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%02x%02x%02x", component_byte(red), component_byte(green),
                component_byte(blue));
  return buffer;
}

std::optional<Color> parse_color(std::string_view text) {
  // Only the "0x" prefix accepts either case of x; bad digits such as "0xGG0000" give nullopt
  // through parse_six_digits.
  if (text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return internal::parse_six_digits(text.substr(2));
  }
  if (text.size() == 7 && text[0] == '#') return internal::parse_six_digits(text.substr(1));
  return std::nullopt;
}

}  // namespace zelvane::report_generator::flow
