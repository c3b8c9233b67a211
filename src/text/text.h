// Text helpers shared by every subsystem: the white-space set, trimming and
// Unicode case mapping. All texts are UTF-8; invalid sequences are carried
// through unchanged by trim and treated as U+FFFD by the case mappings.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::text {

// U+0009..U+000D, U+001C..U+001F, U+0085 and the categories Zs, Zl and Zp.
bool is_space(char32_t code_point);

// Removes white space at both ends.
std::string trim(std::string_view text);

// The Unicode full case mappings of the whole text (locale independent).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The decimal value of a run of digits of any script (category Nd), leading
// zeros allowed; nothing when a character is no digit or the value exceeds
// `limit`.
std::optional<uint64_t> read_digit_run(std::string_view digits,
                                       uint64_t limit = std::numeric_limits<uint64_t>::max());

// The byte offset of the first byte that does not begin a well-formed UTF-8
// sequence (no overlong forms, surrogates or values above U+10FFFF), or
// nothing when the whole text is well-formed.
std::optional<size_t> first_invalid_utf8(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The value of a hexadecimal digit in either case, or -1 for any other byte.
int hex_value(char c);

// Decodes one code point at `pos` and advances `pos`; an invalid byte yields
// U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `code_point`.
void append_utf8(std::string& out, char32_t code_point);

// Number of code points in well-formed UTF-8 text (invalid bytes count one each).
size_t code_point_count(std::string_view text);

}  // namespace zelvane::text
