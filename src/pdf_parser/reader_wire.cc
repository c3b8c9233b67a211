// Framing of the reading processes' messages: a request is a 4-byte length
// and the path; an answer is a kind byte, a byte that tells whether it is
// the worker's last, an 8-byte length and its payload (the failure's text,
// or a page count and each page as length and bytes).
// Both ends run on the same machine, so numbers travel in its byte order.
#include "pdf_parser/reader_wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zelvane::pdf_parser::internal::wire {
namespace {

// Frames the messages between the server and its reading processes over a socket. A request is
// encoded by encode_request and read back by receive_request. An answer is built by encode_answer
// or encode_crash_note and read by receive_answer. Both kinds of answer share one header: a kind
// byte, the last byte and an 8-byte payload length. All reads go through receive_exact, whose
// optional deadline lets the answering side give up while the request side waits without limit.
constexpr char kPages = 'P';
constexpr char kFailure = 'F';
constexpr char kCrash = 'C';
// Kind byte plus last byte plus the 8-byte length, so 10 bytes.
constexpr size_t kAnswerHeader = 2 + sizeof(uint64_t);
constexpr uint32_t kMaxPathBytes = 1 << 16;
// A crash note is the header followed by one uint64 peak, 18 bytes in all; receive_answer
// recognises it by kind 'C' with a length of exactly 8.
static_assert(kCrashNoteBytes == kAnswerHeader + sizeof(uint64_t));
// The socket is watched in slices of this length; a slice that took far
// longer means the process itself was not running.
constexpr auto kWatchSlice = std::chrono::milliseconds(100);
// A gap between two looks longer than slice plus pause (1.1 s) counts as the process not running,
// and the deadline is moved later by that gap less one slice.
constexpr auto kPauseAbove = std::chrono::milliseconds(1000);

template <typename Number>
void append_number(std::string& out, Number number) {
  // Raw bytes in this machine's order, as both ends share it.
  out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

template <typename Number>
bool take_number(std::string_view& in, Number& number) {
  // On too few bytes nothing is consumed and the caller reports a malformed answer.
  if (in.size() < sizeof number) return false;
  std::memcpy(&number, in.data(), sizeof number);
  in.remove_prefix(sizeof number);
  return true;
}

std::string failure_answer(std::string_view message, bool last) {
  std::string out(1, kFailure);
  out += static_cast<char>(last);
  append_number<uint64_t>(out, message.size());
  out += message;
  return out;
}

Result<std::vector<std::string>> decode_pages(std::string_view payload) {
  using Pages = Result<std::vector<std::string>>;
  uint64_t count = 0;
  if (!take_number(payload, count)) return Pages::failure("a malformed answer");
  std::vector<std::string> pages;
  for (uint64_t index = 0; index < count; ++index) {
    uint64_t length = 0;
    // Each length is checked against what is left, so substr never reads past the payload; a count
    // larger than the pages present fails here once the bytes run out.
    if (!take_number(payload, length) || length > payload.size()) {
      return Pages::failure("a malformed answer");
    }
    pages.emplace_back(payload.substr(0, length));
    payload.remove_prefix(length);
  }
  return Pages::success(std::move(pages));
}

AnswerOutcome outcome(Received received, Result<std::vector<std::string>> answer,
                      bool last = false) {
  AnswerOutcome outcome;
  outcome.received = received;
  outcome.answer = std::move(answer);
  outcome.last = last;
  return outcome;
}

}  // namespace

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a send of zero
    // bytes is treated as failure so the loop cannot spin.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

Received receive_exact(int socket, char* into, size_t size,
                       std::optional<Clock::time_point> deadline) {
  // Without a deadline recv blocks until the bytes come or the peer closes; with one the socket is
  // polled in slices of at most 100 ms.
  Clock::time_point last_look = Clock::now();
  while (size > 0) {
    if (deadline) {
      const Clock::time_point now = Clock::now();
      // For example, looks 3 s apart push the deadline 2.9 s later.
      if (now - last_look > kWatchSlice + kPauseAbove) *deadline += now - last_look - kWatchSlice;
      last_look = now;
      // Rounded up to whole milliseconds and clamped to 0..100, so once the deadline has passed
      // each poll only checks what is already there.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      const auto wait = std::clamp(left, std::chrono::milliseconds(0), kWatchSlice);
      pollfd ready{socket, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
      if (polled < 0 && errno != EINTR) return Received::kClosed;
      if (polled <= 0) {
        // What is in the socket is taken however late: only a wait in which
        // nothing came can run out.
        if (polled == 0 && wait.count() == 0) return Received::kTimedOut;
        continue;
      }
    }
    const ssize_t got = ::recv(socket, into, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // A return of 0 means the peer closed; a partial message then counts as closed.
    if (got <= 0) return Received::kClosed;
    into += got;
    size -= static_cast<size_t>(got);
  }
  return Received::kComplete;
}

std::string encode_request(std::string_view file_path) {
  std::string out;
  append_number<uint32_t>(out, static_cast<uint32_t>(file_path.size()));
  out += file_path;
  return out;
}

std::optional<std::string> receive_request(int socket) {
  uint32_t length = 0;
  // A length above 64 KiB is refused before the string is allocated.
  if (receive_exact(socket, reinterpret_cast<char*>(&length), sizeof length, std::nullopt) !=
          Received::kComplete ||
      length > kMaxPathBytes) {
    return std::nullopt;
  }
  std::string path(length, '\0');
  if (receive_exact(socket, path.data(), length, std::nullopt) != Received::kComplete) {
    return std::nullopt;
  }
  return path;
}

std::string encode_answer(const Result<std::vector<std::string>>& pages, size_t max_bytes,
                          bool last) {
  // A failure's text is cut to max_bytes, so a failure answer always fits the receiver's limit.
  if (!pages.ok()) return failure_answer(pages.message.substr(0, max_bytes), last);
  // The page count's 8 bytes, then 8 bytes plus the text for each page; two pages of 3 and 5 bytes
  // give 8 + 11 + 13 = 32.
  size_t payload = sizeof(uint64_t);
  for (const std::string& page : *pages.value) payload += sizeof(uint64_t) + page.size();
  if (payload > max_bytes) {
    return failure_answer("the text is longer than " + std::to_string(max_bytes) + " bytes", last);
  }
  std::string out(1, kPages);
  out += static_cast<char>(last);
  out.reserve(kAnswerHeader + payload);
  append_number<uint64_t>(out, payload);
  append_number<uint64_t>(out, pages.value->size());
  for (const std::string& page : *pages.value) {
    append_number<uint64_t>(out, page.size());
    out += page;
  }
  return out;
}

void encode_crash_note(uint64_t peak_address_space, char (&out)[kCrashNoteBytes]) {
  const uint64_t length = sizeof peak_address_space;
  out[0] = kCrash;
  out[1] = 1;
  std::memcpy(out + 2, &length, sizeof length);
  std::memcpy(out + kAnswerHeader, &peak_address_space, sizeof peak_address_space);
}

AnswerOutcome receive_answer(int socket, size_t max_bytes, Clock::time_point deadline) {
  using Pages = Result<std::vector<std::string>>;
  char header[kAnswerHeader];
  Received received = receive_exact(socket, header, sizeof header, deadline);
  // The message is left empty; callers tell timeout from closed by received.
  if (received != Received::kComplete) return outcome(received, Pages::failure(""));
  uint64_t length = 0;
  std::memcpy(&length, header + 2, sizeof length);
  // A crash note reports kClosed with last set; the peak is filled in only when all 8 bytes
  // arrived.
  if (header[0] == kCrash && length == sizeof(uint64_t)) {
    uint64_t peak = 0;
    received = receive_exact(socket, reinterpret_cast<char*>(&peak), sizeof peak, deadline);
    AnswerOutcome crashed = outcome(Received::kClosed, Pages::failure(""), true);
    if (received == Received::kComplete) crashed.crash_peak_address_space = peak;
    return crashed;
  }
  // An unknown kind or an oversized length is refused before the payload buffer is allocated.
  if ((header[0] != kPages && header[0] != kFailure) || length > max_bytes) {
    return outcome(Received::kClosed, Pages::failure("a malformed answer"));
  }
  const bool last = header[1] != 0;
  std::string payload(length, '\0');
  received = receive_exact(socket, payload.data(), payload.size(), deadline);
  if (received != Received::kComplete) return outcome(received, Pages::failure(""));
  if (header[0] == kFailure)
    return outcome(Received::kComplete, Pages::failure(std::move(payload)), last);
  return outcome(Received::kComplete, decode_pages(payload), last);
}

}  // namespace zelvane::pdf_parser::internal::wire
