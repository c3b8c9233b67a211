// The process-wide values that start-up creates once and every route
// shares: the paths beside the executable, the configuration, the one
// dictionary, the web application and the kept orders of the last upload.
#pragma once

#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sign_in_throttle.h"
#include "dictionary_manager/dictionary_manager.h"
#include "model/order.h"

namespace zelvane::app {

namespace web {
class App;
}

struct Paths {
  std::string BASE_DIR;     // the executable's folder
  std::string LOG_PATH;     // "zelvane.log"
  std::string CONFIG_PATH;  // "config.json"
  std::string DICT_PATH;    // "dictionary.json"
  std::string LOGO_PNG;     // "morvith_logo.png" (optional)
  std::string LOGO_ICO;     // "morvith.ico" (optional)

  static Paths under(const std::string& base_dir);
};

// The orders of the last successful upload, their common order date and the
// tag that names that upload (app/day_tag.h). The three are replaced together
// and never changed in place, so a reader gets the old set or the new one;
// the lock is held only for the exchange.
class KeptOrders {
 public:
  struct Pair {
    std::shared_ptr<const std::vector<model::OrderRecord>> current_orders;
    std::string current_date;
    std::string tag;  // quoted; "" while no day is kept
  };

  KeptOrders();
  Pair read() const;
  // Keeps `orders` and `date` under a new tag, which it returns. Throws,
  // keeping what was kept, when no tag can be made.
  std::string replace(std::vector<model::OrderRecord> orders, std::string date);
  // The same, only when `admits` accepts the tag kept at the moment of the
  // exchange (under the lock, so that no other replace comes in between);
  // nothing, and nothing replaced, when it does not.
  std::optional<std::string> replace_if(const std::function<bool(std::string_view)>& admits,
                                        std::vector<model::OrderRecord> orders, std::string date);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<model::OrderRecord>> current_orders_;
  std::string current_date_;
  std::string tag_;
};

// Everything a route handler may use. Created by start-up before the first
// request; only the dictionary, the kept orders and the sign-in throttle
// (each with its own lock) change afterwards.
struct Context {
  Paths paths;
  nlohmann::ordered_json config;
  std::shared_ptr<spdlog::logger> logger;  // "zelvane"
  dictionary_manager::DictionaryManager& dictionary;
  web::App& app;
  KeptOrders kept_orders;
  SignInThrottle sign_in_throttle{};
};

}  // namespace zelvane::app
