// Test support for the upload, report and dictionary routes: a running
// instance with its own temporary folder and a signed-in cookie, multipart
// requests as a browser sends them, order PDFs made to measure, and the text
// of a PDF answer.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/launcher/launcher.h"

namespace zelvane::testing {

inline constexpr const char* kTestPin = "2468";

// One part of a multipart body.
struct UploadFile {
  std::string filename;
  std::string content;
  std::string field = "files";
  std::string content_type = "application/pdf";
};

struct OrderItemSpec {
  int qty = 1;
  std::string name;
  std::string zone;  // as printed at the end of the line
};

// An order form as the catering system prints it; empty fields are left out.
struct OrderSpec {
  std::string order_no;
  std::string order_date = "Tue 03/03/2026";
  int guests = 10;
  std::string contact = "Facilities Desk";
  std::string location = "Tower A, Floor 2";
  std::string event_time = "11:30 am";
  std::string category = "Lunch Buffet";
  std::vector<OrderItemSpec> items;
  size_t rows_per_page = 30;
};

// The bytes of the order's PDF.
std::string order_pdf(const OrderSpec& order);
// The bytes of a PDF with one page and no text.
std::string blank_pdf();
// The text of every page of a PDF given as bytes.
std::string pdf_text(const std::string& pdf);

std::string read_file(const std::string& path);

// A multipart/form-data body and its Content-Type.
struct Multipart {
  std::string content_type;
  std::string body;
};
Multipart multipart(const std::vector<UploadFile>& files);

// A running zelvane whose temporary folder (TMPDIR) is a fresh folder of its
// own, signed in once.
class Server {
 public:
  // `dictionary`: the dictionary file to start with ("" for none).
  explicit Server(const std::string& dictionary = "");

  Instance& instance() { return *instance_; }
  const std::string& cookie() const { return cookie_; }
  const std::string& temp_folder() const { return temp_folder_; }
  // Names in the temporary folder that begin with `prefix`.
  std::vector<std::string> temp_files(const std::string& prefix) const;

  // A new sign-in, as a second browser would make it: its cookie.
  std::string sign_in() const;

  // Requests with this server's cookie, or with `cookie` when given.
  HttpResponse upload(const std::vector<UploadFile>& files, const std::string& cookie = "") const;
  HttpResponse post_json(const std::string& path, const std::string& json_text,
                         const std::string& cookie = "") const;
  HttpResponse get(const std::string& path) const;
  HttpResponse post_multipart(const std::string& path, const std::vector<UploadFile>& files,
                              const std::string& cookie = "") const;
  // The dictionary's items as /dictionary/items lists them.
  nlohmann::ordered_json items() const;

 private:
  std::unique_ptr<Instance> instance_;
  std::string temp_folder_;
  std::string cookie_;
};

// A test suite whose tests share one running Server, started before the
// first test and stopped after the last; `Suite` gives each suite its own.
template <typename Suite>
class SharedServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Server; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static inline Server* server_ = nullptr;
};

// A sample order set of tests/fixtures/orders: its files in the order of
// its manifest, and the answer ("status", "body") that their upload gives.
struct SampleSet {
  std::string name;
  std::vector<UploadFile> files;
  nlohmann::ordered_json expected;
};
std::vector<SampleSet> sample_sets();

// The running program of `instance` (a child of this test), or -1.
pid_t running_program(const Instance& instance);

// The body as JSON, keys in their order.
nlohmann::ordered_json body_json(const HttpResponse& response);

// Moves this test process into a mount namespace of its own, so that a
// tmpfs that it mounts (over a server's temporary folder, say) is seen by
// the servers it starts afterwards and nowhere else. Returns why not when it
// cannot: mounting needs root and namespaces.
std::optional<std::string> private_mounts_unavailable();

}  // namespace zelvane::testing
