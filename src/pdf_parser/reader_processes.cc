// The server's side of the reading processes: starting them from the
// program's own executable, the pool of ready ones, the exchange of one
// file's request and answer, and telling a file that went past a limit from
// a reading process that died or stopped on its own.
#include "pdf_parser/reader_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "pdf_parser/reader_wire.h"
#include "pdf_parser/reader_worker.h"
#include "platform/log.h"
#include "platform/spawn_attributes.h"

extern char** environ;

namespace zelvane::pdf_parser::internal {
namespace {

using Clock = std::chrono::steady_clock;

// A ready reading process takes a file within milliseconds; one that does
// not within this time is stopped or gone, and the file goes to another.
constexpr auto kTakeTimeout = std::chrono::seconds(2);
// Starting one (the program's start-up and the PDF library's warm-up) takes
// some 50 ms, seconds on a machine under load.
constexpr auto kStartTimeout = std::chrono::seconds(30);
// This many rounds of starts failed in a row (some 1.5 s with the pauses),
// and a file waits no longer for a reader when none lives. Rounds, not
// readers: eight readers killed while starting are one failed round.
constexpr int kFailedStartsBeforeGivingUp = 3;
// After a round of starts in which one failed, the next waits this long,
// twice as long after each further failing round, up to the longest.
constexpr std::chrono::milliseconds kFirstStartPause(500);
constexpr std::chrono::milliseconds kLongestStartPause(30000);
constexpr const char* kLoggerName = "pdf_parser";
constexpr int kSupervisorTickMilliseconds = 100;
// A reader that crashed once its address space had reached this share of its
// limit was stopped by the limit. Like is compared with like: the reader
// reports its peak address space (VmPeak), which is what the limit bounds;
// the share allows for the last allocation, which fails when it asks for
// more than is left, however much that is.
constexpr double kNearMemoryLimit = 0.75;
// A reader holds some 10 MB after a normal order; one that holds more than
// this (or half its limit) after a file ends and is replaced.
constexpr uint64_t kRetireAboveResidentBytes = uint64_t{128} << 20;
constexpr const char* kStopping = "The PDF reader is stopping.";

// Under AddressSanitizer the readers have no address-space limit (its
// shadow memory takes terabytes): their resident memory is watched instead,
// and a crash's peak address space says nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kWatchResidentMemory = true;
#else
constexpr bool kWatchResidentMemory = false;
#endif

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

std::string seconds_text(std::chrono::milliseconds duration) {
  const auto milliseconds = duration.count();
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                  : std::to_string(milliseconds) + " ms";
}

std::string mebibytes_text(uint64_t bytes) { return std::to_string(bytes / kMebibyte) + " MiB"; }

// Whether the child `pid` has been stopped (SIGSTOP, SIGTSTP) since this
// was last asked; an ended child is left to whoever reaps it.
bool is_stopped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG) == 0 &&
         info.si_pid == pid;
}

// The environment of a new reading process: ours, with its role.
std::vector<std::string> reader_environment(const std::string& role) {
  const std::string prefix = std::string(kReaderRoleVariable) + "=";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) entries.emplace_back(*entry);
  }
  entries.push_back(prefix + role);
  return entries;
}

