// The running program's PDF reading broken from outside, as a crash, the
// machine's out-of-memory killer or an operator would: readers killed or
// stopped while idle or while reading, the executable moved away, readers
// that cannot be started, the server itself paused, and a stop by SIGTERM or
// SIGINT in the middle of a read. Every day uploaded afterwards is answered
// exactly, and no process or file is left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "tests/http/upload_support.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"
#include "tests/support/process_table/process_table.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The reading processes of `program`: its children that have not ended.
std::vector<pid_t> readers_of(pid_t program) {
  std::vector<pid_t> readers;
  for (const ProcessEntry& child : children_of(program)) {
    if (child.state != 'Z') readers.push_back(child.pid);
  }
  return readers;
}

bool has_zombie(pid_t program) {
  for (const ProcessEntry& child : children_of(program)) {
    if (child.state == 'Z') return true;
  }
  return false;
}

// The processor time that each reader of `program` has used so far.
std::map<pid_t, uint64_t> reader_ticks(pid_t program) {
  std::map<pid_t, uint64_t> used;
  for (const pid_t pid : readers_of(program)) used[pid] = cpu_ticks(pid);
  return used;
}

// Waits until one of the readers in `before` has used processor time since
// (a file of the upload is being read), or the upload has ended.
bool reader_went_to_work(const std::map<pid_t, uint64_t>& before,
                         std::future<HttpResponse>& upload) {
  return eventually(
      [&] {
        for (const auto& [pid, ticks] : before) {
          if (cpu_ticks(pid) > ticks) return true;
        }
        return upload.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      },
      std::chrono::seconds(30));
}

// A whole number from a /proc file of the process (oom_score, ...).
long proc_number(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  long value = -1;
  in >> value;
  return value;
}

// A day of 31 two-page orders of 40 items each: each file takes its reader
// some milliseconds.
std::vector<UploadFile> two_page_day() {
  std::vector<UploadFile> day;
  for (int order = 0; order < 31; ++order) {
    OrderSpec spec{.order_no = std::to_string(58500 + order), .guests = 40, .items = {}};
    for (int item = 0; item < 40; ++item) {
      spec.items.push_back({10 + item, "Dish " + std::to_string(item % 25),
                            item % 2 == 0 ? "HOT LINE" : "COLD LINE"});
    }
    day.push_back({spec.order_no + ".pdf", order_pdf(spec)});
  }
  return day;
}

// How many readers the program runs, as its start-up line says.
size_t planned_readers(const Instance& instance) {
  const std::string log = instance.wait_for_text("zelvane.log", "reading processes side by side");
  std::smatch match;
  const std::regex line(R"(PDF reading: (\d+) reading processes side by side)");
  if (!std::regex_search(log, match, line)) return 0;
  return std::stoul(match[1]);
}

class ReaderRecovery : public SharedServer<ReaderRecovery> {
 protected:
  void SetUp() override {
    program_ = running_program(server_->instance());
    ASSERT_GT(program_, 0);
    readers_ = planned_readers(server_->instance());
    ASSERT_GT(readers_, 0u);
    ASSERT_TRUE(all_readers_up());
  }
  // Afterwards: every reader replaced, none left unreaped, no order file.
  void TearDown() override {
    EXPECT_TRUE(all_readers_up());
    EXPECT_TRUE(eventually([&] { return !has_zombie(program_); }));
    EXPECT_TRUE(server_->temp_files("order_").empty());
  }

  bool all_readers_up() const {
    return eventually([&] { return readers_of(program_).size() == readers_; });
  }

  // Each sample day, answered exactly as when nothing was broken.
  void expect_every_sample_day_exact() const {
    for (const SampleSet& set : sample_sets()) {
      const HttpResponse answer = server_->upload(set.files);
      EXPECT_EQ(answer.status, set.expected.at("status").get<int>()) << set.name;
      EXPECT_EQ(body_json(answer).dump(1), set.expected.at("body").dump(1)) << set.name;
    }
  }

  static void expect_gone(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
      EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "reader " << pid;
    }
  }

  pid_t program_ = -1;
  size_t readers_ = 0;
};

TEST_F(ReaderRecovery, EveryIdleReaderKilled) {
  const std::vector<pid_t> killed = readers_of(program_);
  for (const pid_t pid : killed) ::kill(pid, SIGKILL);
  expect_every_sample_day_exact();
  expect_gone(killed);
}

