// Text for the standard fonts: UTF-8 in, Windows-1252 bytes out, as the
// fonts' WinAnsiEncoding expects.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::report_generator::flow {

// Printed in place of a character that Windows-1252 cannot show.
inline constexpr char kReplacementCharacter = '?';

// Every character of `utf8` as its Windows-1252 byte. A character outside
// that set prints as its closest Latin form ("Łukasz" as "Lukasz", Greek
// letters in Latin transliteration); one without any, a control character
// or malformed UTF-8 becomes the replacement character, one per character,
// so nothing is dropped silently. Text that Windows-1252 shows is unchanged.
std::string to_win_ansi(std::string_view utf8);

}  // namespace zelvane::report_generator::flow