// Starts the executable as a reading process with `socket` as its
// descriptor 3 and no other descriptor of ours. posix_spawn does not copy
// this process's threads or locks, so it is safe while other threads run.
// The new process gets a process group of its own (a Ctrl+C in the terminal
// reaches only the server, which ends it) and default signal handling.
// `path` is what is executed, `name` the program's name in its arguments.
Result<pid_t> spawn_reader(const std::string& path, const std::string& name,
                           const std::string& role, int socket) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, socket, kReaderSocketDescriptor);
  posix_spawn_file_actions_addclosefrom_np(&actions, kReaderSocketDescriptor + 1);
  const platform::CleanSpawnAttributes attributes;

  std::vector<std::string> environment = reader_environment(role);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argument = name;
  char* argv[] = {argument.data(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, path.c_str(), &actions, attributes.get(), argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return Result<pid_t>::failure(std::strerror(failed));
  return Result<pid_t>::success(pid);
}

// How a reading process ended, as its parent learns it.
struct Ending {
  bool known = false;
  int status = 0;
  rusage usage{};
};

// Waits for a reading process whose socket has closed: it is ending. One
// that has closed its socket and lives on is killed after a second.
Ending reap_ended(pid_t pid) {
  Ending ending;
  for (int tries = 0; tries < 200; ++tries) {
    const pid_t reaped = ::wait4(pid, &ending.status, WNOHANG, &ending.usage);
    if (reaped == pid) {
      ending.known = true;
      return ending;
    }
    if (reaped < 0 && errno != EINTR) return ending;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  while (::wait4(pid, &ending.status, 0, &ending.usage) < 0) {
    if (errno != EINTR) return ending;
  }
  return ending;  // killed by us: not known how it would have ended
}

std::string describe(const Ending& ending) {
  if (!ending.known) return "ended";
  if (WIFSIGNALED(ending.status)) {
    return std::string("ended by signal ") + std::to_string(WTERMSIG(ending.status)) + " (" +
           strsignal(WTERMSIG(ending.status)) + ")";
  }
  return "ended with status " + std::to_string(WEXITSTATUS(ending.status));
}

void close_quietly(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

// A read-only descriptor of a copy in memory of the file open as `source`;
// -1 when it cannot be made.
int memory_copy(int source) {
  struct stat status {};
  if (::fstat(source, &status) != 0) return -1;
  int copy = ::memfd_create("zelvane", MFD_CLOEXEC | MFD_EXEC);
  if (copy < 0 && errno == EINVAL) copy = ::memfd_create("zelvane", MFD_CLOEXEC);
  if (copy < 0) return -1;
  off_t offset = 0;
  while (offset < status.st_size) {
    const ssize_t sent =
        ::sendfile(copy, source, &offset, static_cast<size_t>(status.st_size - offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {  // an error, or the file shrank under us
      ::close(copy);
      return -1;
    }
  }
  ::fchmod(copy, 0500);
  // Started programs must not be open for writing anywhere (ETXTBSY): the
  // copy is kept through a read-only descriptor only.
  const int read_only =
      ::open(("/proc/self/fd/" + std::to_string(copy)).c_str(), O_RDONLY | O_CLOEXEC);
  ::close(copy);
  return read_only;
}

// A descriptor of the executable as it is now: a copy in memory, or where
// that cannot be made the file itself (which then survives a move, a
// replacement or a deletion, but not a change of its mode); -1 when even
// that cannot be opened.
int hold_executable(const std::string& path) {
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return -1;
  const int copy = memory_copy(source);
  if (copy < 0) return source;
  ::close(source);
  return copy;
}

}  // namespace

std::string own_executable() {
  // The file's own path gives the reading processes the program's name;
  // /proc/self/exe serves when that path is gone (the file was replaced).
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !std::filesystem::exists(path, error)) return "/proc/self/exe";
  return path.string();
}

ReaderProcesses::ReaderProcesses(const ReaderLimits& limits, size_t readers, std::string executable)
    : limits_(limits), readers_(std::max<size_t>(1, readers)), executable_(std::move(executable)) {
  if (std::getenv(kReaderRoleVariable) != nullptr) {
    throw std::logic_error("a reading process must not start reading processes of its own");
  }
  // Started through this process's descriptor: a reader is started by
  // posix_spawn, whose new process closes our descriptors before the exec.
  executable_copy_ = hold_executable(executable_);
  start_path_ = executable_copy_ < 0 ? executable_
                                     : "/proc/" + std::to_string(::getpid()) + "/fd/" +
                                           std::to_string(executable_copy_);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start the PDF reader");
  }
  wake_read_ = ends[0];
  wake_write_ = ends[1];
  supervisor_ = std::thread([this] { supervise(); });
}

ReaderProcesses::~ReaderProcesses() {
  stop();
  close_quietly(wake_read_);
  close_quietly(wake_write_);
  close_quietly(executable_copy_);
}

ReaderProcesses::Lease::~Lease() {
  if (!held_) return;
  try {
    owner_.retire(worker_, true);
  } catch (...) {
    // No memory even to note it for reaping: killed all the same.
    ::kill(worker_.pid, SIGKILL);
    close_quietly(worker_.socket);
  }
}

void ReaderProcesses::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  wake_supervisor();
  // The supervisor ends every reader; waiting for it here makes stop()
  // return only once they are gone.
  const std::lock_guard lock(join_mutex_);
  if (supervisor_.joinable()) supervisor_.join();
}

std::vector<pid_t> ReaderProcesses::reader_pids() const {
  const std::lock_guard lock(mutex_);
  std::vector<pid_t> pids(busy_.begin(), busy_.end());
  for (const Worker& worker : idle_) pids.push_back(worker.pid);
  return pids;
}

ReaderProcesses::Pages ReaderProcesses::extract_pages(const std::string& file_path) {
  const std::string request = wire::encode_request(file_path);
  // A reader lost before it took the file costs the file nothing, however
  // often it happens; one that ended while reading it without a limit being
  // reached (killed from outside, a crash in the PDF library) gets one more
  // try on another reader.
  int unexplained_ends = 0;
  while (true) {
    Lease lease(*this, acquire());
    Attempt attempt = read_with(lease, request);
    switch (attempt.outcome) {
      case Outcome::kAnswered:
      case Outcome::kLimitReached:
        return std::move(attempt.pages);
      case Outcome::kReaderLost:
        break;
      case Outcome::kReaderEnded:
        if (++unexplained_ends >= 2) return std::move(attempt.pages);
        break;
    }
    const std::lock_guard lock(mutex_);
    if (stopping_) throw ReaderUnavailable(kStopping);
  }
}

ReaderProcesses::Attempt ReaderProcesses::read_with(Lease& lease, const std::string& request) {
  const int socket = lease.worker().socket;
  const Attempt lost{Outcome::kReaderLost, Pages::failure("")};
  if (!wire::send_all(socket, request)) {
    retire(lease.take(), true);
    return lost;
  }
  char taken = 0;
  const wire::Received took = wire::receive_exact(socket, &taken, 1, Clock::now() + kTakeTimeout);
  if (took != wire::Received::kComplete || taken != wire::kTaken) {
    retire(lease.take(), true);
    return lost;
  }
  wire::AnswerOutcome answer =
      wire::receive_answer(socket, limits_.text_bytes, Clock::now() + limits_.wall_clock);
  switch (answer.received) {
    case wire::Received::kComplete:
      release(lease.take(), answer.last);
      return {Outcome::kAnswered, std::move(answer.answer)};
    case wire::Received::kTimedOut:
      retire(lease.take(), true);
      return {Outcome::kLimitReached,
              Pages::failure("the reading went past its wall-clock limit of " +
                             seconds_text(limits_.wall_clock) + " and was stopped")};
    case wire::Received::kClosed:
      if (!answer.answer.message.empty()) {  // a malformed answer
        retire(lease.take(), true);
        return {Outcome::kReaderEnded, std::move(answer.answer)};
      }
      return classify_end(lease.take(), answer.crash_peak_address_space);
  }
  return lost;
}

ReaderProcesses::Attempt ReaderProcesses::classify_end(const Worker& worker,
                                                       std::optional<uint64_t> crash_peak) {
  bool killed_for_memory = false;
  {
    const std::lock_guard lock(mutex_);
    if (busy_.erase(worker.pid) == 0) {
      // stop() took it over: the program is stopping.
      close_quietly(worker.socket);
      throw ReaderUnavailable(kStopping);
    }
    killed_for_memory = over_memory_.erase(worker.pid) > 0;
    changed_.notify_all();  // one reader fewer: a waiting file may give up
  }
  close_quietly(worker.socket);
  const Ending ending = reap_ended(worker.pid);
  wake_supervisor();  // a replacement is due
  const uint64_t memory_limit = limits_.address_space_bytes;
  // An allocation that fails in C code makes the PDF library abort or
  // crash instead of taking the exit for a failed allocation: a crash near
  // the limit is the limit's doing. What counts is the peak that the reader
  // itself measured as it crashed; its ru_maxrss would not do, as a process
  // started by posix_spawn inherits the server's own peak in it. A crash
  // signal sent from outside to a reader that had taken most of its memory
  // is taken for the limit too; a SIGKILL never is.
  const bool crashed = ending.known && WIFSIGNALED(ending.status) &&
                       (WTERMSIG(ending.status) == SIGABRT || WTERMSIG(ending.status) == SIGSEGV ||
                        WTERMSIG(ending.status) == SIGBUS);
  const bool crashed_near_limit =
      crashed && !kWatchResidentMemory && crash_peak &&
      static_cast<double>(*crash_peak) >= kNearMemoryLimit * static_cast<double>(memory_limit);
  const bool at_memory_limit = killed_for_memory || crashed_near_limit ||
                               (ending.known && WIFEXITED(ending.status) &&
                                WEXITSTATUS(ending.status) == kMemoryLimitExitStatus);
  if (at_memory_limit) {
    return {Outcome::kLimitReached,
            Pages::failure("the reading went past its memory limit of " +
                           mebibytes_text(memory_limit) + " and was stopped")};
  }
  const bool at_cpu_limit =
      ending.known && WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGXCPU;
  if (at_cpu_limit) {
    return {Outcome::kLimitReached,
            Pages::failure("the reading went past its processor-time limit of " +
                           std::to_string(limits_.cpu_time.count()) + " s and was stopped")};
  }
  return {Outcome::kReaderEnded,
          Pages::failure("the reading process " + describe(ending) + " while reading the file")};
}

ReaderProcesses::Worker ReaderProcesses::acquire() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (stopping_) throw ReaderUnavailable(kStopping);
    if (!idle_.empty()) {
      const Worker worker = idle_.back();  // the most recently used is the warmest
      idle_.pop_back();
      busy_.insert(worker.pid);
      return worker;
    }
    // A reader that lives (busy, or starting) is free soon: only when none
    // is left and starts keep failing is the file given up.
    if (busy_.empty() && starting_ == 0 && failed_starts_ >= kFailedStartsBeforeGivingUp) {
      throw ReaderUnavailable("The PDF reader could not be started: " + last_start_failure_);
    }
    changed_.wait(lock);
  }
}

