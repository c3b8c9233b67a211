// SIGTERM and SIGINT taken by sigwait on a thread of their own.
#include "app/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace zelvane::app {
namespace {

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

void block_stop_signals() {
  // A shell starts a background job with SIGINT ignored, and an ignored
  // signal may be dropped before sigwait sees it.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  const sigset_t signals = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void handle_stop_signals(std::function<void(const char* signal_name)> stop) {
  std::thread([stop = std::move(stop)] {
    const sigset_t signals = stop_signals();
    int received = 0;
    while (::sigwait(&signals, &received) != 0) {
    }
    stop(received == SIGINT ? "SIGINT" : "SIGTERM");
  }).detach();
}

}  // namespace zelvane::app
