// load_config on real files, and the readers' fallbacks.
#include "app/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zelvane::app {
namespace {

namespace fs = std::filesystem;

class LoadConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps separate test processes out of each other's files.
    folder_ = fs::temp_directory_path() / ("config_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    path_ = (folder_ / "config.json").string();
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Binary mode keeps the written bytes exactly as given.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(LoadConfig, MissingFileGetsDefaultsInWrittenForm) {
  const auto config = load_config(path_);
  EXPECT_EQ(read(), config_text(config));
  // The exact written form is checked: two-space indent, pin, secret_key and port in order, and no
  // line end after the brace.
  EXPECT_EQ(read(), "{\n  \"pin\": \"" + default_pin() + "\",\n  \"secret_key\": \"" +
                        config["secret_key"].get<std::string>() + "\",\n  \"port\": 5847\n}");
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // Only the owner's read and write bits are set.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // A second missing file gets a fresh random key, not a repeat of the first one.
  EXPECT_NE(load_config(path_ + ".other")["secret_key"], config["secret_key"]);
}

TEST_F(LoadConfig, ParsedFileIsUsedUnchanged) {
  // Leading blanks, a trailing line end and an escaped character all parse. The test then checks
  // that the escape decodes to UTF-8, that key order is kept and that the file is left untouched.
  const std::string text = "  {\"port\": 6000, \"pin\": \"\\u00e9\", \"x\": [1]}\n";
  write(text);
  const auto config = load_config(path_);
  EXPECT_EQ(config["pin"], "\xC3\xA9");
  EXPECT_EQ(config.begin().key(), "port");
  EXPECT_EQ(read(), text);
}

TEST_F(LoadConfig, UnusableFilesAreReplaced) {
  // Empty text, a byte-order mark, an invalid UTF-8 byte, trailing text and truncated text are
  // each replaced by defaults.
  for (const std::string text : {"", "\xEF\xBB\xBF{}", "{\"pin\": \"\xFF\"}", "{} x", "{\"pin\":"}) {
    write(text);
    const auto config = load_config(path_);
    EXPECT_EQ(read(), config_text(config)) << text;
    EXPECT_EQ(config["port"], 5847);
  }
}

TEST_F(LoadConfig, DefaultsThatCannotBeWrittenEscape) {
  // A directory at the config path reads as unusable, and writing the defaults to it fails with
  // std::system_error.
  fs::create_directory(path_);
  EXPECT_THROW(load_config(path_), std::system_error);
}

TEST(ConfigReaders, FallBackByKeyAndType) {
  using nlohmann::ordered_json;
  EXPECT_EQ(configured_pin(ordered_json::object()), default_pin());
  EXPECT_EQ(configured_pin(ordered_json::array()), default_pin());
  // A string PIN is kept verbatim, blanks included.
  EXPECT_EQ(configured_pin({{"pin", " 77 "}}), " 77 ");
  EXPECT_EQ(configured_pin({{"pin", 4321}}), "4321");
  EXPECT_EQ(configured_pin({{"pin", nullptr}}), std::nullopt);
  EXPECT_EQ(configured_secret_key({{"secret_key", "k"}}), "k");
  EXPECT_EQ(configured_secret_key({{"secret_key", ""}}), std::nullopt);
  EXPECT_EQ(configured_secret_key(ordered_json::object()), std::nullopt);
  EXPECT_EQ(configured_port({{"port", 6000}}), 6000);
  EXPECT_EQ(configured_port({{"port", "6000"}}), kDefaultPort);
  EXPECT_EQ(configured_port({{"port", 70000}}), kDefaultPort);
  // A null configuration is not an object, so the port falls back.
  EXPECT_EQ(configured_port(nullptr), kDefaultPort);
}

}  // namespace
}  // namespace zelvane::app
