// The reading limits from the environment, and the number of reading
// processes and their memory from the machine's cores and memory.
#include "pdf_parser/reader_limits.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvane::pdf_parser::internal {
namespace {

constexpr const char* kLimitsVariable = "ZELVANE_READER_LIMITS";
constexpr uint64_t kMaxSeconds = 86400;
constexpr uint64_t kMinMemoryMebibytes = 16;
constexpr uint64_t kMaxMemoryMebibytes = uint64_t{1} << 20;
// The largest memory a reader gets when the environment sets none: the default address space, 1
// GiB.
constexpr uint64_t kMaxReaderMemory = ReaderLimits::kAddressSpaceBytes;
// A group without a limit says "max" (v2) or about 2^63 (v1); anything from
// a pebibyte up is no limit that a real machine could hold.
constexpr uint64_t kNoMemoryLimitFrom = uint64_t{1} << 50;

// from_chars takes no sign or leading space, so "-5" and " 5" fail; empty text, trailing
// characters, or a value beyond uint64_t also give nothing.
std::optional<uint64_t> whole_number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// E.g. for "cpu=0": ZELVANE_READER_LIMITS: "cpu=0" is out of range (expected
// cpu=SECONDS,memory=MIB,wall=SECONDS with cpu and wall from 1 to 86400 and memory from 16 to
// 1048576).
std::string refused(std::string_view item, std::string_view why) {
  return std::string(kLimitsVariable) + ": \"" + std::string(item) + "\" " + std::string(why) +
         " (expected cpu=SECONDS,memory=MIB,wall=SECONDS with cpu and wall from 1 to " +
         std::to_string(kMaxSeconds) + " and memory from " + std::to_string(kMinMemoryMebibytes) +
         " to " + std::to_string(kMaxMemoryMebibytes) + ")";
}

// Nothing only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> file_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The limit a group's memory file states, when it states one.
std::optional<uint64_t> stated_limit(const std::string& path) {
  const std::optional<std::string> text = file_text(path);
  if (!text) return std::nullopt;
  std::string_view value(*text);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  // Trailing line feeds and spaces are trimmed first, so "209715200\n" reads as 209715200, while
  // "max\n" or any other text that is not a whole number states no limit.
  const std::optional<uint64_t> bytes = whole_number(value);
  // Figures of 2^50 or more count as no limit, e.g. the v1 value 9223372036854771712.
  if (!bytes || *bytes >= kNoMemoryLimitFrom) return std::nullopt;
  return bytes;
}

// The smallest limit that the group at `group` ("/a/b") or any group above
// it states in its file `name` under the hierarchy mounted at `mount`.
std::optional<uint64_t> smallest_limit_up(const std::string& mount, std::string group,
                                          const std::string& name) {
  std::optional<uint64_t> smallest;
  while (true) {
    if (const std::optional<uint64_t> limit = stated_limit(mount + group + "/" + name)) {
      // The first limit found seeds the minimum through value_or; later ones only lower it.
      smallest = std::min(smallest.value_or(*limit), *limit);
    }
    // Stops after the hierarchy's root file has been read: "/a/b" reads .../a/b/NAME, becomes
    // "/a", then "" after erasing from the last '/', whose turn reads mount + "/" + NAME and
    // returns.
    if (group.empty() || group == "/") return smallest;
    group.erase(group.rfind('/'));
  }
}

// Whether a v1 line's controller list ("cpu,memory") names the memory one.
bool names_memory(std::string_view controllers) {
  // Compares whole comma-separated names, so "cpu,memory" matches while a name that merely
  // contains "memory" does not.
  while (!controllers.empty()) {
    const size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "memory") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

Result<LimitsSetting> limits_from_environment() {
  LimitsSetting setting;
  const char* variable = std::getenv(kLimitsVariable);
  // An unset variable gives the defaults with memory_bytes empty.
  if (variable == nullptr) return Result<LimitsSetting>::success(setting);
  std::string_view rest(variable);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    // A single trailing comma leaves an empty rest and ends the loop, so "cpu=2," is accepted,
    // while ",," yields an empty item whose empty name is refused below.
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
    // The range is checked before the multiplication by kMebibyte, so the product is at most 2^20
    // * 2^20 = 2^40 bytes and cannot wrap.
    if (*value < low || *value > high) {
      return Result<LimitsSetting>::failure(refused(item, "is out of range"));
    }
    // A name given twice takes its later value.
    if (name == "cpu") setting.limits.cpu_time = std::chrono::seconds(*value);
    // The seconds convert into the milliseconds field, e.g. wall=6 gives 6000.
    if (name == "wall") setting.limits.wall_clock = std::chrono::seconds(*value);
    if (is_memory) {
      setting.memory_bytes = *value * kMebibyte;
      // The set memory also becomes the reader's address-space limit.
      setting.limits.address_space_bytes = *setting.memory_bytes;
    }
  }
  return Result<LimitsSetting>::success(setting);
}

ReaderPlan plan_readers(size_t cores, uint64_t physical_memory, std::optional<uint64_t> memory) {
  // Zero cores, when nothing is known, counts as one.
  cores = std::max<size_t>(1, cores);
  const uint64_t share = physical_memory / 2;
  ReaderPlan plan;
  if (memory) {
    plan.memory_per_reader = *memory;
  } else {
    // The per-core share of half the memory, rounded down to whole MiB, then held between 256 MiB
    // and 1 GiB, e.g. 8 GiB and 8 cores give 4 GiB / 8 = 512 MiB.
    const uint64_t per_core = share / cores / kMebibyte * kMebibyte;
    plan.memory_per_reader = std::clamp(per_core, kMinimumReaderMemory, kMaxReaderMemory);
  }
  const uint64_t fitting = share / plan.memory_per_reader;
  // As many readers as fit in the half, but at least one and at most one per core, e.g. 16 cores
  // and 4 GiB: 128 MiB rises to 256 MiB, so 2 GiB / 256 MiB = 8 readers.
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
  // The second field of statm is resident pages, turned into bytes by the page size; an unreadable
  // file or a short read gives 0.
  return read == 2 ? resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

size_t usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    // Counts the cores in the affinity mask; when that call fails, hardware_concurrency is used,
    // which may report 0 and is therefore raised to 1.
    return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // 0 when either figure is unavailable from sysconf.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace zelvane::pdf_parser::internal

namespace zelvane::pdf_parser::internal {

std::optional<uint64_t> control_group_memory_limit(const std::string& root) {
  // A root without a trailing slash gets one, e.g. "/tmp/x" becomes "/tmp/x/", while "/" stays as
  // it is.
  const std::string base = root.empty() || root.back() != '/' ? root + "/" : root;
  const std::optional<std::string> groups = file_text(base + "proc/self/cgroup");
  if (!groups) return std::nullopt;
  // Lines are "ID:CONTROLLERS:PATH": "0::PATH" for cgroup v2, mounted at
  // /sys/fs/cgroup (or /sys/fs/cgroup/unified beside v1 hierarchies).
  std::vector<std::optional<uint64_t>> found;
  std::istringstream lines(*groups);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    // Lines with fewer than two colons are skipped.
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string group = line.substr(second + 1);
    // The path must begin with '/', and a trailing slash is dropped except on the root "/" itself.
    if (group.empty() || group.front() != '/') continue;
    if (group.size() > 1 && group.back() == '/') group.pop_back();
    // A v2 line has ID "0" and no controllers; both possible mounts are read, since a mount
    // without the files adds nothing.
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      found.push_back(smallest_limit_up(base + "sys/fs/cgroup", group, "memory.max"));
      found.push_back(smallest_limit_up(base + "sys/fs/cgroup/unified", group, "memory.max"));
    } else if (names_memory(controllers)) {
      found.push_back(
          smallest_limit_up(base + "sys/fs/cgroup/memory", group, "memory.limit_in_bytes"));
    }
  }
  // The smallest limit across every hierarchy read; nothing when none states one.
  std::optional<uint64_t> smallest;
  for (const std::optional<uint64_t>& limit : found) {
    if (limit) smallest = std::min(smallest.value_or(*limit), *limit);
  }
  return smallest;
}

UsableMemory usable_memory(uint64_t physical, std::optional<uint64_t> control_group_limit) {
  // An unknown physical memory (0) yields to any group limit; a group limit equal to or above
  // physical memory leaves physical memory, flagged as not from the group.
  if (control_group_limit && (physical == 0 || *control_group_limit < physical)) {
    return {*control_group_limit, true};
  }
  return {physical, false};
}

}  // namespace zelvane::pdf_parser::internal
