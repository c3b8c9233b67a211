// Every sample upload set parsed end to end: the order summaries, the one
// order date and each order's items as the set's expected answer has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "pdf_parser/pdf_parser.h"

namespace zelvane::pdf_parser {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// order_no, zone, category, name, qty
using ItemRow = std::tuple<std::string, std::string, std::string, std::string, int>;

// nlohmann's parse throws on a missing or malformed file, so a broken fixture fails the test
// instead of being skipped.
ordered_json read_json(const fs::path& path) {
  std::ifstream in(path);
  return ordered_json::parse(in);
}

// The orders of the set, in upload order, with duplicate order numbers merged
// into the first copy as the upload does.
std::vector<model::OrderRecord> parse_set(const fs::path& set) {
  std::vector<model::OrderRecord> orders;
  // The manifest's "files" array gives the upload order, and each entry's "file" names a PDF
  // relative to the set's folder.
  const ordered_json manifest = read_json(set / "manifest.json");
  for (const auto& file : manifest["files"]) {
    const fs::path path = set / file["file"].get<std::string>();
    Result<model::OrderRecord> result = parse_pdf(path.string());
    EXPECT_TRUE(result.ok()) << path << ": " << result.message;
    // A file that fails to parse is reported, then left out, so the set's other checks still run
    // on the remaining orders.
    if (!result.ok()) continue;
    // A linear search keeps the first copy in place. A later copy adds only its items, in order,
    // and its other fields are dropped.
    auto same = std::find_if(orders.begin(), orders.end(), [&](const model::OrderRecord& kept) {
      return kept.order_no == result.value->order_no;
    });
    if (same == orders.end()) {
      orders.push_back(std::move(*result.value));
    } else {
      for (auto& item : result.value->items) same->items.push_back(std::move(item));
    }
  }
  return orders;
}

// prep_data nests zone, then category, then items, then per-order quantities, and each quantity
// yields one row. Sorting makes the comparison ignore the order of the expected file.
std::vector<ItemRow> expected_items(const ordered_json& prep_data) {
  std::vector<ItemRow> rows;
  for (const auto& [zone, categories] : prep_data.items()) {
    for (const auto& [category, data] : categories.items()) {
      for (const auto& item : data["items"]) {
        for (const auto& quantity : item["quantities"]) {
          rows.emplace_back(quantity["order_no"], zone, category, item["name"], quantity["qty"]);
        }
      }
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<ItemRow> parsed_items(const std::vector<model::OrderRecord>& orders) {
  std::vector<ItemRow> rows;
  for (const auto& order : orders) {
    for (const auto& item : order.items) {
      // An item with an empty category is compared under "Other".
      rows.emplace_back(order.order_no, item.zone, item.category.empty() ? "Other" : item.category,
                        item.name, item.qty);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Only folders that hold an expected.json count as sample sets. Any other entry is passed over.
TEST(SampleSets, ParseToTheExpectedOrders) {
  const fs::path root = fs::path(ZELVANE_SOURCE_DIR) / "tests/fixtures/orders";
  int sets = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!fs::exists(entry.path() / "expected.json")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const ordered_json body = read_json(entry.path() / "expected.json")["body"];
    const std::vector<model::OrderRecord> orders = parse_set(entry.path());

    ordered_json summaries = ordered_json::array();
    for (const auto& order : orders) {
      // The items are replaced by their count. Comparing the dumped text, not the values, makes
      // the key order of to_json count as well.
      ordered_json summary = order.to_json();
      summary.erase("items");
      summary["item_count"] = order.items.size();
      summaries.push_back(summary);
    }
    EXPECT_EQ(summaries.dump(1), body["orders"].dump(1));

    const Result<std::string> date = validate_dates(orders);
    // ASSERT returns from the whole test, so a set with unusable dates stops the loop and leaves
    // later sets unchecked.
    ASSERT_TRUE(date.ok()) << date.message;
    EXPECT_EQ(*date.value, body["order_date"].get<std::string>());
    EXPECT_EQ(parsed_items(orders), expected_items(body["prep_data"]));
    ++sets;
  }
  // Requires at least two sets, so an empty or misplaced fixture folder cannot pass.
  EXPECT_GE(sets, 2);
}

}  // namespace
}  // namespace zelvane::pdf_parser
