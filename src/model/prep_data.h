// The consolidated prep list: zone -> category -> items with per-order
// quantities. Built by the consolidation, printed by the report, sent to the
// browser. Every mapping keeps its insertion order, which is part of the
// JSON contract.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace zelvane::model {

struct ItemQuantity {
  std::string order_no;
  int64_t qty = 0;

  nlohmann::ordered_json to_json() const;  // order_no, qty
};

struct PrepItem {
  std::string name;  // the order item's name exactly
  std::vector<ItemQuantity> quantities;
  int64_t total = 0;

  nlohmann::ordered_json to_json() const;  // name, quantities, total
};

struct CategoryOrder {
  std::string order_no;
  int64_t guests = 0;

  nlohmann::ordered_json to_json() const;  // order_no, guests
};

struct CategoryData {
  std::vector<CategoryOrder> orders;
  std::vector<PrepItem> items;

  nlohmann::ordered_json to_json() const;  // orders, items
};

// An ordered mapping from name to value, as a list of entries.
template <typename Value>
struct NamedList {
  std::vector<std::pair<std::string, Value>> entries;

  const Value* find(const std::string& name) const {
    for (const auto& [key, value] : entries) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  Value* find(const std::string& name) {
    for (auto& [key, value] : entries) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  bool empty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }

  // An object with one member per entry, in order.
  nlohmann::ordered_json to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [name, value] : entries) out[name] = value.to_json();
    return out;
  }
};

// Category name -> CategoryData.
using ZoneData = NamedList<CategoryData>;

// Zone name -> ZoneData.
using PrepData = NamedList<ZoneData>;

}  // namespace zelvane::model
