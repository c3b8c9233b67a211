// The system's JSON text: the written form (two-space indentation, pure ASCII
// with \u escapes, members in document order) and a strict reader whose
// errors name what was expected or found and where, by line, column and char.
// A number that no JSON number type holds exactly (an integer beyond 64 bits,
// a value beyond the range of a double) is read as its text and written back
// as read.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::json {

// ---- Numbers kept as text ----

// A number held as the text it was written in.
nlohmann::ordered_json number_text(std::string_view literal);
// The text of a number held as text; nothing for any other value.
std::optional<std::string_view> as_number_text(const nlohmann::ordered_json& value);

// ---- Writing ----

// `value` in the written form: two spaces per level, "{}" and "[]" for empty
// containers, ": " after keys, every character outside space..'~' escaped
// (\" \\ \n \r \t \b \f, else \u with four lower-case hex digits, surrogate
// pairs above U+FFFF), line feeds between lines and none after the last.
// Invalid UTF-8 in a text is written as \ufffd.
std::string write(const nlohmann::ordered_json& value);

// Appends `value` in the written form as though it stood at nesting `level`:
// its inner lines are indented by 2 * (level + 1) spaces and its closing
// bracket by 2 * level. Lets a caller compose a document from pieces.
void append_written(std::string& out, const nlohmann::ordered_json& value, int level);

// Appends `text` as a quoted JSON string in the written form's escaping.
void append_quoted(std::string& out, std::string_view text);

// `value` on one line with no blanks, escaped like the written form: the
// text of an HTTP answer.
std::string write_compact(const nlohmann::ordered_json& value);

// ---- Reading ----

// Where and why a text failed to read. `line` and `column` count from 1,
// `offset` from 0, all in characters (code points), not bytes.
struct ReadError {
  std::string what;  // e.g. "Expecting value"
  size_t line = 1;
  size_t column = 1;
  size_t offset = 0;

  // "<what>: line L column C (char N)"
  std::string description() const;
};

struct ReadResult {
  std::optional<nlohmann::ordered_json> value;
  ReadError error;  // meaningful only when `value` is empty

  bool ok() const { return value.has_value(); }
};

// Reads one JSON value that must span the whole text (white space around it
// allowed). Strict: the text must be well-formed UTF-8 without a leading
// byte-order mark; no control characters inside strings; no NaN, Infinity,
// comments or trailing commas; a \u escape of a surrogate must be paired.
// A repeated key keeps its first place and takes the last value.
ReadResult read(std::string_view text);

}  // namespace zelvane::json
