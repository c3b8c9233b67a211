// Reads /proc/<pid>/stat of every process: its state and parent.
#include "tests/support/process_table/process_table.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// "pid (command) state parent ..."; the command may hold blanks and
// parentheses, so the fields after it are found from its last ')'.
bool read_entry(const fs::path& stat, ProcessEntry& entry) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  // `stol` reads the leading pid and stops at the blank before the command.
  entry.pid = static_cast<pid_t>(std::stol(line));
  // The text after ')' starts with a blank, which `>>` skips before reading the one-letter state
  // and the parent pid.
  return static_cast<bool>(fields >> entry.state >> entry.parent);
}

}  // namespace

std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> processes;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries of /proc are processes; entries such as "self" or "meminfo" are
    // skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry process;
    // A process that ends between the listing and the read gives no line and is left out.
    if (read_entry(entry.path() / "stat", process)) processes.push_back(process);
  }
  return processes;
}

std::vector<ProcessEntry> children_of(pid_t parent) {
  std::vector<ProcessEntry> children;
  for (const ProcessEntry& process : all_processes()) {
    if (process.parent == parent) children.push_back(process);
  }
  return children;
}

uint64_t resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  uint64_t size = 0;
  uint64_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  // statm counts in pages, so 1000 resident pages with 4096-byte pages give 4096000 bytes.
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

uint64_t cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const size_t command_end = line.rfind(')');
  if (command_end == std::string::npos) return 0;
  // Skipping ") " leaves the state as the first field, so the loop skips the eleven fields 3 to
  // 13.
  std::istringstream fields(line.substr(command_end + 2));
  std::string field;
  // After the command: state is field 3, utime field 14 and stime field 15.
  for (int index = 3; index < 14 && fields >> field; ++index) {
  }
  uint64_t user = 0;
  uint64_t system = 0;
  return fields >> user >> system ? user + system : 0;
}

// Signal 0 only checks the pid; EPERM means the process exists but may not be signalled, so only
// ESRCH counts as gone.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The condition is not checked again after the deadline, so a condition that takes longer than
    // `timeout` to become true yields false.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The condition is polled every 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zelvane::testing
