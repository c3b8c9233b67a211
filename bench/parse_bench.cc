// Order parsing speed: a day of fifty two-page orders through parse_pdf, and
// the item-line pass over a long run of printed lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdf_parser/internal.h"
#include "pdf_parser/pdf_parser.h"
#include "platform/temp_file.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"

namespace {

using zelvane::fixture_pdf::OrderRow;

constexpr int kOrdersPerDay = 50;
constexpr int kRowsPerOrder = 40;
constexpr size_t kRowsPerPage = 24;  // two pages per order
constexpr int kPassLines = 100000;

const char* const kZones[] = {"HOT LINE", "COLD LINE", "BEVERAGES - NONALCOHOL",
                              "BAKERY / DESSERT"};

std::vector<OrderRow> order_rows(int order) {
  std::vector<OrderRow> rows;
  for (int row = 0; row < kRowsPerOrder; ++row) {
    if (row % 10 == 0) {
      rows.push_back(OrderRow::heading("Category " + std::to_string(row / 10) + " X 40"));
      continue;
    }
    const std::string name = row % 7 == 0 ? "Jasmine Rice, Yakisoba Noodles"
                                          : "Menu Item " + std::to_string(order * 100 + row);
    rows.push_back(OrderRow::item(std::to_string(1 + row), name, kZones[row % 4]));
  }
  return rows;
}

// The day's order files, written once and removed at exit.
const std::vector<zelvane::fixture_pdf::ScopedFile>& day_of_orders() {
  static const std::vector<zelvane::fixture_pdf::ScopedFile> files = [] {
    std::vector<zelvane::fixture_pdf::ScopedFile> written;
    for (int order = 0; order < kOrdersPerDay; ++order) {
      written.emplace_back(zelvane::platform::make_temp_file("order_", ".pdf"));
      const std::string number = std::to_string(58000 + order);
      zelvane::fixture_pdf::write_pdf(
          written.back().path(),
          zelvane::fixture_pdf::order_pages(
              {"Catering Order", "Conference Office", "Order No. " + number,
               "Order Date Fri 03/06/2026", "Event Time 8:00 am", "Location Tower C, Floor 11",
               "40 Guests", "Delivery Time 7:30 am"},
              order_rows(order), kRowsPerPage));
    }
    return written;
  }();
  return files;
}

void BM_ParseDayOfOrders(benchmark::State& state) {
  const auto& files = day_of_orders();
  for (auto _ : state) {
    for (const auto& file : files) {
      auto result = zelvane::pdf_parser::parse_pdf(file.path());
      if (!result.ok()) state.SkipWithError(result.message.c_str());
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["orders"] = benchmark::Counter(
      static_cast<double>(files.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseDayOfOrders)->Unit(benchmark::kMillisecond);

void BM_ItemLinePass(benchmark::State& state) {
  const std::vector<std::string> sample = {
      "Hot Breakfast Buffet X 40",
      "12 Scrambled Eggs HOT LINE",
      "24 Orange Juice BEVERAGES - NONALCOHOL",
      "40 Jasmine Rice, Yakisoba Noodles HOT LINE",
      "Page 1 of 2 Printed: 03/02/2026 4:05 PM",
      "* Please set up by 7:00 am",
      "6 Pad Thai... HOT LINE",
      "25 Guests",
      "2 Assorted Muffins BAKERY / DESSERT",
      "Delivery Time 7:00 am",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < kPassLines; ++i) lines.push_back(sample[i % sample.size()]);
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  for (auto _ : state) {
    zelvane::model::OrderRecord record;
    zelvane::pdf_parser::internal::read_item_lines(views, record);
    benchmark::DoNotOptimize(record);
  }
  state.counters["lines"] = benchmark::Counter(static_cast<double>(kPassLines) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ItemLinePass)->Unit(benchmark::kMillisecond);

}  // namespace
