// Test fixture for the dictionary: a fresh folder per test, the lines the
// dictionary logs, a settable "today", and small file helpers.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "dictionary_manager/dictionary_manager.h"
#include "platform/log.h"
#include "platform/temp_file.h"

namespace zelvane::dictionary_manager {

// Each test gets its own temporary folder holding dictionary.json, its log lines captured in log_,
// and a today_ that tests may change between calls.
class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = platform::temp_directory() + "/zelvane-dictionary-XXXXXX";
    // mkdtemp replaces the trailing X characters in the buffer in place. ASSERT ends SetUp early
    // if no folder could be made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/dictionary.json";
    // The sink writes "level name: message" lines into log_, which log_text returns.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink->set_pattern("%l %n: %v");
    platform::set_log_sinks({sink});
  }

  void TearDown() override {
    // log_ dies with the fixture, so the sink that writes into it is replaced before that happens.
    platform::set_log_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    // Permissions are restored first so that remove_all can also enter a folder a test left
    // without access.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<DictionaryManager> open() {
    // The lambda reads today_ on every call, so a test that assigns today_ changes the date of the
    // next operation.
    return std::make_unique<DictionaryManager>(path_, [this] { return today_; });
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

  std::string folder_;
  std::string path_;
  std::string today_ = "2026-03-03";
  std::ostringstream log_;
};

}  // namespace zelvane::dictionary_manager
