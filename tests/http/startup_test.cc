// Start-up seen from outside: banner, port choice, the no-free-port path,
// the browser launch and the log file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/launcher/launcher.h"
#include "text/regex.h"
#include "text/text.h"

namespace zelvane::testing {
namespace {

using namespace std::chrono_literals;

// The longest any step may take: generous for a busy machine; a passing test
// waits only as long as the program takes.
constexpr auto kPatience = 30s;
// Every start logs how PDFs will be read, before anything else.
constexpr const char* kReadingLine =
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] zelvane: PDF reading: \d+ reading processes side by side, each within \d+ MiB of memory, \d+ s of processor time and \d+ s per file \(\d+ cores, \d+ MiB of memory(: the control group's limit)?\)\n)";

std::string port_config(int port) { return "{\"port\": " + std::to_string(port) + "}"; }

std::string status_request(int port, bool close) {
  return "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         (close ? "\r\nConnection: close" : "") + "\r\n\r\n";
}

// A request with "Connection: close", read until the server has closed its
// end: the server's side of the connection then waits in TIME_WAIT.
void request_closed_by_server(const Instance& instance) {
  const int fd = instance.connect();
  const std::string request = status_request(instance.port(), true);
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

// Whether a connection whose local end is 127.0.0.1:`port` is in TIME_WAIT.
bool in_time_wait(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state;
    fields >> slot >> local_address >> remote_address >> state;
    if (local_address == local && state == "06") return true;
  }
  return false;
}

bool wait_for_time_wait(int port) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!in_time_wait(port)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// This build always has its PDF writer, so the report line reads OK.
std::string expected_banner(int port) {
  const std::string rule(50, '=');
  return rule + "\n  ZELVANE v1.0.0\n  Morvith\n" + rule +
         "\n  Server: http://127.0.0.1:" + std::to_string(port) +
         "\n  ReportLab: OK\n  Dictionary: 0 items\n" + rule + "\n";
}

// Without a configuration the program serves on the first free port of
// 5847-5855.
constexpr int kDefaultPort = 5847;
constexpr int kDefaultLastPort = 5855;

// The first port from `first` to kDefaultLastPort that a bind with
// SO_REUSEADDR finds free, as the program's own test bind does; 0 if none.
int first_free_port(int first) {
  for (int port = first; port <= kDefaultLastPort; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = fd >= 0 &&
                       ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (bound) return port;
  }
  return 0;
}

// A Zelvane left running, or any other server, may hold the first ports of
// the range; the test holds the first free ones too, so that every run also
// sees the default port taken. The suites that start instances in this range
// never run side by side.
TEST(Startup, PrintsBannerAndOpensBrowserAtFirstFreeDefaultPort) {
  for (const int held_here : {0, 1, 2}) {
    SCOPED_TRACE("ports held by the test: " + std::to_string(held_here));
    std::vector<std::unique_ptr<PortBlocker>> held;
    int expected = first_free_port(kDefaultPort);
    for (int i = 0; i < held_here && expected != 0; ++i) {
      held.push_back(std::make_unique<PortBlocker>(expected, 1));
      expected = first_free_port(expected + 1);
    }
    ASSERT_NE(expected, 0) << "too few ports of 5847-5855 are free";

    Instance instance;
    ASSERT_TRUE(instance.start()) << instance.standard_error();
    EXPECT_EQ(instance.port(), expected);
    EXPECT_EQ(instance.standard_output(), expected_banner(expected));
    EXPECT_EQ(instance.browser_address(kPatience), "http://127.0.0.1:" + std::to_string(expected));
    EXPECT_EQ(instance.request("GET", "/api/status").status, 200);
    // Nothing of the banner is logged.
    EXPECT_EQ(instance.read_file("zelvane.log")->find("ZELVANE"), std::string::npos);
  }
}

TEST(Startup, TakesNextPortWhenConfiguredOneIsTaken) {
  const int first = free_port_block(9);
  Instance instance;
  instance.write_file("config.json", port_config(first));
  PortBlocker blocker(first, 1);
  ASSERT_TRUE(instance.start()) << instance.standard_error();
  EXPECT_EQ(instance.port(), first + 1);
  EXPECT_EQ(instance.browser_address(kPatience), "http://127.0.0.1:" + std::to_string(first + 1));
  EXPECT_EQ(instance.request("GET", "/api/status").status, 200);
  EXPECT_EQ(*instance.read_file("config.json"), port_config(first));
}

// Connections that the server closed linger in TIME_WAIT after a crash; the
// port has no listener, so a restart serves there again. A second copy, which
// meets a listener, still moves on.
TEST(Startup, RestartAfterKillServesOnFirstPortDespiteTimeWait) {
  const int first = free_port_block(9);
  Instance instance;
  instance.write_file("config.json", port_config(first));
  ASSERT_TRUE(instance.start()) << instance.standard_error();
  ASSERT_EQ(instance.port(), first);
  request_closed_by_server(instance);
  ASSERT_TRUE(wait_for_time_wait(first));

  instance.stop();
  ASSERT_TRUE(in_time_wait(first));
  ASSERT_TRUE(instance.start()) << instance.standard_error();
  EXPECT_EQ(instance.port(), first);
  EXPECT_EQ(instance.request("GET", "/api/status").status, 200);

  Instance second;
  second.write_file("config.json", port_config(first));
  ASSERT_TRUE(second.start()) << second.standard_error();
  EXPECT_EQ(second.port(), first + 1);
  EXPECT_EQ(second.browser_address(kPatience), "http://127.0.0.1:" + std::to_string(first + 1));
}

TEST(Startup, NoFreePortWaitsForEnterAndExitsWithOne) {
  const int first = free_port_block(9);
  const std::string range = std::to_string(first) + "-" + std::to_string(first + 8);
  Instance instance;
  instance.write_file("config.json", port_config(first));
  PortBlocker blocker(first, 9);
  EXPECT_FALSE(instance.start());
  // Still waiting for Enter.
  EXPECT_FALSE(instance.wait_exit(200ms));
  instance.send_input("\n");
  EXPECT_EQ(instance.wait_exit(kPatience), 1);
  EXPECT_EQ(instance.standard_output(), "ERROR: All ports " + range +
                                            " are in use.\nClose other instances and try again.\n"
                                            "Press Enter to exit...");
  const std::string log = *instance.read_file("zelvane.log");
  const text::Regex line(
      std::string(kReadingLine) +
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[ERROR\] zelvane: No available port in range )" +
      range + "\n");
  EXPECT_TRUE(line.match_full(log)) << log;
  EXPECT_EQ(instance.standard_error(), log);
  EXPECT_FALSE(instance.read_file("browser.txt"));
}

TEST(Startup, NoFreePortEndsAtOnceWhenInputIsClosed) {
  const int first = free_port_block(9);
  Instance instance;
  instance.write_file("config.json", port_config(first));
  PortBlocker blocker(first, 9);
  EXPECT_FALSE(instance.start(true));
  EXPECT_EQ(instance.wait_exit(kPatience), 1);
}

TEST(Startup, LogKeepsItsFormatAndGrowsAcrossStarts) {
  const int first = free_port_block(9);
  Instance instance;
  instance.write_file("config.json", port_config(first));
  ASSERT_TRUE(instance.start());
  ASSERT_EQ(instance.request("GET", "/api/status").status, 200);
  const std::string first_log = instance.wait_for_text("zelvane.log", "\" 200 -\n", kPatience);
  const text::Regex request_line(
      std::string(kReadingLine) +
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] http: 127\.0\.0\.1 - - \[\d\d/\w{3}/\d{4} \d\d:\d\d:\d\d\] "GET /api/status HTTP/1\.1" 200 -\n)");
  EXPECT_TRUE(request_line.match_full(first_log)) << first_log;

  instance.stop();
  ASSERT_TRUE(instance.start());
  ASSERT_EQ(instance.request("GET", "/api/status").status, 200);
  std::string second_log = instance.read_file("zelvane.log").value_or("");
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (second_log.size() < 2 * first_log.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    second_log = *instance.read_file("zelvane.log");
  }
  ASSERT_GT(second_log.size(), first_log.size());
  EXPECT_EQ(second_log.substr(0, first_log.size()), first_log);
  EXPECT_TRUE(request_line.match_full(second_log.substr(first_log.size()))) << second_log;
}

// Request lines come from anyone who can connect: terminal escapes and bytes
// that are not UTF-8 must reach neither the log file nor the console raw.
TEST(Startup, LogEscapesControlBytesAndInvalidUtf8) {
  Instance instance;
  instance.write_file("config.json", port_config(free_port_block(9)));
  ASSERT_TRUE(instance.start());
  const std::string target = "/\xC5\x81ukasz?x=\x1b[2J\x07\xff\xc3";
  instance.raw_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(instance.port()) + "\r\n\r\n",
                       [](int) {});
  const std::string escaped = R"(/Łukasz?x=\x1b[2J\x07\xff\xc3 HTTP/1.1)";
  const std::string log = instance.wait_for_text("zelvane.log", escaped, kPatience);
  EXPECT_NE(log.find(escaped), std::string::npos) << log;
  EXPECT_NE(instance.wait_for_text("stderr.txt", escaped, kPatience).find(escaped),
            std::string::npos);
  for (const std::string& output : {log, instance.standard_error()}) {
    EXPECT_TRUE(text::is_valid_utf8(output)) << output;
    for (const char c : output) {
      EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
          << static_cast<int>(c);
    }
  }
}

