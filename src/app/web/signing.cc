// HMAC-SHA256 signing and random keys through OpenSSL.
#include "app/web/signing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

namespace zelvane::app::web {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Base64 through OpenSSL, in the URL-safe alphabet and without padding.
std::string base64url_encode(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, then a terminating NUL,
  // hence the +1. The length it returns leaves out the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  while (!out.empty() && out.back() == '=') out.pop_back();
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // Only the URL-safe alphabet passes, so '=', '+', '/' or whitespace make the text invalid.
  if (text.find_first_not_of(kBase64UrlAlphabet) != std::string_view::npos) return std::nullopt;
  std::string padded(text);
  std::replace(padded.begin(), padded.end(), '-', '+');
  std::replace(padded.begin(), padded.end(), '_', '/');
  // The decoder needs whole groups of four: 2 characters get 2 '=', 3 get 1, and 4 get none.
  const size_t padding = (4 - padded.size() % 4) % 4;
  padded.append(padding, '=');
  std::string out(padded.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(padded.data()),
                                     static_cast<int>(padded.size()));
  // EVP_DecodeBlock counts 3 bytes for each group, padding included. So two characters padded with
  // two '=' report 3 bytes, and 3 − 2 leaves the 1 real byte.
  if (length < 0 || static_cast<size_t>(length) < padding) return std::nullopt;
  out.resize(static_cast<size_t>(length) - padding);
  // Each byte string has exactly one encoding, so that a signature cannot be
  // altered unnoticed (the decoder ignores the padding bits).
  if (base64url_encode(out) != text) return std::nullopt;
  return out;
}

std::string hmac_sha256(const std::string& key, std::string_view message) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // The digest is raw bytes, 32 for SHA-256. A failed HMAC call throws instead of returning an
  // empty signature.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
           &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// sign_session and open_session both sign payload '.' timestamp, built here the same way.
std::string signed_part(std::string_view payload, std::string_view timestamp) {
  std::string text(payload);
  text += '.';
  text += timestamp;
  return text;
}

}  // namespace

std::string random_key() {
  std::array<unsigned char, kKeyBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the secure random generator failed");
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string key;
  // The 32 random bytes become 64 lowercase hex characters, two per byte, high half first.
  for (const unsigned char byte : bytes) {
    key += kHex[byte >> 4];
    key += kHex[byte & 0x0F];
  }
  return key;
}

bool constant_time_equal(std::string_view left, std::string_view right) {
  // Differing lengths return early, which reveals only the length. Equal lengths go to
  // CRYPTO_memcmp, whose time does not depend on where the bytes differ.
  if (left.size() != right.size()) return false;
  return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

std::string sign_session(const std::string& key, const nlohmann::ordered_json& data,
                         std::int64_t signed_at) {
  // The cookie is base64url(JSON) '.' decimal seconds '.' base64url(HMAC of the first two parts).
  // base64url has no '.', so the dots always separate exactly three fields.
  const std::string text = signed_part(base64url_encode(data.dump()), std::to_string(signed_at));
  return text + '.' + base64url_encode(hmac_sha256(key, text));
}

std::optional<nlohmann::ordered_json> open_session(const std::string& key, std::string_view cookie,
                                                   std::int64_t now) {
  // The signature is everything after the last dot. It is checked before the timestamp or payload
  // is read, so nothing unsigned is parsed.
  const auto last_dot = cookie.rfind('.');
  if (last_dot == std::string_view::npos) return std::nullopt;
  const std::string_view text = cookie.substr(0, last_dot);
  const auto signature = base64url_decode(cookie.substr(last_dot + 1));
  if (!signature || !constant_time_equal(*signature, hmac_sha256(key, text))) return std::nullopt;

  const auto first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::string_view timestamp = text.substr(first_dot + 1);
  std::int64_t signed_at = 0;
  const auto [end, error] =
      std::from_chars(timestamp.data(), timestamp.data() + timestamp.size(), signed_at);
  if (error != std::errc() || end != timestamp.data() + timestamp.size()) return std::nullopt;
  // A time in the future is refused, and an age of exactly kSessionMaxAgeSeconds is still
  // accepted. A cookie signed at 1000 opens until 1000 + max and fails one second later.
  if (signed_at > now || now - signed_at > kSessionMaxAgeSeconds) return std::nullopt;

  const auto payload = base64url_decode(text.substr(0, first_dot));
  if (!payload) return std::nullopt;
  // The JSON is parsed without exceptions. Malformed JSON comes back discarded and is refused,
  // like any non-object.
  nlohmann::ordered_json data = nlohmann::ordered_json::parse(*payload, nullptr, false);
  if (data.is_discarded() || !data.is_object()) return std::nullopt;
  return data;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace zelvane::app::web
