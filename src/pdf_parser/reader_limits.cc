// The reading limits from the environment, and the number of reading
// processes and their memory from the machine's cores and memory.
#include "pdf_parser/reader_limits.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace zelvane::pdf_parser::internal {
namespace {

constexpr const char* kLimitsVariable = "ZELVANE_READER_LIMITS";
constexpr uint64_t kMaxSeconds = 86400;
constexpr uint64_t kMinMemoryMebibytes = 16;
constexpr uint64_t kMaxMemoryMebibytes = uint64_t{1} << 20;
constexpr uint64_t kMaxReaderMemory = ReaderLimits::kAddressSpaceBytes;

std::optional<uint64_t> whole_number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string refused(std::string_view item, std::string_view why) {
  return std::string(kLimitsVariable) + ": \"" + std::string(item) + "\" " + std::string(why) +
         " (expected cpu=SECONDS,memory=MIB,wall=SECONDS with cpu and wall from 1 to " +
         std::to_string(kMaxSeconds) + " and memory from " + std::to_string(kMinMemoryMebibytes) +
         " to " + std::to_string(kMaxMemoryMebibytes) + ")";
}

}  // namespace

Result<LimitsSetting> limits_from_environment() {
  LimitsSetting setting;
  const char* variable = std::getenv(kLimitsVariable);
  if (variable == nullptr) return Result<LimitsSetting>::success(setting);
  std::string_view rest(variable);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    if (name != "cpu" && name != "memory" && name != "wall") {
      return Result<LimitsSetting>::failure(refused(item, "names no limit"));
    }
    const std::optional<uint64_t> value =
        equals == std::string_view::npos ? std::nullopt : whole_number(item.substr(equals + 1));
    if (!value) return Result<LimitsSetting>::failure(refused(item, "is not a whole number"));
    const bool is_memory = name == "memory";
    const uint64_t low = is_memory ? kMinMemoryMebibytes : 1;
    const uint64_t high = is_memory ? kMaxMemoryMebibytes : kMaxSeconds;
    if (*value < low || *value > high) {
      return Result<LimitsSetting>::failure(refused(item, "is out of range"));
    }
    if (name == "cpu") setting.limits.cpu_time = std::chrono::seconds(*value);
    if (name == "wall") setting.limits.wall_clock = std::chrono::seconds(*value);
    if (is_memory) {
      setting.memory_bytes = *value * kMebibyte;
      setting.limits.address_space_bytes = *setting.memory_bytes;
    }
  }
  return Result<LimitsSetting>::success(setting);
}

ReaderPlan plan_readers(size_t cores, uint64_t physical_memory, std::optional<uint64_t> memory) {
  cores = std::max<size_t>(1, cores);
  const uint64_t share = physical_memory / 2;
  ReaderPlan plan;
  if (memory) {
    plan.memory_per_reader = *memory;
  } else {
    const uint64_t per_core = share / cores / kMebibyte * kMebibyte;
    plan.memory_per_reader = std::clamp(per_core, kMinimumReaderMemory, kMaxReaderMemory);
  }
  const uint64_t fitting = share / plan.memory_per_reader;
  plan.readers = static_cast<size_t>(std::clamp<uint64_t>(fitting, 1, cores));
  return plan;
}

uint64_t resident_bytes(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  FILE* statm = std::fopen(path, "re");
  if (statm == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

size_t usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace zelvane::pdf_parser::internal
