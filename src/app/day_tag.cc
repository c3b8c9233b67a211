// The kept day's tag and the If-Match test of a conditional report request.
#include "app/day_tag.h"

#include <optional>

#include "app/web/signing.h"

namespace zelvane::app {
namespace {

constexpr size_t kTagDigits = 32;  // 128 random bits

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view& rest) {
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
}

// A character allowed inside the quotes of an entity tag: any visible ASCII
// character but the quote, and any byte beyond ASCII.
bool is_tag_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0x21 || (byte >= 0x23 && byte <= 0x7E) || byte >= 0x80;
}

struct EntityTag {
  bool weak = false;
  std::string_view quoted;  // the opaque tag, quotes included
};

// Takes one entity tag from the front of `rest`; nothing when none stands there.
std::optional<EntityTag> take_tag(std::string_view& rest) {
  EntityTag tag;
  if (rest.starts_with("W/")) {
    tag.weak = true;
    rest.remove_prefix(2);
  }
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  size_t end = 1;
  while (end < rest.size() && is_tag_character(rest[end])) ++end;
  if (end == rest.size() || rest[end] != '"') return std::nullopt;
  tag.quoted = rest.substr(0, end + 1);
  rest.remove_prefix(end + 1);
  return tag;
}

}  // namespace

std::string new_day_tag() { return '"' + web::random_key().substr(0, kTagDigits) + '"'; }

bool if_match_admits(std::string_view field_value, std::string_view current_tag) {
  std::string_view rest = field_value;
  skip_blanks(rest);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  if (rest == "*") return !current_tag.empty();

  bool admitted = false;
  // Empty list elements (", ,") are allowed and count for nothing.
  while (true) {
    skip_blanks(rest);
    if (rest.empty()) return admitted;
    if (rest.front() == ',') {
      rest.remove_prefix(1);
      continue;
    }
    const std::optional<EntityTag> tag = take_tag(rest);
    if (!tag) return false;
    if (!tag->weak && !current_tag.empty() && tag->quoted == current_tag) admitted = true;
    skip_blanks(rest);
    if (!rest.empty() && rest.front() != ',') return false;
  }
}

}  // namespace zelvane::app
