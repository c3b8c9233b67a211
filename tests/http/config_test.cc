// config.json at start-up: each state of the file with what becomes of it,
// what is logged and which PIN then signs in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "tests/support/launcher/launcher.h"
#include "text/regex.h"

namespace zelvane::testing {
namespace {

// The exact warning line; each case's `warned` flag says whether it must appear in zelvane.log and
// on standard error, or be absent from both.
constexpr const char* kWarning = "[WARNING] zelvane: config.json corrupted, using defaults";

// One row of the parameterised test: what config.json holds before start, and what the file, the
// log and sign-in must show afterwards. `name` becomes the test's suffix through the lambda at the
// end of INSTANTIATE_TEST_SUITE_P.
struct ConfigCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no config.json
  // When set, the file after start must match is_default_form and have mode 0600. Otherwise it
  // must equal `file` byte for byte.
  bool rewritten;                   // replaced by the defaults
  bool warned;
  // Each PIN is tried only when set. std::nullopt skips that check.
  std::optional<std::string> pin_that_signs_in;
  std::optional<std::string> pin_refused;
};

// Counts as signed in only on a 303 whose location is exactly "/app". The PIN goes into the body
// unencoded, so a caller sends "%204321" to mean " 4321".
bool signs_in(const Instance& instance, const std::string& pin) {
  const auto answer = instance.request("POST", "/login",
                                       {{"Content-Type", "application/x-www-form-urlencoded"}},
                                       "pin=" + pin);
  return answer.status == 303 && answer.header("location") == "/app";
}

// Full match, so any other indentation, member order or trailing newline fails. The key must be 64
// lowercase hex digits, the PIN this build's ZELVANE_DEFAULT_PIN, and the port 5847.
bool is_default_form(const std::string& text) {
  const text::Regex form(std::string(R"(\{\n  "pin": ")") + ZELVANE_DEFAULT_PIN +
                         R"(",\n  "secret_key": "[0-9a-f]{64}",\n  "port": 5847\n\})");
  return form.match_full(text).has_value();
}

class Config : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(Config, FileOutcomeAndSignIn) {
  const ConfigCase& c = GetParam();
  Instance instance;
  // A case without a file writes nothing, so "missing" checks that start-up creates config.json.
  if (c.file) instance.write_file("config.json", *c.file);
  ASSERT_TRUE(instance.start()) << instance.standard_error();

  // Dereferenced unchecked: every case, "missing" included, expects config.json to exist once the
  // instance has started.
  const std::string after = *instance.read_file("config.json");
  if (c.rewritten) {
    EXPECT_TRUE(is_default_form(after)) << after;
    struct stat info {};
    ASSERT_EQ(::stat(instance.path("config.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
  } else {
    // Every case whose `file` is std::nullopt has `rewritten` set, so this branch always has a
    // file to compare with.
    EXPECT_EQ(after, *c.file);
  }
  // A missing log reads as empty, so a case that must warn fails its expectation instead of
  // throwing.
  const std::string log = instance.read_file("zelvane.log").value_or("");
  EXPECT_EQ(log.find(kWarning) != std::string::npos, c.warned) << log;
  EXPECT_EQ(instance.standard_error().find(kWarning) != std::string::npos, c.warned);

  if (c.pin_that_signs_in) {
    EXPECT_TRUE(signs_in(instance, *c.pin_that_signs_in));
  }
  if (c.pin_refused) {
    EXPECT_FALSE(signs_in(instance, *c.pin_refused));
  }
}

// Held as std::string so that it converts into the std::optional<std::string> fields of the cases.
const std::string kPin = ZELVANE_DEFAULT_PIN;

// Worked rows: "byte_order_mark" counts as corrupted, so it is rewritten with the defaults and
// warned, and its PIN 9999 is refused. "empty_object" stays "{}" without a warning, and the
// default PIN signs in. "extra_members" keeps its unknown "theme", and 4321 signs in while the
// default is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Config,
    ::testing::Values(
        ConfigCase{"missing", std::nullopt, true, false, kPin, "0000"},
        ConfigCase{"empty", "", true, true, kPin, std::nullopt},
        ConfigCase{"byte_order_mark",
                   "\xEF\xBB\xBF{\"pin\": \"9999\", \"secret_key\": \"k\", \"port\": 5847}", true,
                   true, kPin, "9999"},
        ConfigCase{"not_utf8", "{\"pin\": \"\xFF\"}", true, true, kPin, std::nullopt},
        ConfigCase{"empty_object", "{}", false, false, kPin, std::nullopt},
        ConfigCase{"extra_members",
                   "{\"pin\": \"4321\", \"theme\": \"dark\", \"secret_key\": \"s\"}", false, false,
                   "4321", kPin},
        // Only the entry is trimmed: a padded configured PIN matches nothing.
        ConfigCase{"padded_configured_pin", "{\"pin\": \" 4321\"}", false, false, std::nullopt,
                   "%204321"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file holding only a port: the search starts there, the file stays.
TEST(ConfigPort, OnlyPortIsUsedUnchanged) {
  const int first = free_port_block(9);
  const std::string file = "{\"port\": " + std::to_string(first) + "}";
  Instance instance;
  instance.write_file("config.json", file);
  ASSERT_TRUE(instance.start());
  // The instance must listen on exactly the configured port, which the test picked as free.
  EXPECT_EQ(instance.port(), first);
  EXPECT_EQ(*instance.read_file("config.json"), file);
  EXPECT_TRUE(signs_in(instance, kPin));
}

// Two starts without a file: the second reads what the first wrote, and a
// session signed by the first start still holds.
TEST(ConfigRestart, SecondStartKeepsWrittenKey) {
  Instance instance;
  ASSERT_TRUE(instance.start());
  // The defaults written by the first start, including the secret_key that start generated.
  const std::string written = *instance.read_file("config.json");
  const auto login = instance.request("POST", "/login",
                                      {{"Content-Type", "application/x-www-form-urlencoded"}},
                                      "pin=" + kPin);
  const std::string cookie = cookie_from(login);
  instance.stop();
  ASSERT_TRUE(instance.start());
  // The second start leaves the file byte for byte as it was, so no new key is generated.
  EXPECT_EQ(*instance.read_file("config.json"), written);
  // The first start's session cookie is still accepted, so its signature checks against the same
  // key.
  EXPECT_EQ(instance.request("GET", "/app", {{"Cookie", cookie}}).status, 200);
}

// Without secret_key each start signs with a new key: sessions end with it.
TEST(ConfigRestart, WithoutKeySessionsEndAtRestart) {
  Instance instance;
  // "{}" has no secret_key. The last expectation shows that no key is ever written back to it.
  instance.write_file("config.json", "{}");
  ASSERT_TRUE(instance.start());
  const auto login = instance.request("POST", "/login",
                                      {{"Content-Type", "application/x-www-form-urlencoded"}},
                                      "pin=" + kPin);
  const std::string cookie = cookie_from(login);
  EXPECT_EQ(instance.request("GET", "/app", {{"Cookie", cookie}}).status, 200);
  instance.stop();
  ASSERT_TRUE(instance.start());
  // The old cookie no longer opens /app: 302 instead of the 200 it got before the restart.
  EXPECT_EQ(instance.request("GET", "/app", {{"Cookie", cookie}}).status, 302);
  EXPECT_EQ(*instance.read_file("config.json"), "{}");
}

}  // namespace
}  // namespace zelvane::testing
