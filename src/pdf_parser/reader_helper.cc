// The helper process, which starts and stops the workers, and the workers,
// which read one file after another under the operating system's limits.
// Both are forks of a single-threaded process; they log nothing and leave
// by _exit, so nothing of the server's is flushed or destroyed twice.
#include "pdf_parser/reader_helper.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "pdf_parser/pdf_text.h"
#include "pdf_parser/reader_wire.h"

namespace zelvane::pdf_parser::internal {
namespace {

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so there an address-space limit would stop every worker at once;
// the helper watches the workers' resident memory instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

// How often the helper reaps ended workers (and, without an address-space
// limit, looks at their memory) while nothing else wakes it.
constexpr int kHelperTickMilliseconds = 100;
constexpr int kControlDescriptor = 3;

// A worker holds some 10 MB after a normal order; one that holds this much
// after a file ends and is replaced.
constexpr uint64_t kRetireAboveResidentBytes = uint64_t{128} << 20;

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

// The worker's memory and core-file limits; the processor-time limit is set
// afresh for each file.
void limit_worker(const ReaderLimits& limits) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0);  // no core file by any other route either
  if (kLimitAddressSpace) {
    const rlimit address_space{limits.address_space_bytes, limits.address_space_bytes};
    ::setrlimit(RLIMIT_AS, &address_space);
  }
}

// RLIMIT_CPU counts the whole process's time, so each file gets the time
// used so far plus its own share. SIGXCPU then ends the worker.
void limit_processor_time_for_next_file(const ReaderLimits& limits) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  rlimit cpu{};
  ::getrlimit(RLIMIT_CPU, &cpu);
  const auto wanted =
      static_cast<rlim_t>(std::ceil(used)) + static_cast<rlim_t>(limits.cpu_time.count());
  cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, cpu.rlim_max);
  ::setrlimit(RLIMIT_CPU, &cpu);
}

[[noreturn]] void run_worker(int socket, pid_t helper, const ReaderLimits& limits) {
  // Ends with the helper, whichever way the helper ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != helper) ::_exit(0);
  limit_worker(limits);
  // A fork shares the helper's memory until it writes to it; copying those
  // pages costs a new worker's first file tens of milliseconds, paid here
  // before any file waits for it.
  warm_up_extractor();
  while (const std::optional<std::string> path = wire::receive_request(socket)) {
    limit_processor_time_for_next_file(limits);
    const Result<std::vector<std::string>> pages = extract_pages(*path);
    // Memory that a heavy file made the allocator take stays mapped after
    // the file, and counts against every later file's address space.
    const bool last = resident_bytes(::getpid()) > kRetireAboveResidentBytes;
    if (!wire::send_all(socket, wire::encode_answer(pages, limits.text_bytes, last)) || last) break;
  }
  ::_exit(0);
}

// Forks a worker and hands the server its end of the worker's socket.
void spawn_worker(int control, const ReaderLimits& limits, std::set<pid_t>& workers) {
  ControlMessage reply{kSpawn, -1};
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
    const pid_t helper = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(control);
      ::close(ends[0]);
      run_worker(ends[1], helper, limits);
    }
    ::close(ends[1]);
    if (pid > 0) {
      workers.insert(pid);
      reply.pid = pid;
    }
  } else {
    ends[0] = -1;
  }
  msghdr message{};
  iovec content{&reply, sizeof reply};
  message.msg_iov = &content;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char descriptor_space[CMSG_SPACE(sizeof(int))] = {};
  if (reply.pid > 0) {
    message.msg_control = descriptor_space;
    message.msg_controllen = sizeof descriptor_space;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &ends[0], sizeof(int));
  }
  ::sendmsg(control, &message, MSG_NOSIGNAL);
  if (ends[0] >= 0) ::close(ends[0]);
}

void reap(std::set<pid_t>& workers) {
  pid_t pid;
  while ((pid = ::waitpid(-1, nullptr, WNOHANG)) > 0) workers.erase(pid);
}

void stop_workers_over_memory(const std::set<pid_t>& workers, const ReaderLimits& limits) {
  for (const pid_t pid : workers) {
    if (resident_bytes(pid) > limits.address_space_bytes) ::kill(pid, SIGKILL);
  }
}

// Keeps only the standard streams and the control socket, so that neither
// the helper nor its workers hold the server's files, sockets or pipes.
int keep_only_control(int control) {
  if (control != kControlDescriptor) {
    ::dup2(control, kControlDescriptor);
    ::close(control);
  }
  ::close_range(kControlDescriptor + 1, UINT_MAX, 0);
  return kControlDescriptor;
}

}  // namespace

void run_helper(int control, const ReaderLimits& limits) {
  control = keep_only_control(control);
  ::signal(SIGPIPE, SIG_IGN);
  warm_up_extractor();  // loaded once here, inherited warm by every worker
  std::set<pid_t> workers;
  while (true) {
    reap(workers);
    if (!kLimitAddressSpace) stop_workers_over_memory(workers, limits);
    pollfd ready{control, POLLIN, 0};
    if (::poll(&ready, 1, kHelperTickMilliseconds) <= 0) continue;
    ControlMessage message;
    const ssize_t got = ::recv(control, &message, sizeof message, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got != sizeof message) break;  // the server closed its end or ended
    if (message.op == kSpawn) {
      spawn_worker(control, limits, workers);
    } else if (message.op == kKill && workers.count(message.pid) != 0) {
      ::kill(message.pid, SIGKILL);  // not yet reaped, so the pid is still this worker's
    }
  }
  for (const pid_t pid : workers) ::kill(pid, SIGKILL);
  for (const pid_t pid : workers) ::waitpid(pid, nullptr, 0);
  ::_exit(0);
}

}  // namespace zelvane::pdf_parser::internal
