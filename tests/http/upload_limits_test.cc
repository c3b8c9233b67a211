// Uploads of PDFs that cost a reader far more than their size, against the
// running program with its reading limits lowered (ZELVANE_READER_LIMITS):
// each such file becomes its warning, the rest of the upload is answered as
// if it were alone, the server answers throughout, and no reading process
// or temporary file is left behind, also when the server itself is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/http/upload_support.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"
#include "tests/support/process_table/process_table.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kLimits = "cpu=2,memory=384,wall=6";
constexpr const char* kUnreadableWarning =
    ": Could not read file. It may be corrupted or password-protected.";

OrderSpec small_lunch() {
  return {.order_no = "58702",
          .guests = 40,
          .items = {{40, "Jasmine Rice", "HOT LINE"}, {40, "Caesar Salad", "COLD LINE"}}};
}

// A server whose readers run under the test limits.
std::unique_ptr<Server> limited_server() {
  ::setenv("ZELVANE_READER_LIMITS", kLimits, 1);
  auto server = std::make_unique<Server>();
  ::unsetenv("ZELVANE_READER_LIMITS");
  return server;
}

class UploadLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = limited_server().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline Server* server_ = nullptr;
};

TEST_F(UploadLimits, FilesPastTheLimitsBecomeWarningsBesideANormalOrder) {
  const UploadFile order{"lunch.pdf", order_pdf(small_lunch())};
  const HttpResponse alone = server_->upload({order});
  ASSERT_EQ(alone.status, 200) << alone.body;

  std::atomic<bool> uploading = true;
  std::future<HttpResponse> upload = std::async(std::launch::async, [&] {
    HttpResponse answer = server_->upload({
        {"bomb.pdf", fixture_pdf::deflate_bomb_pdf(size_t{48} << 20)},
        order,
        {"runs.pdf", fixture_pdf::text_runs_pdf(200000)},
        {"forms.pdf", fixture_pdf::nested_forms_pdf(30, 2)},
    });
    uploading = false;
    return answer;
  });
  int answered_while_uploading = 0;
  while (uploading) {
    const HttpResponse status = server_->get("/api/status");
    ASSERT_EQ(status.status, 200);
    if (uploading) ++answered_while_uploading;
  }
  EXPECT_GT(answered_while_uploading, 0);

  const HttpResponse answer = upload.get();
  ASSERT_EQ(answer.status, 200) << answer.body;
  ordered_json expected = body_json(alone);
  expected["warnings"] = {std::string("bomb.pdf") + kUnreadableWarning,
                          std::string("runs.pdf") + kUnreadableWarning,
                          std::string("forms.pdf") + kUnreadableWarning};
  EXPECT_EQ(body_json(answer).dump(1), expected.dump(1));

  EXPECT_TRUE(server_->temp_files("order_").empty());
  const pid_t program = running_program(server_->instance());
  ASSERT_GT(program, 0);
  // The readers that were stopped are reaped and replaced (a killed one may
  // take a moment to end beside its replacement); the others wait for files.
  EXPECT_TRUE(eventually([&] {
    const std::vector<ProcessEntry> readers = children_of(program);
    for (const ProcessEntry& reader : readers) {
      if (reader.state == 'Z') return false;
    }
    return readers.size() <= std::max(1u, std::thread::hardware_concurrency());
  }));
}

TEST_F(UploadLimits, KillingTheServerWhileAFileIsReadLeavesNoProcess) {
  const std::unique_ptr<Server> doomed = limited_server();
  const pid_t program = running_program(doomed->instance());
  ASSERT_GT(program, 0);
  ASSERT_TRUE(eventually([&] { return !children_of(program).empty(); }));

  std::future<HttpResponse> upload = std::async(std::launch::async, [&] {
    return doomed->upload({{"forms.pdf", fixture_pdf::nested_forms_pdf(30, 2)}});
  });
  // Wait until the file is being read: a reader has used processor time.
  ASSERT_TRUE(eventually([&] {
    for (const ProcessEntry& reader : children_of(program)) {
      if (cpu_ticks(reader.pid) > 10) return true;
    }
    return false;
  }));
  const std::vector<ProcessEntry> readers = children_of(program);
  doomed->instance().stop();
  upload.get();

  for (const ProcessEntry& reader : readers) {
    EXPECT_TRUE(eventually([&] { return !process_exists(reader.pid); })) << reader.pid;
  }
}

// A limit that the program cannot take stops the start with a message that
// names it; 2^44 MiB once wrapped to a limit of no memory at all.
TEST_F(UploadLimits, ALimitOutOfRangeStopsTheStart) {
  ::setenv("ZELVANE_READER_LIMITS", "memory=17592186044416", 1);
  Instance instance;
  const bool started = instance.start(true);
  ::unsetenv("ZELVANE_READER_LIMITS");
  EXPECT_FALSE(started);
  EXPECT_EQ(instance.wait_exit(std::chrono::seconds(30)), 1);
  EXPECT_THAT(
      instance.standard_error(),
      ::testing::HasSubstr("ZELVANE_READER_LIMITS: \"memory=17592186044416\" is out of range"));
  EXPECT_EQ(instance.standard_output(), "");
}

}  // namespace
}  // namespace zelvane::testing
