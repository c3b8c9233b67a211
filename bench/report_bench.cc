// Time to write a day's prep list: 400 items in 4 zones and 20 categories
// from 40 orders.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "report_generator/report_generator.h"

namespace {

using zelvane::model::CategoryData;
using zelvane::model::PrepData;
using zelvane::model::PrepItem;
using zelvane::model::ZoneData;

constexpr int kZones = 4;
constexpr int kCategoriesPerZone = 5;
constexpr int kItemsPerCategory = 20;
constexpr int kOrders = 40;
constexpr int kOrdersPerCategory = 8;
const char* const kZoneNames[kZones] = {"HOT LINE", "COLD LINE", "BAKERY/DESSERT", "BEVERAGES"};

// Builds 4 zones of 5 categories of 20 items, 400 items in all. Each category lists 8 orders taken
// in turn from 40 order numbers, so the cursor wraps after 5 categories: zone 1's first category
// again lists 58300 to 58307. Guests are 10 + order % 90, so 58300 has 80.
PrepData busy_day() {
  PrepData prep;
  int order_cursor = 0;
  for (int z = 0; z < kZones; ++z) {
    ZoneData zone;
    for (int c = 0; c < kCategoriesPerZone; ++c) {
      CategoryData category;
      for (int o = 0; o < kOrdersPerCategory; ++o) {
        const int order = 58300 + (order_cursor++ % kOrders);
        category.orders.push_back({std::to_string(order), 10 + order % 90});
      }
      for (int i = 0; i < kItemsPerCategory; ++i) {
        PrepItem item;
        item.name = "Item " + std::to_string(z) + "-" + std::to_string(c) + "-" +
                    std::to_string(i) + " Roasted Seasonal Vegetables";
        // Each item is ordered by its category's first three orders, which needs
        // kOrdersPerCategory to be at least 3. For item 7, i % 5 is 2, so the quantities are 4, 5
        // and 6 and the total is 15.
        for (int q = 0; q < 3; ++q) {
          item.quantities.push_back({category.orders[q].order_no, 2 + q + i % 5});
          item.total += 2 + q + i % 5;
        }
        category.items.push_back(std::move(item));
      }
      zone.entries.emplace_back("Category " + std::to_string(z * kCategoriesPerZone + c), category);
    }
    prep.entries.emplace_back(kZoneNames[z], std::move(zone));
  }
  return prep;
}

void BM_GenerateReport(benchmark::State& state) {
  const PrepData prep = busy_day();
  // Zone names in the same order the prep data holds them.
  const std::vector<std::string> zones(kZoneNames, kZoneNames + kZones);
  for (auto _ : state) {
    const auto result = zelvane::report_generator::generate_report(prep, "Tue 03/03/2026", zones);
    // The first failing iteration ends the run.
    if (!result.ok()) {
      state.SkipWithError(result.message.c_str());
      return;
    }
    // Each report file is removed inside the timed loop, so the removal is part of the measured
    // cost.
    std::remove(result.value->path.c_str());
  }
}
BENCHMARK(BM_GenerateReport)->Unit(benchmark::kMillisecond);

}  // namespace