// The browser command is started with no descriptor of ours: not the log
// file, not the listening socket, not a connection open at that moment.
TEST(Startup, BrowserInheritsOnlyStandardDescriptors) {
  Instance instance;
  instance.write_file("config.json", port_config(free_port_block(9)));
  instance.write_file("browser.sh",
                      "#!/bin/sh\nd=$(dirname \"$0\")\n"
                      "ls -l /proc/self/fd > \"$d/fds.tmp\" && mv \"$d/fds.tmp\" \"$d/fds.txt\"\n");
  ASSERT_TRUE(instance.start());
  const int connection = instance.connect();
  const std::string request = status_request(instance.port(), false);
  ASSERT_EQ(::send(connection, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char answer[256];
  ASSERT_GT(::recv(connection, answer, sizeof answer, 0), 0);

  const std::string listing = instance.wait_for_text("fds.txt", "\n", kPatience);
  ::close(connection);
  std::set<int> descriptors;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The listing's own directory handle.
    if (line.compare(arrow + 4, 6, "/proc/") == 0) continue;
    descriptors.insert(std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1)));
  }
  EXPECT_EQ(descriptors, (std::set<int>{0, 1, 2})) << listing;
}

// Many slow connections must not run the server out of descriptors at the
// usual soft limit.
TEST(Startup, RaisesOpenFileSoftLimitToHardLimit) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = original.rlim_max / 2;
  ASSERT_LT(lowered.rlim_cur, original.rlim_max);
  Instance instance;
  instance.write_file("config.json", port_config(free_port_block(9)));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const bool started = instance.start();
  ::setrlimit(RLIMIT_NOFILE, &original);
  ASSERT_TRUE(started);

  std::ifstream limits("/proc/" + std::to_string(instance.pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && !line.starts_with("Max open files")) {
  }
  std::istringstream fields(line.substr(std::string("Max open files").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, std::to_string(original.rlim_max)) << line;
  EXPECT_EQ(hard, std::to_string(original.rlim_max)) << line;
}

// Temporary files that a killed run left behind are removed at the next
// start once they are an hour old; younger ones may belong to a second
// copy, and names of other shapes are not ours.
TEST(Startup, RemovesOwnTemporaryLeftoversOlderThanAnHour) {
  struct Leftover {
    const char* name;
    bool old;
    bool removed;
  };
  const std::vector<Leftover> leftovers{
      {"order_Ab12Cd.pdf", true, true},       {"prep_x9Y8z7.pdf", true, true},
      {"dict_QwErTy.json", true, true},       {"order_Zz09aB.pdf", false, false},
      {"order_notes.pdf", true, false},       {"order_Ab-2Cd.pdf", true, false},
      {"order_Ab12Cd.pdf.part", true, false}, {"dictionary.json.tmp-Ab12Cd", true, false},
      {"fixture_Ab12Cd.pdf", true, false},
  };
  Instance instance;
  instance.write_file("config.json", port_config(free_port_block(9)));
  const std::filesystem::path folder = instance.path("tmp");
  std::filesystem::create_directory(folder);
  const auto two_hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  for (const Leftover& leftover : leftovers) {
    std::ofstream(folder / leftover.name) << "%PDF-1.4";
    if (leftover.old) std::filesystem::last_write_time(folder / leftover.name, two_hours_ago);
  }
  {
    const ScopedEnvironment tmpdir("TMPDIR", folder.string());
    ASSERT_TRUE(instance.start());
  }
  for (const Leftover& leftover : leftovers) {
    EXPECT_EQ(std::filesystem::exists(folder / leftover.name), !leftover.removed) << leftover.name;
  }
}

TEST(Startup, UnopenableLogFileEndsStartWithOne) {
  Instance instance;
  std::filesystem::create_directory(instance.path("zelvane.log"));
  EXPECT_FALSE(instance.start());
  EXPECT_EQ(instance.wait_exit(kPatience), 1);
  EXPECT_EQ(instance.standard_output(), "");
  EXPECT_NE(instance.standard_error().find("zelvane.log"), std::string::npos)
      << instance.standard_error();
  EXPECT_FALSE(instance.read_file("config.json"));
}

}  // namespace
}  // namespace zelvane::testing
