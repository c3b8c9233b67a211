// The stop of the running program from outside: a closed terminal (SIGHUP)
// in the middle of a read, a second signal while a request holds the stop
// open, a kept-alive connection that asks again after the stop began, and
// the signal settings that the browser it opens starts with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include "tests/http/upload_support.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"
#include "tests/support/process_table/process_table.h"

namespace zelvane::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The part of the trickling upload sent at once: more than the loopback
// socket buffers hold, so that its send returns only once the server's
// route is reading the body.
constexpr size_t kFirstChunk = 24 * 1024 * 1024;
constexpr size_t kBodySize = 32 * 1024 * 1024;

bool send_bytes(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// An upload whose body comes a byte at a time after its first 24 MB, until
// released: a request in flight that holds a stop open.
class TricklingUpload {
 public:
  explicit TricklingUpload(Server& server) {
    const Multipart form = multipart({{"large.pdf", std::string(kBodySize, 'x')}});
    const std::string head =
        "POST /upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.instance().port()) +
        "\r\nCookie: " + server.cookie() + "\r\nContent-Type: " + form.content_type +
        "\r\nContent-Length: " + std::to_string(form.body.size()) + "\r\n\r\n";
    answer_ = std::async(std::launch::async, [this, &server, head, body = form.body] {
      return server.instance().raw_request(head, [&](int fd) { write(fd, body); });
    });
  }
  ~TricklingUpload() {
    release();
    if (answer_.valid()) answer_.wait();
  }

  // Whether the server is reading the body, waiting up to `timeout`.
  bool wait_in_flight(std::chrono::milliseconds timeout = 30s) {
    return in_flight_.get_future().wait_for(timeout) == std::future_status::ready;
  }
  // Sends the rest of the body; the answer follows.
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    released_changed_.notify_all();
  }
  HttpResponse answer() {
    release();
    return answer_.get();
  }

 private:
  void write(int fd, std::string_view body) {
    const bool sent = send_bytes(fd, body.substr(0, kFirstChunk));
    in_flight_.set_value();
    if (!sent) return;
    size_t at = kFirstChunk;
    std::unique_lock lock(mutex_);
    // A byte every 50 ms keeps the server's read of the body from timing out.
    while (!released_changed_.wait_for(lock, 50ms, [&] { return released_; })) {
      if (at + 1 >= body.size() || !send_bytes(fd, body.substr(at, 1))) return;
      ++at;
    }
    lock.unlock();
    send_bytes(fd, body.substr(at));
  }

  std::promise<void> in_flight_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::future<HttpResponse> answer_;
};

std::string log_of(Server& server) {
  return server.instance().read_file("zelvane.log").value_or("");
}

// Signals `program`; then waits for the log line that says the stop took it.
bool signal_and_wait_for(Server& server, pid_t program, int signal, const std::string& line) {
  ::kill(program, signal);
  return server.instance().wait_for_text("zelvane.log", line, 10s).find(line) != std::string::npos;
}

// A closed terminal stops the program as SIGTERM does: the read in flight
// ends, no order file stays, exit status 0.
TEST(CleanStop, HangUpDuringAReadStopsCleanly) {
  ::setenv("ZELVANE_READER_LIMITS", "cpu=30,wall=60", 1);
  Server server;
  ::unsetenv("ZELVANE_READER_LIMITS");
  const pid_t program = running_program(server.instance());
  ASSERT_GT(program, 0);

  std::future<HttpResponse> upload = std::async(std::launch::async, [&] {
    return server.upload({{"forms.pdf", fixture_pdf::nested_forms_pdf(30, 2)}});
  });
  // The file is being read once a reader has used processor time.
  ASSERT_TRUE(eventually([&] {
    for (const ProcessEntry& child : children_of(program)) {
      if (child.state != 'Z' && cpu_ticks(child.pid) > 20) return true;
    }
    return false;
  }));
  EXPECT_FALSE(server.temp_files("order_").empty());
  ::kill(program, SIGHUP);
  EXPECT_EQ(server.instance().wait_exit(30s), 0);
  upload.get();

  EXPECT_TRUE(server.temp_files("order_").empty());
  const std::string log = log_of(server);
  EXPECT_THAT(log, HasSubstr("[INFO] zelvane: Stopping on SIGHUP\n"));
  EXPECT_THAT(log, HasSubstr("[INFO] zelvane: Stopped\n"));
}

