// Start-up seen from outside: banner, port choice, the no-free-port path,
// the browser launch and the log file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "tests/support/launcher/launcher.h"
#include "text/regex.h"

namespace zelvane::testing {
namespace {

using namespace std::chrono_literals;

std::string port_config(int port) { return "{\"port\": " + std::to_string(port) + "}"; }

std::string expected_banner(int port) {
  const std::string rule(50, '=');
  return rule + "\n  ZELVANE v1.0.0\n  Morvith\n" + rule + "\n  Server: http://127.0.0.1:" +
         std::to_string(port) + "\n  ReportLab: ";
}

TEST(Startup, PrintsBannerAndOpensBrowserAtChosenAddress) {
  Instance instance;
  ASSERT_TRUE(instance.start()) << instance.standard_error();
  const int port = instance.port();
  EXPECT_GE(port, 5847);
  EXPECT_LE(port, 5855);
  const std::string out = instance.standard_output();
  EXPECT_EQ(out.substr(0, expected_banner(port).size()), expected_banner(port));
  const text::Regex tail(R"(  ReportLab: (OK|MISSING)\n  Dictionary: 0 items\n={50}\n)");
  EXPECT_TRUE(tail.match_full(out.substr(expected_banner(port).size() - 13))) << out;
  EXPECT_EQ(instance.browser_address(5s), "http://127.0.0.1:" + std::to_string(port));
  // Nothing of the banner is logged.
  EXPECT_EQ(instance.read_file("zelvane.log")->find("ZELVANE"), std::string::npos);
}

TEST(Startup, TakesNextPortWhenConfiguredOneIsTaken) {
  const int first = free_port_block(9);
  Instance instance;
  instance.write_file("config.json", port_config(first));
  PortBlocker blocker(first, 1);
  ASSERT_TRUE(instance.start()) << instance.standard_error();
  EXPECT_EQ(instance.port(), first + 1);
  EXPECT_EQ(instance.browser_address(5s), "http://127.0.0.1:" + std::to_string(first + 1));
  EXPECT_EQ(instance.request("GET", "/api/status").status, 200);
  EXPECT_EQ(*instance.read_file("config.json"), port_config(first));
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
  EXPECT_EQ(instance.wait_exit(5s), 1);
  EXPECT_EQ(instance.standard_output(), "ERROR: All ports " + range +
                                            " are in use.\nClose other instances and try again.\n"
                                            "Press Enter to exit...");
  const std::string log = *instance.read_file("zelvane.log");
  const text::Regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[ERROR\] zelvane: No available port in range )" +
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
  EXPECT_EQ(instance.wait_exit(5s), 1);
}

TEST(Startup, LogKeepsItsFormatAndGrowsAcrossStarts) {
  const int first = free_port_block(9);
  Instance instance;
  instance.write_file("config.json", port_config(first));
  ASSERT_TRUE(instance.start());
  ASSERT_EQ(instance.request("GET", "/api/status").status, 200);
  const std::string first_log = instance.wait_for_text("zelvane.log", "\" 200 -\n");
  const text::Regex request_line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] http: 127\.0\.0\.1 - - \[\d\d/\w{3}/\d{4} \d\d:\d\d:\d\d\] "GET /api/status HTTP/1\.1" 200 -\n)");
  EXPECT_TRUE(request_line.match_full(first_log)) << first_log;

  instance.stop();
  ASSERT_TRUE(instance.start());
  ASSERT_EQ(instance.request("GET", "/api/status").status, 200);
  std::string second_log = instance.read_file("zelvane.log").value_or("");
  for (int i = 0; i < 500 && second_log.size() < 2 * first_log.size(); ++i) {
    std::this_thread::sleep_for(10ms);
    second_log = *instance.read_file("zelvane.log");
  }
  ASSERT_GT(second_log.size(), first_log.size());
  EXPECT_EQ(second_log.substr(0, first_log.size()), first_log);
  EXPECT_TRUE(request_line.match_full(second_log.substr(first_log.size()))) << second_log;
}

TEST(Startup, UnopenableLogFileEndsStartWithOne) {
  Instance instance;
  std::filesystem::create_directory(instance.path("zelvane.log"));
  EXPECT_FALSE(instance.start());
  EXPECT_EQ(instance.wait_exit(5s), 1);
  EXPECT_EQ(instance.standard_output(), "");
  EXPECT_NE(instance.standard_error().find("zelvane.log"), std::string::npos)
      << instance.standard_error();
  EXPECT_FALSE(instance.read_file("config.json"));
}

}  // namespace
}  // namespace zelvane::testing
