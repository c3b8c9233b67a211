// The answers a route can give, and the layer's own error pages.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "app/web/web.h"
#include "platform/temp_file.h"

namespace zelvane::app::web {
namespace {

struct ErrorText {
  int status;
  const char* title;
  const char* description;
};

// error_page finds a status here by linear search. A status missing from the table gets a bare
// page whose title is only the number.
constexpr ErrorText kErrorTexts[] = {
    {400, "Bad Request", "The browser sent a request that this server could not understand."},
    {403, "Forbidden", "You don't have the permission to access the requested resource."},
    {404, "Not Found", "The requested URL was not found on the server."},
    {405, "Method Not Allowed", "The method is not allowed for the requested URL."},
    {413, "Request Entity Too Large", "The data value transmitted exceeds the capacity limit."},
    {415, "Unsupported Media Type",
     "The server does not support the media type transmitted in the request."},
    {500, "Internal Server Error",
     "The server encountered an internal error and was unable to complete your request."},
    {503, "Service Unavailable", "The server is stopping and takes no further requests."},
};

// The download name as a header parameter: plain ASCII quoted, anything
// else also in the RFC 5987 form.
std::string disposition(const std::string& download_name) {
  bool ascii = true;
  std::string quoted;
  for (const char c : download_name) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes mark the name as needing the encoded form. Those bytes, and any byte from 0x7F
    // up, are left out of the quoted value.
    if (byte >= 0x80 || byte < 0x20) ascii = false;
    // A quote or backslash gets a backslash before it, so a"b becomes filename="a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    if (byte >= 0x20 && byte < 0x7F) quoted += c;
  }
  std::string value = "attachment; filename=\"" + quoted + "\"";
  if (!ascii) {
    std::ostringstream encoded;
    constexpr const char* kHex = "0123456789ABCDEF";
    for (const char c : download_name) {
      const auto byte = static_cast<unsigned char>(c);
      // Letters, digits, '.', '-' and '_' pass as they are; every other byte becomes %XX. So
      // "é.pdf" (UTF-8 bytes C3 A9) gives filename*=UTF-8''%C3%A9.pdf, beside the quoted ".pdf".
      if (std::isalnum(byte) || c == '.' || c == '-' || c == '_') {
        encoded << c;
      } else {
        encoded << '%' << kHex[byte >> 4] << kHex[byte & 0x0F];
      }
    }
    value += "; filename*=UTF-8''" + encoded.str();
  }
  return value;
}

}  // namespace

std::string dump_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

Response Response::json(const nlohmann::ordered_json& value, int status) {
  return json_text(dump_json(value), status);
}

Response Response::json_text(std::string text, int status) {
  Response answer{status, "application/json", std::move(text), {}};
  answer.not_stored();
  return answer;
}

Response Response::redirect(const std::string& location, int status) {
  std::string body =
      "<!doctype html>\n<html lang=en>\n<title>Redirecting...</title>\n"
      "<h1>Redirecting...</h1>\n<p>You should be redirected automatically to the "
      "target URL: <a href=\"" +
      location + "\">" + location + "</a>.</p>\n";
  Response answer{status, "text/html; charset=utf-8", std::move(body), {{"Location", location}}};
  answer.not_stored();
  return answer;
}

// With no content type and no body, fill sets no content, so only the status and headers go out.
Response Response::empty(int status) { return Response{status, "", "", {}}; }

Response Response::html(std::string body, int status) {
  return Response{status, "text/html; charset=utf-8", std::move(body), {}};
}

Response Response::file(const std::string& path, const std::string& content_type,
                        const std::optional<std::string>& download_name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  // The whole file is read into memory as the body.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() catches a read error after the open succeeded.
  if (in.bad()) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  Response response{200, content_type, std::move(content), {}};
  if (download_name)
    response.headers.emplace_back("Content-Disposition", disposition(*download_name));
  return response;
}

Response Response::temporary_file(const std::string& path, const std::string& content_type,
                                  const std::optional<std::string>& download_name) {
  // The destructor removes the file when the function returns or throws, so the body is read first
  // and a failed read still deletes the file. It holds a reference, which stays valid because path
  // outlives it.
  struct Remover {
    const std::string& path;
    ~Remover() { platform::remove_temp_file(path); }
  } remover{path};
  Response answer = file(path, content_type, download_name);
  answer.not_stored();
  return answer;
}

// Each call appends another header, and the builders here call it once per response.
void Response::not_stored() { headers.emplace_back("Cache-Control", "no-store"); }

Response Response::error_page(int status) {
  for (const ErrorText& text : kErrorTexts) {
    if (text.status != status) continue;
    std::string body = "<!doctype html>\n<html lang=en>\n<title>" + std::to_string(status) + " " +
                       text.title + "</title>\n<h1>" + text.title + "</h1>\n<p>" +
                       text.description + "</p>\n";
    return html(std::move(body), status);
  }
  return html("<!doctype html>\n<title>" + std::to_string(status) + "</title>\n", status);
}

}  // namespace zelvane::app::web
