// White space, trimming and case mapping over ICU.
#include "text/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zelvane::text {

// The listed controls and NEL are checked first. Other ASCII returns early with only the space
// counted, and above ASCII ICU's general category decides: Zs, Zl and Zp count, while the
// zero-width space, a format character, does not.
bool is_space(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85) return true;
  if (c < 0x80) return c == 0x20;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t index = static_cast<int32_t>(pos);
  UChar32 c;
  // U8_NEXT moves index past the code point, or past the ill-formed bytes it consumed, in which
  // case it sets a negative value. pos must be below the text size on entry.
  U8_NEXT(bytes, index, length, c);
  pos = static_cast<size_t>(index);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// The value range picks the encoded length. For U+1F600 the bytes are 0xF0 | 0, 0x80 | 0x1F, 0x80
// | 0x18 and 0x80 | 0, that is F0 9F 98 80.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<size_t> first_invalid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t index = 0;
  while (index < length) {
    // start is taken before U8_NEXT advances, so the offset returned is the first byte of the bad
    // sequence, for example 2 for "ab\xC0\xAF".
    const int32_t start = index;
    UChar32 c;
    U8_NEXT(bytes, index, length, c);
    if (c < 0) return static_cast<size_t>(start);
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text).has_value(); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<uint64_t> read_digit_run(std::string_view digits, uint64_t limit) {
  // An empty run gives 0.
  uint64_t value = 0;
  for (size_t pos = 0; pos < digits.size();) {
    const int digit = u_charDigitValue(static_cast<UChar32>(next_code_point(digits, pos)));
    if (digit < 0) return std::nullopt;
    const auto digit_value = static_cast<uint64_t>(digit);
    // The check comes before the multiplication, so nothing wraps: value * 10 + digit exceeds
    // limit exactly when value > (limit - digit) / 10. Testing the digit against limit first keeps
    // limit - digit from underflowing. With limit 500, "501" stops at value 50 and digit 1, since
    // 50 > 499 / 10 = 49.
    if (digit_value > limit || value > (limit - digit_value) / 10) return std::nullopt;
    value = value * 10 + digit_value;
  }
  return value;
}

size_t code_point_count(std::string_view text) {
  size_t count = 0;
  // Counts one per decoding step, so each ill-formed sequence that U8_NEXT consumes counts once.
  for (size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

// The first loop stops at the first non-space code point. The second moves end past each later
// non-space code point, so trailing space drops while inner space stays: for "  ab \t", begin is 2
// and end is 4. All-space text leaves end at begin, giving an empty string.
std::string trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_space(next_code_point(text, next))) break;
    begin = next;
  }
  size_t end = begin;  // one past the last non-space code point
  for (size_t pos = begin; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (!is_space(c)) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string map_case(std::string_view text, bool lower) {
  // ASCII text takes a byte loop that changes only A-Z or a-z, avoiding the round trip through
  // UTF-16.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (lower) {
    // The root locale gives full mappings that do not depend on a language, so one letter may
    // become several, as "ß" becomes "SS".
    unicode.toLower(icu::Locale::getRoot());
  } else {
    unicode.toUpper(icu::Locale::getRoot());
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, true); }
std::string to_upper(std::string_view text) { return map_case(text, false); }

}  // namespace zelvane::text
