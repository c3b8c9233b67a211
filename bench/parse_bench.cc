// Order parsing speed: a day of fifty two-page orders through parse_pdf, one
// after another and side by side, and the item-line pass over a long run of
// printed lines.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pdf_parser/internal.h"
#include "pdf_parser/pdf_parser.h"
#include "pdf_parser/pdf_text.h"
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
  zelvane::pdf_parser::start_reader_processes();
  // Untimed: the first files wait for the reading processes to start.
  for (const auto& file : files) zelvane::pdf_parser::parse_pdf(file.path());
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
// The files are read in other processes, so this thread's processor time
// says little: iterations are timed by the clock.
BENCHMARK(BM_ParseDayOfOrders)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same day read side by side, as an upload reads it: one thread per
// file that the reading processes take at once.
void BM_ParseDayOfOrdersSideBySide(benchmark::State& state) {
  const auto& files = day_of_orders();
  const size_t threads = zelvane::pdf_parser::concurrent_reads();
  for (auto _ : state) {
    std::atomic<size_t> next = 0;
    std::atomic<bool> failed = false;
    {
      std::vector<std::jthread> readers;
      for (size_t reader = 0; reader < threads; ++reader) {
        readers.emplace_back([&] {
          for (size_t index; (index = next++) < files.size();) {
            if (!zelvane::pdf_parser::parse_pdf(files[index].path()).ok()) failed = true;
          }
        });
      }
    }
    if (failed) state.SkipWithError("an order did not parse");
  }
  state.counters["readers"] = static_cast<double>(threads);
  state.counters["orders"] = benchmark::Counter(
      static_cast<double>(files.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseDayOfOrdersSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: the same extraction of page texts in this process, without
// the reading processes (and without the header and item-line pass).
void BM_ExtractDayInThisProcess(benchmark::State& state) {
  const auto& files = day_of_orders();
  zelvane::pdf_parser::internal::prepare_extractor();
  for (auto _ : state) {
    for (const auto& file : files) {
      auto result = zelvane::pdf_parser::internal::extract_pages(file.path());
      benchmark::DoNotOptimize(result);
    }
  }
}
BENCHMARK(BM_ExtractDayInThisProcess)->Unit(benchmark::kMillisecond);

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

// The reading processes are copies of this program.
int main(int argc, char** argv) {
  zelvane::pdf_parser::become_reader_if_asked();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
