// JSON bodies that would take the server down: nesting deep enough to
// exhaust a stack, and bodies that would cost gigabytes as trees, sent to a
// server whose address space is limited as a small machine's would be.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/web/web.h"
#include "tests/http/upload_support.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Room above the server's size at rest: plenty for a 50 MB body read and
// checked, far from the 1.2 GB that such a body takes as a tree.
constexpr rlim_t kAddressSpaceHeadroom = rlim_t{512} << 20;

std::string nested_list(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A JSON list of empty lists, `size` bytes long.
std::string list_of_empty_lists(size_t size) {
  std::string text = "[[]";
  text.reserve(size);
  while (text.size() + 4 <= size) text += ",[]";
  return text + "]";
}

// The parent of a process, from /proc/<pid>/stat: "pid (name) state ppid ...".
pid_t parent_of(const fs::path& process) {
  std::ifstream stat(process / "stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= line.size()) return -1;
  return static_cast<pid_t>(std::atol(line.c_str() + name_end + 4));
}

// The child of this test process that runs the instance's executable (not
// a process that the server itself may start from it).
pid_t server_pid(const Instance& instance) {
  const fs::path program = fs::canonical(instance.path("zelvane"));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program &&
        parent_of(entry.path()) == ::getpid()) {
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
  }
  return -1;
}

// The process's address space in bytes.
rlim_t address_space(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

class JsonBodies : public SharedServer<JsonBodies> {
 protected:
  static void SetUpTestSuite() {
    SharedServer<JsonBodies>::SetUpTestSuite();
    const pid_t pid = server_pid(server_->instance());
    ASSERT_GT(pid, 0);
    const rlimit limit{address_space(pid) + kAddressSpaceHeadroom, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
  }

  static HttpResponse import(const std::string& document) {
    return server_->post_multipart("/dictionary/import",
                                   {{"dictionary.json", document, "file", "application/json"}});
  }
  static void expect_serving() {
    EXPECT_EQ(server_->instance().request("GET", "/api/status").status, 200);
  }
};

TEST_F(JsonBodies, DeepNestingIsAnsweredAsMalformedJson) {
  const std::string deep = "{\"a\": " + nested_list(60000) + ", \"item\": \"x\", \"zone\": \"y\"}";
  for (const char* route : {"/dictionary/update", "/generate"}) {
    SCOPED_TRACE(route);
    const HttpResponse malformed = server_->post_json(route, "{\"item\": ");
    ASSERT_EQ(malformed.status, 400);
    const HttpResponse answer = server_->post_json(route, deep);
    EXPECT_EQ(answer.status, malformed.status);
    EXPECT_EQ(answer.header("content-type"), malformed.header("content-type"));
    EXPECT_EQ(answer.body, malformed.body);
    expect_serving();
  }
  // Nesting within the limit is read as before.
  const std::string at_limit =
      "{\"a\": " + nested_list(app::web::kMaxJsonDepth - 1) + ", \"item\": \"x\", \"zone\": \"y\"}";
  const HttpResponse accepted = server_->post_json("/dictionary/update", at_limit);
  EXPECT_EQ(accepted.status, 200) << accepted.body;

  const HttpResponse imported = import("{\"items\": {}, \"a\": " + nested_list(60000) + "}");
  EXPECT_EQ(imported.status, 400);
  EXPECT_EQ(body_json(imported).at("error").get<std::string>().rfind("Invalid JSON: ", 0), 0u)
      << imported.body;
  expect_serving();
}

TEST_F(JsonBodies, BodiesThatWouldTakeGigabytesAsTreesLeaveTheServerServing) {
  const size_t size = app::web::kMaxContentLength - 1000;
  // A member that the route does not read is read and passed over.
  const HttpResponse updated = server_->post_json(
      "/dictionary/update", R"({"item": "Lemonade", "zone": "BEVERAGES", "junk": )" +
                                list_of_empty_lists(size - 60) + "}");
  ASSERT_EQ(updated.status, 200) << updated.body.substr(0, 200);
  EXPECT_EQ(body_json(updated).at("success"), true);
  expect_serving();

  // Members that the route keeps, and a whole imported document, are bounded.
  std::string zones = "[\"\"";
  while (zones.size() + 3 <= size - 20) zones += ",\"\"";
  EXPECT_EQ(server_->post_json("/generate", "{\"zones\": " + zones + "]}").status, 413);
  expect_serving();
  EXPECT_EQ(import(R"({"items": {}, "x": )" + list_of_empty_lists(size - 400) + "}").status, 413);
  expect_serving();
  EXPECT_EQ(server_->items().at("lemonade").at("chef_override"), "BEVERAGES");
}

}  // namespace
}  // namespace zelvane::testing
