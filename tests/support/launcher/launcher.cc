// The launcher: a private copy of the program, its process and its pipes,
// and a minimal HTTP/1.1 client over a socket.
#include "tests/support/launcher/launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// The parent's environment, which is copied into the child in start().
extern char** environ;

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bounds for a busy machine; a running program meets them at once.
constexpr auto kStartTimeout = 30s;
constexpr auto kConnectTimeout = 30s;
// start() treats the banner as complete once standard output holds at least this many newlines.
constexpr int kBannerLines = 8;

std::string lower(std::string text) {
  // The cast to unsigned char keeps std::tolower away from negative values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string read_whole(const std::string& path) {
  // When the file does not exist the stream fails and an empty string comes back; start() relies
  // on this before stdout.txt appears.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The banner comes just before the server listens, so a refused
// connection is tried again for a moment.
int connect_to(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A socket whose connect failed is closed, and a new one is made for each attempt, every 10 ms
    // until kConnectTimeout.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

void send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL keeps a server that has already closed the connection from killing the test
    // with SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early; its answer is still read
    sent += static_cast<size_t>(n);
  }
}

HttpResponse parse_response(const std::string& raw) {
  HttpResponse response;
  const size_t head_end = raw.find("\r\n\r\n");
  // Without a blank line ending the head, the response is status 0 with no headers and no body.
  if (head_end == std::string::npos) return response;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  std::istringstream status_line(line);
  std::string version;
  // From "HTTP/1.1 200 OK", the version takes the first word and the status takes 200.
  status_line >> version >> response.status;
  while (std::getline(head, line)) {
    // getline splits on '\n' only, so each header line's '\r' is stripped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // Names are lower-cased so header() can match any case. The multimap keeps repeated headers
    // such as several Set-Cookie lines.
    response.headers.emplace(lower(line.substr(0, colon)), value);
  }
  response.body = raw.substr(head_end + 4);
  const std::string length = response.header("content-length");
  // The body is trimmed to Content-Length; a shorter body is left as it arrived. A non-numeric
  // value makes stoul throw.
  if (!length.empty()) response.body.resize(std::min(response.body.size(), std::stoul(length)));
  return response;
}

}  // namespace

std::string HttpResponse::header(const std::string& name) const {
  // Equal keys keep their insertion order in the multimap, so "first" means the first one
  // received.
  const auto found = headers.find(lower(name));
  return found == headers.end() ? std::string() : found->second;
}