void ReaderProcesses::release(const Worker& worker, bool last) {
  if (last) {
    // It ends by itself after this answer.
    retire(worker, false);
    return;
  }
  const std::lock_guard lock(mutex_);
  if (busy_.erase(worker.pid) == 0) {
    close_quietly(worker.socket);  // stop() took it over
    return;
  }
  idle_.push_back(worker);
  changed_.notify_one();
}

void ReaderProcesses::retire(const Worker& worker, bool kill) {
  {
    const std::lock_guard lock(mutex_);
    if (busy_.erase(worker.pid) != 0) {
      // Killed while this thread still owns the pid, so that it cannot have
      // been reaped and reused.
      if (kill) ::kill(worker.pid, SIGKILL);
      over_memory_.erase(worker.pid);
      to_reap_.push_back(worker.pid);
      changed_.notify_all();  // one reader fewer: a waiting file may give up
    }
  }
  close_quietly(worker.socket);
  wake_supervisor();
}

void ReaderProcesses::wake_supervisor() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_, &byte, 1);  // full: awake anyway
}

void ReaderProcesses::supervise() {
  std::vector<Starting> starting;
  while (true) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    start_missing_readers(starting);
    watch(starting);
    reap_killed();
  }
  end_everything(starting);
}

void ReaderProcesses::start_missing_readers(std::vector<Starting>& starting) {
  size_t missing = 0;
  {
    const std::lock_guard lock(mutex_);
    const size_t live = idle_.size() + busy_.size() + starting.size();
    missing = live < readers_ ? readers_ - live : 0;
  }
  if (missing == 0 || Clock::now() < next_start_try_) return;
  round_failed_ = false;
  ReaderRole role;
  role.server = ::getpid();
  role.address_space_bytes = limits_.address_space_bytes;
  role.cpu_seconds = static_cast<uint64_t>(limits_.cpu_time.count());
  role.text_bytes = limits_.text_bytes;
  role.retire_above_resident_bytes =
      std::min(kRetireAboveResidentBytes, limits_.address_space_bytes / 2);
  const std::string encoded = encode_role(role);
  for (size_t count = 0; count < missing; ++count) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      note_failed_start(std::string("cannot make a socket: ") + std::strerror(errno));
      break;
    }
    const Result<pid_t> pid = spawn_reader(start_path_, executable_, encoded, ends[1]);
    ::close(ends[1]);
    if (!pid.ok()) {
      ::close(ends[0]);
      note_failed_start("cannot start " + executable_ + ": " + pid.message);
      break;
    }
    starting.push_back({{*pid.value, ends[0]}, Clock::now() + kStartTimeout});
  }
  set_starting(starting.size());
}

