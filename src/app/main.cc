// Zelvane's start-up: open-file limit, base directory, logging, leftover
// temporary files, configuration, dictionary, web application and routes,
// then the port search and the server.
#include <csignal>
#include <iostream>

#include "app/config.h"
#include "app/context.h"
#include "app/logging.h"
#include "app/routes/routes.h"
#include "app/startup.h"
#include "app/web/signing.h"
#include "app/web/web.h"
#include "pdf_parser/pdf_parser.h"
#include "platform/base_dir.h"
#include "platform/log.h"
#include "platform/open_file_limit.h"

namespace {

namespace app = zelvane::app;
namespace web = zelvane::app::web;
namespace platform = zelvane::platform;
namespace dictionary_manager = zelvane::dictionary_manager;

int start() {
  // A refusal leaves the usual limit, which still serves a kitchen.
  platform::raise_open_file_limit();
  const app::Paths paths = app::Paths::under(platform::executable_directory());
  app::configure_logging(paths.LOG_PATH);
  app::remove_leftover_temp_files();
  auto logger = platform::get_logger("zelvane");
  nlohmann::ordered_json config = app::load_config(paths.CONFIG_PATH);

  dictionary_manager::DictionaryManager dictionary(paths.DICT_PATH);
  web::Settings settings{paths.BASE_DIR + "/templates", paths.BASE_DIR + "/static",
                         app::configured_secret_key(config).value_or(web::random_key())};
  web::App application(std::move(settings));
  app::Context context{paths, std::move(config), logger, dictionary, application, {}};
  app::routes::register_routes(context);
  return app::run_main(context);
}

}  // namespace

int main() {
  // A browser that drops its connection must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    zelvane::pdf_parser::start_reader_processes();  // forks: before any thread starts
    return start();
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
  }
}