TEST_F(ReaderRecovery, OneReaderStoppedAndAnotherKilled) {
  const std::vector<pid_t> readers = readers_of(program_);
  ::kill(readers[0], SIGSTOP);
  if (readers.size() > 1) ::kill(readers[1], SIGKILL);
  expect_every_sample_day_exact();
  // The stopped one is replaced, not left stopped for ever.
  expect_gone({readers.begin(), readers.begin() + std::min<size_t>(2, readers.size())});
}

TEST_F(ReaderRecovery, EveryReaderKilledDuringAnUpload) {
  std::vector<UploadFile> day;
  for (int order = 0; order < 31; ++order) {
    OrderSpec spec{.order_no = std::to_string(58400 + order),
                   .guests = 20,
                   .items = {{20, "Jasmine Rice", "HOT LINE"}, {20, "Caesar Salad", "COLD LINE"}}};
    day.push_back({spec.order_no + ".pdf", order_pdf(spec)});
  }
  std::vector<pid_t> killed;
  for (int round = 0; round < 3; ++round) {
    const std::map<pid_t, uint64_t> used = reader_ticks(program_);
    std::future<HttpResponse> upload =
        std::async(std::launch::async, [&] { return server_->upload(day); });
    // Once a reader is at work on the day, every reader is killed.
    ASSERT_TRUE(reader_went_to_work(used, upload));
    for (const pid_t pid : readers_of(program_)) {
      ::kill(pid, SIGKILL);
      killed.push_back(pid);
    }
    EXPECT_THAT(upload.get().status, ::testing::AnyOf(200, 400));
  }
  // Those uploads may have lost files to the killing; the next ones lose none.
  ASSERT_TRUE(all_readers_up());
  expect_every_sample_day_exact();
  expect_gone(killed);
}

// The executable moved away and another file in its place (a rebuild or an
// upgrade under the running program), and all readers but one killed: the
// replacements start all the same, and the day is read exactly.
TEST_F(ReaderRecovery, ExecutableReplacedAndAllButOneReaderKilled) {
  const std::vector<UploadFile> day = two_page_day();
  const HttpResponse expected = server_->upload(day);
  ASSERT_EQ(expected.status, 200) << expected.body;

  const fs::path executable = fs::path(server_->instance().folder()) / "zelvane";
  fs::rename(executable, executable.string() + ".away");
  server_->instance().write_file("zelvane", "half a build");
  const std::vector<pid_t> readers = readers_of(program_);
  const std::vector<pid_t> killed(readers.begin() + 1, readers.end());
  for (const pid_t pid : killed) ::kill(pid, SIGKILL);
  const HttpResponse answer = server_->upload(day);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(body_json(answer).dump(1), body_json(expected).dump(1));
  expect_gone(killed);
  EXPECT_TRUE(all_readers_up());
  fs::rename(executable.string() + ".away", executable);
}

// The kernel's out-of-memory killer picks the process of the highest
// oom_score: a reader, whose oom_score_adj is raised, never the server,
// which leaves its own as it was. Killed, the reader costs no file.
TEST_F(ReaderRecovery, TheOutOfMemoryKillerTakesAReaderFirst) {
  EXPECT_EQ(proc_number(program_, "oom_score_adj"), proc_number(::getpid(), "oom_score_adj"));
  pid_t first_choice = program_;
  for (const pid_t reader : readers_of(program_)) {
    EXPECT_EQ(proc_number(reader, "oom_score_adj"), 1000) << reader;
    if (proc_number(reader, "oom_score") > proc_number(first_choice, "oom_score")) {
      first_choice = reader;
    }
  }
  ASSERT_NE(first_choice, program_);
  ::kill(first_choice, SIGKILL);
  expect_every_sample_day_exact();
  expect_gone({first_choice});
}

