// PDF reading in separate processes, so that no file can take the server
// down or hold it for long. A helper process, forked while the caller is
// still single-threaded, keeps the PDF library loaded and forks the reading
// processes (workers); each worker reads one file at a time under limits set
// by the operating system, and the server stops one that runs past its
// wall-clock limit. A worker that dies or is stopped costs only its file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "model/result.h"

namespace zelvane::pdf_parser::internal {

// What reading one file may cost. A real order is one to four pages of a
// few hundred words: it needs a few megabytes and milliseconds.
struct ReaderLimits {
  static constexpr uint64_t kAddressSpaceBytes = uint64_t{1} << 30;
  static constexpr std::chrono::seconds kCpuTime{20};
  static constexpr std::chrono::seconds kWallClock{30};
  static constexpr size_t kTextBytes = size_t{8} << 20;

  // The worker's address space (not applied in an AddressSanitizer build,
  // which reserves terabytes up front; its resident memory is watched
  // instead).
  uint64_t address_space_bytes = kAddressSpaceBytes;
  // Processor time for one file.
  std::chrono::seconds cpu_time = kCpuTime;
  // Time from the request to the whole answer; past it the worker is killed.
  std::chrono::milliseconds wall_clock = kWallClock;
  // The page texts of one file, all together.
  size_t text_bytes = kTextBytes;

  // The defaults, with the values that the environment variable
  // ZELVANE_READER_LIMITS sets ("cpu=SECONDS,memory=MIB,wall=SECONDS", any
  // of them; tests use it to reach the limits quickly). Values that do not
  // read as positive whole numbers are ignored.
  static ReaderLimits from_environment();
};

class ReaderProcesses {
 public:
  // Forks the helper process, which starts `max_workers` workers. Call it
  // before the process starts threads: the helper then starts from a
  // single-threaded copy. At most `max_workers` files are read at once;
  // further callers wait for a free worker. Throws std::logic_error when the
  // process already runs other threads, std::system_error when the helper
  // cannot be started.
  ReaderProcesses(const ReaderLimits& limits, size_t max_workers);
  // Ends the helper and its workers and waits for the helper.
  ~ReaderProcesses();
  ReaderProcesses(const ReaderProcesses&) = delete;
  ReaderProcesses& operator=(const ReaderProcesses&) = delete;

  // The text of every page of the file, or the failure's description (the
  // file could not be read, or its worker died or was stopped). Safe from
  // any thread.
  Result<std::vector<std::string>> extract_pages(const std::string& file_path);

  pid_t helper_pid() const { return helper_; }
  size_t max_workers() const { return max_workers_; }

 private:
  struct Worker {
    pid_t pid = -1;
    int socket = -1;
  };
  Result<Worker> acquire();
  // Asks the helper for a worker; false when the helper is gone.
  bool request_worker();
  // Takes the helper's next answer to a request.
  Result<Worker> receive_worker();
  void release(Worker worker);
  void discard(Worker worker);

  const ReaderLimits limits_;
  const size_t max_workers_;
  pid_t helper_ = -1;
  int control_ = -1;
  std::mutex control_mutex_;  // one exchange with the helper at a time

  std::mutex pool_mutex_;  // guards idle_, live_ and requested_
  std::condition_variable pool_changed_;
  std::vector<Worker> idle_;
  size_t live_ = 0;       // workers idle, reading, or asked for
  size_t requested_ = 0;  // workers asked for whose answer nobody has taken
};

// The process's reading processes, started on the first call (with the
// limits from the environment and one worker per processor core that the
// process may run on).
ReaderProcesses& shared_reader();

}  // namespace zelvane::pdf_parser::internal
