// The strict JSON reader: a small recursive-descent parser over UTF-8 text
// that builds ordered_json and reports the first error with its position.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "json/json.h"
#include "text/text.h"

namespace zelvane::json {
namespace {

using Json = nlohmann::ordered_json;

// Deeper nesting is refused so that reading (and later writing) cannot
// exhaust the stack on hostile input.
constexpr int kMaxDepth = 500;

// read() compares the first three bytes of the text with this and refuses the text, reporting char
// 0, rather than skipping the mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Each text becomes ReadError::what; description() appends ": line L column C (char N)", so the
// texts that end in "at" read as one sentence with the position.
constexpr const char* kExpectingValue = "Expecting value";
constexpr const char* kExpectingPropertyName = "Expecting property name enclosed in double quotes";
constexpr const char* kExpectingColon = "Expecting ':' delimiter";
constexpr const char* kExpectingComma = "Expecting ',' delimiter";
constexpr const char* kExtraData = "Extra data";
constexpr const char* kUnterminatedString = "Unterminated string starting at";
constexpr const char* kControlCharacter = "Invalid control character at";
constexpr const char* kInvalidEscape = "Invalid \\escape";
constexpr const char* kInvalidUnicodeEscape = "Invalid \\uXXXX escape";
constexpr const char* kUnpairedSurrogate = "Unpaired surrogate in \\uXXXX escape";
constexpr const char* kTooDeep = "Nesting too deep";
constexpr const char* kByteOrderMarkFound = "Unexpected UTF-8 byte-order mark";

// Only these four bytes count as white space; a form feed or any other blank is left in place and
// fails as Expecting value or Extra data.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Walks text_ once, with pos_ as a byte offset. Each parse method either moves pos_ past what it
// read and returns true, or records the failure through fail() and returns false, which every
// caller passes up unchanged. Positions stay in bytes until error_at turns them into characters.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // White space is skipped on both sides of the one value; any byte left after that is Extra data
  // at that byte. For example, "{} x" fails at byte 3.
  ReadResult run() {
    ReadResult result;
    Json value;
    skip_space();
    if (parse_value(value, 0)) {
      skip_space();
      if (pos_ == text_.size()) {
        result.value = std::move(value);
        return result;
      }
      fail(kExtraData, pos_);
    }
    result.error = error_at(text_, error_what_, error_offset_);
    return result;
  }

  static ReadError error_at(std::string_view text, std::string what, size_t byte_offset) {
    const std::string_view before = text.substr(0, byte_offset);
    const size_t last_newline = before.rfind('\n');
    const std::string_view line_text =
        last_newline == std::string_view::npos ? before : before.substr(last_newline + 1);
    ReadError error;
    error.what = std::move(what);
    error.offset = text::code_point_count(before);
    error.line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    error.column = text::code_point_count(line_text) + 1;
    return error;
  }

 private:
  // Always returns false, so a failing step can end with return fail(...); parsing stops there, so
  // the recorded failure is the first one found.
  bool fail(const char* what, size_t at) {
    error_what_ = what;
    error_offset_ = at;
    return false;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // '\0' at the end matches no case and no delimiter test, so running out of text reports what was
  // expected at text_.size(); for example, "[1, 2" gives Expecting ',' at char 5.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_space() {
    while (!at_end() && is_json_space(text_[pos_])) ++pos_;
  }

  // depth counts enclosing containers: the outermost object or array is at 1 and passes its own
  // depth to its values, so 500 nested containers read and the 501st fails.
  bool parse_value(Json& out, int depth) {
    switch (peek()) {
      case '{':
        return parse_object(out, depth + 1);
      case '[':
        return parse_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!parse_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 'n':
        return parse_literal("null", nullptr, out);
      case 't':
        return parse_literal("true", true, out);
      case 'f':
        return parse_literal("false", false, out);
      default:
        // Anything else, such as '+', '.', a NUL byte or the end of the text, fails at the current
        // byte.
        if (peek() == '-' || is_digit(peek())) return parse_number(out);
        return fail(kExpectingValue, pos_);
    }
  }

