// The log line layout and the escaping of what a client can put into a line.
#include "platform/log.h"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>

namespace zelvane::platform {
namespace {

// One labelled input and its expected escaping; `what` is streamed into the failure message so a
// failing case can be told apart from the others in the loop.
struct EscapeCase {
  const char* what;
  std::string_view text;
  std::string_view escaped;
};

TEST(EscapeLogText, ControlsAndIllFormedBytesAreEscapedTextStays) {
  // The case with NUL is built with an explicit length of 8, because a string_view made from a
  // bare literal would stop at the first NUL and drop the rest.
  const EscapeCase cases[] = {
      {"plain", "GET /api/status HTTP/1.1", "GET /api/status HTTP/1.1"},
      {"letters beyond ASCII", "\xC5\x81ukasz \xE2\x82\xAC \xF0\x9F\x8D\xB0",
       "\xC5\x81ukasz \xE2\x82\xAC \xF0\x9F\x8D\xB0"},
      {"a real replacement character", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"terminal escape", "\x1b[2Jred", "\\x1b[2Jred"},
      {"line end, tab, NUL, DEL", std::string_view("a\nb\tc\0d\x7f", 8),
       "a\\x0ab\\x09c\\x00d\\x7f"},
      {"C1 control",
       "\xC2\x9B"
       "31m",
       "\\xc2\\x9b31m"},
      {"stray bytes", "\xff\x80x", "\\xff\\x80x"},
      {"cut sequence at the end", "ok\xE2\x82", "ok\\xe2\\x82"},
      {"cut sequence before ASCII", "\xE2\x82z", "\\xe2\\x82z"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(escape_log_text(c.text), c.escaped) << c.what;
  }
}

// The logger name and level label come out as they are, while the message's control bytes are
// escaped and its non-ASCII letter is kept.
TEST(LineFormatter, EscapesTheMessageOnly) {
  const std::string text = "\x1b]0;title\x07 \xC5\x81";
  const spdlog::details::log_msg message("zelvane", spdlog::level::warn, text);
  spdlog::memory_buf_t line;
  make_line_formatter()->format(message, line);
  const std::string written(line.data(), line.size());
  // A substring search rather than equality, because the line begins with a local-time timestamp
  // that differs on every run.
  EXPECT_NE(written.find(" [WARNING] zelvane: \\x1b]0;title\\x07 \xC5\x81\n"), std::string::npos)
      << written;
}

}  // namespace
}  // namespace zelvane::platform
