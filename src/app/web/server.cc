// The HTTP server under the web layer (cpp-httplib): one thread per
// connection, the loopback checks, the signed session cookie, bodies read
// only when a route asks for them, and one log line per request.
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/web/signing.h"
#include "app/web/web.h"
#include "platform/local_time.h"
#include "platform/log.h"
#include "text/text.h"

namespace zelvane::app::web {
namespace {

constexpr const char* kRequestLogger = "http";

// Logs a failure that ends a connection outside any route; when even that
// fails (memory is short), the server goes on without the line.
void log_lost_connection(const char* what) noexcept {
  try {
    platform::get_logger("zelvane")->error("Connection lost: {}", what);
  } catch (...) {
  }
}

// Serves one connection. Nothing that fails in it, not even an allocation,
// may end the process: the other connections go on.
void serve_connection(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& failure) {
    log_lost_connection(failure.what());
  } catch (...) {
    log_lost_connection("unknown failure");
  }
}

// Runs each connection on a thread of its own; shutdown waits for them.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    try {
      std::thread([this, task] {
        serve_connection(task);
        finished();
      }).detach();
    } catch (...) {
      // No thread to be had (memory or threads are exhausted): serve it here,
      // holding up the next accept, rather than drop it unanswered.
      serve_connection(task);
      finished();
    }
  }
  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

// The browser must have reached us as 127.0.0.1 or localhost at our port:
// another host name means a page elsewhere rebound its name to us.
bool host_allowed(const std::string& host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  const std::string name = text::to_lower(host);
  return name == "127.0.0.1" + suffix || name == "localhost" + suffix;
}

// A POST from a page of another origin is refused; a request without an
// Origin header does not come from a cross-origin page.
bool origin_allowed(const httplib::Request& request, int port) {
  if (request.method != "POST" || !request.has_header("Origin")) return true;
  const std::string origin = text::to_lower(request.get_header_value("Origin"));
  const std::string suffix = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
}

