// The messages between the server and its PDF reading processes, over a
// connected stream socket: a request names a file; the answer carries the
// file's page texts or the failure's description.
#pragma once

#include <chrono>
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
// for ever).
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

// How reading an answer ended: the answer itself when one came complete,
// and whether it was the worker's last.
struct AnswerOutcome {
  Received received = Received::kClosed;
  Result<std::vector<std::string>> answer;
  bool last = false;
};
AnswerOutcome receive_answer(int socket, size_t max_bytes, Clock::time_point deadline);

}  // namespace zelvane::pdf_parser::internal::wire
