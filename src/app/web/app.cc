// Routing by path and method, static files and page templates.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kainjow/mustache.hpp>
#include <stdexcept>

#include "app/web/web.h"
#include "platform/log.h"

namespace zelvane::app::web {
namespace {

// Paths with this prefix never reach the route table: it is cut off and the rest is looked up
// under the static folder.
constexpr std::string_view kStaticPrefix = "/static/";

const char* method_name(Method method) { return method == Method::kGet ? "GET" : "POST"; }

// A GET route also answers HEAD; a POST route answers only POST.
bool matches(Method method, const std::string& request_method) {
  if (method == Method::kGet) return request_method == "GET" || request_method == "HEAD";
  return request_method == "POST";
}

struct ContentType {
  const char* extension;
  const char* type;
};

// Looked up by the lowercased extension, so "logo.SVG" gives image/svg+xml; any other extension,
// or none, falls back to application/octet-stream.
constexpr ContentType kContentTypes[] = {
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".pdf", "application/pdf"},
};

std::string content_type_for(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const ContentType& known : kContentTypes) {
    if (extension == known.extension) return known.type;
  }
  return "application/octet-stream";
}

}  // namespace

App::App(Settings settings) : settings_(std::move(settings)) {}
App::~App() = default;

// Routes are kept in the order they are added, and find takes the first one whose path and method
// both fit.
void App::route(const std::string& path, Method method, Handler handler) {
  routes_.push_back(Route{path, method, std::move(handler)});
}

// path_known tells handle whether any route has this path, so that a wrong method gets 405 rather
// than 404.
const App::Route* App::find(const std::string& path, const std::string& method,
                            bool& path_known) const {
  path_known = false;
  for (const Route& route : routes_) {
    if (route.path != path) continue;
    path_known = true;
    if (matches(route.method, method)) return &route;
  }
  return nullptr;
}

// An HttpError becomes the error page for its own status; any other exception is logged with path
// and method and becomes 500.
Response App::handle(Request& request) const {
  const std::string& path = request.path();
  try {
    if (path.starts_with(kStaticPrefix)) {
      if (request.method() != "GET" && request.method() != "HEAD") {
        Response refused = Response::error_page(405);
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
      }
      return serve_static(path.substr(kStaticPrefix.size()));
    }
    bool path_known = false;
    const Route* route = find(path, request.method(), path_known);
    if (route == nullptr && !path_known) return Response::error_page(404);
    // Allow lists every route on the path, a GET route as "GET, HEAD": a path with a GET and a
    // POST route gives "GET, HEAD, POST".
    if (route == nullptr) {
      std::string allowed;
      for (const Route& candidate : routes_) {
        if (candidate.path != path) continue;
        if (!allowed.empty()) allowed += ", ";
        allowed += candidate.method == Method::kGet ? "GET, HEAD" : method_name(candidate.method);
      }
      Response refused = Response::error_page(405);
      refused.headers.emplace_back("Allow", allowed);
      return refused;
    }
    return route->handler(request);
  } catch (const HttpError& error) {
    return Response::error_page(error.status());
  } catch (const std::exception& error) {
    platform::get_logger("zelvane")->error("Exception on {} [{}]: {}", path, request.method(),
                                           error.what());
    return Response::error_page(500);
  } catch (...) {
    platform::get_logger("zelvane")->error("Exception on {} [{}]: unknown failure", path,
                                           request.method());
    return Response::error_page(500);
  }
}

// Serves a file only when its real path, links resolved, lies inside the
// real static folder.
Response App::serve_static(const std::string& relative_path) const {
  namespace fs = std::filesystem;
  // An empty name or one holding a NUL byte gives 404 before the file system is touched.
  if (relative_path.empty() || relative_path.find('\0') != std::string::npos) {
    return Response::error_page(404);
  }
  std::error_code error;
  // canonical fails when the folder does not exist, which also answers 404.
  const fs::path root = fs::canonical(settings_.static_folder, error);
  if (error) return Response::error_page(404);
  // relative_path() drops a leading root, so "/a.css" is joined as "a.css"; canonical then
  // resolves ".." and links, so the result may lie outside the root.
  const fs::path target = fs::canonical(root / fs::path(relative_path).relative_path(), error);
  // Directories and missing files give 404.
  if (error || !fs::is_regular_file(target, error)) return Response::error_page(404);
  // With root /srv/static, "../x" resolves to /srv/x; the two paths first differ at "static"
  // against "x", so root_end is not root.end() and the answer is 404.
  const auto [root_end, unused] =
      std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (root_end != root.end()) return Response::error_page(404);
  return Response::file(target.string(), content_type_for(target));
}

// The template is read and parsed on every call; a missing or invalid template throws, which
// handle turns into a 500 page when a route renders it.
Response App::render(const std::string& name, const Variables& variables) const {
  const std::string path = settings_.template_folder + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("template not found: " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  kainjow::mustache::mustache page(text);
  if (!page.is_valid()) throw std::runtime_error("template " + name + ": " + page.error_message());
  kainjow::mustache::data data;
  for (const auto& [key, value] : variables) data.set(key, value);
  Response rendered = Response::html(page.render(data));
  rendered.not_stored();
  return rendered;
}

}  // namespace zelvane::app::web
