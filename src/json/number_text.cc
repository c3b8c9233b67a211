// Numbers that no JSON number type holds exactly, kept as the text they were
// written in. nlohmann's values have no kind for them, so the text travels
// as a binary value of a subtype of our own, which nothing else makes.
#include <cstdint>
#include <vector>

#include "json/json.h"

namespace zelvane::json {
namespace {

constexpr std::uint64_t kNumberTextSubtype = 0x4e54;  // "NT"

}  // namespace

nlohmann::ordered_json number_text(std::string_view literal) {
  return nlohmann::ordered_json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()),
                                        kNumberTextSubtype);
}

std::optional<std::string_view> as_number_text(const nlohmann::ordered_json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kNumberTextSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace zelvane::json
