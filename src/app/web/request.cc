// Reading a request: form fields, uploaded parts and JSON bodies, with the
// size limits checked while the bytes arrive.
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/web/web.h"
#include "platform/private_file.h"
#include "text/text.h"

namespace zelvane::app::web {
namespace {

// The media type without parameters, in lower case.
std::string media_type(const std::string& content_type) {
  // Everything before the first ';' is lowered and trimmed of blanks and tabs, so "Text/HTML ;
  // charset=utf-8" gives "text/html". An empty or all-blank header gives an empty string.
  std::string type = text::to_lower(content_type.substr(0, content_type.find(';')));
  const auto first = type.find_first_not_of(" \t");
  const auto last = type.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : type.substr(first, last - first + 1);
}

// Accepts exactly "application/json", or an application type with something before a "+json"
// suffix. So "application/ld+json" passes, while "application/+json" (17 characters, not more than
// 12 + 5) and "text/json" do not. The type must already be lowered, as media_type returns it.
bool is_json_type(const std::string& type) {
  constexpr std::string_view kApplication = "application/";
  constexpr std::string_view kJsonSuffix = "+json";
  if (type == "application/json") return true;
  return type.size() > kApplication.size() + kJsonSuffix.size() && type.starts_with(kApplication) &&
         type.ends_with(kJsonSuffix);
}

// Decodes one component of an urlencoded body ('+' is a blank). The
// server's decoder also reads the non-standard "%uXXXX", which no browser
// sends; its percent sign is escaped first so that such text stays as sent.
std::string url_decode(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    escaped += text[i];
    // For "%u0041" the copy becomes "%25u0041", which decodes back to the literal "%u0041".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'u') escaped += "25";
  }
  return httplib::detail::decode_url(escaped, true);
}

// Splits on '&', then on the first '=' of each pair, and decodes name and value separately, so
// "a=1&b&c=x=y" gives (a,1), (b,""), (c,"x=y"). Empty pairs from "&&" or a trailing '&' are
// skipped, and repeated names are all kept in body order. The '<=' lets the last pair be read,
// even though no '&' follows it.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      if (equals == std::string_view::npos) {
        fields.emplace_back(url_decode(pair), "");
      } else {
        fields.emplace_back(url_decode(pair.substr(0, equals)),
                            url_decode(pair.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return fields;
}

// Passes every event on to the handler and stops at nesting deeper than
// kMaxJsonDepth. The parser itself keeps no call stack per level.
class DepthLimit : public JsonHandler {
 public:
  explicit DepthLimit(JsonHandler& inner) : inner_(inner) {}

  bool null() override { return inner_.null(); }
  bool boolean(bool value) override { return inner_.boolean(value); }
  bool number_integer(number_integer_t value) override { return inner_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return inner_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) override {
    return inner_.number_float(value, text);
  }
  bool string(string_t& value) override { return inner_.string(value); }
  bool binary(binary_t& value) override { return inner_.binary(value); }
  // Objects and arrays share one depth count. The first opening that takes it past kMaxJsonDepth
  // returns false, which stops the library's SAX parser and makes sax_parse report failure.
  bool start_object(std::size_t elements) override {
    return ++depth_ <= kMaxJsonDepth && inner_.start_object(elements);
  }
  bool key(string_t& value) override { return inner_.key(value); }
  bool end_object() override {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t elements) override {
    return ++depth_ <= kMaxJsonDepth && inner_.start_array(elements);
  }
  bool end_array() override {
    --depth_;
    return inner_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) override {
    return inner_.parse_error(position, last_token, error);
  }

 private:
  JsonHandler& inner_;
  int depth_ = 0;
};

// The declared Content-Length when it is a plain number, else 0.
size_t declared_length(const std::string& header) {
  size_t length = 0;
  // Only digits that fill the whole header count. "12abc", an empty header or a value too large
  // for size_t all give 0, and the body then grows as it arrives.
  const auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), length);
  return error == std::errc() && end == header.data() + header.size() ? length : 0;
}

}  // namespace

bool parse_json(std::string_view text, JsonHandler& handler) {
  DepthLimit limited(handler);
  return nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &limited);
}

HttpError::HttpError(int status)
    : std::runtime_error("HTTP " + std::to_string(status)), status_(status) {}

void FilePart::save(const std::string& path) const { platform::write_private_file(path, content); }

Request::Request(std::string method, std::string path, std::map<std::string, std::string> headers,
                 Session session, BodySource body)
    : method_(std::move(method)),
      path_(std::move(path)),
      session_(std::move(session)),
      body_(std::move(body)) {
  // Names are stored lowered, so header() finds them in any case. If two names differ only in
  // case, the one later in map order overwrites the other.
  for (auto& [name, value] : headers) headers_[text::to_lower(name)] = std::move(value);
}

std::string Request::header(const std::string& name) const {
  const auto found = headers_.find(text::to_lower(name));
  return found == headers_.end() ? std::string() : found->second;
}

