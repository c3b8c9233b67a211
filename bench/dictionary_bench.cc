// One consolidation of a day's orders against a dictionary of realistic
// size, every order item changing its entry (one rewrite of the whole file),
// and a very large day of new items.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "app/consolidation.h"
#include "json/json.h"
#include "platform/temp_file.h"

namespace {

constexpr int kDictionaryEntries = 2000;
constexpr int kOrders = 12;
constexpr int kItemsPerOrder = 25;  // 300 order items in all
constexpr const char* kZones[] = {"HOT LINE", "COLD LINE", "BAKERY/DESSERT", "BEVERAGES"};

std::string make_folder() {
  std::string pattern = zelvane::platform::temp_directory() + "/zelvane-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

std::string entry_name(int index) {
  return "Menu Item Number " + std::to_string(index) + " with Sauce";
}

// `zone_shift` moves every item to another printed zone than the one the
// dictionary holds, so that recording it changes its entry.
std::vector<zelvane::model::OrderRecord> day_of_orders(int zone_shift) {
  std::vector<zelvane::model::OrderRecord> orders;
  for (int o = 0; o < kOrders; ++o) {
    zelvane::model::OrderRecord order;
    order.order_no = std::to_string(5100 + o);
    order.guests = 20 + o;
    order.event_time = std::to_string(7 + o % 5) + ":30 am";
    for (int i = 0; i < kItemsPerOrder; ++i) {
      // Mostly items the dictionary knows, a few new ones.
      const int index = (o * 97 + i * 31) % (kDictionaryEntries + 100);
      order.items.push_back({1 + i % 4, entry_name(index), kZones[(index + zone_shift) % 4],
                             "Category " + std::to_string(i % 6)});
    }
    orders.push_back(std::move(order));
  }
  return orders;
}

void BM_ConsolidateAgainstLargeDictionary(benchmark::State& state) {
  const std::string folder = make_folder();
  zelvane::dictionary_manager::DictionaryManager dictionary(folder + "/dictionary.json");
  for (int index = 0; index < kDictionaryEntries; ++index) {
    dictionary.process_item(entry_name(index), kZones[index % 4]);
  }
  for (int index = 0; index < kDictionaryEntries; index += 10)
    dictionary.set_override(entry_name(index), "PANTRY");
  // Argument 0: the day's items are seen again as the dictionary holds them
  // (a report after its upload). Argument 1: every item comes with another
  // printed zone each time, so every one of them changes its entry.
  const bool every_item_changes = state.range(0) == 1;
  const auto same_zones = day_of_orders(0);
  const auto other_zones = day_of_orders(1);
  bool flip = false;
  for (auto _ : state) {
    flip = every_item_changes && !flip;
    benchmark::DoNotOptimize(
        zelvane::app::_consolidate_orders(flip ? other_zones : same_zones, dictionary));
  }
  state.counters["file_bytes"] =
      static_cast<double>(std::filesystem::file_size(folder + "/dictionary.json"));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ConsolidateAgainstLargeDictionary)
    ->ArgName("every_item_changes")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

namespace {

// A very large day: 1,000 orders (the argument) of 10 items each, all of
// them new to a dictionary of 5,000 entries, consolidated in one pass (the
// dictionary's part of the upload benchmark of the same day, without the
// PDFs). 100 orders beside it show that the cost grows with the items.
void BM_ConsolidateLargeDayOfNewItems(benchmark::State& state) {
  constexpr int kLargeDictionary = 5000;
  const int orders_in_day = static_cast<int>(state.range(0));
  constexpr int kNewItemsPerOrder = 10;
  const std::string folder = make_folder();
  zelvane::dictionary_manager::DictionaryManager dictionary(folder + "/dictionary.json");
  for (int index = 0; index < kLargeDictionary; ++index) {
    dictionary.record_item(entry_name(index), kZones[index % 4]);
  }
  dictionary.save_records();
  const std::string start = dictionary.export_data();
  std::vector<zelvane::model::OrderRecord> orders;
  for (int o = 0; o < orders_in_day; ++o) {
    zelvane::model::OrderRecord order;
    order.order_no = std::to_string(70000 + o);
    order.guests = 10 + o % 90;
    order.event_time = std::to_string(6 + o % 12) + ":00 am";
    for (int i = 0; i < kNewItemsPerOrder; ++i) {
      order.items.push_back({1 + i, "New Dish " + std::to_string(o) + "-" + std::to_string(i),
                             kZones[(o + i) % 4], "Category " + std::to_string(o % 5)});
    }
    orders.push_back(std::move(order));
  }
  for (auto _ : state) {
    state.PauseTiming();
    dictionary.import_data(start);
    state.ResumeTiming();
    benchmark::DoNotOptimize(zelvane::app::consolidate(orders, dictionary));
  }
  state.counters["file_bytes"] =
      static_cast<double>(std::filesystem::file_size(folder + "/dictionary.json"));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ConsolidateLargeDayOfNewItems)
    ->ArgName("orders")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// For comparison: what writing the whole document afresh costs, which every
// save would pay without the per-entry texts the manager keeps; and what a
// save pays with them (the export joins the same texts a save writes).
void BM_WriteWholeDocument(benchmark::State& state) {
  nlohmann::ordered_json items = nlohmann::ordered_json::object();
  for (int index = 0; index < kDictionaryEntries; ++index) {
    items[entry_name(index)] = nlohmann::ordered_json{{"default_zone", kZones[index % 4]},
                                                      {"chef_override", nullptr},
                                                      {"last_seen", "2026-03-03"}};
  }
  const nlohmann::ordered_json document{{"items", items}};
  for (auto _ : state) benchmark::DoNotOptimize(zelvane::json::write(document));
}
BENCHMARK(BM_WriteWholeDocument)->Unit(benchmark::kMicrosecond);

void BM_JoinCachedEntryTexts(benchmark::State& state) {
  const std::string folder = make_folder();
  zelvane::dictionary_manager::DictionaryManager dictionary(folder + "/dictionary.json");
  for (int index = 0; index < kDictionaryEntries; ++index) {
    dictionary.record_item(entry_name(index), kZones[index % 4]);
  }
  for (auto _ : state) benchmark::DoNotOptimize(dictionary.export_data());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_JoinCachedEntryTexts)->Unit(benchmark::kMicrosecond);

}  // namespace
