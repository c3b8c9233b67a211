// The reading process: the program's own executable, started again by the
// server with the environment variable kReaderRoleVariable (which carries
// its limits and the server's pid) and its end of a socket as descriptor 3.
// It reads one file after another until the server closes the socket.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "pdf_parser/reader_limits.h"

namespace zelvane::pdf_parser::internal {

inline constexpr const char* kReaderRoleVariable = "ZELVANE_PDF_READER";
inline constexpr int kReaderSocketDescriptor = 3;
// A reading process whose memory runs out (an allocation fails at its
// address-space limit) ends with this status.
inline constexpr int kMemoryLimitExitStatus = 86;

// What a reading process is told by its environment.
struct ReaderRole {
  pid_t server = -1;
  uint64_t address_space_bytes = 0;  // 0: no address-space limit
  uint64_t cpu_seconds = 0;
  uint64_t text_bytes = 0;
  // After a file that left the process holding more than this, it ends and
  // is replaced.
  uint64_t retire_above_resident_bytes = 0;
};

std::string encode_role(const ReaderRole& role);
std::optional<ReaderRole> decode_role(const std::string& text);

// In a process started as a reading process: reads files until the server
// closes the socket, then exits; never returns. In any other process:
// returns at once. The first call in main, before anything else runs.
void become_reader_if_asked();

}  // namespace zelvane::pdf_parser::internal
