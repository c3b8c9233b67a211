// Uploads that the program cannot take for a reason of its own, not the
// files': its temporary folder full or out of inodes, no PDF reader to
// be had, no thread to be had. The kept day stays, and the answer says why
// in plain words; where only threads are short, the day is read all the same.
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/http/upload_support.h"
#include "tests/support/process_table/process_table.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kNoSpace =
    "Zelvane could not take this upload: there is no space left for its files in the temporary "
    "folder. Nothing was changed.";
constexpr const char* kNoReader =
    "Zelvane could not take this upload: the PDF reader could not be started. Nothing was "
    "changed.";

const UploadFile kNotes{"notes.txt", "not a PDF", "files", "text/plain"};
constexpr const char* kNotesWarning = "notes.txt: Only PDF files are supported.";

std::string kept_tag(const Server& server) { return server.get("/api/status").header("etag"); }

// Writes to `path` until the file system refuses; returns that errno.
int fill_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return errno;
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const int code = errno;
  ::close(fd);
  return code;
}

// Creates empty files in `folder` until no inode is left; returns that errno.
int use_up_inodes(const std::string& folder) {
  for (int count = 0;; ++count) {
    const int fd = ::open((folder + "/inode" + std::to_string(count)).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return errno;
    ::close(fd);
  }
}

class UploadRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = private_mounts_unavailable()) GTEST_SKIP() << *why;
    server_ = std::make_unique<Server>();
    const HttpResponse kept = server_->upload(sample_sets().front().files);
    ASSERT_EQ(kept.status, 200) << kept.body;
    tag_ = kept.header("etag");
    ASSERT_FALSE(tag_.empty());
  }

  std::unique_ptr<Server> server_;
  std::string tag_;
};

// Each short temporary folder fails the upload as a whole with its cause:
// status 503, the warnings read before, the kept day unchanged, no file
// left behind, and the cause with its path in the log only.
TEST_F(UploadRefusals, AShortTemporaryFolderKeepsTheDayAndSaysWhy) {
  const std::string folder = server_->temp_folder();
  struct Case {
    const char* what;
    const char* mount_options;  // of the tmpfs over the folder
    std::function<void()> prepare;
    const char* error;
    const char* logged;
  };
  const Case cases[] = {
      {"full", "size=64k", [&] { EXPECT_EQ(fill_file(folder + "/filler"), ENOSPC); }, kNoSpace,
       "No space left on device"},
      {"out of inodes", "size=1m,nr_inodes=16", [&] { EXPECT_EQ(use_up_inodes(folder), ENOSPC); },
       kNoSpace, "cannot create a temporary file in "},
  };
  const SampleSet day = sample_sets().front();
  std::vector<UploadFile> files{kNotes};
  files.insert(files.end(), day.files.begin(), day.files.end());

  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, test.mount_options), 0)
        << std::strerror(errno);
    test.prepare();
    const HttpResponse refused = server_->upload(files);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(
        body_json(refused).dump(),
        nlohmann::ordered_json({{"error", test.error}, {"warnings", {kNotesWarning}}}).dump());
    EXPECT_EQ(kept_tag(*server_), tag_);
    EXPECT_TRUE(server_->temp_files("order_").empty());
    const std::string log = server_->instance().read_file("zelvane.log").value_or("");
    EXPECT_THAT(log, HasSubstr(std::string(test.logged)));
    EXPECT_THAT(log, HasSubstr("[ERROR] zelvane: Upload error for "));
    EXPECT_THAT(log, HasSubstr(folder));

    ASSERT_EQ(umount2(folder.c_str(), MNT_DETACH), 0);
  }
  // With room again the same day is read whole.
  EXPECT_EQ(server_->upload(day.files).status, 200);
}

// The program in a control group that allows no further process or thread:
// an upload is read on its request's thread alone, exactly; with every
// reader gone too, it fails whole and keeps the day.
class UploadUnderAPidLimit : public ::testing::Test {
 protected:
  static constexpr const char* kPids = "/sys/fs/cgroup/pids";

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "moving a process between control groups needs root";
    group_ = std::string(kPids) + "/zelvane-test-" + std::to_string(::getpid());
    if (!fs::exists(std::string(kPids) + "/cgroup.procs") || ::mkdir(group_.c_str(), 0755) != 0) {
      group_.clear();
      GTEST_SKIP() << "no writable pids control group";
    }
    server_ = std::make_unique<Server>();
    program_ = running_program(server_->instance());
    ASSERT_GT(program_, 0);
  }
  void TearDown() override {
    if (group_.empty()) return;
    write(group_ + "/pids.max", "max");
    if (program_ > 0) write(std::string(kPids) + "/cgroup.procs", std::to_string(program_));
    server_.reset();
    // The readers end just after the server: the group empties then.
    EXPECT_TRUE(eventually([&] { return ::rmdir(group_.c_str()) == 0 || errno == ENOENT; }));
  }

  static void write(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value << std::flush;
  }
  // Moves the program into the group and allows no further task in it.
  void limit() const {
    write(group_ + "/cgroup.procs", std::to_string(program_));
    write(group_ + "/pids.max", "1");
  }

  std::string group_;
  std::unique_ptr<Server> server_;
  pid_t program_ = -1;
};

TEST_F(UploadUnderAPidLimit, ADayIsReadWithoutNewThreadsAndWithoutReadersItFailsWhole) {
  const SampleSet day = sample_sets().front();
  const HttpResponse kept = server_->upload(day.files);
  ASSERT_EQ(kept.status, 200);
  const std::string tag = kept.header("etag");

  limit();
  const HttpResponse limited = server_->upload(day.files);
  EXPECT_EQ(limited.status, day.expected.at("status").get<int>()) << limited.body;
  EXPECT_EQ(body_json(limited).dump(1), day.expected.at("body").dump(1));
  const std::string tag_read_limited = limited.header("etag");
  EXPECT_FALSE(tag_read_limited.empty());

  for (const ProcessEntry& reader : children_of(program_)) ::kill(reader.pid, SIGKILL);
  const HttpResponse refused = server_->upload(day.files);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(body_json(refused).at("error"), kNoReader);
  EXPECT_EQ(kept_tag(*server_), tag_read_limited);
  EXPECT_TRUE(server_->temp_files("order_").empty());
  EXPECT_THAT(server_->instance().read_file("zelvane.log").value_or(""),
              HasSubstr("[ERROR] zelvane: Upload error for "));

  // Allowed again, the readers come back and the day is read.
  write(group_ + "/pids.max", "max");
  EXPECT_TRUE(eventually([&] { return server_->upload(day.files).status == 200; },
                         std::chrono::seconds(30)));
  EXPECT_NE(kept_tag(*server_), tag);
}

}  // namespace
}  // namespace zelvane::testing