// A stop held open by a request in flight ends at once on a second signal
// of any of the three, with status 0 and no order file left.
TEST(CleanStop, ASecondSignalEndsAStopAtOnce) {
  for (const auto& [first, second, name] :
       {std::tuple{SIGTERM, SIGTERM, "SIGTERM"}, std::tuple{SIGHUP, SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    Server server;
    const pid_t program = running_program(server.instance());
    ASSERT_GT(program, 0);
    TricklingUpload held(server);
    ASSERT_TRUE(held.wait_in_flight());
    ASSERT_TRUE(signal_and_wait_for(server, program, first, "zelvane: Stopping on "));
    // The trickling upload holds the stop for up to 10 s.
    EXPECT_FALSE(server.instance().wait_exit(0ms).has_value());
    ::kill(program, second);
    EXPECT_EQ(server.instance().wait_exit(5s), 0);

    EXPECT_TRUE(server.temp_files("order_").empty());
    const std::string log = log_of(server);
    EXPECT_THAT(log, HasSubstr(std::string("[INFO] zelvane: Stopping at once on ") + name + "\n"));
    EXPECT_THAT(log, HasSubstr("[INFO] zelvane: Stopped\n"));
  }
}

// The answer to one request on `fd`, or nothing when the connection ends
// before an answer's head.
std::optional<HttpResponse> exchange(int fd, const std::string& request) {
  send_bytes(fd, request);
  std::string raw;
  char buffer[65536];
  size_t head_end = std::string::npos;
  size_t length = 0;
  while (head_end == std::string::npos || raw.size() < head_end + 4 + length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
    if (head_end != std::string::npos) continue;
    head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    const auto found = raw.find("\r\nContent-Length: ");
    if (found < head_end) length = std::stoul(raw.substr(found + 18));
  }
  if (head_end == std::string::npos) return std::nullopt;
  HttpResponse response;
  response.status = std::stoi(raw.substr(9, 3));
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  while (std::getline(head, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string field = line.substr(0, colon);
    for (char& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    response.headers.emplace(field, value);
  }
  response.body = raw.substr(head_end + 4);
  return response;
}

// After the stop began, a kept-alive connection gets no route served again,
// while the request in flight ends with its answer and closes its
// connection.
TEST(CleanStop, AKeptAliveConnectionIsNotServedAfterTheStopBegan) {
  Server server;
  const pid_t program = running_program(server.instance());
  ASSERT_GT(program, 0);
  const std::string status_request =
      "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.instance().port()) +
      "\r\n\r\n";
  const int kept = server.instance().connect();
  const std::optional<HttpResponse> before = exchange(kept, status_request);
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->status, 200);
  ASSERT_NE(before->header("connection"), "close");

  TricklingUpload held(server);
  ASSERT_TRUE(held.wait_in_flight());
  ASSERT_TRUE(signal_and_wait_for(server, program, SIGTERM, "zelvane: Stopping on SIGTERM"));
  const std::optional<HttpResponse> after = exchange(kept, status_request);
  // Either the stop's own page, after which the connection closes, or the
  // connection closed at once (it was idle past the keep-alive time).
  if (after.has_value()) {
    EXPECT_EQ(after->status, 503);
    EXPECT_EQ(after->header("connection"), "close");
    char byte = 0;
    EXPECT_EQ(::recv(kept, &byte, 1, 0), 0);
  }
  ::close(kept);

  const HttpResponse in_flight = held.answer();
  EXPECT_EQ(in_flight.status, 503);
  EXPECT_EQ(in_flight.header("connection"), "close");
  EXPECT_EQ(body_json(in_flight).at("error"), "Zelvane is stopping. Nothing was changed.");
  EXPECT_EQ(server.instance().wait_exit(10s), 0);
  EXPECT_TRUE(server.temp_files("order_").empty());
}

// A stop while the program waits for Enter, no port being free, is a
// requested stop too: status 0.
TEST(CleanStop, DuringTheWaitForEnterExitsWithZero) {
  Instance instance;
  const int first = free_port_block(9);
  const PortBlocker taken(first, 9);
  instance.write_file("config.json", "{\"port\": " + std::to_string(first) + "}");
  ASSERT_FALSE(instance.start());
  ASSERT_THAT(instance.standard_output(), HasSubstr("Press Enter to exit..."));
  ::kill(instance.pid(), SIGTERM);
  EXPECT_EQ(instance.wait_exit(10s), 0);
  EXPECT_THAT(instance.read_file("zelvane.log").value_or(""),
              HasSubstr("[INFO] zelvane: Stopping on SIGTERM\n"));
}

// The browser starts with no signal blocked or ignored that the server
// blocks or ignores, in a process group of its own.
TEST(BrowserLaunch, StartsWithDefaultSignalHandling) {
  Instance instance;
  instance.write_file("config.json", "{\"port\": " + std::to_string(free_port_block(9)) + "}");
  instance.write_file(
      "browser.sh",
      "#!/bin/sh\n"
      "# Shell builtins only: the shell's own state, read while it runs no command.\n"
      "while IFS= read -r line; do\n"
      "  case $line in SigBlk:*|SigIgn:*) echo \"$line\" ;; esac\n"
      "done < /proc/$$/status > \"${0%/*}/signals.txt\"\n"
      "read -r pid name state parent group rest < /proc/$$/stat\n"
      "echo \"$group\" >> \"${0%/*}/signals.txt\"\n"
      "echo $$ >> \"${0%/*}/signals.txt\"\n"
      "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/browser.txt\"\n");
  ASSERT_TRUE(instance.start()) << instance.standard_error();
  ASSERT_TRUE(instance.browser_address(30s).has_value());
  std::istringstream recorded(instance.read_file("signals.txt").value_or(""));
  std::string blocked, ignored, group, own_pid;
  std::getline(recorded, blocked);
  std::getline(recorded, ignored);
  std::getline(recorded, group);
  std::getline(recorded, own_pid);
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
  // SIGPIPE (13) is bit 12 of the mask.
  ASSERT_THAT(ignored, ::testing::StartsWith("SigIgn:\t"));
  const unsigned long long ignored_mask = std::stoull(ignored.substr(8), nullptr, 16);
  EXPECT_EQ(ignored_mask & (1ULL << (SIGPIPE - 1)), 0u) << ignored;
  EXPECT_EQ(group, own_pid);
}

}  // namespace
}  // namespace zelvane::testing
