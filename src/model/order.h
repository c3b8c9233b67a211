// The records the order parser produces and the web application keeps:
// one parsed order and its items, with their JSON form (keys in this order).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvane::model {

// One item of an order, in its printed zone and the category heading in force.
struct OrderItem {
  int qty = 0;           // 1 to 500
  std::string name;      // never empty
  std::string zone;      // canonical zone text
  std::string category;  // "" before the first category heading

  nlohmann::ordered_json to_json() const;  // qty, name, zone, category
};

// One parsed order. Fields the text does not supply keep these defaults.
struct OrderRecord {
  std::string order_no;
  std::string order_date;
  int64_t guests = 0;
  std::string contact;
  std::string location;
  std::string event_time;
  std::string category;
  std::vector<OrderItem> items;

  // order_no, order_date, guests, contact, location, event_time, category, items
  nlohmann::ordered_json to_json() const;
};

}  // namespace zelvane::model
