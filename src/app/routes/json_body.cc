// The JSON body of the routes that take one: a value that counts as false
// stands for an empty object; any other value must be an object.
#include <stdexcept>

#include "app/routes/routes.h"

namespace zelvane::app::routes {
namespace {

bool counts_as_false(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
      return true;
    case nlohmann::ordered_json::value_t::boolean:
      return !value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
      return value.get<double>() == 0;
    case nlohmann::ordered_json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object:
      return value.empty();
    default:
      return false;
  }
}

}  // namespace

nlohmann::ordered_json json_object_body(web::Request& request) {
  nlohmann::ordered_json body = request.json();
  if (counts_as_false(body)) return nlohmann::ordered_json::object();
  if (!body.is_object()) throw std::invalid_argument("the JSON body is not an object");
  return body;
}

}  // namespace zelvane::app::routes
