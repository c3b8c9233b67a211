// The final sweep of temporary files against threads that are making them:
// no file made around the sweep outlives it.
#include "platform/temp_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace zelvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(TempFileSweep, NoFileMadeAroundTheFinalSweepOutlivesIt) {
  std::string folder = (fs::temp_directory_path() / "zelvane-sweep-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const char* old_folder = std::getenv("TMPDIR");
  const std::string restored = old_folder != nullptr ? old_folder : "";
  ::setenv("TMPDIR", folder.c_str(), 1);

  std::atomic<int> made = 0;
  std::atomic<int> refused = 0;
  std::vector<std::jthread> makers;
  for (int count = 0; count < 4; ++count) {
    makers.emplace_back([&] {
      for (;;) {
        try {
          write_temp_file("order_", ".pdf", "%PDF-1.4");
          ++made;
        } catch (const std::system_error& failure) {
          EXPECT_EQ(failure.code().value(), ECANCELED);
          ++refused;
          return;
        }
      }
    });
  }
  // (A second run in the same process finds every file refused at once.)
  while (made < 200 && refused == 0) std::this_thread::yield();
  remove_own_temp_files();
  makers.clear();

  EXPECT_EQ(refused, 4);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_THROW(make_temp_file("order_", ".pdf"), std::system_error);
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
  if (old_folder != nullptr) {
    ::setenv("TMPDIR", restored.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace zelvane::platform
