// The web layer: routes by path and method, requests with their form fields,
// uploaded parts, JSON bodies and signed session, and the answers a route
// gives. The HTTP server underneath stays behind this header.
//
// A route is a function from Request to Response. It reads what it needs of
// the request; a body that breaks the limits or is not the JSON asked for
// ends the route with the layer's own error page (HttpError). Any other
// exception escaping a route becomes the layer's 500 page and an ERROR log
// line; its text never reaches the browser. Routes run on parallel threads,
// one per connection: the App is only read once it runs.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::app::web {

// Limits on what a request may carry; beyond them the answer is 413.
inline constexpr std::size_t kMaxContentLength = 52428800;
inline constexpr std::size_t kMaxFormParts = 1000;
inline constexpr std::size_t kMaxFormTextLength = 500000;
// JSON nested deeper than this is refused like malformed JSON, so that no
// body can exhaust the stack of whatever walks the value later.
inline constexpr int kMaxJsonDepth = 500;

// Receives a JSON value as a series of events (nlohmann's SAX interface), so
// that a reader keeps only what it needs of a large value.
using JsonHandler = nlohmann::json_sax<nlohmann::ordered_json>;

// Parses `text` as one JSON value through `handler`. False when the text is
// not JSON, nests deeper than kMaxJsonDepth, or the handler stopped;
// exceptions thrown by the handler pass through.
bool parse_json(std::string_view text, JsonHandler& handler);

// Ends a route with the layer's standard error page for `status`
// (400, 403, 404, 405, 413, 415, 500, 503).
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(int status);
  int status() const { return status_; }

 private:
  int status_;
};

// One uploaded part of a multipart body that carries a file.
struct FilePart {
  std::string name;          // the form field
  std::string filename;      // as the browser sent it; may be empty
  std::string content_type;  // as sent
  std::string content;       // the whole content, bytes as sent

  // Writes the whole content to `path`, replacing what is there, and closes
  // the file. Throws std::system_error on failure.
  void save(const std::string& path) const;
};

// The session of one browser, kept in a signed cookie: a JSON object read
// and written as a mapping. Changes are sent back with the answer.
class Session {
 public:
  Session() = default;
  explicit Session(nlohmann::ordered_json data);

  // The value under `key`, or null when absent.
  nlohmann::ordered_json get(const std::string& key) const;
  void set(const std::string& key, nlohmann::ordered_json value);
  void clear();

  const nlohmann::ordered_json& data() const { return data_; }
  bool modified() const { return modified_; }

 private:
  nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
  bool modified_ = false;
};

// Where a request's body comes from: the server hands over the bytes as they
// arrive. Both return false when the body cannot be read whole (the
// receiver said stop, the connection failed, the multipart form is broken).
struct BodySource {
  using Receiver = std::function<bool(const char* data, std::size_t size)>;
  // Called at the start of each multipart part with its field name, file
  // name ("" when none was given) and content type ("" when none).
  using PartStart = std::function<bool(const std::string& name, const std::string& filename,
                                       const std::string& content_type)>;
  std::function<bool(const Receiver&)> read_raw;
  std::function<bool(const PartStart&, const Receiver&)> read_multipart;
  bool is_multipart = false;
  // The status the server gave a failed read (413 for a declared length
  // beyond the limit), or 0.
  std::function<int()> failed_status;
};

class Request {
 public:
  Request(std::string method, std::string path, std::map<std::string, std::string> headers,
          Session session, BodySource body);

  const std::string& method() const { return method_; }
  const std::string& path() const { return path_; }
  // A header's value ("" when absent); names compare without case.
  std::string header(const std::string& name) const;

  // A form field of an urlencoded or multipart body. A multipart part is a
  // field unless it carries a file name (see files()).
  std::optional<std::string> form(const std::string& name);
  std::string form(const std::string& name, const std::string& fallback);

  // Every file part under `name`, in the order sent (file names may be
  // empty). The parts live as long as the request. A part is a file when it
  // names a file; the server reports `filename=""` like no file name at
  // all, so a part without one counts as a file only when it comes as a
  // browser sends a file input with nothing chosen: a content type and no
  // content.
  std::vector<const FilePart*> files(const std::string& name);
  // The first file part under `name`; null when there is none or when it
  // was sent without a file name.
  const FilePart* file(const std::string& name);

