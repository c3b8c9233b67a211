// The web layer's own answers against the running program: unknown paths
// and methods, size limits, the loopback checks, static files and
// parallel connections.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/launcher/launcher.h"

namespace zelvane::testing {
namespace {

// 52428800 bytes is 50 × 1024 × 1024, the body size the tests expect the server to accept at most.
constexpr size_t kLimit = 52428800;

// A single instance with PIN 2468 is started for the whole suite, and each test talks to it
// directly.
class WebLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instance_ = new Instance;
    instance_->write_file("config.json", "{\"pin\": \"2468\", \"secret_key\": \"k\", \"port\": " +
                                             std::to_string(free_port_block(9)) + "}");
    ASSERT_TRUE(instance_->start()) << instance_->standard_error();
  }
  static void TearDownTestSuite() {
    delete instance_;
    instance_ = nullptr;
  }
  // The Host header carries the instance's own port, because any other host or port gets 403 (see
  // ForeignHostOrOriginIs403). Each header in `headers` must end with "\r\n"; the last "\r\n" ends
  // the header block.
  static std::string head(const std::string& request_line, const std::string& headers) {
    return request_line + "\r\nHost: 127.0.0.1:" + std::to_string(instance_->port()) + "\r\n" +
           headers + "\r\n";
  }
  // Gives `parts` dummy fields plus the PIN field, that is parts + 1 parts, all under the boundary
  // XyZ.
  static std::string multipart(int parts) {
    std::string body;
    for (int i = 0; i < parts; ++i) {
      body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
              "\"\r\n\r\nv\r\n";
    }
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"pin\"\r\n\r\n2468\r\n--XyZ--\r\n";
    return body;
  }
  // 303 means the PIN was accepted. A body that is read but holds a wrong PIN gets 200, which
  // tells a read body apart from a 413.
  static HttpResponse post_form(const std::string& type, const std::string& body) {
    return instance_->request("POST", "/login", {{"Content-Type", type}}, body);
  }

  static Instance* instance_;
};

Instance* WebLayer::instance_ = nullptr;

// /app accepts only GET and says so in Allow. A path with a trailing slash is a different, unknown
// path, and an unknown path gets 404 whatever the method.
TEST_F(WebLayer, UnknownPathIs404AndOtherMethodIs405) {
  EXPECT_EQ(instance_->request("GET", "/nowhere").status, 404);
  EXPECT_EQ(instance_->request("GET", "/app/").status, 404);
  const auto post_app = instance_->request("POST", "/app");
  EXPECT_EQ(post_app.status, 405);
  EXPECT_NE(post_app.header("allow").find("GET"), std::string::npos);
  EXPECT_EQ(instance_->request("POST", "/logout").status, 405);
  EXPECT_EQ(instance_->request("PUT", "/login", {}, "pin=2468").status, 405);
  EXPECT_EQ(instance_->request("DELETE", "/nowhere").status, 404);
}

TEST_F(WebLayer, DeclaredOversizeBodyIs413) {
  const auto answer = instance_->raw_request(
      head("POST /login HTTP/1.1",
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
               std::to_string(kLimit + 1) + "\r\n"),
      [](int fd) {
        // The body is sent in 1 MiB blocks until kLimit + 1 bytes are out. The loop stops early
        // once the server closes, and MSG_NOSIGNAL keeps that close from raising SIGPIPE.
        const std::string block(1 << 20, 'a');
        for (size_t sent = 0; sent <= kLimit;) {
          const ssize_t n =
              ::send(fd, block.data(), std::min(block.size(), kLimit + 1 - sent), MSG_NOSIGNAL);
          if (n <= 0) return;
          sent += static_cast<size_t>(n);
        }
      });
  EXPECT_EQ(answer.status, 413);
}

