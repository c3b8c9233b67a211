// A small wrapper over PCRE2 in UTF mode in which "\s", "\d", "\w" and "."
// follow the text conventions of text.h rather than PCRE2's own classes:
// \s is the white-space set of is_space, \d a Unicode decimal digit (Nd),
// \w the underscore or a letter or number (L, N), "." anything but a line feed.
// A Regex is compiled once and is safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::text {

// The outcome of one successful match. It refers to the subject it was
// matched against, which must outlive it.
class RegexMatch {
 public:
  RegexMatch(std::string_view subject, std::vector<size_t> offsets);

  // Whether group `index` took part in the match (group 0 always does).
  bool matched(int index) const;
  // The text of group `index`; empty when it did not take part.
  std::string_view group(int index = 0) const;
  // Byte offsets of group `index` in the subject.
  size_t begin(int index = 0) const;
  size_t end(int index = 0) const;

 private:
  std::string_view subject_;
  std::vector<size_t> offsets_;
};

class Regex {
 public:
  enum Flags : unsigned { kNone = 0, kCaseless = 1u << 0 };

  // Throws std::invalid_argument when the pattern does not compile.
  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The leftmost match at or after byte offset `start`.
  std::optional<RegexMatch> search(std::string_view subject, size_t start = 0) const;
  // A match that begins exactly at the start of `subject`.
  std::optional<RegexMatch> match_prefix(std::string_view subject) const;
  // A match that spans the whole of `subject`.
  std::optional<RegexMatch> match_full(std::string_view subject) const;

 private:
  std::optional<RegexMatch> run(std::string_view subject, size_t start, unsigned options) const;

  std::string pattern_;  // as given, for failure messages
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// The pattern with \s, \S, \d, \D, \w, \W and "." written out as explicit
// classes; exposed for tests.
std::string expand_pattern_classes(std::string_view pattern);

}  // namespace zelvane::text
