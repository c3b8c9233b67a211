// The reading processes against files that cost far more than their size, a
// file that never ends (a named pipe), readers that are killed or stopped
// from outside, readers that cannot be started, and the processes they
// leave. Limits are small so that each case ends in seconds.
#include "pdf_parser/reader_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "platform/log.h"
#include "platform/temp_file.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"
#include "tests/support/process_table/process_table.h"

namespace zelvane::pdf_parser::internal {
namespace {

using fixture_pdf::ScopedFile;
using ::testing::HasSubstr;
using zelvane::testing::children_of;
using zelvane::testing::eventually;
using zelvane::testing::process_exists;
using zelvane::testing::ProcessEntry;

const std::vector<std::string> kOrderPages = {"Order No. 58307\n40 Jasmine Rice HOT LINE"};

ReaderLimits small_limits() {
  ReaderLimits limits;
  limits.address_space_bytes = uint64_t{384} << 20;
  limits.cpu_time = std::chrono::seconds(2);
  limits.wall_clock = std::chrono::seconds(8);
  return limits;
}

ScopedFile file_with(const std::string& content) {
  ScopedFile file(platform::make_temp_file("order_", ".pdf"));
  fixture_pdf::write_file(file.path(), content);
  return file;
}

ScopedFile normal_order() {
  ScopedFile file(platform::make_temp_file("order_", ".pdf"));
  fixture_pdf::Page page;
  page.line("Order No. 58307").line("40 Jasmine Rice HOT LINE");
  fixture_pdf::write_pdf(file.path(), {page});
  return file;
}

std::string normal_order_bytes() {
  const ScopedFile order = normal_order();
  std::ifstream in(order.path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// This test program's children that have ended and are not reaped.
size_t zombies() {
  size_t count = 0;
  for (const ProcessEntry& child : children_of(::getpid())) count += child.state == 'Z';
  return count;
}

// Whether a child of this program has ended (and so closed its files).
bool has_ended(pid_t pid) {
  for (const ProcessEntry& child : children_of(::getpid())) {
    if (child.pid == pid) return child.state == 'Z';
  }
  return true;
}

// Sends `signal` to the one reading process and waits until it has ended.
void kill_the_reader(const ReaderProcesses& reader, pid_t& killed, int signal = SIGKILL) {
  // The reader that took the file, not one that was killed before.
  ASSERT_TRUE(eventually([&] {
    const std::vector<pid_t> pids = reader.reader_pids();
    return pids.size() == 1 && pids[0] != killed;
  }));
  killed = reader.reader_pids().at(0);
  ::kill(killed, signal);
  ASSERT_TRUE(eventually([&] { return has_ended(killed); }));
}

// Waits until the reader has `count` reading processes ready or reading.
bool readers_up(const ReaderProcesses& reader, size_t count) {
  return eventually([&] { return reader.reader_pids().size() == count; });
}

// A named pipe in the temporary folder: opening it for reading waits for a
// writer, so a reading process that takes it holds still until the test
// writes the file's bytes into it.
class NamedPipe {
 public:
  NamedPipe()
      : path_(platform::temp_directory() + "/zelvane-reader-test-" + std::to_string(::getpid()) +
              "-" + std::to_string(counter_++) + ".pdf") {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  }
  ~NamedPipe() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Blocks until a reading process has opened the pipe, then writes `bytes`.
  void feed(const std::string& bytes) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // Writes `bytes` once a reading process has opened the pipe; false when
  // none did within 10 s.
  bool feed_if_opened(const std::string& bytes) const {
    int fd = -1;
    if (!eventually(
            [&] { return (fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; })) {
      return false;
    }
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return written;
  }
  // Blocks until a reading process has opened the pipe; keeps it open.
  int open_for_writing() const { return ::open(path_.c_str(), O_WRONLY | O_CLOEXEC); }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

TEST(ReaderProcesses, FilesPastTheLimitsFailAndTheReaderGoesOn) {
  struct Case {
    const char* what;
    std::string pdf;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a deflate bomb of text", fixture_pdf::deflate_bomb_pdf(size_t{48} << 20), "limit"},
      {"200,000 text runs on a page", fixture_pdf::text_runs_pdf(200000), "limit"},
      {"nested forms", fixture_pdf::nested_forms_pdf(30, 2), ""},
  };
  ReaderProcesses reader(small_limits(), cases.size());
  std::vector<ScopedFile> files;
  for (const Case& test : cases) files.push_back(file_with(test.pdf));
  std::vector<Result<std::vector<std::string>>> results(cases.size());
  {
    std::vector<std::jthread> threads;
    for (size_t index = 0; index < cases.size(); ++index) {
      threads.emplace_back(
          [&, index] { results[index] = reader.extract_pages(files[index].path()); });
    }
  }
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_FALSE(results[index].ok()) << cases[index].what;
    EXPECT_THAT(results[index].message, HasSubstr(cases[index].says)) << cases[index].what;
    EXPECT_FALSE(results[index].message.empty()) << cases[index].what;
  }

  const ScopedFile order = normal_order();
  const auto pages = reader.extract_pages(order.path());
  ASSERT_TRUE(pages.ok()) << pages.message;
  EXPECT_EQ(*pages.value, kOrderPages);
  EXPECT_TRUE(eventually([] { return zombies() == 0; }));
  EXPECT_TRUE(readers_up(reader, cases.size()));
  // A reader that survived a heavy file with the memory it took is replaced.
  for (const pid_t pid : reader.reader_pids()) {
    EXPECT_LT(zelvane::testing::resident_bytes(pid), uint64_t{128} << 20) << pid;
  }
}

TEST(ReaderProcesses, AReadingThatNeverEndsIsStoppedAtTheWallClockLimit) {
  ReaderLimits limits = small_limits();
  limits.wall_clock = std::chrono::seconds(1);
  ReaderProcesses reader(limits, 1);
  // Opening a named pipe that nobody writes waits for ever, using no
  // processor time: only the wall clock can end it.
  const NamedPipe pipe;
  const auto stuck = reader.extract_pages(pipe.path());
  EXPECT_FALSE(stuck.ok());
  EXPECT_THAT(stuck.message, HasSubstr("wall-clock limit of 1 s"));

  const ScopedFile order = normal_order();
  EXPECT_TRUE(reader.extract_pages(order.path()).ok());
  EXPECT_TRUE(eventually([] { return zombies() == 0; }));
}

// Readers broken from outside while idle: the next file is read all the
// same, by a reader that lives, and the broken ones are replaced.
TEST(ReaderProcesses, ReadersKilledOrStoppedWhileIdleCostNoFile) {
  struct Case {
    const char* what;
    std::vector<int> signals;  // one per reader, in the order of reader_pids()
  };
  const std::vector<Case> cases = {
      {"every reader killed", {SIGKILL, SIGKILL, SIGKILL}},
      {"one reader killed", {SIGKILL, 0, 0}},
      {"one stopped and one killed", {SIGSTOP, SIGKILL, 0}},
      {"every reader stopped", {SIGSTOP, SIGSTOP, SIGSTOP}},
  };
  const ScopedFile order = normal_order();
  for (const Case& test : cases) {
    ReaderProcesses reader(small_limits(), 3);
    ASSERT_TRUE(readers_up(reader, 3)) << test.what;
    const std::vector<pid_t> before = reader.reader_pids();
    for (size_t index = 0; index < before.size(); ++index) {
      if (test.signals[index] != 0) ::kill(before[index], test.signals[index]);
    }
    for (int round = 0; round < 6; ++round) {
      const auto pages = reader.extract_pages(order.path());
      ASSERT_TRUE(pages.ok()) << test.what << ": " << pages.message;
      EXPECT_EQ(*pages.value, kOrderPages) << test.what;
    }
    for (size_t index = 0; index < before.size(); ++index) {
      if (test.signals[index] == 0) continue;
      EXPECT_TRUE(eventually([&] { return !process_exists(before[index]); }))
          << test.what << ": reader " << index << " is still there";
    }
    EXPECT_TRUE(readers_up(reader, 3)) << test.what;
  }
  EXPECT_TRUE(eventually([] { return zombies() == 0; }));
}

// A reader killed from outside while it reads a file: one more try on a
// fresh reader, which reads it; killed twice, the file is given up.
TEST(ReaderProcesses, AReaderKilledWhileReadingGetsOneMoreTry) {
  ReaderProcesses reader(small_limits(), 1);
  ASSERT_TRUE(readers_up(reader, 1));
  const std::string order = normal_order_bytes();

  pid_t killed = -1;
  const NamedPipe once;
  std::jthread killer([&] {
    const int held = once.open_for_writing();  // the reader has taken the file
    kill_the_reader(reader, killed);
    ::close(held);
    once.feed(order);  // the second reader takes it
  });
  const auto read = reader.extract_pages(once.path());
  killer.join();
  ASSERT_TRUE(read.ok()) << read.message;
  EXPECT_EQ(*read.value, kOrderPages);

  const NamedPipe twice;
  std::jthread double_killer([&] {
    for (int round = 0; round < 2; ++round) {
      const int held = twice.open_for_writing();
      kill_the_reader(reader, killed);
      ::close(held);
    }
  });
  const auto given_up = reader.extract_pages(twice.path());
  double_killer.join();
  EXPECT_FALSE(given_up.ok());
  EXPECT_THAT(given_up.message, HasSubstr("signal 9"));
  const ScopedFile next = normal_order();
  EXPECT_TRUE(reader.extract_pages(next.path()).ok());
}

TEST(ReaderProcesses, StopEndsEveryReaderAndLaterReadsAreRefused) {
  std::vector<pid_t> readers;
  {
    ReaderProcesses reader(small_limits(), 2);
    const ScopedFile order = normal_order();
    {
      std::vector<std::jthread> threads;
      for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
          for (int round = 0; round < 5; ++round)
            EXPECT_TRUE(reader.extract_pages(order.path()).ok());
        });
      }
    }
    ASSERT_TRUE(readers_up(reader, 2));
    readers = reader.reader_pids();
    reader.stop();
    for (const pid_t pid : readers) EXPECT_FALSE(process_exists(pid)) << pid;  // reaped, too
    EXPECT_THROW(reader.extract_pages(order.path()), ReaderUnavailable);
  }
  EXPECT_EQ(zombies(), 0u);
}

// A stop while a file is being read: the read ends at once, not at its
// wall-clock limit, and no reader is left.
TEST(ReaderProcesses, StopEndsAReadInFlight) {
  ReaderProcesses reader(small_limits(), 1);
  const NamedPipe pipe;
  std::jthread stopper([&] {
    const int held = pipe.open_for_writing();
    reader.stop();
    ::close(held);
  });
  EXPECT_THROW(reader.extract_pages(pipe.path()), ReaderUnavailable);
  stopper.join();
  EXPECT_TRUE(reader.reader_pids().empty());
  EXPECT_EQ(zombies(), 0u);
}

TEST(ReaderProcesses, AReaderThatCannotStartIsReportedNotBlamedOnTheFile) {
  struct Case {
    const char* what;
    std::string executable;
  };
  const std::vector<Case> cases = {
      {"no such program", "/nonexistent/zelvane"},
      {"a program that is no reader", "/bin/true"},
  };
  const ScopedFile order = normal_order();
  for (const Case& test : cases) {
    ReaderProcesses reader(small_limits(), 2, test.executable);
    try {
      reader.extract_pages(order.path());
      ADD_FAILURE() << test.what << ": read without a reader";
    } catch (const ReaderUnavailable& failure) {
      EXPECT_THAT(failure.what(), HasSubstr("The PDF reader could not be started")) << test.what;
    }
  }
  EXPECT_TRUE(eventually([] { return zombies() == 0; }));
}

// Readers start from the program's own executable and hold none of its
// descriptors but the standard three and their socket.
TEST(ReaderProcesses, ReadersHoldNoDescriptorOfTheServer) {
  const int inherited = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 0);
  ReaderProcesses reader(small_limits(), 1);
  ASSERT_TRUE(readers_up(reader, 1));
  ::close(inherited);
  const std::string folder = "/proc/" + std::to_string(reader.reader_pids().at(0)) + "/fd";
  std::vector<int> descriptors;
  DIR* listing = ::opendir(folder.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') descriptors.push_back(std::atoi(entry->d_name));
  }
  ::closedir(listing);
  std::sort(descriptors.begin(), descriptors.end());
  EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2, 3}));
}

