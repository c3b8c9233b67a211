// A busy day end to end over HTTP against the built program: 50 order PDFs
// of two pages and 12 items each posted in one upload, then the prep-list
// report, with a dictionary of 2,000 items (some overridden) beside it; and
// a very large day of 1,000 orders whose 10,000 items are all new to a
// dictionary of 5,000 entries.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/http/upload_support.h"

namespace {

using zelvane::testing::HttpResponse;
using zelvane::testing::OrderSpec;
using zelvane::testing::Server;
using zelvane::testing::UploadFile;

constexpr int kOrders = 50;
constexpr int kItemsPerOrder = 12;
constexpr size_t kRowsPerPage = 7;  // the heading and 12 items over two pages
constexpr int kDictionaryItems = 2000;
constexpr int kOverrideEvery = 10;
const char* const kZones[] = {"HOT LINE", "COLD LINE", "BAKERY / DESSERT",
                              "BEVERAGES - NONALCOHOL"};
const char* const kCategories[] = {"Hot Breakfast Buffet", "Lunch Buffet", "Afternoon Break",
                                   "Dinner Buffet", "Boxed Lunch"};

std::string item_name(int index) { return "Seasonal Menu Item " + std::to_string(index); }
std::string item_key(int index) { return "seasonal menu item " + std::to_string(index); }

// `count` entries in the dictionary's own form; every tenth has an override.
std::string dictionary_text_of(int count) {
  nlohmann::ordered_json items = nlohmann::ordered_json::object();
  for (int i = 0; i < count; ++i) {
    items[item_key(i)] = {
        {"default_zone", "HOT LINE"},
        {"chef_override", i % kOverrideEvery == 0 ? nlohmann::ordered_json("COLD LINE") : nullptr},
        {"last_seen", "2026-03-01"}};
  }
  return nlohmann::ordered_json{{"items", items}}.dump(2);
}

std::string dictionary_text() { return dictionary_text_of(kDictionaryItems); }

// `zone_shift` prints every item in another zone, so that recording it
// changes its dictionary entry (and rewrites the dictionary file).
std::vector<UploadFile> busy_day(int zone_shift) {
  std::vector<UploadFile> files;
  for (int order_index = 0; order_index < kOrders; ++order_index) {
    OrderSpec order;
    order.order_no = std::to_string(59000 + order_index);
    order.guests = 20 + order_index;
    order.event_time = std::to_string(6 + order_index % 12) + ":30 am";
    order.category = kCategories[order_index % 5];
    order.rows_per_page = kRowsPerPage;
    for (int i = 0; i < kItemsPerOrder; ++i) {
      const int item = (order_index * 7 + i * 13) % (kDictionaryItems / 4);
      order.items.push_back(
          {1 + (order_index + i) % 40, item_name(item), kZones[(item + zone_shift) % 4]});
    }
    files.push_back({order.order_no + ".pdf", zelvane::testing::order_pdf(order)});
  }
  return files;
}

// One program for every benchmark of this file.
Server& server() {
  static Server instance(dictionary_text());
  return instance;
}

const std::vector<UploadFile>& day_files(int zone_shift = 0) {
  static const std::vector<UploadFile> files[] = {busy_day(0), busy_day(1)};
  return files[zone_shift];
}

// Argument 0: the same day uploaded again, every item recorded as the
// dictionary already holds it. Argument 1: every item comes in another
// printed zone than last time, so each one changes its dictionary entry.
void BM_Upload50Orders(benchmark::State& state) {
  const bool every_item_changes = state.range(0) == 1;
  size_t bytes = 0;
  for (const UploadFile& file : day_files()) bytes += file.content.size();
  bool flip = false;
  for (auto _ : state) {
    flip = every_item_changes && !flip;
    const HttpResponse answer = server().upload(day_files(flip ? 1 : 0));
    if (answer.status != 200) {
      state.SkipWithError(("upload failed: " + answer.body).c_str());
      break;
    }
  }
  state.counters["request_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Upload50Orders)
    ->ArgName("every_item_changes")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

void BM_ReportOf50Orders(benchmark::State& state) {
  if (server().upload(day_files()).status != 200) {
    state.SkipWithError("upload failed");
    return;
  }
  const std::string zones =
      R"({"zones": ["HOT LINE", "COLD LINE", "BAKERY/DESSERT", "BEVERAGES"]})";
  for (auto _ : state) {
    const HttpResponse report = server().post_json("/generate", zones);
    if (report.status != 200) {
      state.SkipWithError(("report failed: " + report.body).c_str());
      break;
    }
    state.counters["pdf_bytes"] = static_cast<double>(report.body.size());
  }
}
BENCHMARK(BM_ReportOf50Orders)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

constexpr int kLargeDayOrders = 1000;
constexpr int kNewItemsPerOrder = 10;
constexpr int kLargeDictionaryItems = 5000;

// 1,000 one-page orders of 10 items each, no item name used twice and none
// of them in the dictionary.
const std::vector<UploadFile>& large_day_files() {
  static const std::vector<UploadFile> files = [] {
    std::vector<UploadFile> result;
    for (int order_index = 0; order_index < kLargeDayOrders; ++order_index) {
      OrderSpec order;
      order.order_no = std::to_string(70000 + order_index);
      order.guests = 10 + order_index % 90;
      order.event_time = std::to_string(6 + order_index % 12) + ":00 am";
      order.category = kCategories[order_index % 5];
      for (int i = 0; i < kNewItemsPerOrder; ++i) {
        order.items.push_back({1 + i,
                               "New Dish " + std::to_string(order_index) + "-" + std::to_string(i),
                               kZones[(order_index + i) % 4]});
      }
      result.push_back({order.order_no + ".pdf", zelvane::testing::order_pdf(order)});
    }
    return result;
  }();
  return files;
}

// Every upload starts from the same 5,000 entries: the dictionary is
// imported again, outside the timing, before each one.
void BM_UploadOf1000OrdersOfNewItems(benchmark::State& state) {
  static Server large(dictionary_text_of(kLargeDictionaryItems));
  const std::string start = dictionary_text_of(kLargeDictionaryItems);
  const std::vector<UploadFile>& files = large_day_files();
  // Untimed: the program's reading processes start with the program; the
  // first upload would wait for them.
  static const bool warm = large.upload({files.front()}).status == 200;
  if (!warm) state.SkipWithError("the warm-up upload failed");
  for (auto _ : state) {
    state.PauseTiming();
    const HttpResponse imported =
        large.post_multipart("/dictionary/import", {{"dictionary.json", start, "file"}});
    state.ResumeTiming();
    if (imported.status != 200) {
      state.SkipWithError(("import failed: " + imported.body).c_str());
      break;
    }
    const HttpResponse answer = large.upload(files);
    if (answer.status != 200) {
      state.SkipWithError(("upload failed: " + answer.body.substr(0, 200)).c_str());
      break;
    }
  }
  state.counters["dictionary_entries_after"] = static_cast<double>(large.items().size());
}
BENCHMARK(BM_UploadOf1000OrdersOfNewItems)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
