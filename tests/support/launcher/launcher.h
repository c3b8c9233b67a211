// Runs the built zelvane from a copy in a temporary folder (with templates/
// and static/ beside it and BROWSER set to a recorder script) and talks
// HTTP/1.1 to it over plain sockets, so that tests see exactly what a
// browser would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::testing {

struct HttpResponse {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& name) const;  // first value or ""
};

// Writes the rest of a request (its body) to the connected socket.
using BodyWriter = std::function<void(int socket)>;

class Instance {
 public:
  // Prepares the folder: the executable, templates/ and static/ copied from
  // the build folder. Nothing runs yet.
  Instance();
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const std::string& folder() const { return folder_; }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  void write_file(const std::string& name, const std::string& content) const;
  std::optional<std::string> read_file(const std::string& name) const;

  // Starts the program (working directory "/") and waits until its banner
  // is complete, it asks for Enter, or it has ended. Returns whether the
  // banner came. With `input_closed` its standard input is at its end.
  bool start(bool input_closed = false);
  // Ends the running program, so that start() can run it again.
  void stop();
  // Sends `input` to the program's standard input and closes it.
  void send_input(const std::string& input);
  // Waits for the end of the process; its exit status, or nothing when it
  // is still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  int port() const { return port_; }
  // The running program's process id (-1 when none runs).
  pid_t pid() const { return pid_; }
  std::string standard_output() const;
  std::string standard_error() const;
  // The address the browser was asked to open, waiting up to `timeout`.
  std::optional<std::string> browser_address(std::chrono::milliseconds timeout) const;

  // The file's content once it holds `needle` (waiting up to `timeout`), or
  // whatever it holds then.
  std::string wait_for_text(const std::string& name, const std::string& needle,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // One request on a fresh connection, closed by the client once the answer
  // is complete (so that no server port lingers in TIME_WAIT). `headers` may
  // override Host; Content-Length is added for a non-empty body unless a
  // Transfer-Encoding header is given.
  HttpResponse request(const std::string& method, const std::string& target,
                       std::map<std::string, std::string> headers = {},
                       const std::string& body = "") const;
  // A new connection to the program, as a socket the caller closes.
  int connect() const;
  // A request whose body is written by `writer` on another thread while
  // the answer is read; `head` is the whole request head, blank line included.
  HttpResponse raw_request(const std::string& head, const BodyWriter& writer) const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  std::optional<int> exit_status_;
};

// The first port of `count` consecutive free ports on 127.0.0.1, chosen at
// random above 20000 and held for the rest of the process: bound without
// listening, so that no other test process takes them while the program,
// which binds with SO_REUSEADDR, can serve there.
int free_port_block(int count);

// Holds ports on 127.0.0.1 with a listener until destroyed, as another
// server would; usable on ports of a free_port_block.
class PortBlocker {
 public:
  PortBlocker(int first, int count);
  ~PortBlocker();

 private:
  std::vector<int> sockets_;
};

// The cookie "name=value" that a response sets, or "".
std::string cookie_from(const HttpResponse& response);

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace zelvane::testing