Instance::Instance() {
  std::string pattern = (fs::temp_directory_path() / "zelvane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern becomes the name of the new folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  const fs::path build = ZELVANE_BINARY_DIR;
  fs::copy_file(build / "zelvane", fs::path(folder_) / "zelvane");
  fs::copy(build / "templates", fs::path(folder_) / "templates", fs::copy_options::recursive);
  fs::copy(build / "static", fs::path(folder_) / "static", fs::copy_options::recursive);
  // The script appends its first argument as one line to browser.txt beside itself, which is the
  // file browser_address() reads.
  write_file("browser.sh",
             "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/browser.txt\"\n");
  // owner_all replaces the file's permissions, making the script executable by its owner.
  fs::permissions(path("browser.sh"), fs::perms::owner_all);
}

Instance::~Instance() {
  // The process is stopped before the folder is removed; errors from the removal are ignored.
  stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void Instance::write_file(const std::string& name, const std::string& content) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << content;
}

std::optional<std::string> Instance::read_file(const std::string& name) const {
  if (!fs::exists(path(name))) return std::nullopt;
  return read_whole(path(name));
}

bool Instance::start(bool input_closed) {
  int input[2];
  // O_CLOEXEC keeps both ends out of the child after exec, except for the copy that dup2 places on
  // standard input.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  // Output files are truncated on every start, so the banner search sees only this run.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path("stdout.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, path("stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, "/");

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Any inherited BROWSER is dropped and replaced with the recorder script.
    if (std::string_view(*entry).starts_with("BROWSER=")) continue;
    environment.emplace_back(*entry);
  }
  environment.push_back("BROWSER=" + path("browser.sh"));
  std::vector<char*> envp;
  // envp points into `environment`, which outlives the posix_spawn call.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = path("zelvane");
  char* argv[] = {program.data(), nullptr};

  // posix_spawn returns an error number instead of setting errno.
  const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  stdin_fd_ = input[1];
  if (input_closed) send_input("");
  // The throw comes after stdin_fd_ is stored, so stop() still closes the pipe.
  if (failed != 0) throw std::runtime_error("cannot start zelvane");

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = standard_output();
    if (std::count(out.begin(), out.end(), '\n') >= kBannerLines) {
      const size_t at = out.find("  Server: http://127.0.0.1:");
      // 27 is the length of the searched text, so stoi reads the digits that follow. For example,
      // "...127.0.0.1:8080/" gives 8080.
      if (at != std::string::npos) port_ = std::stoi(out.substr(at + 27));
      // A complete banner without a server line leaves port_ at 0 and returns false.
      return port_ != 0;
    }
    // The prompt has no newline, so a program waiting for Enter is caught here instead of by the
    // line count.
    if (out.ends_with("Press Enter to exit...")) return false;
    // A zero timeout polls once without sleeping.
    if (wait_exit(0ms)) return false;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void Instance::stop() {
  // Only a process not yet reaped is killed, and waitpid reaps it so no zombie remains. The fields
  // are then reset so that start() can run again.
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  pid_ = -1;
  port_ = 0;
  exit_status_.reset();
}

void Instance::send_input(const std::string& input) {
  if (stdin_fd_ < 0) return;
  // One write is made, then the pipe is closed, giving the child end of input; later calls do
  // nothing.
  [[maybe_unused]] const ssize_t written = ::write(stdin_fd_, input.data(), input.size());
  ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::optional<int> Instance::wait_exit(std::chrono::milliseconds timeout) {
  // The status is cached, since a reaped process cannot be waited for again.
  if (exit_status_) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Death by a signal maps to 128 + the signal number. For example, SIGKILL gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (timeout.count() > 0) std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::string Instance::standard_output() const { return read_whole(path("stdout.txt")); }
std::string Instance::standard_error() const { return read_whole(path("stderr.txt")); }

std::string Instance::wait_for_text(const std::string& name, const std::string& needle,
                                    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The file is read at least once, even with a zero timeout.
  std::string content = read_whole(path(name));
  while (content.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    content = read_whole(path(name));
  }
  return content;
}

std::optional<std::string> Instance::browser_address(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string recorded = read_whole(path("browser.txt"));
    // Only a line ending in '\n' is returned, so a line the script is still writing is not
    // returned half-written.
    if (!recorded.empty() && recorded.back() == '\n')
      return recorded.substr(0, recorded.size() - 1);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

HttpResponse Instance::request(const std::string& method, const std::string& target,
                               std::map<std::string, std::string> headers,
                               const std::string& body) const {
  std::map<std::string, std::string> all{{"Host", "127.0.0.1:" + std::to_string(port_)}};
  // The check is case-sensitive: only the exact name "Transfer-Encoding" suppresses
  // Content-Length.
  const bool chunked = headers.count("Transfer-Encoding") > 0;
  // POST and PUT get "Content-Length: 0" even when the body is empty.
  if ((!body.empty() || method == "POST" || method == "PUT") && !chunked) {
    all["Content-Length"] = std::to_string(body.size());
  }
  // Caller headers are applied last, so they override Host and Content-Length.
  for (auto& [name, value] : headers) all[name] = value;
  std::string head = method + " " + target + " HTTP/1.1\r\n";
  // std::map sends the headers sorted by name, not in the order they were given.
  for (const auto& [name, value] : all) head += name + ": " + value + "\r\n";
  head += "\r\n";
  return raw_request(head, [&body](int fd) { send_all(fd, body); });
}

int Instance::connect() const { return connect_to(port_); }

HttpResponse Instance::raw_request(const std::string& head, const BodyWriter& writer) const {
  const int fd = connect_to(port_);
  send_all(fd, head);
  // The body is written on its own thread while this one reads. A server that answers before
  // reading the whole body, or a body larger than the socket buffers, therefore cannot stall both
  // sides.
  std::thread body_thread([&] { writer(fd); });
  std::string raw;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
    const size_t head_end = raw.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const HttpResponse partial = parse_response(raw);
      const std::string length = partial.header("content-length");
      // Reading stops once the body reaches Content-Length; without that header it continues until
      // the server closes the connection.
      if (!length.empty() && raw.size() >= head_end + 4 + std::stoul(length)) break;
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  body_thread.join();
  ::close(fd);
  return parse_response(raw);
}

namespace {

// A loopback TCP socket bound to `port`, or -1. Without SO_REUSEADDR the
// bind fails while any other socket holds the port.
int bind_loopback(int port, bool reuse_address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The reuse option has to be set before bind to take effect.
  if ((reuse_address && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int free_port_block(int count) {
  // Held until the process ends: the tests that use a block start servers on
  // it until then.
  static std::mutex mutex;
  // These descriptors are never closed, so the ports stay held until the process exits.
  static std::vector<int> held;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 60000);
  // The lock keeps threads in this process from picking overlapping blocks.
  std::lock_guard lock(mutex);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int first = pick(random);
    std::vector<int> block;
    for (int port = first; port < first + count; ++port) {
      const int fd = bind_loopback(port, false);
      // The first port already taken ends this attempt.
      if (fd < 0) break;
      // Set after the exclusive bind: other test processes still cannot bind
      // the port, but the program, which binds with SO_REUSEADDR, can.
      const int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      block.push_back(fd);
    }
    if (static_cast<int>(block.size()) == count) {
      held.insert(held.end(), block.begin(), block.end());
      return first;
    }
    // A partial block is released before another random start is tried; after 200 failures the
    // function throws.
    for (const int fd : block) ::close(fd);
  }
  throw std::runtime_error("no free block of ports");
}

PortBlocker::PortBlocker(int first, int count) {
  for (int port = first; port < first + count; ++port) {
    // SO_REUSEADDR lets it listen beside the hold of free_port_block.
    const int fd = bind_loopback(port, true);
    // listen makes the port accept connections, so the program sees the port as in use by another
    // server.
    if (fd < 0 || ::listen(fd, 1) != 0) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot hold port " + std::to_string(port));
    }
    sockets_.push_back(fd);
  }
}

PortBlocker::~PortBlocker() {
  for (const int fd : sockets_) ::close(fd);
}

std::string cookie_from(const HttpResponse& response) {
  const std::string header = response.header("set-cookie");
  // For example, "sid=abc; Path=/" gives "sid=abc". With no such header, substr of the empty
  // string gives "".
  return header.substr(0, header.find(';'));
}

}  // namespace zelvane::testing