// Waits a tick for news: a starting reader that is ready or has ended, an
// idle one that has ended (its socket closes), or a wake-up.
void ReaderProcesses::watch(std::vector<Starting>& starting) {
  std::vector<pollfd> polled{{wake_read_, POLLIN, 0}};
  for (const Starting& entry : starting) polled.push_back({entry.worker.socket, POLLIN, 0});
  std::vector<Worker> idle;
  {
    const std::lock_guard lock(mutex_);
    idle = idle_;
  }
  for (const Worker& worker : idle) polled.push_back({worker.socket, POLLIN, 0});
  if (::poll(polled.data(), polled.size(), kSupervisorTickMilliseconds) < 0) return;

  char drained[64];
  while (::read(wake_read_, drained, sizeof drained) > 0) {
  }
  std::vector<Starting> still_starting;
  for (size_t index = 0; index < starting.size(); ++index) {
    const Starting& entry = starting[index];
    const short events = polled[1 + index].revents;
    char ready = 0;
    if (events != 0 && ::recv(entry.worker.socket, &ready, 1, MSG_DONTWAIT) == 1 &&
        ready == wire::kReady) {
      {
        const std::lock_guard lock(mutex_);
        idle_.push_back(entry.worker);
        changed_.notify_one();
      }
      note_ready();
      continue;
    }
    const bool stopped = events == 0 && is_stopped(entry.worker.pid);
    const bool late = events == 0 && Clock::now() >= entry.deadline;
    if (events == 0 && !stopped && !late) {
      still_starting.push_back(entry);
      continue;
    }
    ::kill(entry.worker.pid, SIGKILL);
    ::close(entry.worker.socket);
    const Ending ending = reap_ended(entry.worker.pid);
    // One stopped from outside is merely replaced. Any other end before it
    // was ready is a failed start, whoever caused it (the executable, the
    // out-of-memory killer, a limit too small to start in): starting again
    // at once could go on at hundreds of starts a second.
    if (stopped) continue;
    note_failed_start(late ? "a reading process was not ready within " + seconds_text(kStartTimeout)
                           : "a reading process " + describe(ending) + " while starting");
  }
  starting = std::move(still_starting);
  set_starting(starting.size());

  const std::lock_guard lock(mutex_);
  for (size_t index = 0; index < idle.size(); ++index) {
    const pollfd& entry = polled[polled.size() - idle.size() + index];
    if (entry.revents == 0) continue;
    const Worker& worker = idle[index];
    const auto found = std::find_if(idle_.begin(), idle_.end(), [&](const Worker& candidate) {
      return candidate.pid == worker.pid && candidate.socket == worker.socket;
    });
    if (found == idle_.end()) continue;  // taken meanwhile: its reader will see
    idle_.erase(found);
    ::kill(worker.pid, SIGKILL);
    ::close(worker.socket);
    to_reap_.push_back(worker.pid);
  }
  // A stopped reader would hold a file until its wall-clock limit, or never
  // take one: it is replaced at once. (A reader reading a file is then
  // taken for one that ended while reading, and the file tried again.)
  for (auto worker = idle_.begin(); worker != idle_.end();) {
    if (!is_stopped(worker->pid)) {
      ++worker;
      continue;
    }
    ::kill(worker->pid, SIGKILL);
    ::close(worker->socket);
    to_reap_.push_back(worker->pid);
    worker = idle_.erase(worker);
  }
  for (const pid_t pid : busy_) {
    if (is_stopped(pid)) ::kill(pid, SIGKILL);
  }
  if (kWatchResidentMemory) {
    for (const pid_t pid : busy_) {
      if (resident_bytes(pid) > limits_.address_space_bytes && over_memory_.insert(pid).second) {
        ::kill(pid, SIGKILL);
      }
    }
  }
}

