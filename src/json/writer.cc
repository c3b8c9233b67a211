// The written form: indented, ASCII-only JSON text.
#include "json/json.h"
#include "text/text.h"

namespace zelvane::json {
namespace {

constexpr int kIndentWidth = 2;

void append_indent(std::string& out, int level) {
  out.append(static_cast<size_t>(level * kIndentWidth), ' ');
}

void append_unicode_escape(std::string& out, unsigned unit) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(unit >> shift) & 0xF]);
}

void append_escaped_code_point(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x7E) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x10000) {
    append_unicode_escape(out, static_cast<unsigned>(c));
  } else {
    const char32_t v = c - 0x10000;
    append_unicode_escape(out, 0xD800 + static_cast<unsigned>(v >> 10));
    append_unicode_escape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
  }
}

// A byte written as itself: printable ASCII other than the quote and backslash.
bool is_plain(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\';
}

void append_number(std::string& out, const nlohmann::ordered_json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out += std::to_string(value.get<int64_t>());
  } else if (value.is_number_unsigned()) {
    out += std::to_string(value.get<uint64_t>());
  } else {
    out += value.dump();  // shortest text that reads back as the same double
  }
}

// The level of a value in the compact form, which has no line breaks.
constexpr int kCompact = -1;

template <typename Members, typename AppendMember>
void append_container(std::string& out, const Members& members, char open, char close, int level,
                      AppendMember append_member) {
  if (members.empty()) {
    out.push_back(open);
    out.push_back(close);
    return;
  }
  out.push_back(open);
  bool first = true;
  for (const auto& member : members) {
    if (!first) out.push_back(',');
    first = false;
    if (level != kCompact) {
      out.push_back('\n');
      append_indent(out, level + 1);
    }
    append_member(member);
  }
  if (level != kCompact) {
    out.push_back('\n');
    append_indent(out, level);
  }
  out.push_back(close);
}

int inner_level(int level) { return level == kCompact ? kCompact : level + 1; }

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t run_start = pos;
    while (pos < text.size() && is_plain(static_cast<unsigned char>(text[pos]))) ++pos;
    out.append(text, run_start, pos - run_start);
    if (pos < text.size()) append_escaped_code_point(out, text::next_code_point(text, pos));
  }
  out.push_back('"');
}

void append_written(std::string& out, const nlohmann::ordered_json& value, int level) {
  using Json = nlohmann::ordered_json;
  switch (value.type()) {
    case Json::value_t::object:
      append_container(out, value.get_ref<const Json::object_t&>(), '{', '}', level,
                       [&](const auto& member) {
                         append_quoted(out, member.first);
                         out += level == kCompact ? ":" : ": ";
                         append_written(out, member.second, inner_level(level));
                       });
      return;
    case Json::value_t::array:
      append_container(
          out, value.get_ref<const Json::array_t&>(), '[', ']', level,
          [&](const Json& element) { append_written(out, element, inner_level(level)); });
      return;
    case Json::value_t::string:
      append_quoted(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      append_number(out, value);
      return;
    case Json::value_t::binary:
      out += as_number_text(value).value_or("null");
      return;
    default:  // null, and the discarded kind that reading never makes
      out += "null";
      return;
  }
}

std::string write(const nlohmann::ordered_json& value) {
  std::string out;
  append_written(out, value, 0);
  return out;
}

std::string write_compact(const nlohmann::ordered_json& value) {
  std::string out;
  append_written(out, value, kCompact);
  return out;
}

}  // namespace zelvane::json
