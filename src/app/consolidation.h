// Consolidation of a day's orders into the prep list, through the item
// dictionary (which records every item and answers its effective zone).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dictionary_manager/dictionary_manager.h"
#include "model/order.h"
#include "model/prep_data.h"

namespace zelvane::app {

// The prep data of `orders`, and whether the dictionary file holds what the
// consolidation recorded.
struct Consolidation {
  model::PrepData prep_data;
  dictionary_manager::SaveResult saved;
};

// Records every item with a positive quantity in the dictionary (which
// answers the zone it is listed under) and writes the dictionary file once,
// before it returns, when that changed it.
Consolidation consolidate(const std::vector<model::OrderRecord>& orders,
                          dictionary_manager::DictionaryManager& dictionary);

// The prep data that consolidate() would give now, recording nothing and
// writing nothing: what a report of `orders` prints while the dictionary
// stays as it is.
model::PrepData preview_prep_data(const std::vector<model::OrderRecord>& orders,
                                  dictionary_manager::DictionaryManager& dictionary);

// The prep data alone; a failed save has been logged by the dictionary.
model::PrepData _consolidate_orders(const std::vector<model::OrderRecord>& orders,
                                    dictionary_manager::DictionaryManager& dictionary);

// Minutes since midnight, or 9999 when the text does not read as a time.
int _parse_event_time(const std::optional<std::string>& time_str);

}  // namespace zelvane::app