// A process started after this one had touched `bytes` of memory inherits
// that peak in its ru_maxrss (posix_spawn shares the memory until the exec).
void raise_own_memory_peak(size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 1, bytes);
  ::munmap(block, bytes);
}

// A reader that crashes while reading, after the server's own memory had
// peaked near the readers' limit, is no reader at its memory limit: the file
// gets its second try.
TEST(ReaderProcesses, ACrashAfterTheServersMemoryPeakedGetsOneMoreTry) {
  const ReaderLimits limits = small_limits();
  raise_own_memory_peak(limits.address_space_bytes * 7 / 8);
  ReaderProcesses reader(limits, 1);
  ASSERT_TRUE(readers_up(reader, 1));
  const std::string order = normal_order_bytes();
  pid_t killed = -1;
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    const NamedPipe pipe;
    std::jthread crasher([&] {
      const int held = pipe.open_for_writing();
      kill_the_reader(reader, killed, signal);
      ::close(held);
      EXPECT_TRUE(pipe.feed_if_opened(order)) << "no second try";
    });
    const auto read = reader.extract_pages(pipe.path());
    crasher.join();
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(*read.value, kOrderPages);
  }
}

// A program to start readers from that records each start in a file and
// becomes a reader (this test program) only while it is allowed to.
class FlakyExecutable {
 public:
  FlakyExecutable() : folder_(platform::temp_directory() + "/zelvane-flaky-XXXXXX") {
    if (::mkdtemp(folder_.data()) == nullptr) throw std::runtime_error("cannot make " + folder_);
    fixture_pdf::write_file(path(), "#!/bin/sh\necho start >> '" + folder_ + "/starts'\n[ -e '" +
                                        folder_ + "/allowed' ] && exec '" + own_executable() +
                                        "'\nexit 0\n");
    ::chmod(path().c_str(), 0700);
  }
  ~FlakyExecutable() { std::filesystem::remove_all(folder_); }
  std::string path() const { return folder_ + "/reader.sh"; }
  void allow(bool allowed) const {
    if (allowed) {
      fixture_pdf::write_file(folder_ + "/allowed", "");
    } else {
      std::filesystem::remove(folder_ + "/allowed");
    }
  }
  size_t starts() const {
    std::ifstream in(folder_ + "/starts");
    size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

 private:
  std::string folder_;
};

// Captures the log lines of every logger for the object's lifetime.
class CapturedLog {
 public:
  CapturedLog() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
    sink->set_pattern("[%l] %n: %v");
    platform::set_log_sinks({sink});
  }
  ~CapturedLog() { platform::set_log_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}); }
  // Read once nothing logs any more.
  size_t count(const std::string& needle) const {
    const std::string text = text_.str();
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++count;
    }
    return count;
  }

 private:
  std::ostringstream text_;
};

