// PCRE2 wrapper: rewrites the shorthand classes, compiles once with JIT.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/regex.h"

#include <pcre2.h>

#include <stdexcept>

namespace zelvane::text {
namespace {

// The members of the white-space set, for use inside a character class.
constexpr std::string_view kSpaceMembers = R"(\x{09}-\x{0D}\x{1C}-\x{1F}\x{85}\p{Zs}\p{Zl}\p{Zp})";
// Members of the \w set, spliced bare inside a class and wrapped in brackets outside one.
constexpr std::string_view kWordMembers = R"(_\p{L}\p{N})";

// PCRE2 writes a zero-terminated message, cut short if it does not fit the buffer.
std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

// One pass over the pattern, tracking whether it is inside a bracket class, because each shorthand
// is written as bare members inside a class and as a whole class outside one: "[\s,]" becomes "[",
// the space members, then ",]".
std::string expand_pattern_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() * 2);
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A backslash that is the last character is copied like any other character and left for
    // pcre2_compile to judge.
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      switch (next) {
        case 's':
          out += in_class ? std::string(kSpaceMembers) : "[" + std::string(kSpaceMembers) + "]";
          continue;
        case 'd':
          out += R"(\p{Nd})";
          continue;
        case 'D':
          out += R"(\P{Nd})";
          continue;
        case 'w':
          out += in_class ? std::string(kWordMembers) : "[" + std::string(kWordMembers) + "]";
          continue;
        case 'S':
        case 'W':
          // A negated set cannot be spliced into an enclosing class as members, so this form is
          // refused.
          if (in_class) {
            throw std::invalid_argument("negated class \\" + std::string(1, next) +
                                        " inside [...] is not supported: " + std::string(pattern));
          }
          out += "[^" + std::string(next == 'S' ? kSpaceMembers : kWordMembers) + "]";
          continue;
        // Other escapes are copied as a pair, which also keeps "\[" from opening a class and "\]"
        // from closing one.
        default:
          out += '\\';
          out += next;
          continue;
      }
    }
    // Inside a class only an unescaped "]" ends it, and a "." stays a literal point.
    if (in_class) {
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      // A "]" right after "[" or "[^" is a literal member.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    // Outside a class a point matches any code point but a line feed, so a carriage return
    // matches.
    if (c == '.') {
      out += R"([^\n])";
      continue;
    }
    out += c;
  }
  return out;
}

RegexMatch::RegexMatch(std::string_view subject, std::vector<size_t> offsets)
    : subject_(subject), offsets_(std::move(offsets)) {}

bool RegexMatch::matched(int index) const {
  // offsets_ holds one start/end pair per group, so group 1 sits in slots 2 and 3. An index past
  // the stored pairs, or a start of PCRE2_UNSET, counts as not taking part.
  const size_t slot = static_cast<size_t>(index) * 2;
  return slot + 1 < offsets_.size() && offsets_[slot] != PCRE2_UNSET;
}

std::string_view RegexMatch::group(int index) const {
  if (!matched(index)) return {};
  return subject_.substr(begin(index), end(index) - begin(index));
}

size_t RegexMatch::begin(int index) const { return offsets_[static_cast<size_t>(index) * 2]; }
size_t RegexMatch::end(int index) const { return offsets_[static_cast<size_t>(index) * 2 + 1]; }

// Keeps the PCRE2 type out of the header. pcre2_code_free does nothing with a null pointer, so the
// empty Compiled left by a failed compile is destroyed without effect when the constructor throws.
struct Regex::Compiled {
  pcre2_code* code = nullptr;
  ~Compiled() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, unsigned flags)
    : pattern_(pattern), compiled_(std::make_unique<Compiled>()) {
  const std::string expanded = expand_pattern_classes(pattern);
  // PCRE2_MATCH_INVALID_UTF lets subjects with ill-formed UTF-8 be matched rather than rejected;
  // the bad bytes themselves never match.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & kCaseless) options |= PCRE2_CASELESS;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // Only a line feed counts as a newline, which decides where "$" may match before the end.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expanded.data()), expanded.size(),
                                  options, &error_code, &error_offset, context);
  // The context is needed only while compiling.
  pcre2_compile_context_free(context);
  if (compiled_->code == nullptr) {
    throw std::invalid_argument("bad pattern " + pattern_ + ": " + error_text(error_code));
  }
  pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::run(std::string_view subject, size_t start,
                                     unsigned options) const {
  // Match data is made per call and sized from the pattern's group count, so run keeps no mutable
  // state in the Regex and can stay const.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  const int result = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                 subject.size(), start, options, data, nullptr);
  std::optional<RegexMatch> found;
  if (result >= 0) {
    const uint32_t pairs = pcre2_get_ovector_count(data);
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
    // All pairs are copied, unset ones included, so matched can tell groups that did not take
    // part.
    found.emplace(subject, std::vector<size_t>(vector, vector + pairs * 2));
  } else if (result != PCRE2_ERROR_NOMATCH) {
    pcre2_match_data_free(data);
    throw std::runtime_error("regex match failed for " + pattern_ + ": " + error_text(result));
  }
  pcre2_match_data_free(data);
  return found;
}

// A start above zero still lets lookbehind see earlier bytes, but "^" no longer matches at start.
std::optional<RegexMatch> Regex::search(std::string_view subject, size_t start) const {
  return run(subject, start, 0);
}

std::optional<RegexMatch> Regex::match_prefix(std::string_view subject) const {
  return run(subject, 0, PCRE2_ANCHORED);
}

std::optional<RegexMatch> Regex::match_full(std::string_view subject) const {
  // The match must also end at the end of the subject, so \d+ fails on "12x" though it matches at
  // its start.
  return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

}  // namespace zelvane::text