  // Reads the body as one JSON value through `handler`: 415 unless the
  // content type is application/json or application/<something>+json, 400
  // when parse_json() fails (an empty body included). Exceptions thrown by
  // the handler pass through.
  void read_json(JsonHandler& handler);

  Session& session() { return session_; }
  // Whether the body has been read (the server drains what is left).
  bool body_consumed() const { return body_consumed_; }
  // Whether reading the body failed part-way (the connection cannot go on).
  bool body_failed() const { return body_failed_; }

 private:
  void read_form();
  std::string read_raw_body();

  std::string method_;
  std::string path_;
  std::map<std::string, std::string> headers_;  // names in lower case
  Session session_;
  BodySource body_;
  bool body_consumed_ = false;
  bool body_failed_ = false;
  bool form_read_ = false;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<FilePart> parts_;
};

// JSON text as every answer writes it: compact, keys in insertion order,
// characters outside ASCII escaped.
std::string dump_json(const nlohmann::ordered_json& value);

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // JSON answers, redirects and rendered pages are marked not_stored().
  static Response json(const nlohmann::ordered_json& value, int status = 200);
  // A JSON answer whose text is already written.
  static Response json_text(std::string text, int status = 200);
  static Response redirect(const std::string& location, int status = 302);
  static Response empty(int status);
  static Response html(std::string body, int status = 200);
  // The file's content with `content_type`; with a download name, as an
  // attachment under that name, else to be shown in place. Throws
  // std::system_error when the file cannot be read.
  static Response file(const std::string& path, const std::string& content_type,
                       const std::optional<std::string>& download_name = std::nullopt);
  // As file(), for a temporary file that nothing reads afterwards: removed
  // once its bytes are read, also when reading them fails.
  static Response temporary_file(const std::string& path, const std::string& content_type,
                                 const std::optional<std::string>& download_name = std::nullopt);
  // The layer's own error page.
  static Response error_page(int status);

  // Keeps the answer out of the browser's cache and history, so that Back
  // after sign-out shows no orders or dictionary.
  void not_stored();
};

struct Settings {
  std::string template_folder;  // absolute
  std::string static_folder;    // absolute, served under /static/
  std::string secret_key;       // signs the session cookie
};

enum class Method { kGet, kPost };

class App {
 public:
  using Handler = std::function<Response(Request&)>;
  using Variables = std::map<std::string, std::string>;

  explicit App(Settings settings);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Registers `handler` for `path` (exact) and `method`; GET routes answer
  // HEAD too.
  void route(const std::string& path, Method method, Handler handler);
  void get(const std::string& path, Handler handler) {
    route(path, Method::kGet, std::move(handler));
  }
  void post(const std::string& path, Handler handler) {
    route(path, Method::kPost, std::move(handler));
  }

  // The page `name` of the template folder with `variables` filled in
  // (HTML-escaped). Throws when the template cannot be read.
  Response render(const std::string& name, const Variables& variables = {}) const;

  // Serves on `host`:`port`, one thread per connection, until the process
  // ends. Returns false at once when the port cannot be bound.
  bool run(const std::string& host, int port);

  // Ends a run(): no further connection is taken, a request in flight ends
  // and then its connection closes, a kept-alive connection gets no further
  // request served (a 503 page, then it closes), and run() returns true once
  // the connections have ended. Safe from any thread; a run() that starts
  // afterwards returns at once.
  void stop();
  // Whether run() has bound its port and not yet returned.
  bool serving() const;
  // Whether stop() has been called.
  bool stopped() const;

  // Handles one request as the server would, after the loopback checks.
  // Public so that the layer can be tested without sockets.
  Response handle(Request& request) const;

 private:
  class Server;  // the HTTP server underneath, in server.cc
  struct Route {
    std::string path;
    Method method;
    Handler handler;
  };
  const Route* find(const std::string& path, const std::string& method, bool& path_known) const;
  Response serve_static(const std::string& relative_path) const;

  Settings settings_;
  std::vector<Route> routes_;

  mutable std::mutex run_mutex_;  // guards the four below
  int listening_socket_ = -1;
  Server* server_ = nullptr;  // while run() serves
  bool serving_ = false;
  bool stopped_ = false;
};

}  // namespace zelvane::app::web