TEST_F(WebLayer, ChunkedOversizeBodyIs413) {
  const auto answer = instance_->raw_request(
      head("POST /login HTTP/1.1",
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Transfer-Encoding: chunked\r\n"),
      [](int fd) {
        // Each chunk is 0x100000 bytes, or 1 MiB, so 60 of them make 60 MiB. There is no length to
        // refuse up front, so the limit must hold while the chunks are being read.
        const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";
        for (int i = 0; i < 60; ++i) {
          if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
        }
        ::send(fd, "0\r\n\r\n", 5, MSG_NOSIGNAL);
      });
  EXPECT_EQ(answer.status, 413);
}

TEST_F(WebLayer, ChunkedBodyWithinLimitIsRead) {
  const auto answer = instance_->request(
      "POST", "/login",
      {{"Content-Type", "application/x-www-form-urlencoded"}, {"Transfer-Encoding", "chunked"}},
      "4\r\npin=\r\n4\r\n2468\r\n0\r\n\r\n");
  EXPECT_EQ(answer.status, 303);
}

TEST_F(WebLayer, FormTextLimit) {
  // 4 + 499996 is exactly 500000 bytes. The wrong PIN answers 200, and one byte more answers 413.
  const std::string at_limit = "pin=" + std::string(500000 - 4, '1');
  EXPECT_EQ(post_form("application/x-www-form-urlencoded", at_limit).status, 200);
  EXPECT_EQ(post_form("application/x-www-form-urlencoded", at_limit + "1").status, 413);

  const std::string field = "--XyZ\r\nContent-Disposition: form-data; name=\"pin\"\r\n\r\n";
  // The same 500000-byte limit applies to a single multipart field's text.
  EXPECT_EQ(post_form("multipart/form-data; boundary=XyZ",
                      field + std::string(500001, '1') + "\r\n--XyZ--\r\n")
                .status,
            413);
}

TEST_F(WebLayer, MultipartPartLimit) {
  // 999 fields and the PIN: 1000 parts sign in; one more is refused.
  const auto at_limit = post_form("multipart/form-data; boundary=XyZ", multipart(999));
  EXPECT_EQ(at_limit.status, 303);
  // 1000 dummy fields plus the PIN make 1001 parts.
  EXPECT_EQ(post_form("multipart/form-data; boundary=XyZ", multipart(1000)).status, 413);
}

TEST_F(WebLayer, ForeignHostOrOriginIs403) {
  const std::string port = std::to_string(instance_->port());
  // Either a foreign name or the wrong port in Host is refused, while "localhost" with the right
  // port is accepted.
  EXPECT_EQ(instance_->request("GET", "/api/status", {{"Host", "evil.example:" + port}}).status,
            403);
  EXPECT_EQ(instance_->request("GET", "/login", {{"Host", "127.0.0.1:1"}}).status, 403);
  EXPECT_EQ(instance_->request("GET", "/login", {{"Host", "localhost:" + port}}).status, 200);

  const std::map<std::string, std::string> form{
      {"Content-Type", "application/x-www-form-urlencoded"}};
  auto foreign = form;
  foreign["Origin"] = "http://evil.example";
  // On a POST, an Origin that is not this instance is refused, even with the right PIN.
  EXPECT_EQ(instance_->request("POST", "/login", foreign, "pin=2468").status, 403);
  auto same = form;
  same["Origin"] = "http://127.0.0.1:" + port;
  EXPECT_EQ(instance_->request("POST", "/login", same, "pin=2468").status, 303);
}

TEST_F(WebLayer, StaticFilesStayInsideStaticFolder) {
  const auto style = instance_->request("GET", "/static/style.css");
  EXPECT_EQ(style.status, 200);
  EXPECT_EQ(style.header("content-type").rfind("text/css", 0), 0u);
  EXPECT_EQ(style.body, *instance_->read_file("static/style.css"));

  // The link points at config.json, which holds secret_key. It stays in place for the rest of the
  // suite.
  std::filesystem::create_symlink(instance_->path("config.json"),
                                  instance_->path("static/link.json"));
  for (const std::string target :
       {"/static/../config.json", "/static/%2e%2e/config.json", "/static/..%2fconfig.json",
        "/static/link.json", "/static/", "/static/missing.css"}) {
    const auto answer = instance_->request("GET", target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body.find("secret_key"), std::string::npos) << target;
  }
}

TEST_F(WebLayer, ServesConnectionsInParallel) {
  // Connections stalled inside their bodies must not hold up another one:
  // they send the rest of their bodies only once it has been answered.
  constexpr int kStalled = 12;
  // Content-Length is 100: the 11 bytes sent first plus the 89 sent after release.
  const std::string stalled = head("POST /login HTTP/1.1",
                                   "Content-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: 100\r\n");
  std::promise<void> answered;
  const std::shared_future<void> release = answered.get_future().share();
  // The status request waits until all 12 connections have sent part of their bodies and are
  // blocked.
  std::latch stalling(kStalled);
  std::vector<int> statuses(kStalled);
  std::vector<std::thread> waiting;
  for (int i = 0; i < kStalled; ++i) {
    waiting.emplace_back([&, i] {
      statuses[i] = instance_
                        ->raw_request(stalled,
                                      [&](int fd) {
                                        ::send(fd, "pin=2468&x=", 11, MSG_NOSIGNAL);
                                        stalling.count_down();
                                        release.wait();
                                        ::send(fd, std::string(89, '0').data(), 89, MSG_NOSIGNAL);
                                      })
                        .status;
    });
  }
  stalling.wait();
  // If the server served connections one at a time, this would wait forever behind the stalled
  // ones.
  const int status = instance_->request("GET", "/api/status").status;
  answered.set_value();
  for (std::thread& thread : waiting) thread.join();
  EXPECT_EQ(status, 200);
  // Each stalled connection was still served once its body was complete.
  EXPECT_EQ(statuses, std::vector<int>(kStalled, 303));
}

// The listen backlog as the kernel reports it: `ss` shows it as the Send-Q of
// a listening socket. A short one makes a burst of connections (a page and its
// files, several tabs) wait a second or more for the client to try again.
TEST_F(WebLayer, ListensWithTheSystemsBacklog) {
  // -H drops the heading line, and the filter keeps only this port. Errors go into `listing` so
  // the failure message shows them.
  const std::string command = "ss -ltnH 'sport = :" + std::to_string(instance_->port()) + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
  ASSERT_EQ(::pclose(pipe), 0) << listing;

  std::istringstream fields(listing);
  std::string state, receive_queue, backlog, local;
  // The columns are State, Recv-Q, Send-Q and Local Address; for a listening socket, Send-Q is the
  // backlog.
  fields >> state >> receive_queue >> backlog >> local;
  ASSERT_EQ(state, "LISTEN") << listing;
  EXPECT_EQ(local, "127.0.0.1:" + std::to_string(instance_->port())) << listing;

  // The kernel caps every backlog at net.core.somaxconn.
  int system_maximum = SOMAXCONN;
  // If the file cannot be read, system_maximum stays at SOMAXCONN.
  std::ifstream("/proc/sys/net/core/somaxconn") >> system_maximum;
  EXPECT_EQ(backlog, std::to_string(std::min(SOMAXCONN, system_maximum))) << listing;
}

TEST_F(WebLayer, LogsOneLinePerRequest) {
  instance_->request("GET", "/login?probe=42");
  const std::string log = instance_->wait_for_text("zelvane.log", "probe=42");
  // This is common log format: client address, two dashes and a bracketed time, then the quoted
  // request line, status and "-" for the size.
  EXPECT_NE(log.find("[INFO] http: 127.0.0.1 - - ["), std::string::npos);
  EXPECT_NE(log.find("\"GET /login?probe=42 HTTP/1.1\" 200 -\n"), std::string::npos) << log;
}

// On an instance of its own: it takes the sign-in page away.
TEST(WebLayerFailure, FailureInRouteIs500WithoutItsText) {
  // This config has no PIN, unlike the shared instance.
  Instance instance;
  instance.write_file("config.json", "{\"port\": " + std::to_string(free_port_block(9)) + "}");
  ASSERT_TRUE(instance.start()) << instance.standard_error();
  // The template is removed only after start, so the failure happens inside the route.
  std::filesystem::remove(instance.path("templates/login.html"));
  const auto answer = instance.request("GET", "/login");
  EXPECT_EQ(answer.status, 500);
  // Neither the body nor any header may name the missing file.
  EXPECT_EQ(answer.body.find("login.html"), std::string::npos);
  for (const auto& [name, value] : answer.headers) {
    EXPECT_EQ(value.find("login.html"), std::string::npos) << name;
  }
  const std::string log = instance.wait_for_text("zelvane.log", "Exception on");
  // The log records the path and method of the request that failed.
  EXPECT_NE(log.find("[ERROR] zelvane: Exception on /login [GET]"), std::string::npos) << log;
}

}  // namespace
}  // namespace zelvane::testing
