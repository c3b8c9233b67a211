// The reading processes against files that cost far more than their size, a
// file that never ends (a named pipe), a helper that is gone, and the
// processes they leave. Limits are small so that each case ends in seconds.
#include "pdf_parser/reader_processes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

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

bool no_zombie_among(pid_t parent) {
  for (const ProcessEntry& child : children_of(parent)) {
    if (child.state == 'Z') return false;
  }
  return true;
}

TEST(ReaderProcesses, FilesPastTheLimitsFailAndTheReaderGoesOn) {
  struct Case {
    const char* what;
    std::string pdf;
  };
  const std::vector<Case> cases = {
      {"a deflate bomb of text", fixture_pdf::deflate_bomb_pdf(size_t{48} << 20)},
      {"200,000 text runs on a page", fixture_pdf::text_runs_pdf(200000)},
      {"nested forms", fixture_pdf::nested_forms_pdf(30, 2)},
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
    EXPECT_FALSE(results[index].message.empty()) << cases[index].what;
  }

  const ScopedFile order = normal_order();
  const auto pages = reader.extract_pages(order.path());
  ASSERT_TRUE(pages.ok()) << pages.message;
  EXPECT_EQ(*pages.value, std::vector<std::string>{"Order No. 58307\n40 Jasmine Rice HOT LINE"});
  EXPECT_TRUE(eventually([&] { return no_zombie_among(reader.helper_pid()); }));
  EXPECT_LE(children_of(reader.helper_pid()).size(), cases.size());
  // A worker that survived a heavy file with the memory it took is replaced.
  for (const ProcessEntry& worker : children_of(reader.helper_pid())) {
    EXPECT_LT(zelvane::testing::resident_bytes(worker.pid), uint64_t{128} << 20) << worker.pid;
  }
}

TEST(ReaderProcesses, AReadingThatNeverEndsIsStoppedAtTheWallClockLimit) {
  ReaderLimits limits = small_limits();
  limits.wall_clock = std::chrono::seconds(1);
  ReaderProcesses reader(limits, 1);
  // Opening a named pipe that nobody writes waits for ever, using no
  // processor time: only the wall clock can end it.
  const std::string pipe =
      platform::temp_directory() + "/zelvane-reader-test-" + std::to_string(::getpid()) + ".pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const ScopedFile remove_pipe(pipe);

  const auto stuck = reader.extract_pages(pipe);
  EXPECT_FALSE(stuck.ok());
  EXPECT_THAT(stuck.message, HasSubstr("took longer than 1 s"));
  EXPECT_TRUE(eventually([&] { return children_of(reader.helper_pid()).empty(); }));

  const ScopedFile order = normal_order();
  EXPECT_TRUE(reader.extract_pages(order.path()).ok());
}

TEST(ReaderProcesses, EndingTheReaderEndsTheHelperAndEveryWorker) {
  std::vector<pid_t> processes;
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
    processes.push_back(reader.helper_pid());
    for (const ProcessEntry& worker : children_of(reader.helper_pid())) {
      processes.push_back(worker.pid);
    }
    EXPECT_GE(processes.size(), 2u);
    EXPECT_LE(processes.size(), 3u);  // the helper and at most two workers
  }
  for (const pid_t pid : processes) {
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << pid;
  }
}

TEST(ReaderProcesses, AHelperThatIsGoneGivesFailuresNotAHang) {
  ReaderProcesses reader(small_limits(), 2);
  const ScopedFile order = normal_order();
  ASSERT_TRUE(reader.extract_pages(order.path()).ok());
  ::kill(reader.helper_pid(), SIGKILL);
  // Its workers follow it; the reader then has nothing to read with.
  EXPECT_TRUE(eventually([&] { return children_of(reader.helper_pid()).empty(); }));
  const auto after = reader.extract_pages(order.path());
  EXPECT_FALSE(after.ok());
  EXPECT_FALSE(after.message.empty());
}

TEST(ReaderLimits, SetFromTheEnvironment) {
  struct Case {
    const char* setting;
    uint64_t memory;
    int64_t cpu_seconds;
    int64_t wall_milliseconds;
  };
  const ReaderLimits defaults;
  const std::vector<Case> cases = {
      {"cpu=3,memory=256,wall=6", uint64_t{256} << 20, 3, 6000},
      {"wall=2", defaults.address_space_bytes, defaults.cpu_time.count(), 2000},
      {"cpu=0,memory=-5,wall=x,speed=9,cpu", defaults.address_space_bytes,
       defaults.cpu_time.count(), defaults.wall_clock.count()},
  };
  for (const Case& test : cases) {
    ::setenv("ZELVANE_READER_LIMITS", test.setting, 1);
    const ReaderLimits limits = ReaderLimits::from_environment();
    EXPECT_EQ(limits.address_space_bytes, test.memory) << test.setting;
    EXPECT_EQ(limits.cpu_time.count(), test.cpu_seconds) << test.setting;
    EXPECT_EQ(limits.wall_clock.count(), test.wall_milliseconds) << test.setting;
  }
  ::unsetenv("ZELVANE_READER_LIMITS");
  EXPECT_EQ(ReaderLimits::from_environment().wall_clock, defaults.wall_clock);
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
