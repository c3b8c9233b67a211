// The messages between the server and its PDF reading processes, over a
// connected stream socket: a request names a file; the answer carries the
// file's page texts or the failure's description.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace zelvane::pdf_parser::internal::wire {

using Clock = std::chrono::steady_clock;

// Single bytes from a reading process: it is ready for files (once, after
// it started), and it has taken the file just asked of it (before it reads).
inline constexpr char kReady = 'R';
inline constexpr char kTaken = 'T';

// Writes all of `bytes`; false when the other end is gone. Never raises
// SIGPIPE.
bool send_all(int socket, std::string_view bytes);

enum class Received { kComplete, kClosed, kTimedOut };

// Reads exactly `size` bytes into `into`, waiting until `deadline` (none:
// for ever). The deadline counts only time this process ran: a pause of the
// whole process (SIGSTOP, a suspended machine) moves it on by the pause, and
// bytes already waiting in the socket are taken however late it is.
Received receive_exact(int socket, char* into, size_t size,
                       std::optional<Clock::time_point> deadline);

std::string encode_request(std::string_view file_path);
// The file path of the next request; nothing when the server has closed
// the connection.
std::optional<std::string> receive_request(int socket);

// An answer: the page texts, or the failure's description. An answer longer
// than `max_bytes` becomes a failure that says so. `last`: the worker ends
// after this answer.
std::string encode_answer(const Result<std::vector<std::string>>& pages, size_t max_bytes,
                          bool last);

// A crashing reading process's last words, in place of an answer: its peak
// address space in bytes. Written into `out` without allocating, so that a
// signal handler can send it.
inline constexpr size_t kCrashNoteBytes = 2 + 2 * sizeof(uint64_t);
void encode_crash_note(uint64_t peak_address_space, char (&out)[kCrashNoteBytes]);

// How reading an answer ended: the answer itself when one came complete,
// and whether it was the worker's last. A reading process that crashed
// reports kClosed and, when it could, its peak address space.
struct AnswerOutcome {
  Received received = Received::kClosed;
  Result<std::vector<std::string>> answer;
  bool last = false;
  std::optional<uint64_t> crash_peak_address_space;
};
AnswerOutcome receive_answer(int socket, size_t max_bytes, Clock::time_point deadline);

}  // namespace zelvane::pdf_parser::internal::wire
