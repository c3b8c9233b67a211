// The written form: indented, ASCII-only JSON text. It is nlohmann's
// dump(2, ' ', true), byte for byte; what is ours is only what dump cannot
// do: start a value at a nesting level (the dictionary keeps each entry's
// text, see dictionary_manager.h) and write numbers kept as text.
#include "json/json.h"

namespace zelvane::json {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kIndentWidth = 2;
// The level of a value in the compact form, which has no line breaks.
constexpr int kCompact = -1;

// Invalid UTF-8 in a text is written as \ufffd rather than refused.
std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', true, Json::error_handler_t::replace);
}

bool holds_number_text(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_object()) {
    for (const auto& member : value.get_ref<const Json::object_t&>()) {
      if (holds_number_text(member.second)) return true;
    }
  } else if (value.is_array()) {
    for (const Json& element : value.get_ref<const Json::array_t&>()) {
      if (holds_number_text(element)) return true;
    }
  }
  return false;
}

void append_line_break(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<size_t>(level * kIndentWidth), ' ');
}

// dump's text with every line after the first indented by `level` levels.
void append_dumped(std::string& out, const Json& value, int level) {
  if (level == kCompact) {
    out += dump(value, -1);
    return;
  }
  const std::string text = dump(value, kIndentWidth);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.append(text, start, end - start);
    append_line_break(out, level);
  }
  out.append(text, start);
}

void append_value(std::string& out, const Json& value, int level);

// A container that holds a number kept as text, laid out as dump would.
template <typename Members, typename AppendMember>
void append_container(std::string& out, const Members& members, char open, char close, int level,
                      AppendMember append_member) {
  out.push_back(open);
  bool first = true;
  for (const auto& member : members) {
    if (!first) out.push_back(',');
    first = false;
    if (level != kCompact) append_line_break(out, level + 1);
    append_member(member);
  }
  if (level != kCompact && !members.empty()) append_line_break(out, level);
  out.push_back(close);
}

void append_value(std::string& out, const Json& value, int level) {
  if (!holds_number_text(value)) {
    append_dumped(out, value, level);
    return;
  }
  if (const auto text = as_number_text(value)) {
    out += *text;
    return;
  }
  if (value.is_binary()) {  // a binary value of another kind, which reading never makes
    out += "null";
    return;
  }
  const int inner = level == kCompact ? kCompact : level + 1;
  if (value.is_object()) {
    append_container(out, value.get_ref<const Json::object_t&>(), '{', '}', level,
                     [&](const auto& member) {
                       append_quoted(out, member.first);
                       out += level == kCompact ? ":" : ": ";
                       append_value(out, member.second, inner);
                     });
  } else {
    append_container(out, value.get_ref<const Json::array_t&>(), '[', ']', level,
                     [&](const Json& element) { append_value(out, element, inner); });
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += dump(Json(std::string(text)), -1);
}

void append_written(std::string& out, const Json& value, int level) {
  append_value(out, value, level);
}

std::string write(const Json& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

std::string write_compact(const Json& value) {
  std::string out;
  append_value(out, value, kCompact);
  return out;
}

}  // namespace zelvane::json
