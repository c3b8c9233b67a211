// The server's side of the reading processes: the pool of idle workers, the
// exchange of one file's request and answer under the wall-clock limit, and
// the helper asked to start and to kill workers.
#include "pdf_parser/reader_processes.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "pdf_parser/reader_helper.h"
#include "pdf_parser/reader_wire.h"

namespace zelvane::pdf_parser::internal {
namespace {

constexpr const char* kLimitsVariable = "ZELVANE_READER_LIMITS";
// The helper answers at once unless it is gone or stopped.
constexpr int kSpawnAnswerMilliseconds = 10000;
constexpr const char* kHelperGone = "the PDF reader's helper has ended";
constexpr const char* kWorkerEnded =
    "the reading process ended before it answered (past its memory or processor-time limit, "
    "or a fault in the PDF library)";

std::optional<uint64_t> positive_number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::string timed_out_message(const ReaderLimits& limits) {
  const auto milliseconds = limits.wall_clock.count();
  const std::string duration = milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                                        : std::to_string(milliseconds) + " ms";
  return "the reading took longer than " + duration + " and was stopped";
}

size_t usable_cores() {
  cpu_set_t cores;
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
    return static_cast<size_t>(std::max(1, CPU_COUNT(&cores)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// The threads of this process as /proc/self/stat counts them (its 20th
// field); 1 when it cannot be read.
long threads_in_this_process() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return 1;
  const size_t command_end = line.rfind(')');
  if (command_end == std::string::npos) return 1;
  std::istringstream fields(line.substr(command_end + 1));
  std::string field;
  for (int index = 3; index < 20 && fields >> field; ++index) {
  }
  long threads = 1;
  return fields >> threads ? threads : 1;
}

}  // namespace

ReaderLimits ReaderLimits::from_environment() {
  ReaderLimits limits;
  const char* setting = std::getenv(kLimitsVariable);
  if (setting == nullptr) return limits;
  std::string_view rest(setting);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = item.substr(0, equals);
    const std::optional<uint64_t> value = positive_number(item.substr(equals + 1));
    if (!value) continue;
    if (name == "cpu") limits.cpu_time = std::chrono::seconds(*value);
    if (name == "memory") limits.address_space_bytes = *value << 20;
    if (name == "wall") limits.wall_clock = std::chrono::seconds(*value);
  }
  return limits;
}

ReaderProcesses::ReaderProcesses(const ReaderLimits& limits, size_t max_workers)
    : limits_(limits), max_workers_(std::max<size_t>(1, max_workers)) {
  // A fork copies only the calling thread: a lock that another thread holds
  // at that moment (the allocator's, say) stays locked in the helper.
  if (threads_in_this_process() > 1) {
    throw std::logic_error("the PDF reader must be started before the process starts threads");
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start the PDF reader");
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::system_error(error, std::generic_category(), "cannot start the PDF reader");
  }
  if (pid == 0) {
    ::close(ends[0]);
    run_helper(ends[1], limits);
  }
  ::close(ends[1]);
  helper_ = pid;
  control_ = ends[0];
  // Asked for now, so that they are warm before the first file comes; their
  // answers are taken when the first files need them.
  for (size_t count = 0; count < max_workers_ && request_worker(); ++count) {
    ++live_;
    ++requested_;
  }
}

ReaderProcesses::~ReaderProcesses() {
  for (const Worker& worker : idle_) ::close(worker.socket);
  ::close(control_);  // the helper then kills its workers and ends
  while (::waitpid(helper_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

Result<std::vector<std::string>> ReaderProcesses::extract_pages(const std::string& file_path) {
  using Pages = Result<std::vector<std::string>>;
  const std::string request = wire::encode_request(file_path);
  // A worker that ended while idle takes the request nowhere; the next one
  // is asked instead.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<Worker> worker = acquire();
    if (!worker.ok()) return Pages::failure(worker.message);
    const auto deadline = wire::Clock::now() + limits_.wall_clock;
    if (!wire::send_all(worker.value->socket, request)) {
      discard(*worker.value);
      continue;
    }
    wire::AnswerOutcome outcome =
        wire::receive_answer(worker.value->socket, limits_.text_bytes, deadline);
    switch (outcome.received) {
      case wire::Received::kComplete:
        if (outcome.last) {
          discard(*worker.value);
        } else {
          release(*worker.value);
        }
        return std::move(outcome.answer);
      case wire::Received::kTimedOut:
        discard(*worker.value);
        return Pages::failure(timed_out_message(limits_));
      case wire::Received::kClosed:
        discard(*worker.value);
        return Pages::failure(outcome.answer.message.empty() ? kWorkerEnded
                                                             : outcome.answer.message);
    }
  }
  return Pages::failure(kWorkerEnded);
}

Result<ReaderProcesses::Worker> ReaderProcesses::acquire() {
  std::unique_lock lock(pool_mutex_);
  pool_changed_.wait(lock,
                     [&] { return !idle_.empty() || requested_ > 0 || live_ < max_workers_; });
  if (!idle_.empty()) {
    const Worker worker = idle_.back();  // the most recently used is the warmest
    idle_.pop_back();
    return Result<Worker>::success(worker);
  }
  const bool requested = requested_ > 0;
  if (requested) {
    --requested_;
  } else {
    ++live_;
  }
  lock.unlock();
  // Answers come in the order asked and any one will do, so whoever takes
  // an answer may take another caller's.
  Result<Worker> spawned =
      requested || request_worker() ? receive_worker() : Result<Worker>::failure(kHelperGone);
  if (!spawned.ok()) {
    lock.lock();
    --live_;
    pool_changed_.notify_one();
  }
  return spawned;
}

bool ReaderProcesses::request_worker() {
  const std::lock_guard lock(control_mutex_);
  const ControlMessage request{kSpawn, 0};
  return ::send(control_, &request, sizeof request, MSG_NOSIGNAL) == sizeof request;
}

Result<ReaderProcesses::Worker> ReaderProcesses::receive_worker() {
  const std::lock_guard lock(control_mutex_);
  const auto gone = [] { return Result<Worker>::failure(kHelperGone); };
  pollfd ready{control_, POLLIN, 0};
  int polled;
  while ((polled = ::poll(&ready, 1, kSpawnAnswerMilliseconds)) < 0 && errno == EINTR) {
  }
  if (polled <= 0) {
    // An answer that comes later would be taken for the next one's.
    ::shutdown(control_, SHUT_RDWR);
    return gone();
  }
  ControlMessage reply;
  msghdr message{};
  iovec content{&reply, sizeof reply};
  message.msg_iov = &content;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char descriptor_space[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = descriptor_space;
  message.msg_controllen = sizeof descriptor_space;
  if (::recvmsg(control_, &message, MSG_CMSG_CLOEXEC) != sizeof reply) return gone();
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (reply.pid <= 0 || header == nullptr || header->cmsg_type != SCM_RIGHTS) {
    return Result<Worker>::failure("cannot start a PDF reading process");
  }
  Worker worker{reply.pid, -1};
  std::memcpy(&worker.socket, CMSG_DATA(header), sizeof(int));
  return Result<Worker>::success(worker);
}

void ReaderProcesses::release(Worker worker) {
  const std::lock_guard lock(pool_mutex_);
  idle_.push_back(worker);
  pool_changed_.notify_one();
}

void ReaderProcesses::discard(Worker worker) {
  {
    const std::lock_guard lock(control_mutex_);
    const ControlMessage kill{kKill, worker.pid};
    ::send(control_, &kill, sizeof kill, MSG_NOSIGNAL);
  }
  ::close(worker.socket);
  const std::lock_guard lock(pool_mutex_);
  --live_;
  pool_changed_.notify_one();
}

ReaderProcesses& shared_reader() {
  // Never destroyed: request threads may still be reading when the process
  // ends, and the helper ends by itself once the process's end of its
  // control socket closes.
  static ReaderProcesses* const reader =
      new ReaderProcesses(ReaderLimits::from_environment(), usable_cores());
  return *reader;
}

}  // namespace zelvane::pdf_parser::internal
