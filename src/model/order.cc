// JSON form of the order records.
#include "model/order.h"

namespace zelvane::model {

nlohmann::ordered_json OrderItem::to_json() const {
  // The object is built member by member. An ordered_json keeps insertion order, so the order of
  // these assignments is the key order of the output.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["qty"] = qty;
  out["name"] = name;
  out["zone"] = zone;
  out["category"] = category;
  return out;
}

nlohmann::ordered_json OrderRecord::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["order_no"] = order_no;
  out["order_date"] = order_date;
  out["guests"] = guests;
  out["contact"] = contact;
  out["location"] = location;
  out["event_time"] = event_time;
  out["category"] = category;
  // The list starts as an empty array, so an order with no items still has "items": [] rather than
  // null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& item : items) list.push_back(item.to_json());
  out["items"] = std::move(list);
  return out;
}

}  // namespace zelvane::model