void ReaderProcesses::note_failed_start(std::string why) {
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    first = !start_failing_;
    start_failing_ = true;
    last_start_failure_ = why;
    // The first failure of a round counts, and sets the pause before the
    // next round; the round's other readers may end over several ticks.
    if (!round_failed_) {
      ++failed_starts_;
      changed_.notify_all();
    }
  }
  if (!round_failed_) {
    round_failed_ = true;
    start_pause_ = std::clamp(start_pause_ * 2, kFirstStartPause, kLongestStartPause);
    next_start_try_ = Clock::now() + start_pause_;
  }
  // Once per run of failures: the pauses keep the log as quiet as the
  // processor.
  if (first) {
    platform::get_logger(kLoggerName)
        ->warn("Could not start a PDF reading process ({}); trying again after growing pauses",
               why);
  }
}

void ReaderProcesses::note_ready() {
  start_pause_ = std::chrono::milliseconds(0);
  bool was_failing = false;
  {
    const std::lock_guard lock(mutex_);
    was_failing = start_failing_;
    start_failing_ = false;
    failed_starts_ = 0;
  }
  if (was_failing) platform::get_logger(kLoggerName)->info("A PDF reading process started again");
}

void ReaderProcesses::set_starting(size_t count) {
  const std::lock_guard lock(mutex_);
  if (count < starting_) changed_.notify_all();
  starting_ = count;
}