// A reader that ends before it is ready is started again after pauses that
// grow (0.5 s, 1 s, 2 s, ...), not at once, and the log says so once; the
// file is refused while no reader lives, and reading comes back by itself.
TEST(ReaderProcesses, StartsThatFailArePausedAndLoggedOnce) {
  const CapturedLog log;
  const FlakyExecutable executable;
  const auto began = std::chrono::steady_clock::now();
  ReaderProcesses reader(small_limits(), 1, executable.path());
  ASSERT_TRUE(eventually([&] { return executable.starts() >= 4; }, std::chrono::seconds(30)));
  // Pauses of 0.5, 1 and 2 s at the least came before the fourth start.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(3400));
  const ScopedFile order = normal_order();
  EXPECT_THROW(reader.extract_pages(order.path()), ReaderUnavailable);

  executable.allow(true);
  EXPECT_TRUE(eventually(
      [&] {
        try {
          return reader.extract_pages(order.path()).ok();
        } catch (const ReaderUnavailable&) {
          return false;
        }
      },
      std::chrono::seconds(30)));
  reader.stop();
  EXPECT_EQ(log.count("Could not start a PDF reading process (a reading process ended with "
                      "status 0 while starting)"),
            1u);
  EXPECT_EQ(log.count("A PDF reading process started again"), 1u);
}

