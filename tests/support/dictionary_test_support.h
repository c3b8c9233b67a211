// Test fixture for the dictionary: a fresh folder per test, the lines the
// dictionary logs, a settable "today", small file helpers, and file
// operations that fail on demand.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dictionary_manager/dictionary_manager.h"
#include "platform/log.h"
#include "platform/temp_file.h"

namespace zelvane::dictionary_manager {

// The real file operations, except those given an error number here, which
// fail with it; counts the saves that completed (renames and in-place
// writes) and the syncs.
class FaultyFileSystem : public internal::FileSystem {
 public:
  int create_error = 0;  // making a new file (open with O_CREAT)
  int write_error = 0;   // write, once `write_budget` bytes are written
  size_t write_budget = 0;
  int fallocate_error = 0;
  int fsync_error = 0;
  int rename_error = 0;
  int renames = 0;
  int fsyncs = 0;

  void heal() { create_error = write_error = fallocate_error = fsync_error = rename_error = 0; }

  int open(const char* path, int flags, mode_t mode) override {
    if (create_error != 0 && (flags & O_CREAT) != 0) return fail(create_error);
    return FileSystem::open(path, flags, mode);
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    if (write_error != 0) {
      if (write_budget == 0) return fail(write_error);
      size = std::min(size, write_budget);
      write_budget -= size;
    }
    return FileSystem::write(fd, data, size);
  }
  int fallocate(int fd, int mode, off_t offset, off_t length) override {
    if (fallocate_error != 0) return fail(fallocate_error);
    return FileSystem::fallocate(fd, mode, offset, length);
  }
  int fsync(int fd) override {
    if (fsync_error != 0) return fail(fsync_error);
    ++fsyncs;
    return FileSystem::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    if (rename_error != 0) return fail(rename_error);
    ++renames;
    return FileSystem::rename(from, to);
  }

 private:
  static int fail(int error) {
    errno = error;
    return -1;
  }
};

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = platform::temp_directory() + "/zelvane-dictionary-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/dictionary.json";
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink->set_pattern("%l %n: %v");
    platform::set_log_sinks({sink});
  }

  void TearDown() override {
    platform::set_log_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<DictionaryManager> open() {
    return std::make_unique<DictionaryManager>(path_, [this] { return today_; });
  }
  std::unique_ptr<DictionaryManager> open_faulty() {
    return std::make_unique<DictionaryManager>(
        path_, [this] { return today_; }, files_);
  }

  static std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  static void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  bool exists(const std::string& path) const { return std::filesystem::exists(path); }

  // Names in the folder other than the dictionary file and its backup.
  std::vector<std::string> stray_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name != "dictionary.json" && name != "dictionary.json.backup") names.push_back(name);
    }
    return names;
  }

  std::string log_text() const { return log_.str(); }

  // The file's inode and modification time: they change when it is rewritten.
  std::pair<ino_t, int64_t> file_stamp(const std::string& path) const {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return {status.st_ino, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
  }

  std::string folder_;
  std::string path_;
  std::string today_ = "2026-03-03";
  std::ostringstream log_;
  FaultyFileSystem files_;
};

}  // namespace zelvane::dictionary_manager