std::optional<std::string> session_cookie(const httplib::Request& request) {
  const std::string wanted = kSessionCookie;
  const size_t count = request.get_header_value_count("Cookie");
  for (size_t i = 0; i < count; ++i) {
    const std::string header = request.get_header_value("Cookie", i);
    size_t start = 0;
    while (start < header.size()) {
      size_t end = header.find(';', start);
      if (end == std::string::npos) end = header.size();
      std::string pair = header.substr(start, end - start);
      pair.erase(0, pair.find_first_not_of(' '));
      const size_t equals = pair.find('=');
      if (equals != std::string::npos && pair.substr(0, equals) == wanted) {
        return pair.substr(equals + 1);
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

std::string cookie_header(const std::string& value, bool remove) {
  std::string header = std::string(kSessionCookie) + "=" + value;
  if (remove) header += "; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0";
  return header + "; HttpOnly; Path=/; SameSite=Lax";
}

void fill(httplib::Response& target, const Response& answer) {
  target.status = answer.status;
  for (const auto& [name, value] : answer.headers) target.set_header(name, value);
  if (!answer.body.empty() || !answer.content_type.empty()) {
    target.set_content(answer.body,
                       answer.content_type.empty() ? "text/plain" : answer.content_type);
  }
}

BodySource body_source(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader* reader) {
  BodySource body;
  if (reader == nullptr) return body;
  body.is_multipart = request.is_multipart_form_data();
  body.read_raw = [reader](const BodySource::Receiver& receive) {
    return (*reader)([&](const char* data, size_t size) { return receive(data, size); });
  };
  body.read_multipart = [reader](const BodySource::PartStart& start,
                                 const BodySource::Receiver& receive) {
    return (*reader)(
        [&](const httplib::MultipartFormData& part) {
          return start(part.name, part.filename, part.content_type);
        },
        [&](const char* data, size_t size) { return receive(data, size); });
  };
  body.failed_status = [&response] { return response.status; };
  return body;
}

// Reads and drops what a route left of the body, so that the connection can
// carry the next request; a body beyond the limit closes the connection.
void drain(const httplib::ContentReader* reader, httplib::Response& response, bool multipart) {
  if (reader == nullptr) return;
  size_t total = 0;
  const auto count = [&](const char*, size_t size) {
    total += size;
    return total <= kMaxContentLength;
  };
  const bool complete =
      multipart ? (*reader)([](const httplib::MultipartFormData&) { return true; }, count)
                : (*reader)(count);
  if (!complete) response.set_header("Connection", "close");
}

std::string log_time() { return platform::format_local_now("%d/%b/%Y %H:%M:%S"); }

}  // namespace

// The library's server, which serves a connection's next request only while
// its listening socket is set: taking that socket away ends the accept loop
// and, after the request in flight, every keep-alive loop.
class App::Server : public httplib::Server {
 public:
  ~Server() override {
    if (taken_socket_ != INVALID_SOCKET) ::close(taken_socket_);
  }
  // Shuts the listening socket down, which also ends an accept under way;
  // it is closed once the accept loop has returned and the server ends.
  void end_serving() {
    const socket_t taken = svr_sock_.exchange(INVALID_SOCKET);
    if (taken == INVALID_SOCKET) return;
    taken_socket_ = taken;
    ::shutdown(taken, SHUT_RDWR);
  }

 private:
  socket_t taken_socket_ = INVALID_SOCKET;
};

bool App::run(const std::string& host, int port) {
  Server server;
  server.new_task_queue = [] { return new ThreadPerConnection; };
  server.set_payload_max_length(kMaxContentLength);

  const auto serve = [this, port](const httplib::Request& raw, httplib::Response& res,
                                  const httplib::ContentReader* reader) {
    if (!host_allowed(raw.get_header_value("Host"), port) || !origin_allowed(raw, port)) {
      fill(res, Response::error_page(403));
      if (reader != nullptr) res.set_header("Connection", "close");
      return;
    }
    const auto cookie = session_cookie(raw);
    Session session;
    if (cookie) {
      if (auto data = open_session(settings_.secret_key, *cookie, unix_now())) {
        session = Session(std::move(*data));
      }
    }
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : raw.headers) headers.emplace(name, value);
    Request request(raw.method, raw.path, std::move(headers), std::move(session),
                    body_source(raw, res, reader));
    Response answer = handle(request);
    if (!request.body_consumed()) drain(reader, res, raw.is_multipart_form_data());
    if (request.body_failed()) res.set_header("Connection", "close");
    const Session& after = request.session();
    if (after.modified()) {
      if (!after.data().empty()) {
        answer.headers.emplace_back(
            "Set-Cookie",
            cookie_header(sign_session(settings_.secret_key, after.data(), unix_now()), false));
      } else if (cookie) {
        answer.headers.emplace_back("Set-Cookie", cookie_header("", true));
      }
    }
    fill(res, answer);
    // Stopped meanwhile: the connection ends with this answer.
    if (stopped()) res.set_header("Connection", "close");
  };

  server.set_pre_routing_handler(
      [this, serve](const httplib::Request& raw, httplib::Response& res) {
        // A request that comes after the stop, on a kept-alive connection, runs
        // no route: the browser learns that the server stops.
        if (stopped()) {
          fill(res, Response::error_page(503));
          res.set_header("Connection", "close");
          return httplib::Server::HandlerResponse::Handled;
        }
        // POST bodies are read by the route below, when a route asks for them;
        // every other method is answered here without reading any body.
        if (raw.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
        serve(raw, res, nullptr);
        return httplib::Server::HandlerResponse::Handled;
      });
  server.Post(".*", [serve](const httplib::Request& raw, httplib::Response& res,
                            const httplib::ContentReader& reader) { serve(raw, res, &reader); });
  server.set_exception_handler(
      [](const httplib::Request& raw, httplib::Response& res, std::exception_ptr failure) {
        try {
          std::string what = "unknown failure";
          try {
            if (failure) std::rethrow_exception(failure);
          } catch (const std::exception& error) {
            what = error.what();
          } catch (...) {
          }
          platform::get_logger("zelvane")->error("Exception on {} [{}]: {}", raw.path, raw.method,
                                                 what);
          res.headers.clear();
          fill(res, Response::error_page(500));
        } catch (...) {
          // Not even the error page could be made (memory is short): the status
          // alone.
          res.status = 500;
        }
      });
  server.set_logger([](const httplib::Request& raw, const httplib::Response& res) {
    try {
      platform::get_logger(kRequestLogger)
          ->info("{} - - [{}] \"{} {} {}\" {} -", raw.remote_addr, log_time(), raw.method,
                 raw.target, raw.version, res.status);
    } catch (...) {
      // The line is lost, the answer is not: it has been sent already.
    }
  });

  // SO_REUSEADDR lets a restart take a port that only has connections
  // lingering in TIME_WAIT, while a port with a listener stays refused. The
  // library's default, SO_REUSEPORT, would let a second copy listen beside us.
  server.set_socket_options([this](int listening_socket) {
    const int yes = 1;
    ::setsockopt(listening_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const std::lock_guard lock(run_mutex_);
    listening_socket_ = listening_socket;
  });
  if (!server.bind_to_port(host, port)) return false;
  {
    const std::lock_guard lock(run_mutex_);
    if (stopped_) return true;
    serving_ = true;
    server_ = &server;
    // The library listens with a backlog of 5: a burst of connections (a
    // page loading its files, several tabs) would wait for the client's SYN
    // to be sent again, a second or more. Listening again only changes the
    // backlog.
    ::listen(listening_socket_, SOMAXCONN);
  }
  const bool served = server.listen_after_bind();
  const std::lock_guard lock(run_mutex_);
  listening_socket_ = -1;
  server_ = nullptr;
  serving_ = false;
  // A stop ends the accept loop with an error, which the library reports
  // as a failure.
  return served || stopped_;
}

bool App::serving() const {
  const std::lock_guard lock(run_mutex_);
  return serving_;
}

bool App::stopped() const {
  const std::lock_guard lock(run_mutex_);
  return stopped_;
}

void App::stop() {
  const std::lock_guard lock(run_mutex_);
  stopped_ = true;
  if (server_ != nullptr) server_->end_serving();
}

}  // namespace zelvane::app::web
