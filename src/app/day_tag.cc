// The kept day's tag and the tests of If-Match and If-None-Match against it.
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

namespace {

enum class ListMatch { kMatch, kNoMatch, kMalformed };

// Whether a comma-separated list of entity tags names `current_tag` (by
// strong comparison, or weak when `weak_matches`). Empty list elements
// (", ,") are allowed and count for nothing.
ListMatch list_names(std::string_view rest, std::string_view current_tag, bool weak_matches) {
  bool named = false;
  while (true) {
    skip_blanks(rest);
    if (rest.empty()) return named ? ListMatch::kMatch : ListMatch::kNoMatch;
    if (rest.front() == ',') {
      rest.remove_prefix(1);
      continue;
    }
    const std::optional<EntityTag> tag = take_tag(rest);
    if (!tag) return ListMatch::kMalformed;
    if ((weak_matches || !tag->weak) && !current_tag.empty() && tag->quoted == current_tag)
      named = true;
    skip_blanks(rest);
    if (!rest.empty() && rest.front() != ',') return ListMatch::kMalformed;
  }
}

std::string_view trimmed(std::string_view value) {
  skip_blanks(value);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  return value;
}

}  // namespace

bool if_match_admits(std::string_view field_value, std::string_view current_tag) {
  const std::string_view value = trimmed(field_value);
  if (value == "*") return !current_tag.empty();
  return list_names(value, current_tag, false) == ListMatch::kMatch;
}

bool if_none_match_admits(std::string_view field_value, std::string_view current_tag) {
  const std::string_view value = trimmed(field_value);
  if (value == "*") return current_tag.empty();
  return list_names(value, current_tag, true) == ListMatch::kNoMatch;
}

}  // namespace zelvane::app
