// The registry of named loggers; until start-up configures it, lines go to
// standard error.
#include "platform/log.h"

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "text/text.h"

namespace zelvane::platform {
namespace {

// Holds the sinks every new logger gets, starting with standard error alone. The mutex keeps
// logger creation and sink replacement from interleaving.
struct LogState {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
};

// A function-local static is built on first use, so a logger requested during another file's
// static set-up still finds it.
LogState& state() {
  static LogState instance;
  return instance;
}

// Level names as the log file shows them.
class LevelNameFlag : public spdlog::custom_flag_formatter {
 public:
  // Trace folds into DEBUG, and critical or any other level into CRITICAL.
  void format(const spdlog::details::log_msg& message, const std::tm&,
              spdlog::memory_buf_t& destination) override {
    const std::string_view name = level_name(message.level);
    destination.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelNameFlag>();
  }

 private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARNING";
      case spdlog::level::err:
        return "ERROR";
      default:
        return "CRITICAL";
    }
  }
};

// The message text with control characters and bytes that are not UTF-8
// escaped, so that a request line cannot act on the console or break the
// file's encoding.
class EscapedMessageFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm&,
              spdlog::memory_buf_t& destination) override {
    // Escaping at format time applies it to every sink that uses this formatter.
    const std::string text = escape_log_text({message.payload.data(), message.payload.size()});
    destination.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<EscapedMessageFlag>();
  }
};

constexpr char kLevelFlag = '*';
constexpr char kMessageFlag = '~';
// %e is milliseconds. %* and %~ are the level and message flags registered in make_line_formatter.
constexpr const char* kLinePattern = "%Y-%m-%d %H:%M:%S,%e [%*] %n: %~";
// The UTF-8 encoding of U+FFFD, used to tell a genuine replacement character from an ill-formed
// sequence that decodes to it.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Printable ASCII is copied as is. Any other byte goes through code-point decoding.
bool is_plain_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// C0 controls, DEL and the C1 controls U+0080..U+009F.
bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// Each byte becomes \x and two lowercase hex digits. For example, ESC (0x1B) becomes "\x1b".
void append_escaped_bytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

// Appends each line to a file with one write, opened close-on-exec so that
// no program we start inherits it; O_APPEND keeps the lines of two copies
// that share the file whole.
class AppendFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The mode 0666 is reduced by the umask. Failure to open throws, so a bad path is reported at
  // start-up.
  explicit AppendFileSink(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666)) {
    if (fd_ < 0) {
      throw std::system_error(errno, std::generic_category(), "cannot open the log file " + path);
    }
  }
  ~AppendFileSink() override { ::close(fd_); }
  AppendFileSink(const AppendFileSink&) = delete;
  AppendFileSink& operator=(const AppendFileSink&) = delete;

 protected:
  // The loop resumes after a partial write or EINTR. Any other error throws with errno.
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    size_t written = 0;
    while (written < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw spdlog::spdlog_ex("cannot write the log file", errno);
      written += static_cast<size_t>(n);
    }
  }
  // Nothing is buffered here, because each line is written out in sink_it_.
  void flush_() override {}

 private:
  int fd_;
};

}  // namespace

spdlog::sink_ptr open_log_file(const std::string& path) {
  return std::make_shared<AppendFileSink>(path);
}

// For example, "a\x1b[31m" keeps "a[31m" and turns ESC into "\x1b". A tab is a control, so it
// becomes "\x09". The bytes of an ill-formed sequence are escaped one by one.
std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    if (is_plain_ascii(static_cast<unsigned char>(text[position]))) {
      out += text[position++];
      continue;
    }
    const size_t start = position;
    const char32_t code_point = text::next_code_point(text, position);
    const std::string_view bytes = text.substr(start, position - start);
    // next_code_point reads an ill-formed sequence as U+FFFD too.
    const bool ill_formed = code_point == U'\uFFFD' && bytes != kReplacementCharacter;
    if (ill_formed || is_control(code_point)) {
      append_escaped_bytes(out, bytes);
    } else {
      out.append(bytes);
    }
  }
  return out;
}

// The custom flags are registered before set_pattern, so that parsing the pattern recognises * and
// ~.
std::unique_ptr<spdlog::formatter> make_line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<LevelNameFlag>(kLevelFlag);
  formatter->add_flag<EscapedMessageFlag>(kMessageFlag).set_pattern(kLinePattern);
  return formatter;
}

// An already registered name returns that logger with its current sinks. A new one logs at info
// and flushes after every line. The lock stops two threads from both creating and registering the
// same name.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  LogState& log = state();
  std::lock_guard lock(log.mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, log.sinks.begin(), log.sinks.end());
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

// Replaces the sinks for loggers made later and, through spdlog::apply_all, for every logger
// already in spdlog's registry.
void set_log_sinks(std::vector<spdlog::sink_ptr> sinks) {
  LogState& log = state();
  std::lock_guard lock(log.mutex);
  log.sinks = std::move(sinks);
  spdlog::apply_all(
      [&](const std::shared_ptr<spdlog::logger>& logger) { logger->sinks() = log.sinks; });
}

}  // namespace zelvane::platform