// Readers that end before they are ready (here: a memory limit too small to
// start in) make the upload fail whole, saying that the reader could not be
// started, never that a file is corrupted; the log says it once, however
// often the starts are tried again.
TEST(ReaderFaults, ReadersThatCannotStartAreNamedAndLoggedOnce) {
  const ScopedEnvironment limits("ZELVANE_READER_LIMITS", "memory=16");
  Server server;
  const SampleSet day = sample_sets().front();
  for (int upload = 0; upload < 2; ++upload) {  // the second after more failed starts
    const HttpResponse refused = server.upload(day.files);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(body_json(refused).at("error"),
              "Zelvane could not take this upload: the PDF reader could not be started. "
              "Nothing was changed.");
    EXPECT_THAT(refused.body, Not(HasSubstr("corrupted")));
  }
  const std::string log = server.instance().read_file("zelvane.log").value_or("");
  const std::string line = "[WARNING] pdf_parser: Could not start a PDF reading process (";
  EXPECT_THAT(log, HasSubstr(line));
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

// The server stopped (Ctrl+Z, SIGSTOP) for longer than the wall-clock limit
// while its readers answered: the answers waiting in the sockets are taken,
// and no file is blamed for the time the server itself was stopped.
TEST(ReaderFaults, AServerPausedPastTheWallClockBlamesNoFile) {
  const ScopedEnvironment limits("ZELVANE_READER_LIMITS", "wall=2");
  Server server;
  const pid_t program = running_program(server.instance());
  ASSERT_GT(program, 0);
  const std::vector<UploadFile> day = two_page_day();
  const HttpResponse expected = server.upload(day);
  ASSERT_EQ(expected.status, 200) << expected.body;

  bool paused_mid_upload = false;
  for (int attempt = 0; attempt < 5 && !paused_mid_upload; ++attempt) {
    const std::map<pid_t, uint64_t> used = reader_ticks(program);
    std::future<HttpResponse> upload =
        std::async(std::launch::async, [&] { return server.upload(day); });
    // Stopped once a reader is at work on the day.
    ASSERT_TRUE(reader_went_to_work(used, upload));
    ::kill(program, SIGSTOP);
    // Longer than the wall-clock limit: the pause itself is what is tested.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    paused_mid_upload = upload.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    ::kill(program, SIGCONT);
    const HttpResponse answer = upload.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(body_json(answer).dump(1), body_json(expected).dump(1));
  }
  EXPECT_TRUE(paused_mid_upload) << "no pause landed in the middle of an upload";
  const std::string log = server.instance().read_file("zelvane.log").value_or("");
  EXPECT_THAT(log, Not(HasSubstr("wall-clock limit")));
}

// A stop in the middle of a slow read: the program ends with status 0, ends
// its readers and leaves no order file.
TEST(StopSignals, TermAndIntDuringASlowReadStopCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    ::setenv("ZELVANE_READER_LIMITS", "cpu=30,wall=60", 1);
    // Started as a shell starts a background job: with SIGINT ignored.
    const sighandler_t interrupt = ::signal(SIGINT, signal == SIGINT ? SIG_IGN : SIG_DFL);
    Server server;
    ::signal(SIGINT, interrupt);
    ::unsetenv("ZELVANE_READER_LIMITS");
    const pid_t program = running_program(server.instance());
    ASSERT_GT(program, 0);

    std::future<HttpResponse> upload = std::async(std::launch::async, [&] {
      return server.upload({{"forms.pdf", fixture_pdf::nested_forms_pdf(30, 2)}});
    });
    // The file is being read once a reader has used processor time.
    ASSERT_TRUE(eventually([&] {
      for (const pid_t reader : readers_of(program)) {
        if (cpu_ticks(reader) > 20) return true;
      }
      return false;
    }));
    EXPECT_FALSE(server.temp_files("order_").empty());
    const std::vector<pid_t> readers = readers_of(program);
    ::kill(program, signal);
    EXPECT_EQ(server.instance().wait_exit(std::chrono::seconds(30)), 0);
    upload.get();

    EXPECT_TRUE(server.temp_files("order_").empty());
    for (const pid_t reader : readers) {
      EXPECT_TRUE(eventually([&] { return !process_exists(reader); })) << reader;
    }
    const std::string log = server.instance().read_file("zelvane.log").value_or("");
    EXPECT_THAT(log, HasSubstr("[INFO] zelvane: Stopping on " + name + "\n"));
    EXPECT_THAT(log, HasSubstr("[INFO] zelvane: Stopped\n"));
  }
}

}  // namespace
}  // namespace zelvane::testing
