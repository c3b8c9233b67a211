// Reading and writing "config.json".
#include "app/config.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/web/signing.h"
#include "platform/log.h"
#include "platform/private_file.h"
#include "text/text.h"

#ifndef ZELVANE_DEFAULT_PIN
#error "ZELVANE_DEFAULT_PIN must be defined by the build"
#endif

namespace zelvane::app {
namespace {

constexpr const char* kCorruptedWarning = "config.json corrupted, using defaults";
// Text that starts with these three bytes is rejected, not skipped.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The file's text when it reads, decodes as UTF-8 and parses as one JSON
// value (a byte-order mark is not white space here).
std::optional<nlohmann::ordered_json> read_config(const std::string& path) {
  std::error_code error;
  // Passing the error code keeps a missing path or a directory from throwing, and either one reads
  // as unusable.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The UTF-8 check runs before parsing, so a file with an invalid byte is replaced even when it
  // would otherwise parse.
  if (in.bad() || !text::is_valid_utf8(text) || text.starts_with(kByteOrderMark))
    return std::nullopt;
  // With exceptions off, a parse failure returns a discarded value instead of throwing. That
  // covers truncated text and trailing text such as "{} x".
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

const std::string& default_pin() {
  static const std::string pin = ZELVANE_DEFAULT_PIN;
  return pin;
}

// Two-space indent, and the final true escapes every non-ASCII character, so the written file is
// ASCII only.
std::string config_text(const nlohmann::ordered_json& config) { return config.dump(2, ' ', true); }

nlohmann::ordered_json load_config(const std::string& config_path) {
  std::error_code error;
  // symlink_status makes a link that points nowhere count as existing, so it gets the warning
  // before the defaults are written.
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(config_path, error));
  if (exists) {
    if (auto config = read_config(config_path)) return *config;
    platform::get_logger("zelvane")->warn(kCorruptedWarning);
  }
  // Keys go in insertion order, so the written file lists pin, secret_key and port in that order.
  nlohmann::ordered_json defaults = nlohmann::ordered_json::object();
  defaults["pin"] = default_pin();
  defaults["secret_key"] = web::random_key();
  defaults["port"] = kDefaultPort;
  // Readable by its owner only: it holds the PIN and the signing key.
  platform::write_private_file(config_path, config_text(defaults));
  return defaults;
}

std::optional<std::string> configured_pin(const nlohmann::ordered_json& config) {
  // A configuration that is not an object, such as an array or null, acts as if it had no pin.
  if (!config.is_object()) return default_pin();
  const auto found = config.find("pin");
  if (found == config.end()) return default_pin();
  if (found->is_string()) return found->get<std::string>();
  // An integer becomes its decimal text, so 4321 gives "4321".
  if (found->is_number_integer()) return found->dump();
  // Null, booleans, floating-point numbers, arrays and objects give no PIN at all.
  return std::nullopt;
}

std::optional<std::string> configured_secret_key(const nlohmann::ordered_json& config) {
  if (config.is_object()) {
    const auto found = config.find("secret_key");
    if (found != config.end() && found->is_string() &&
        !found->get_ref<const std::string&>().empty()) {
      return found->get<std::string>();
    }
  }
  return std::nullopt;
}

int configured_port(const nlohmann::ordered_json& config) {
  if (config.is_object()) {
    const auto found = config.find("port");
    if (found != config.end() && found->is_number_integer()) {
      // The value is read as 64 bits and checked before narrowing, so 70000 falls back instead of
      // wrapping.
      const auto port = found->get<std::int64_t>();
      if (port >= 1 && port <= 65535) return static_cast<int>(port);
    }
  }
  return kDefaultPort;
}

}  // namespace zelvane::app
