// The reading limits from the environment and the plan of reading processes
// for machines of several sizes.
#include "pdf_parser/reader_limits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/temp_file.h"

namespace zelvane::pdf_parser::internal {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kMiB = kMebibyte;

TEST(PlanReaders, KeepsTheReadersWithinHalfTheMemory) {
  struct Case {
    size_t cores;
    uint64_t memory;
    std::optional<uint64_t> set_memory;
    size_t readers;
    uint64_t per_reader;
  };
  // E.g. {4, 1 GiB}: half is 512 MiB, 512 / 4 = 128 MiB rises to the 256 MiB floor, and two fit;
  // {0, 0}: one core, nothing fits, yet one reader of 256 MiB runs; {8, 24 GiB, 3 GiB}: 12 GiB / 3
  // GiB = 4 readers.
  const std::vector<Case> cases = {
      {8, 24 * kGiB, {}, 8, 1 * kGiB},           // enough for 1 GiB each
      {8, 8 * kGiB, {}, 8, 512 * kMiB},          // the kitchen PC: 4 GiB shared by 8
      {2, 24 * kGiB, {}, 2, 1 * kGiB},           // one per core, never more
      {16, 4 * kGiB, {}, 8, 256 * kMiB},         // the floor per reader: fewer readers
      {4, 1 * kGiB, {}, 2, 256 * kMiB},          //
      {6, 3 * kGiB, {}, 6, 256 * kMiB},          // 1536 MiB / 6 = 256 MiB exactly
      {1, 256 * kMiB, {}, 1, 256 * kMiB},        // always one reader
      {0, 0, {}, 1, 256 * kMiB},                 // nothing known of the machine
      {8, 8 * kGiB, 384 * kMiB, 8, 384 * kMiB},  // a set limit is kept...
      {8, 2 * kGiB, 384 * kMiB, 2, 384 * kMiB},  // ...and fewer readers fit
      {8, 24 * kGiB, 3 * kGiB, 4, 3 * kGiB},
  };
  for (const Case& test : cases) {
    const ReaderPlan plan = plan_readers(test.cores, test.memory, test.set_memory);
    const std::string what =
        std::to_string(test.cores) + " cores, " + std::to_string(test.memory / kMiB) + " MiB";
    EXPECT_EQ(plan.readers, test.readers) << what;
    EXPECT_EQ(plan.memory_per_reader, test.per_reader) << what;
    // The half-memory bound is checked only where half the memory holds one minimum-size reader;
    // below that the single 256 MiB reader exceeds it, as in the 256 MiB and 0-byte cases.
    if (test.memory / 2 >= kMinimumReaderMemory) {
      EXPECT_LE(plan.readers * plan.memory_per_reader, test.memory / 2) << what;
    }
  }
}

// A machine laid out in a scratch folder: /proc/self/cgroup and the groups'
// memory files, as `control_group_memory_limit` reads them.
class FakeMachine {
 public:
  // Each key is a path below the scratch root; its folders are made as needed and the content
  // written as given.
  explicit FakeMachine(const std::map<std::string, std::string>& files) : root_(scratch_folder()) {
    for (const auto& [path, content] : files) {
      const std::filesystem::path file = std::filesystem::path(root_) / path;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << content;
    }
  }
  ~FakeMachine() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

 private:
  static std::string scratch_folder() {
    std::string pattern = platform::temp_directory() + "/zelvane-cgroup-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, hence the string's own buffer; a failure throws, so no
    // case runs against a missing root.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    return pattern;
  }