  // The whole word is compared at once, so a misspelling such as "nul" fails at its first letter.
  // Letters after a full word are left for the caller.
  bool parse_literal(std::string_view word, Json value, Json& out) {
    if (text_.substr(pos_, word.size()) != word) return fail(kExpectingValue, pos_);
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  // A ',' must be followed by another key, so a trailing comma fails as Expecting property name at
  // the '}'.
  bool parse_object(Json& out, int depth) {
    if (depth > kMaxDepth) return fail(kTooDeep, pos_);
    ++pos_;  // '{'
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    std::unordered_map<std::string, size_t> index;
    skip_space();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      if (peek() != '"') return fail(kExpectingPropertyName, pos_);
      std::string key;
      if (!parse_string(key)) return false;
      skip_space();
      if (peek() != ':') return fail(kExpectingColon, pos_);
      ++pos_;
      skip_space();
      Json value;
      if (!parse_value(value, depth)) return false;
      // A repeated key keeps its first place; the index keeps large objects linear.
      const auto [place, added] = index.try_emplace(key, members.size());
      if (added) {
        // Appends straight to the underlying vector, leaving index as the record of which keys
        // exist. For {"a":1,"b":2,"a":3}, a takes place 0 and b place 1, and the second a
        // overwrites place 0.
        static_cast<Json::object_t::Container&>(members).emplace_back(std::move(key),
                                                                      std::move(value));
      } else {
        // Places in index stay valid because members are only ever appended.
        members.begin()[place->second].second = std::move(value);
      }
      skip_space();
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail(kExpectingComma, pos_);
      ++pos_;
      skip_space();
    }
  }

  // A ',' must be followed by a value, so "[1,]" fails as Expecting value at the ']'.
  bool parse_array(Json& out, int depth) {
    if (depth > kMaxDepth) return fail(kTooDeep, pos_);
    ++pos_;  // '['
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    skip_space();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      Json value;
      if (!parse_value(value, depth)) return false;
      elements.push_back(std::move(value));
      skip_space();
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail(kExpectingComma, pos_);
      ++pos_;
      skip_space();
    }
  }

