// PDF reading in separate processes, so that no file can take the server
// down or hold it for long. The server starts its reading processes itself,
// each from the program's own executable (never a bare fork of a process
// that runs threads), keeps them in a pool and replaces each one that ends,
// stops or goes past a limit. A reading process found dead or unresponsive
// before it took a file never costs that file: another one reads it. Starts
// that keep failing are tried again after growing pauses.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/result.h"
#include "pdf_parser/pdf_parser.h"
#include "pdf_parser/reader_limits.h"

namespace zelvane::pdf_parser::internal {

using pdf_parser::ReaderUnavailable;

// The path of the running executable.
std::string own_executable();

class ReaderProcesses {
 public:
  using Pages = Result<std::vector<std::string>>;

  // Starts `readers` reading processes from `executable` in the background
  // (a program whose main calls become_reader_if_asked first); the first
  // reads wait for them. The executable is copied into memory here, so that
  // readers still start after its file is moved, replaced, deleted or made
  // unexecutable (a rebuild or an upgrade under the running program). Safe while other threads run.
  // Throws std::logic_error in a process that was itself started as a reading process but did not
  // become one (so that a program that forgot the call cannot start copies of itself without end).
  ReaderProcesses(const ReaderLimits& limits, size_t readers,
                  std::string executable = own_executable());
  // stop(), then waits for the supervising thread.
  ~ReaderProcesses();
  ReaderProcesses(const ReaderProcesses&) = delete;
  ReaderProcesses& operator=(const ReaderProcesses&) = delete;

  // The text of every page of the file, or the failure's description when
  // the file could not be read, went past a limit, or ended two reading
  // processes that were reading it. A reading process that is found dead or
  // does not take the file within a short time is replaced and the file
  // handed to another. While any reading process lives the file waits for
  // one; throws ReaderUnavailable when none lives and starts failed several
  // times in a row, or stop() was called. Safe
  // from any thread; at most `readers` files are read at once.
  Pages extract_pages(const std::string& file_path);

  // Ends every reading process and waits for them; later and waiting
  // extract_pages calls throw ReaderUnavailable. Safe from any thread.
  void stop();

  size_t max_workers() const { return readers_; }
  const ReaderLimits& limits() const { return limits_; }
  // The reading processes ready for a file or reading one (not those still
  // starting).
  std::vector<pid_t> reader_pids() const;

 private:
  struct Worker {
    pid_t pid = -1;
    int socket = -1;
  };
  struct Starting {
    Worker worker;
    std::chrono::steady_clock::time_point deadline;
  };
  enum class Outcome { kAnswered, kReaderLost, kLimitReached, kReaderEnded };
  struct Attempt {
    Outcome outcome;
    Pages pages;
  };
  // A reader taken by acquire(): its holder hands it back or retires it;
  // left by an exception, it is retired (killed), never kept busy for ever.
  class Lease {
   public:
    Lease(ReaderProcesses& owner, Worker worker) : owner_(owner), worker_(worker) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    const Worker& worker() const { return worker_; }
    // The reader, for a call that hands it back or retires it.
    Worker take() {
      held_ = false;
      return worker_;
    }

   private:
    ReaderProcesses& owner_;
    Worker worker_;
    bool held_ = true;
  };

  Attempt read_with(Lease& lease, const std::string& request);
  Worker acquire();
  void release(const Worker& worker, bool last);
  // Gives up a reader that this thread holds (killed when `kill`); the
  // supervisor reaps it.
  void retire(const Worker& worker, bool kill);
  // `crash_peak`: the peak address space that a crashing reader reported.
  Attempt classify_end(const Worker& worker, std::optional<uint64_t> crash_peak);

  void supervise();
  void start_missing_readers(std::vector<Starting>& starting);
  void watch(std::vector<Starting>& starting);
  void note_failed_start(std::string why);
  void note_ready();
  void set_starting(size_t count);
  void reap_killed();
  void end_everything(std::vector<Starting>& starting);
  void wake_supervisor();

  const ReaderLimits limits_;
  const size_t readers_;
  const std::string executable_;
  int executable_copy_ = -1;  // the executable as it was at construction
  std::string start_path_;    // what readers are started from

  mutable std::mutex mutex_;  // guards everything below but the pipe
  std::condition_variable changed_;
  std::vector<Worker> idle_;
  std::set<pid_t> busy_;  // owned by the thread that reads with it
  std::vector<pid_t> to_reap_;
  std::set<pid_t> over_memory_;  // busy readers killed for their memory
  size_t starting_ = 0;          // started, not yet ready
  int failed_starts_ = 0;        // rounds of starts, in a row
  bool start_failing_ = false;   // since the last reader got ready
  std::string last_start_failure_;
  bool stopping_ = false;

  int wake_read_ = -1;  // the supervisor's wake-up pipe
  int wake_write_ = -1;
  // The supervisor's own: when starts may be tried again after a failure,
  // the pause that set it, and whether the last round of starts (the
  // readers started together) has had a failure counted.
  std::chrono::steady_clock::time_point next_start_try_{};
  std::chrono::milliseconds start_pause_{0};
  bool round_failed_ = false;  // a failure of the last round of starts counted
  std::mutex join_mutex_;
  std::thread supervisor_;
};

// The process's reading processes: created by start_shared_reader, which
// must come first; nullptr before.
ReaderProcesses* shared_reader();
// Creates them with the limits from the environment and the plan for this
// machine; throws std::invalid_argument with the message for a refused
// ZELVANE_READER_LIMITS. Returns the plan. Later calls return it again.
ReaderPlan start_shared_reader();

}  // namespace zelvane::pdf_parser::internal