  std::string root_;
};

// The plan inside a memory control group follows the group's limit, the
// smallest along the group's path; a group without a limit changes nothing.
TEST(PlanReaders, FollowsTheControlGroupsMemoryLimit) {
  const uint64_t physical = 24 * kGiB;
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::optional<uint64_t> limit;
    size_t readers;
    uint64_t per_reader;
  };
  const std::string v2 = "sys/fs/cgroup/";
  const std::string v1 = "sys/fs/cgroup/memory/";
  // Traced with 8 cores: 200 MiB gives half 100 MiB, below one 256 MiB reader, so 1; 4 GiB gives 2
  // GiB / 8 = 256 MiB, 8 readers; 2 GiB gives 1 GiB / 8 = 128 MiB raised to 256, 4 readers; in
  // that case the v1 root's 9223372036854771712 states no limit; 8 GiB gives 512 MiB each; 64 GiB
  // is returned but usable memory stays the physical 24 GiB, 1 GiB each.
  const std::vector<Case> cases = {
      {"v2, a 200 MiB group",
       {{"proc/self/cgroup", "0::/kitchen.slice/zelvane\n"},
        {v2 + "kitchen.slice/zelvane/memory.max", "209715200\n"},
        {v2 + "kitchen.slice/memory.max", "max\n"}},
       200 * kMiB,
       1,
       256 * kMiB},
      {"v2, the parent's limit is smaller",
       {{"proc/self/cgroup", "0::/kitchen.slice/zelvane\n"},
        {v2 + "kitchen.slice/zelvane/memory.max", "max\n"},
        {v2 + "kitchen.slice/memory.max", "4294967296\n"}},
       4 * kGiB,
       8,
       256 * kMiB},
      {"v2 beside v1 hierarchies, in unified/",
       {{"proc/self/cgroup", "4:memory:/\n0::/job\n"},
        {v2 + "unified/job/memory.max", "2147483648\n"},
        {v1 + "memory.limit_in_bytes", "9223372036854771712\n"}},
       2 * kGiB,
       4,
       256 * kMiB},
      {"v1, the memory controller among others",
       {{"proc/self/cgroup", "5:cpu,memory:/build/zelvane\n0::/\n"},
        {v1 + "build/zelvane/memory.limit_in_bytes", "8589934592\n"},
        {v1 + "memory.limit_in_bytes", "9223372036854771712\n"}},
       8 * kGiB,
       8,
       512 * kMiB},
      {"v2 without a limit",
       {{"proc/self/cgroup", "0::/user.slice\n"}, {v2 + "user.slice/memory.max", "max\n"}},
       std::nullopt,
       8,
       1 * kGiB},
      {"v1 unlimited",
       {{"proc/self/cgroup", "4:memory:/x\n"},
        {v1 + "x/memory.limit_in_bytes", "9223372036854771712\n"}},
       std::nullopt,
       8,
       1 * kGiB},
      {"a limit above the machine's memory",
       {{"proc/self/cgroup", "0::/big\n"}, {v2 + "big/memory.max", "68719476736\n"}},
       64 * kGiB,
       8,
       1 * kGiB},
      {"no /proc at all", {}, std::nullopt, 8, 1 * kGiB},
      {"an unreadable figure",
       {{"proc/self/cgroup", "0::/x\n"}, {v2 + "x/memory.max", "lots\n"}},
       std::nullopt,
       8,
       1 * kGiB},
  };
  for (const Case& test : cases) {
    const FakeMachine machine(test.files);
    // The group's limit is reported even above physical memory; usable_memory makes the choice
    // between them.
    const std::optional<uint64_t> limit = control_group_memory_limit(machine.root());
    EXPECT_EQ(limit, test.limit) << test.what;
    const UsableMemory memory = usable_memory(physical, limit);
    // Only a limit below the 24 GiB machine is expected to replace physical memory.
    const bool limited = test.limit && *test.limit < physical;
    EXPECT_EQ(memory.bytes, limited ? *test.limit : physical) << test.what;
    EXPECT_EQ(memory.control_group_limit, limited) << test.what;
    // The core count is fixed at 8, so readers and memory per reader follow from the usable memory
    // alone.
    const ReaderPlan plan = plan_readers(8, memory.bytes);
    EXPECT_EQ(plan.readers, test.readers) << test.what;
    EXPECT_EQ(plan.memory_per_reader, test.per_reader) << test.what;
  }
}

class LimitsFromEnvironment : public ::testing::Test {
 protected:
  // Each test leaves the variable unset, so no later test reads a value left behind.
  void TearDown() override { ::unsetenv("ZELVANE_READER_LIMITS"); }
  static Result<LimitsSetting> read(const char* setting) {
    ::setenv("ZELVANE_READER_LIMITS", setting, 1);
    return limits_from_environment();
  }
};

TEST_F(LimitsFromEnvironment, TakesTheValuesThatItSets) {
  const ReaderLimits defaults;
  const Result<LimitsSetting> all = read("cpu=3,memory=256,wall=6");
  ASSERT_TRUE(all.ok()) << all.message;
  EXPECT_EQ(all.value->limits.cpu_time.count(), 3);
  // wall_clock holds milliseconds: 6 seconds reads as 6000.
  EXPECT_EQ(all.value->limits.wall_clock.count(), 6000);
  EXPECT_EQ(all.value->memory_bytes, 256 * kMiB);

  const Result<LimitsSetting> wall = read("wall=2");
  ASSERT_TRUE(wall.ok()) << wall.message;
  EXPECT_EQ(wall.value->limits.wall_clock.count(), 2000);
  EXPECT_EQ(wall.value->limits.cpu_time, defaults.cpu_time);
  EXPECT_FALSE(wall.value->memory_bytes.has_value());

  ::unsetenv("ZELVANE_READER_LIMITS");
  const Result<LimitsSetting> unset = limits_from_environment();
  ASSERT_TRUE(unset.ok());
  EXPECT_EQ(unset.value->limits.wall_clock, defaults.wall_clock);
  EXPECT_FALSE(unset.value->memory_bytes.has_value());
}

TEST_F(LimitsFromEnvironment, RefusesWhatItCannotTake) {
  struct Case {
    const char* setting;
    const char* named;
    const char* why;
  };
  // In "cpu=2,wall=" the first item is accepted and the message names only the failing one; in
  // "cpu=2,,wall=3" the empty item shows as "" in the message.
  const std::vector<Case> cases = {
      // 2^44 MiB is 2^64 bytes: it once wrapped to no memory at all.
      {"memory=17592186044416", "memory=17592186044416", "out of range"},
      {"memory=1048577", "memory=1048577", "out of range"},
      {"memory=15", "memory=15", "out of range"},
      {"cpu=0", "cpu=0", "out of range"},
      {"wall=86401", "wall=86401", "out of range"},
      {"cpu=99999999999999999999999", "cpu=99999999999999999999999", "not a whole number"},
      {"memory=-5", "memory=-5", "not a whole number"},
      {"wall=x", "wall=x", "not a whole number"},
      {"cpu=2,wall=", "wall=", "not a whole number"},
      {"cpu", "cpu", "not a whole number"},
      {"speed=9", "speed=9", "names no limit"},
      {"cpu=2,,wall=3", "", "names no limit"},
  };
  for (const Case& test : cases) {
    const Result<LimitsSetting> result = read(test.setting);
    EXPECT_FALSE(result.ok()) << test.setting;
    // Each refusal must name the variable, quote the failing item and give the reason.
    EXPECT_THAT(result.message,
                AllOf(HasSubstr("ZELVANE_READER_LIMITS"),
                      HasSubstr(std::string("\"") + test.named + "\""), HasSubstr(test.why)))
        << test.setting;
  }
}

}  // namespace
}  // namespace zelvane::pdf_parser::internal
