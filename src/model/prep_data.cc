// JSON form of the prep-data records.
#include "model/prep_data.h"

namespace zelvane::model {
namespace {

// Each record becomes its own to_json object in vector order. An empty vector gives [], never
// null.
template <typename Record>
nlohmann::ordered_json list_json(const std::vector<Record>& records) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& record : records) out.push_back(record.to_json());
  return out;
}

}  // namespace

nlohmann::ordered_json ItemQuantity::to_json() const {
  // The initializer list of key-value pairs builds an object whose keys keep the listed order.
  return nlohmann::ordered_json{{"order_no", order_no}, {"qty", qty}};
}

nlohmann::ordered_json PrepItem::to_json() const {
  // quantities is a nested array in per-order sequence. The total is the stored field and is not
  // recomputed here.
  return nlohmann::ordered_json{
      {"name", name}, {"quantities", list_json(quantities)}, {"total", total}};
}

nlohmann::ordered_json CategoryOrder::to_json() const {
  return nlohmann::ordered_json{{"order_no", order_no}, {"guests", guests}};
}

nlohmann::ordered_json CategoryData::to_json() const {
  // CategoryData becomes an object with orders first, then items.
  return nlohmann::ordered_json{{"orders", list_json(orders)}, {"items", list_json(items)}};
}

}  // namespace zelvane::model
