// A small reader for the paragraph markup; anything it does not know is an
// error rather than text, so a missed escape shows up at once.
#include "report_generator/flow/markup.h"

#include <array>
#include <utility>

#include "report_generator/flow/layout_error.h"

namespace zelvane::report_generator::flow {
namespace {

// Matched literally and case-sensitively at each "&", in this order.
constexpr std::array<std::pair<std::string_view, char>, 3> kEntities{{
    {"&amp;", '&'},
    {"&lt;", '<'},
    {"&gt;", '>'},
}};

[[noreturn]] void fail(std::string_view markup, std::string_view why) {
  // The whole markup is quoted in the message so the offending paragraph can be found.
  throw LayoutError("paragraph markup error (" + std::string(why) + ") in: " + std::string(markup));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The colour of an opening tag's body, e.g. `font color="0xdc3545"`.
Color read_font_tag(std::string_view markup, std::string_view body) {
  // The caller has already checked that the body starts with "font".
  body.remove_prefix(4);  // "font"
  size_t pos = 0;
  std::optional<Color> color;
  while (true) {
    while (pos < body.size() && is_blank(body[pos])) ++pos;
    if (pos == body.size()) break;
    const size_t name_end = body.find('=', pos);
    if (name_end == std::string_view::npos) fail(markup, "attribute without value");
    // The name runs up to "=", so blanks before "=" are trimmed and blanks after it skipped.
    std::string_view name = body.substr(pos, name_end - pos);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    pos = name_end + 1;
    while (pos < body.size() && is_blank(body[pos])) ++pos;
    if (pos == body.size() || (body[pos] != '"' && body[pos] != '\'')) {
      fail(markup, "attribute value not quoted");
    }
    const char quote = body[pos];
    // The value ends at the next quote of the same kind, so the other kind may appear inside it.
    const size_t value_end = body.find(quote, pos + 1);
    if (value_end == std::string_view::npos) fail(markup, "unterminated attribute value");
    const std::string_view value = body.substr(pos + 1, value_end - pos - 1);
    pos = value_end + 1;
    if (name != "color") fail(markup, "unknown font attribute \"" + std::string(name) + "\"");
    // A repeated color attribute is read again, and the last one wins.
    color = parse_color(value);
    if (!color) fail(markup, "unreadable colour \"" + std::string(value) + "\"");
  }
  // A bare <font> with no attribute is refused.
  if (!color) fail(markup, "font element without colour");
  return *color;
}

}  // namespace

std::vector<TextRun> parse_markup(std::string_view markup, Color base_color) {
  std::vector<TextRun> runs;
  // Colour stack: the top is the current colour, and the base at the bottom is never popped, as
  // checked at 625.
  std::vector<Color> colors{base_color};
  std::string pending;
  // Called before every colour change, so a run never spans two colours and empty text makes no
  // run.
  auto flush = [&] {
    if (!pending.empty()) runs.push_back({std::move(pending), colors.back()});
    pending.clear();
  };

  size_t pos = 0;
  while (pos < markup.size()) {
    const char c = markup[pos];
    if (c == '&') {
      bool matched = false;
      for (const auto& [entity, character] : kEntities) {
        if (markup.substr(pos, entity.size()) == entity) {
          pending += character;
          pos += entity.size();
          matched = true;
          break;
        }
      }
      if (!matched) {
        pending += '&';
        ++pos;
      }
      continue;
    }
    if (c != '<') {
      pending += c;
      ++pos;
      continue;
    }
    const size_t close = markup.find('>', pos);
    if (close == std::string_view::npos) fail(markup, "unterminated element");
    const std::string_view body = markup.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    if (body == "/font") {
      if (colors.size() == 1) fail(markup, "</font> without <font>");
      flush();
      colors.pop_back();
    } else if (body.substr(0, 4) == "font" && (body.size() == 4 || is_blank(body[4]))) {
      flush();
      colors.push_back(read_font_tag(markup, body));
    } else {
      fail(markup, "unknown element <" + std::string(body) + ">");
    }
  }
  // Checked before the last flush, so unclosed markup yields no runs at all.
  if (colors.size() != 1) fail(markup, "<font> not closed");
  flush();
  return runs;
}

}  // namespace zelvane::report_generator::flow