  // Reads the four hex digits after "\u" at pos_ (which points at the 'u').
  bool read_unicode_unit(unsigned& unit) {
    const size_t u_position = pos_;
    if (text_.size() - pos_ < 5) return fail(kInvalidUnicodeEscape, u_position);
    unit = 0;
    for (size_t i = 1; i <= 4; ++i) {
      const int digit = text::hex_value(text_[pos_ + i]);
      if (digit < 0) return fail(kInvalidUnicodeEscape, u_position);
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    // Leaves pos_ on the byte after the fourth digit.
    pos_ += 5;
    return true;
  }

  bool parse_unicode_escape(std::string& out) {
    const size_t u_position = pos_;
    unsigned unit = 0;
    if (!read_unicode_unit(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(kUnpairedSurrogate, u_position);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return fail(kUnpairedSurrogate, u_position);
      // read_unicode_unit needs pos_ on the 'u', not on the backslash.
      ++pos_;  // to the 'u' of the second escape
      unsigned low = 0;
      if (!read_unicode_unit(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(kUnpairedSurrogate, u_position);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(unit));
    return true;
  }

  bool parse_escape(std::string& out, size_t string_start) {
    const size_t backslash = pos_;
    ++pos_;
    if (at_end()) return fail(kUnterminatedString, string_start);
    const char c = text_[pos_];
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        return parse_unicode_escape(out);
      default:
        return fail(kInvalidEscape, backslash);
    }
    ++pos_;
    return true;
  }

  // Copies each run of plain bytes with one append, stopping at a quote, a backslash or a byte
  // below 0x20. Multi-byte UTF-8 passes through unchecked, because read() has already validated
  // it. A raw control character fails at its own position; the end of the text fails at the
  // opening quote.
  bool parse_string(std::string& out) {
    const size_t start = pos_;
    ++pos_;  // opening quote
    while (true) {
      const size_t run_start = pos_;
      while (!at_end()) {
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte == '"' || byte == '\\' || byte < 0x20) break;
        ++pos_;
      }
      out.append(text_.substr(run_start, pos_ - run_start));
      if (at_end()) return fail(kUnterminatedString, start);
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return fail(kControlCharacter, pos_);
      if (!parse_escape(out, start)) return false;
    }
  }

  void skip_digits() {
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? : the longest such prefix;
  // whatever follows is the caller's concern. An integer beyond 64 bits and a
  // value beyond the range of a double keep their text.
  bool parse_number(Json& out) {
    // A leading zero ends the integer part, so "01" reads 0 and leaves "1" to fail as Extra data.
    const size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (is_digit(peek())) {
      skip_digits();
    } else {
      return fail(kExpectingValue, start);
    }
    bool integral = true;
    // A '.' counts only with a digit after it; otherwise it stays unread, so "1." fails as Extra
    // data at the dot.
    if (peek() == '.' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
      integral = false;
      ++pos_;
      skip_digits();
    }
    // An exponent marker without digits after its optional sign is likewise left unread.
    if (peek() == 'e' || peek() == 'E') {
      size_t next = pos_ + 1;
      if (next < text_.size() && (text_[next] == '+' || text_[next] == '-')) ++next;
      if (next < text_.size() && is_digit(text_[next])) {
        integral = false;
        pos_ = next;
        skip_digits();
      }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // Tried as int64_t, then as uint64_t for non-negative text. Beyond both, from_chars fails, so
    // -9223372036854775809 and 18446744073709551616 keep their text.
    if (integral) {
      int64_t signed_value = 0;
      if (std::from_chars(first, last, signed_value).ec == std::errc{}) {
        out = signed_value;
        return true;
      }
      uint64_t unsigned_value = 0;
      if (*first != '-' && std::from_chars(first, last, unsigned_value).ec == std::errc{}) {
        out = unsigned_value;
        return true;
      }
      out = number_text(text_.substr(start, pos_ - start));
      return true;
    }
    // With a fraction or exponent the text is read as a double. Overflow and underflow (1e400,
    // 1e-400) keep the text, while 4.9e-324 is in range and becomes the smallest double.
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
      out = number_text(text_.substr(start, pos_ - start));
      return true;
    }
    if (ec != std::errc{} || end != last) return fail(kExpectingValue, start);
    out = value;
    return true;
  }

  // A view: the caller's text must outlive the Parser, which read() builds and runs in one
  // expression.
  std::string_view text_;
  size_t pos_ = 0;
  const char* error_what_ = kExpectingValue;
  size_t error_offset_ = 0;
};

}  // namespace

std::string ReadError::description() const {
  return what + ": line " + std::to_string(line) + " column " + std::to_string(column) + " (char " +
         std::to_string(offset) + ")";
}

// Encoding is checked over the whole text first, so an invalid byte is reported even when a syntax
// error comes before it, and the parser can copy string bytes as they are.
ReadResult read(std::string_view text) {
  if (const std::optional<size_t> invalid = text::first_invalid_utf8(text)) {
    char what[40];
    std::snprintf(what, sizeof what, "Invalid UTF-8 byte 0x%02x",
                  static_cast<unsigned>(static_cast<unsigned char>(text[*invalid])));
    return ReadResult{std::nullopt, Parser::error_at(text, what, *invalid)};
  }
  // Checked after the encoding, since the mark itself is valid UTF-8.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return ReadResult{std::nullopt, Parser::error_at(text, kByteOrderMarkFound, 0)};
  }
  return Parser(text).run();
}

}  // namespace zelvane::json
