// The reading process's life: its limits, the warm-up of the PDF library,
// then one file after another. It logs nothing and leaves by _exit, so that
// nothing is flushed or destroyed on the way out.
#include "pdf_parser/reader_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "pdf_parser/pdf_text.h"
#include "pdf_parser/reader_wire.h"

namespace zelvane::pdf_parser::internal {
namespace {

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so there an address-space limit would stop every reader at once;
// the server watches the readers' resident memory instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

// Tells the kernel's out-of-memory killer to take a reading process first:
// it costs one file, the server would cost every upload in flight.
void offer_to_the_out_of_memory_killer() {
  const int file = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
  if (file < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(file, "1000", 4);
  ::close(file);
}

// The crash note's stack: a crash from a stack overflow has none left.
alignas(16) char crash_stack[64 * 1024];

// The process's peak address space from /proc/self/status ("VmPeak:  N kB"),
// in bytes; 0 when unknown. Only async-signal-safe calls.
uint64_t peak_address_space() {
  char status[4096];
  const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  ssize_t length = 0;
  while (length < static_cast<ssize_t>(sizeof status) - 1) {
    const ssize_t got = ::read(file, status + length, sizeof status - 1 - length);
    if (got <= 0) break;
    length += got;
  }
  ::close(file);
  status[length] = '\0';
  const char* found = std::strstr(status, "VmPeak:");
  if (found == nullptr) return 0;
  found += 7;
  while (*found == ' ' || *found == '\t') ++found;
  uint64_t kibibytes = 0;
  while (*found >= '0' && *found <= '9') kibibytes = kibibytes * 10 + (*found++ - '0');
  return kibibytes * 1024;
}

// A crash (abort, segmentation fault, bus error) first tells the server how
// much address space this process had taken, so that the server can tell a
// crash at the memory limit from any other; then it ends the process as the
// signal would have.
void send_crash_note(int signal) {
  char note[wire::kCrashNoteBytes];
  wire::encode_crash_note(peak_address_space(), note);
  ::send(kReaderSocketDescriptor, note, sizeof note, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::raise(signal);  // the handler was reset on entry: the default action
}

void note_crashes() {
  const stack_t alternate{crash_stack, 0, sizeof crash_stack};
  ::sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = send_crash_note;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

void apply_limits(const ReaderRole& role) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0);  // no core file by any other route either
  if (kLimitAddressSpace && role.address_space_bytes > 0) {
    const rlimit address_space{role.address_space_bytes, role.address_space_bytes};
    ::setrlimit(RLIMIT_AS, &address_space);
  }
  // An allocation that fails is the memory limit at work: the server tells
  // it from a crash by this status.
  std::set_new_handler([] { ::_exit(kMemoryLimitExitStatus); });
}

// RLIMIT_CPU counts the whole process's time, so each file gets the time
// used so far plus its own share. SIGXCPU then ends the process.
void limit_processor_time_for_next_file(uint64_t seconds) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  rlimit cpu{};
  ::getrlimit(RLIMIT_CPU, &cpu);
  const auto wanted = static_cast<rlim_t>(std::ceil(used)) + static_cast<rlim_t>(seconds);
  cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, cpu.rlim_max);
  ::setrlimit(RLIMIT_CPU, &cpu);
}

[[noreturn]] void serve_files(int socket, const ReaderRole& role) {
  offer_to_the_out_of_memory_killer();
  note_crashes();
  apply_limits(role);
  // What the first file would set up or first touch is ready before the
  // server hands this process any file.
  warm_up_extractor();
  if (!wire::send_all(socket, std::string_view(&wire::kReady, 1))) ::_exit(0);
  while (const std::optional<std::string> path = wire::receive_request(socket)) {
    if (!wire::send_all(socket, std::string_view(&wire::kTaken, 1))) break;
    limit_processor_time_for_next_file(role.cpu_seconds);
    const Result<std::vector<std::string>> pages = extract_pages(*path);
    // Memory that a heavy file made the allocator take stays mapped after
    // the file, and counts against every later file's address space.
    const bool last = resident_bytes(::getpid()) > role.retire_above_resident_bytes;
    if (!wire::send_all(socket, wire::encode_answer(pages, role.text_bytes, last)) || last) break;
  }
  ::_exit(0);
}

bool take_number(std::string_view& rest, std::string_view name, uint64_t& into) {
  if (rest.substr(0, name.size()) != name || rest.substr(name.size(), 1) != "=") return false;
  rest.remove_prefix(name.size() + 1);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), into);
  if (error != std::errc()) return false;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  return true;
}

}  // namespace

std::string encode_role(const ReaderRole& role) {
  return "server=" + std::to_string(role.server) +
         ",memory=" + std::to_string(role.address_space_bytes) +
         ",cpu=" + std::to_string(role.cpu_seconds) + ",text=" + std::to_string(role.text_bytes) +
         ",retire=" + std::to_string(role.retire_above_resident_bytes);
}

std::optional<ReaderRole> decode_role(const std::string& text) {
  std::string_view rest(text);
  ReaderRole role;
  uint64_t server = 0;
  if (!take_number(rest, "server", server) ||
      !take_number(rest, "memory", role.address_space_bytes) ||
      !take_number(rest, "cpu", role.cpu_seconds) || !take_number(rest, "text", role.text_bytes) ||
      !take_number(rest, "retire", role.retire_above_resident_bytes) || !rest.empty() ||
      server == 0 || server > INT_MAX) {
    return std::nullopt;
  }
  role.server = static_cast<pid_t>(server);
  return role;
}

void become_reader_if_asked() {
  const char* variable = std::getenv(kReaderRoleVariable);
  if (variable == nullptr) return;
  // Ends with the server, whichever way the server ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::optional<ReaderRole> role = decode_role(variable);
  struct stat socket_status {};
  if (!role || ::fstat(kReaderSocketDescriptor, &socket_status) != 0 ||
      !S_ISSOCK(socket_status.st_mode)) {
    std::fprintf(stderr, "%s is set only for the program's own PDF reading processes.\n",
                 kReaderRoleVariable);
    ::_exit(2);
  }
  if (::getppid() != role->server) ::_exit(0);  // the server ended before we got here
  ::close_range(kReaderSocketDescriptor + 1, UINT_MAX, 0);
  ::signal(SIGPIPE, SIG_IGN);
  serve_files(kReaderSocketDescriptor, *role);
}

}  // namespace zelvane::pdf_parser::internal
