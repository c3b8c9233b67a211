// UTF-8 to Windows-1252 through ICU's converter, with a visible replacement
// for what the code page lacks.
#include "report_generator/flow/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "report_generator/flow/layout_error.h"

namespace zelvane::report_generator::flow {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Bytes that WinAnsiEncoding leaves without a printable glyph.
bool is_unprintable(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
         byte == 0x90 || byte == 0x9D;
}

bool is_printable_ascii(std::string_view text) {
  for (unsigned char byte : text) {
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

void check(UErrorCode status, const char* step) {
  if (U_FAILURE(status)) {
    throw LayoutError(std::string("text conversion failed (") + step + "): " + u_errorName(status));
  }
}

std::u16string to_utf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                       nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
  check(status, "reading UTF-8");
  std::u16string utf16(static_cast<size_t>(length), u'\0');
  u_strFromUTF8WithSub(utf16.data(), length, nullptr, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  check(status, "reading UTF-8");
  return utf16;
}

}  // namespace

std::string to_win_ansi(std::string_view utf8) {
  if (is_printable_ascii(utf8)) return std::string(utf8);

  const std::u16string utf16 = to_utf16(utf8);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("windows-1252", &status));
  check(status, "opening windows-1252");
  ucnv_setSubstChars(converter.get(), &kReplacementCharacter, 1, &status);
  check(status, "setting the replacement");

  // Windows-1252 is a single-byte code page: one byte per UTF-16 unit at most.
  std::string bytes(utf16.size() + 1, '\0');
  const int32_t written = ucnv_fromUChars(
      converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
      reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), &status);
  check(status, "writing windows-1252");
  bytes.resize(static_cast<size_t>(written));
  for (char& byte : bytes) {
    if (is_unprintable(static_cast<unsigned char>(byte))) byte = kReplacementCharacter;
  }
  return bytes;
}

}  // namespace zelvane::report_generator::flow