// The pid of the reader that holds `path` open.
pid_t reader_holding(const ReaderProcesses& reader, const std::string& path) {
  for (const pid_t pid : reader.reader_pids()) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (std::filesystem::read_symlink(entry.path(), error) == path) return pid;
    }
  }
  return -1;
}

// While starts keep failing, a file waits for a reader that is busy instead
// of being refused: one that lives is free again soon.
TEST(ReaderProcesses, AFileWaitsForABusyReaderWhileStartsFail) {
  const FlakyExecutable executable;
  executable.allow(true);
  ReaderProcesses reader(small_limits(), 2, executable.path());
  ASSERT_TRUE(readers_up(reader, 2));
  const NamedPipe pipe;
  auto first = std::async(std::launch::async, [&] { return reader.extract_pages(pipe.path()); });
  const int held = pipe.open_for_writing();  // one reader is busy with it
  ASSERT_GE(held, 0);
  pid_t busy = -1;
  ASSERT_TRUE(eventually([&] { return (busy = reader_holding(reader, pipe.path())) > 0; }));
  executable.allow(false);
  const size_t starts_before = executable.starts();
  for (const pid_t pid : reader.reader_pids()) {
    if (pid != busy) ::kill(pid, SIGKILL);
  }
  // The second file finds no idle reader and waits, through three and more
  // failed starts, for the busy one.
  const ScopedFile order = normal_order();
  auto second = std::async(std::launch::async, [&] { return reader.extract_pages(order.path()); });
  ASSERT_TRUE(eventually([&] { return executable.starts() >= starts_before + 4; },
                         std::chrono::seconds(30)));
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  const std::string bytes = normal_order_bytes();
  EXPECT_EQ(::write(held, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(held);

  const auto first_pages = first.get();
  ASSERT_TRUE(first_pages.ok()) << first_pages.message;
  const auto second_pages = second.get();
  ASSERT_TRUE(second_pages.ok()) << second_pages.message;
  EXPECT_EQ(*second_pages.value, kOrderPages);
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