std::string Request::read_raw_body() {
  // The body can be read once. A second call, a call after read_form has taken the body, or a
  // request without a body reader returns an empty string.
  if (body_consumed_ || !body_.read_raw) {
    body_consumed_ = true;
    return {};
  }
  body_consumed_ = true;
  std::string body;
  // Room for the whole body at once: growing by doubling would need half as
  // much again while the last copy is made.
  body.reserve(std::min(declared_length(header("Content-Length")), kMaxContentLength));
  bool too_large = false;
  const bool complete = body_.read_raw([&](const char* data, size_t size) {
    // The limit is checked before appending, so the string never holds more than kMaxContentLength
    // bytes. Returning false stops the reader.
    if (body.size() + size > kMaxContentLength) {
      too_large = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  // A failed read marks the body failed, and the server then closes the connection instead of
  // draining it. Our own limit, or a 413 from the server's reader, gives 413; any other break
  // gives 400.
  if (!complete) {
    body_failed_ = true;
    const int status = body_.failed_status ? body_.failed_status() : 0;
    throw HttpError(too_large || status == 413 ? 413 : 400);
  }
  return body;
}

void Request::read_form() {
  // The flag is set before reading, so a failure thrown below is not retried by the next form() or
  // files() call; those calls see whatever was collected.
  if (form_read_) return;
  form_read_ = true;
  if (body_consumed_) return;
  const std::string type = media_type(header("Content-Type"));
  if (body_.is_multipart && body_.read_multipart) {
    body_consumed_ = true;
    size_t total = 0;
    bool too_large = false;
    // Where the bytes of the current part go.
    std::string* current = nullptr;
    bool current_is_file = false;
    std::string current_content_type;
    // A field without content that came with a content type is what a
    // browser sends for a file input with nothing chosen: a file part.
    const auto finish_part = [&] {
      // Only a finished text field that came with a content type and got no bytes becomes a
      // FilePart with an empty filename. That field is always fields_.back(), since current was
      // pointed at it.
      if (current == nullptr || current_is_file || current_content_type.empty() ||
          !current->empty()) {
        return;
      }
      parts_.push_back(FilePart{std::move(fields_.back().first), "", current_content_type, {}});
      fields_.pop_back();
    };
    const bool complete = body_.read_multipart(
        [&](const std::string& name, const std::string& filename, const std::string& content_type) {
          finish_part();
          // Fields and files are counted together: with a limit of N, the part that would be
          // number N+1 stops the read as too large.
          if (fields_.size() + parts_.size() >= kMaxFormParts) {
            too_large = true;
            return false;
          }
          current_is_file = !filename.empty();
          current_content_type = content_type;
          if (current_is_file) {
            parts_.push_back(FilePart{name, filename, content_type, {}});
            current = &parts_.back().content;
          } else {
            fields_.emplace_back(name, "");
            current = &fields_.back().second;
          }
          return true;
        },
        [&](const char* data, size_t size) {
          // total counts the bytes of every part, so files are bounded only by kMaxContentLength
          // in sum. Each text field is also held to kMaxFormTextLength. Data before any part
          // header has nowhere to go and is refused.
          total += size;
          if (current == nullptr || total > kMaxContentLength ||
              (!current_is_file && current->size() + size > kMaxFormTextLength)) {
            too_large = true;
            return false;
          }
          current->append(data, size);
          return true;
        });
    if (!complete) {
      body_failed_ = true;
      const int status = body_.failed_status ? body_.failed_status() : 0;
      throw HttpError(too_large || status == 413 ? 413 : 400);
    }
    finish_part();
    return;
  }
  if (type == "application/x-www-form-urlencoded") {
    const std::string body = read_raw_body();
    // This limit is on the whole encoded body, not on each field, and is checked after the read,
    // which itself stops at kMaxContentLength.
    if (body.size() > kMaxFormTextLength) throw HttpError(413);
    fields_ = parse_urlencoded(body);
  }
}

// With a repeated name, the first value in body order wins. A request with no form, or with
// another content type, gives nullopt.
std::optional<std::string> Request::form(const std::string& name) {
  read_form();
  for (const auto& [field, value] : fields_) {
    if (field == name) return value;
  }
  return std::nullopt;
}

std::string Request::form(const std::string& name, const std::string& fallback) {
  return form(name).value_or(fallback);
}

std::vector<const FilePart*> Request::files(const std::string& name) {
  read_form();
  std::vector<const FilePart*> found;
  for (const FilePart& part : parts_) {
    if (part.name == name) found.push_back(&part);
  }
  return found;
}

const FilePart* Request::file(const std::string& name) {
  const auto found = files(name);
  // An empty file input yields a part without a filename (see finish_part). files() lists that
  // part, but file() treats it as no file.
  if (found.empty() || found.front()->filename.empty()) return nullptr;
  return found.front();
}

void Request::read_json(JsonHandler& handler) {
  // The type is checked before the body is read, so a 415 leaves the body for the server to drain.
  // A body that was already consumed parses as empty text and gives 400.
  if (!is_json_type(media_type(header("Content-Type")))) throw HttpError(415);
  const std::string body = read_raw_body();
  if (!parse_json(body, handler)) throw HttpError(400);
}

Session::Session(nlohmann::ordered_json data) : data_(std::move(data)) {
  // Any value that is not an object, null included, becomes an empty object, so get, set and clear
  // can treat data_ as a map.
  if (!data_.is_object()) data_ = nlohmann::ordered_json::object();
}

nlohmann::ordered_json Session::get(const std::string& key) const {
  const auto found = data_.find(key);
  return found == data_.end() ? nlohmann::ordered_json() : *found;
}

void Session::set(const std::string& key, nlohmann::ordered_json value) {
  data_[key] = std::move(value);
  // The flag is set even when the value is unchanged, and the server re-signs the cookie whenever
  // it is set.
  modified_ = true;
}

void Session::clear() {
  data_ = nlohmann::ordered_json::object();
  // With the data empty and the flag set, the server sends an expired cookie if the request
  // brought one, and nothing otherwise.
  modified_ = true;
}

}  // namespace zelvane::app::web
