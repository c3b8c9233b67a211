// The machine's processes as /proc lists them, for tests that check what a
// program leaves running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelvane::testing {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';  // 'Z' for a zombie: ended, not yet reaped
};

// Every process of the machine right now.
std::vector<ProcessEntry> all_processes();
// The processes whose parent is `parent`, zombies included.
std::vector<ProcessEntry> children_of(pid_t parent);
// The process's resident memory in bytes (0 when it cannot be read).
uint64_t resident_bytes(pid_t pid);
// The processor time the process has used, in clock ticks (0 when it
// cannot be read).
uint64_t cpu_ticks(pid_t pid);
// Whether a process with this pid exists (zombies count).
bool process_exists(pid_t pid);

// Checks `condition` every few milliseconds until it holds or `timeout`
// passes; returns whether it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace zelvane::testing