void ReaderProcesses::reap_killed() {
  std::vector<pid_t> pids;
  {
    const std::lock_guard lock(mutex_);
    pids.swap(to_reap_);
  }
  std::vector<pid_t> living;
  for (const pid_t pid : pids) {
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    if (reaped == 0) living.push_back(pid);  // killed, not yet gone
  }
  const std::lock_guard lock(mutex_);
  to_reap_.insert(to_reap_.end(), living.begin(), living.end());
}

void ReaderProcesses::end_everything(std::vector<Starting>& starting) {
  std::vector<pid_t> pids;
  {
    const std::lock_guard lock(mutex_);
    for (const Worker& worker : idle_) {
      pids.push_back(worker.pid);
      close_quietly(worker.socket);
    }
    idle_.clear();
    // Readers in use: their threads see the end and leave them to us.
    pids.insert(pids.end(), busy_.begin(), busy_.end());
    busy_.clear();
    pids.insert(pids.end(), to_reap_.begin(), to_reap_.end());
    to_reap_.clear();
    for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    changed_.notify_all();
  }
  for (const Starting& entry : starting) {
    ::kill(entry.worker.pid, SIGKILL);
    close_quietly(entry.worker.socket);
    pids.push_back(entry.worker.pid);
  }
  starting.clear();
  for (const pid_t pid : pids) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

namespace {
std::atomic<ReaderProcesses*> the_shared_reader{nullptr};
}  // namespace

ReaderProcesses* shared_reader() { return the_shared_reader.load(); }

ReaderPlan start_shared_reader() {
  static std::once_flag once;
  static ReaderPlan plan;
  std::call_once(once, [] {
    const Result<LimitsSetting> setting = limits_from_environment();
    if (!setting.ok()) throw std::invalid_argument(setting.message);
    // Inside a control group the kernel's out-of-memory killer acts at the
    // group's limit, long before the machine's memory runs out.
    const UsableMemory memory = usable_memory(physical_memory(), control_group_memory_limit());
    plan = plan_readers(usable_cores(), memory.bytes, setting.value->memory_bytes);
    plan.memory = memory;
    ReaderLimits limits = setting.value->limits;
    limits.address_space_bytes = plan.memory_per_reader;
    // Never destroyed: request threads may still be reading when the
    // process ends; stop() ends the readers.
    the_shared_reader.store(new ReaderProcesses(limits, plan.readers));
  });
  return plan;
}

}  // namespace zelvane::pdf_parser::internal
