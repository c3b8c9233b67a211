// Port search, console banner, browser launch and the server's run.
#include "app/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "app/config.h"
#include "app/version.h"
#include "app/web/web.h"
#include "platform/browser.h"
#include "platform/temp_file.h"
#include "report_generator/report_generator.h"

namespace zelvane::app {
namespace {

constexpr auto kBrowserDelay = std::chrono::milliseconds(1500);
constexpr auto kLeftoverAge = std::chrono::hours(1);
// As the upload, report and export routes name their temporary files.
constexpr platform::TempName kOwnTempNames[] = {
    {"order_", ".pdf"}, {"prep_", ".pdf"}, {"dict_", ".json"}};
const std::string kRule(50, '=');

// The test bind carries SO_REUSEADDR, as the server's socket does: a port
// whose only sockets are connections in TIME_WAIT (after a crash, or a stop
// while a browser was connected) is free, one with a listener is not.
bool can_bind(int port) {
  if (port < 1 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int yes = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) {
    ::close(fd);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const bool closed = ::close(fd) == 0;
  return bound && closed;
}

std::string address(int port) {
  return "http://" + std::string(kHost) + ":" + std::to_string(port);
}

}  // namespace

std::optional<int> _find_open_port(int start, int end) {
  for (int port = start; port <= end; ++port) {
    if (can_bind(port)) return port;
  }
  return std::nullopt;
}

void _open_browser(int port) {
  std::this_thread::sleep_for(kBrowserDelay);
  platform::open_browser(address(port));
}

void remove_leftover_temp_files() {
  platform::remove_stale_temp_files(kOwnTempNames, kLeftoverAge);
}

std::string banner(int port, bool report_available, size_t dictionary_count) {
  return kRule + "\n  ZELVANE v" + kVersion + "\n  Morvith\n" + kRule +
         "\n  Server: " + address(port) +
         "\n  ReportLab: " + (report_available ? "OK" : "MISSING") +
         "\n  Dictionary: " + std::to_string(dictionary_count) + " items\n" + kRule + "\n";
}

int run_main(Context& context) {
  const int first = configured_port(context.config);
  const int last = first + kPortsAfterFirst;
  const std::optional<int> port = _find_open_port(first, last);
  if (!port) {
    context.logger->error("No available port in range {}-{}", first, last);
    std::cout << "ERROR: All ports " << first << "-" << last << " are in use.\n"
              << "Close other instances and try again.\n"
              << "Press Enter to exit..." << std::flush;
    std::string ignored;
    std::getline(std::cin, ignored);
    return 1;
  }
  std::cout << banner(*port, report_generator::HAS_REPORTLAB,
                      context.dictionary.get_all_items().size())
            << std::flush;
  std::thread(_open_browser, *port).detach();
  if (!context.app.run(kHost, *port)) {
    std::cerr << "Cannot serve on " << address(*port) << ": the port is in use.\n";
    return 1;
  }
  return 0;
}

}  // namespace zelvane::app
