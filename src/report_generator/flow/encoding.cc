// UTF-8 to Windows-1252 through ICU: the text is composed (NFC), each run of
// characters outside the code page is transliterated to Latin, and only
// what the code page still lacks after that falls back to ASCII and then
// to a visible replacement.
#include "report_generator/flow/encoding.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "report_generator/flow/layout_error.h"

namespace zelvane::report_generator::flow {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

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

Converter open_code_page() {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open("windows-1252", &status));
  check(status, "opening windows-1252");
  return converter;
}

// `text` with each run of characters outside `code_page` replaced by
// `change(run)`.
template <typename Change>
icu::UnicodeString change_runs_outside(const icu::UnicodeString& text,
                                       const icu::UnicodeSet& code_page, Change change) {
  icu::UnicodeString changed;
  int32_t start = 0;
  while (start < text.length()) {
    const bool inside = code_page.contains(text.char32At(start));
    int32_t end = start;
    while (end < text.length() && code_page.contains(text.char32At(end)) == inside) {
      end = text.moveIndex32(end, 1);
    }
    const icu::UnicodeString run(text, start, end - start);
    changed += inside ? run : change(run);
    start = end;
  }
  return changed;
}

// What the code page holds and the two transliterations, made once. ICU's
// transliterators are not documented as safe for concurrent use, so each
// use takes the lock; only text outside the code page ever gets there.
class Latin {
 public:
  static Latin& instance() {
    static Latin latin;
    return latin;
  }

  const icu::UnicodeSet& code_page() const { return code_page_; }

  // `run` in Latin letters the code page shows where there are such:
  // letters of other scripts transliterated, Latin letters outside the code
  // page ("ễ", "ł") without their marks; what has no Latin form stays.
  icu::UnicodeString transliterate(const icu::UnicodeString& run) {
    icu::UnicodeString latin = run;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (any_to_latin_) any_to_latin_->transliterate(latin);
    if (!latin_to_ascii_) return latin;
    return change_runs_outside(latin, code_page_, [&](icu::UnicodeString part) {
      latin_to_ascii_->transliterate(part);
      return part;
    });
  }

 private:
  Latin() {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter = open_code_page();
    ucnv_getUnicodeSet(converter.get(), code_page_.toUSet(), UCNV_ROUNDTRIP_SET, &status);
    check(status, "reading windows-1252");
    code_page_.freeze();
    // Without ICU's transliteration data every such character is replaced.
    any_to_latin_ = make_transliterator("Any-Latin");
    latin_to_ascii_ = make_transliterator("Latin-ASCII");
  }

  static std::unique_ptr<icu::Transliterator> make_transliterator(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }

  icu::UnicodeSet code_page_;
  std::mutex mutex_;
  std::unique_ptr<icu::Transliterator> any_to_latin_;
  std::unique_ptr<icu::Transliterator> latin_to_ascii_;
};

}  // namespace

std::string to_win_ansi(std::string_view utf8) {
  if (is_printable_ascii(utf8)) return std::string(utf8);

  // Malformed UTF-8 reads as U+FFFD, which has no Latin form.
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString composed = icu::Normalizer2::getNFCInstance(status)->normalize(
      icu::UnicodeString::fromUTF8(
          icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))),
      status);
  check(status, "composing");
  Latin& latin = Latin::instance();
  const icu::UnicodeString text =
      change_runs_outside(composed, latin.code_page(),
                          [&](const icu::UnicodeString& run) { return latin.transliterate(run); });

  Converter converter = open_code_page();
  ucnv_setSubstChars(converter.get(), &kReplacementCharacter, 1, &status);
  check(status, "setting the replacement");
  // Windows-1252 is a single-byte code page: one byte per UTF-16 unit at most.
  std::string bytes(static_cast<size_t>(text.length()) + 1, '\0');
  const int32_t written =
      ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                      text.getBuffer(), text.length(), &status);
  check(status, "writing windows-1252");
  bytes.resize(static_cast<size_t>(written));
  for (char& byte : bytes) {
    if (is_unprintable(static_cast<unsigned char>(byte))) byte = kReplacementCharacter;
  }
  return bytes;
}

}  // namespace zelvane::report_generator::flow
