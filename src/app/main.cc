// Zelvane's start-up: the reading-process check, open-file limit, base
// directory, logging, leftover temporary files, PDF readers, configuration,
// dictionary, web application and routes, then the port search and the
// server, until SIGTERM, SIGINT or SIGHUP stops it.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/config.h"
#include "app/context.h"
#include "app/logging.h"
#include "app/routes/routes.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "app/web/signing.h"
#include "app/web/web.h"
#include "pdf_parser/pdf_parser.h"
#include "platform/base_dir.h"
#include "platform/log.h"
#include "platform/open_file_limit.h"
#include "platform/temp_file.h"

namespace {

namespace app = zelvane::app;
namespace web = zelvane::app::web;
namespace platform = zelvane::platform;
namespace pdf_parser = zelvane::pdf_parser;
namespace dictionary_manager = zelvane::dictionary_manager;
using Logger = std::shared_ptr<spdlog::logger>;

// How long a stop waits for the requests in flight (an idle browser
// connection ends within 5 s) before it removes their files itself.
constexpr auto kRequestsInFlightWait = std::chrono::seconds(10);

// What the stop on a signal and the end of main share. Never destroyed: the
// signal's thread may still look at it while the process exits.
struct StopState {
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool stopping = false;
  bool finished = false;
};

StopState& stop_state() {
  static StopState* const state = new StopState;
  return *state;
}

// Ends the process at once, with the files of the requests still in flight
// removed: a requested stop, so status 0. Called with the stop's lock held,
// so that main, finishing at the same moment, does not log "Stopped" too.
[[noreturn]] void end_now(const Logger& logger) {
  platform::remove_own_temp_files();
  logger->info("Stopped");
  std::_Exit(0);
}

// On a thread of its own, so that a second signal is heard meanwhile: the
// readers end (a file being read then fails) and main returns once the
// requests in flight have ended; if they do not within the wait, or the
// server never ran (start-up, the wait for Enter when no port is free), the
// process ends here.
void finish_stop(const Logger& logger, bool serving) {
  pdf_parser::stop_reader_processes();
  StopState& state = stop_state();
  std::unique_lock lock(state.mutex);
  if (serving)
    state.finished_changed.wait_for(lock, kRequestsInFlightWait, [&] { return state.finished; });
  if (!state.finished) end_now(logger);
}

// On the signal's thread. The first signal starts the stop: no new
// connection is taken and no kept-alive one is served again. A second one
// during the stop ends the process at once.
void on_stop_signal(web::App& application, const Logger& logger, const char* signal_name) {
  StopState& state = stop_state();
  std::unique_lock lock(state.mutex);
  if (state.finished) return;
  if (state.stopping) {
    logger->info("Stopping at once on {}", signal_name);
    end_now(logger);
  }
  state.stopping = true;
  const bool serving = application.serving();
  application.stop();
  logger->info("Stopping on {}", signal_name);
  lock.unlock();
  try {
    std::thread(finish_stop, logger, serving).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the stop runs here, and a second signal waits.
    finish_stop(logger, serving);
  }
}

// In main, once the server has returned.
void finish_run(const Logger& logger) {
  pdf_parser::stop_reader_processes();
  platform::remove_own_temp_files();
  StopState& state = stop_state();
  const std::lock_guard lock(state.mutex);
  state.finished = true;
  if (state.stopping) logger->info("Stopped");
  state.finished_changed.notify_all();
}

int start() {
  // A refusal leaves the usual limit, which still serves a kitchen.
  platform::raise_open_file_limit();
  const app::Paths paths = app::Paths::under(platform::executable_directory());
  app::configure_logging(paths.LOG_PATH);
  app::remove_leftover_temp_files();
  auto logger = platform::get_logger("zelvane");
  logger->info("PDF reading: {}", pdf_parser::start_reader_processes());
  nlohmann::ordered_json config = app::load_config(paths.CONFIG_PATH);

  dictionary_manager::DictionaryManager dictionary(paths.DICT_PATH);
  web::Settings settings{paths.BASE_DIR + "/templates", paths.BASE_DIR + "/static",
                         app::configured_secret_key(config).value_or(web::random_key())};
  web::App application(std::move(settings));
  app::Context context{paths, std::move(config), logger, dictionary, application, {}};
  app::routes::register_routes(context);
  app::handle_stop_signals([&application, logger](const char* signal_name) {
    on_stop_signal(application, logger, signal_name);
  });
  const int status = app::run_main(context);
  finish_run(logger);
  return status;
}

}  // namespace

int main() {
  // A process started as a PDF reading process reads files and ends here.
  pdf_parser::become_reader_if_asked();
  // A browser that drops its connection must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  app::block_stop_signals();
  try {
    return start();
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
  }
}
