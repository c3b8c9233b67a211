// What reading one order PDF may cost, and how many files are read side by
// side: chosen at start from the machine's cores and memory, so that the
// reading processes together stay within a share of the memory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/result.h"

namespace zelvane::pdf_parser::internal {

inline constexpr uint64_t kMebibyte = uint64_t{1} << 20;

// What reading one file may cost. A real order is one to four pages of a
// few hundred words: it needs a few megabytes and milliseconds.
struct ReaderLimits {
  static constexpr uint64_t kAddressSpaceBytes = uint64_t{1} << 30;
  static constexpr std::chrono::seconds kCpuTime{20};
  static constexpr std::chrono::seconds kWallClock{30};
  static constexpr size_t kTextBytes = size_t{8} << 20;

  // The reading process's address space (not applied in an AddressSanitizer
  // build, which reserves terabytes up front; its resident memory is
  // watched instead).
  uint64_t address_space_bytes = kAddressSpaceBytes;
  // Processor time for one file.
  std::chrono::seconds cpu_time = kCpuTime;
  // Time from the moment a reading process takes the file to its whole
  // answer; past it the process is killed.
  std::chrono::milliseconds wall_clock = kWallClock;
  // The page texts of one file, all together.
  size_t text_bytes = kTextBytes;
};

// The limits that the environment variable ZELVANE_READER_LIMITS sets for
// tests ("cpu=SECONDS,memory=MIB,wall=SECONDS", any of them), over the
// defaults. Each value must be a whole number within its range (cpu and wall
// 1 to 86400 seconds, memory 16 to 1048576 MiB); any other setting is
// refused with a message that names it. `memory` is set only when the
// variable gives one.
struct LimitsSetting {
  ReaderLimits limits;
  std::optional<uint64_t> memory_bytes;
};
Result<LimitsSetting> limits_from_environment();

// The memory the readers' plan is made from: the smaller of the machine's
// physical memory and its control group's limit, and which one it is.
struct UsableMemory {
  uint64_t bytes = 0;
  bool control_group_limit = false;
};

// How many files are read side by side, and the memory each may take.
struct ReaderPlan {
  size_t readers = 1;
  uint64_t memory_per_reader = ReaderLimits::kAddressSpaceBytes;
  UsableMemory memory;  // what the plan was made from
};

// The smallest memory limit a reading process gets unless the environment
// sets one: enough for the PDF library and any real order.
inline constexpr uint64_t kMinimumReaderMemory = 256 * kMebibyte;

// The plan for a machine of `cores` cores and `physical_memory` bytes (the
// usable memory: a control group's limit where it is smaller): the readers
// together may take half of the memory. Each reader gets up to
// 1 GiB, less when the cores would take more than the half, but never less
// than kMinimumReaderMemory: then fewer readers run side by side. A `memory`
// given by the environment is taken as it is and only the number of readers
// follows from it. At least one reader, at most one per core.
ReaderPlan plan_readers(size_t cores, uint64_t physical_memory,
                        std::optional<uint64_t> memory = std::nullopt);

// The resident memory of the process `pid` in bytes (0 when unknown).
uint64_t resident_bytes(pid_t pid);

// The processor cores this process may run on, and the machine's physical
// memory in bytes.
size_t usable_cores();
uint64_t physical_memory();

// The memory limit of the control group this process runs in, the smallest
// along its path up to the root (cgroup v2 "memory.max", v1
// "memory.limit_in_bytes"); nothing when no group sets one ("max", or a
// figure too large to be a limit). `root` is where "/proc" and "/sys" are
// looked for, so that tests can lay out a machine of their own.
std::optional<uint64_t> control_group_memory_limit(const std::string& root = "/");

UsableMemory usable_memory(uint64_t physical, std::optional<uint64_t> control_group_limit);

}  // namespace zelvane::pdf_parser::internal
