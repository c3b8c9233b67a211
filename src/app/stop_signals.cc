// SIGTERM, SIGINT and SIGHUP taken by sigwait on a thread of their own.
#include "app/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace zelvane::app {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kStopSignals) sigaddset(&signals, signal);
  return signals;
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "SIGTERM";
  }
}

}  // namespace

void block_stop_signals() {
  // A shell starts a background job with SIGINT ignored, and an ignored
  // signal may be dropped before sigwait sees it. SIGHUP stays ignored when
  // it is: started under nohup, the program is meant to outlive its terminal.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  const sigset_t signals = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void handle_stop_signals(std::function<void(const char* signal_name)> on_signal) {
  std::thread([on_signal = std::move(on_signal)] {
    const sigset_t signals = stop_signals();
    for (;;) {
      int received = 0;
      if (::sigwait(&signals, &received) == 0) on_signal(signal_name(received));
    }
  }).detach();
}

}  // namespace zelvane::app
