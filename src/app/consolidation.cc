// Consolidation of orders into the prep list: every item with a positive
// quantity is recorded in the dictionary, filed under the zone it answers,
// then zones and categories are put in their printed order.
#include "app/consolidation.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/zones.h"
#include "text/regex.h"
#include "text/text.h"

namespace zelvane::app {
namespace {

constexpr const char* kOtherCategory = "Other";
constexpr const char* kEventTimePattern = "(\\d{1,2}):(\\d{2})\\s*(am|pm)";
constexpr int kUnreadableTime = 9999;

// One category of one zone while orders are collected. The indexes keep a
// day of many items linear: a search of the lists would grow with the square
// of a category's items.
struct CategoryWork {
  std::vector<model::CategoryOrder> orders;
  std::unordered_set<std::string> listed_orders;
  std::vector<std::pair<std::string, std::vector<model::ItemQuantity>>> items;
  std::unordered_map<std::string, size_t> item_index;
};

using ZoneWork = model::NamedList<CategoryWork>;

template <typename Value>
Value& find_or_append(model::NamedList<Value>& list, const std::string& name) {
  if (Value* found = list.find(name)) return *found;
  list.entries.emplace_back(name, Value{});
  return list.entries.back().second;
}

void add_item(ZoneWork& zone, const std::string& category, const model::OrderRecord& order,
              const model::OrderItem& item) {
  CategoryWork& work = find_or_append(zone, category);
  if (work.listed_orders.insert(order.order_no).second) {
    work.orders.push_back({order.order_no, order.guests});
  }
  const auto [place, added] = work.item_index.try_emplace(item.name, work.items.size());
  if (added) work.items.emplace_back(item.name, std::vector<model::ItemQuantity>{});
  work.items[place->second].second.push_back({order.order_no, item.qty});
}

model::CategoryData shape_category(const CategoryWork& work) {
  model::CategoryData data;
  data.orders = work.orders;
  for (const auto& [name, quantities] : work.items) {
    model::PrepItem item{name, quantities, 0};
    for (const auto& quantity : quantities) item.total += quantity.qty;
    data.items.push_back(std::move(item));
  }
  return data;
}

model::ZoneData shape_zone(const ZoneWork& zone,
                           const std::unordered_map<std::string, int>& cat_earliest_time) {
  std::vector<const std::pair<std::string, CategoryWork>*> categories;
  for (const auto& entry : zone.entries) categories.push_back(&entry);
  std::stable_sort(categories.begin(), categories.end(), [&](const auto* a, const auto* b) {
    return cat_earliest_time.at(a->first) < cat_earliest_time.at(b->first);
  });
  model::ZoneData data;
  for (const auto* category : categories) {
    data.entries.emplace_back(category->first, shape_category(category->second));
  }
  return data;
}

}  // namespace

int _parse_event_time(const std::optional<std::string>& time_str) {
  static const text::Regex pattern(kEventTimePattern);
  const std::string text = text::trim(text::to_lower(time_str.value_or("")));
  const auto match = pattern.match_prefix(text);
  if (!match) return kUnreadableTime;
  // At most two digits each, so both always have a value.
  int hour = static_cast<int>(text::read_digit_run(match->group(1)).value_or(0));
  const int minute = static_cast<int>(text::read_digit_run(match->group(2)).value_or(0));
  const std::string_view suffix = match->group(3);
  if (suffix == "pm" && hour != 12) hour += 12;
  if (suffix == "am" && hour == 12) hour = 0;
  return hour * 60 + minute;
}

namespace {

// The prep data of `orders`, each item with a positive quantity filed under
// the zone that `zone_of(item)` answers, in processing order.
template <typename ZoneOf>
model::PrepData collect(const std::vector<model::OrderRecord>& orders, ZoneOf zone_of) {
  model::NamedList<ZoneWork> prep;
  std::unordered_map<std::string, int> cat_earliest_time;

  for (const auto& order : orders) {
    const int event_minutes = _parse_event_time(order.event_time);
    for (const auto& item : order.items) {
      const std::string category = item.category.empty() ? kOtherCategory : item.category;
      if (item.qty <= 0) continue;
      const auto [time, created] = cat_earliest_time.try_emplace(category, event_minutes);
      if (!created) time->second = std::min(time->second, event_minutes);
      add_item(find_or_append(prep, zone_of(item)), category, order, item);
    }
  }

  model::PrepData prep_data;
  for (const std::string_view zone : model::ZONE_ORDER) {
    if (const ZoneWork* work = prep.find(std::string(zone))) {
      prep_data.entries.emplace_back(std::string(zone), shape_zone(*work, cat_earliest_time));
    }
  }
  for (const auto& [zone, work] : prep.entries) {
    if (model::is_known_zone(zone)) continue;
    prep_data.entries.emplace_back(zone, shape_zone(work, cat_earliest_time));
  }
  return prep_data;
}

}  // namespace

Consolidation consolidate(const std::vector<model::OrderRecord>& orders,
                          dictionary_manager::DictionaryManager& dictionary) {
  bool recorded = false;
  Consolidation result;
  result.prep_data = collect(orders, [&](const model::OrderItem& item) {
    recorded = true;
    return dictionary.record_item(item.name, item.zone);
  });
  // One save for all the records: saving each would rewrite the whole file
  // once per item, a cost that grows with the square of a day's items.
  if (recorded) result.saved = dictionary.save_records();
  return result;
}

model::PrepData preview_prep_data(const std::vector<model::OrderRecord>& orders,
                                  dictionary_manager::DictionaryManager& dictionary) {
  return collect(orders, [&](const model::OrderItem& item) {
    return dictionary.zone_in_effect(item.name, item.zone);
  });
}

model::PrepData _consolidate_orders(const std::vector<model::OrderRecord>& orders,
                                    dictionary_manager::DictionaryManager& dictionary) {
  return consolidate(orders, dictionary).prep_data;
}

}  // namespace zelvane::app
