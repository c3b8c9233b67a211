// Consolidation of orders into prep data through a real dictionary file, and
// the reading of event times.
#include "app/consolidation.h"

#include <gtest/gtest.h>

#include "tests/support/dictionary_test_support.h"

namespace zelvane::app {
namespace {

using model::OrderItem;
using model::OrderRecord;

// Builds an order record from its number, guest count, event time and item lines, moving each
// value in; the item braces are read as quantity, name, zone and category.
OrderRecord order(std::string order_no, int64_t guests, std::string event_time,
                  std::vector<OrderItem> items) {
  OrderRecord record;
  record.order_no = std::move(order_no);
  record.guests = guests;
  record.event_time = std::move(event_time);
  record.items = std::move(items);
  return record;
}

// A fresh dictionary file per test, with the dictionary's log captured.
class ConsolidationTest : public dictionary_manager::DictionaryTest {
 protected:
  void SetUp() override {
    DictionaryTest::SetUp();
    dictionary_ = open();
  }

  // Returns the prep data as its compact JSON text, so a test can compare zones, categories,
  // orders, items and totals, in their order, with one string.
  std::string consolidate(const std::vector<OrderRecord>& orders) {
    return _consolidate_orders(orders, *dictionary_).to_json().dump();
  }

  // Opened in SetUp on the test's fresh dictionary file.
  std::unique_ptr<dictionary_manager::DictionaryManager> dictionary_;
};

TEST_F(ConsolidationTest, WorkedExampleWithAnOverride) {
  dictionary_->set_override("Garden Salad", "PANTRY");
  const std::vector<OrderRecord> orders = {
      order("5101", 40, "11:30 am",
            {{2, "Chicken Teriyaki", "HOT LINE", "Lunch"},
             {1, "Garden Salad", "COLD LINE", "Lunch"},
             {3, "Iced Tea", "BEVERAGES", ""},
             {2, "Lemonade", "BEVERAGES", "Lunch"}}),
      order("5102", 25, "7:30 am",
            {{1, "Fruit Platter", "COLD LINE", "Breakfast"},
             {2, "Chicken Teriyaki", "HOT LINE", "Lunch"},
             {1, "Chicken Teriyaki", "HOT LINE", "Lunch"},
             {1, "Coffee Service", "BEVERAGES", "Breakfast"}}),
  };
  // Zones follow in the order HOT LINE, COLD LINE, BEVERAGES, PANTRY, and the empty category of
  // Iced Tea becomes "Other". In BEVERAGES, Lunch comes before Breakfast. Both reach 450 minutes
  // through order 5102 (7:30 am), whose Chicken Teriyaki is Lunch, and Lunch was seen first. Each
  // order line keeps its own quantity entry: 5102's two Teriyaki lines give 2 and 1, and the total
  // is 2+2+1=5.
  EXPECT_EQ(
      consolidate(orders),
      R"({"HOT LINE":{"Lunch":{"orders":[{"order_no":"5101","guests":40},{"order_no":"5102","guests":25}],)"
      R"("items":[{"name":"Chicken Teriyaki","quantities":[{"order_no":"5101","qty":2},)"
      R"({"order_no":"5102","qty":2},{"order_no":"5102","qty":1}],"total":5}]}},)"
      R"("COLD LINE":{"Breakfast":{"orders":[{"order_no":"5102","guests":25}],)"
      R"("items":[{"name":"Fruit Platter","quantities":[{"order_no":"5102","qty":1}],"total":1}]}},)"
      R"("BEVERAGES":{"Lunch":{"orders":[{"order_no":"5101","guests":40}],)"
      R"("items":[{"name":"Lemonade","quantities":[{"order_no":"5101","qty":2}],"total":2}]},)"
      R"("Breakfast":{"orders":[{"order_no":"5102","guests":25}],)"
      R"("items":[{"name":"Coffee Service","quantities":[{"order_no":"5102","qty":1}],"total":1}]},)"
      R"("Other":{"orders":[{"order_no":"5101","guests":40}],)"
      R"("items":[{"name":"Iced Tea","quantities":[{"order_no":"5101","qty":3}],"total":3}]}},)"
      R"("PANTRY":{"Lunch":{"orders":[{"order_no":"5101","guests":40}],)"
      R"("items":[{"name":"Garden Salad","quantities":[{"order_no":"5101","qty":1}],"total":1}]}}})");

  // Every item was recorded: six keys, the override kept, printed zones remembered.
  const auto items = dictionary_->get_all_items();
  // Six distinct items, each stored under its lower-case name; the repeated Chicken Teriyaki lines
  // add no key.
  EXPECT_EQ(items.size(), 6u);
  EXPECT_EQ(items["garden salad"]["chef_override"], "PANTRY");
  EXPECT_EQ(items["iced tea"]["default_zone"], "BEVERAGES");
  EXPECT_EQ(items["chicken teriyaki"]["last_seen"], today_);
  // An empty log shows that nothing failed or warned along the way.
  EXPECT_EQ(log_text(), "");
}

// A day's records are written with one save before the consolidation
// returns, and the file ends exactly as a save per item would leave it.
// The preview is what a report consolidates at that moment, item zones,
// new zones and category order included, and it records nothing.
TEST_F(ConsolidationTest, PreviewIsTheNextConsolidationAndRecordsNothing) {
  const std::vector<OrderRecord> orders = {
      order("1", 10, "9:00 am",
            {{2, "Scrambled Eggs", "HOT LINE", "Breakfast"},
             {1, "Soup", "HOT LINE", "Lunch"},
             {3, "Tea", "BEVERAGES", ""}}),
      order("2", 20, "7:00 am", {{1, "scrambled eggs ", "HOT LINE", "Lunch"}}),
  };
  // Records "Scrambled Eggs" and "scrambled eggs " under one key, so the override made next
  // applies to the lines of both orders.
  consolidate(orders);
  dictionary_->set_override("Scrambled Eggs", "EGG STATION");
  dictionary_->set_override("Tea", "COLD LINE");
  dictionary_->set_override("Unrelated", "PANTRY");
  // The file bytes and the revision are taken after the overrides, so only the preview itself can
  // change them.
  const std::string file_before = read_bytes(path_);
  const uint64_t revision_before = dictionary_->revision();

  const std::string preview = preview_prep_data(orders, *dictionary_).to_json().dump();
  EXPECT_EQ(read_bytes(path_), file_before);
  EXPECT_EQ(dictionary_->revision(), revision_before);
  EXPECT_NE(preview.find("EGG STATION"), std::string::npos) << preview;
  // Run after the preview, this consolidation must print the same text, so the preview is no stale
  // or partial view.
  EXPECT_EQ(preview, consolidate(orders));
}

TEST_F(ConsolidationTest, ADayIsSavedOnceAsSavesPerItemWouldLeaveIt) {
  const std::vector<OrderRecord> orders = {
      order("1", 10, "9:00 am",
            {{2, "Soup", "HOT LINE", "Lunch"},
             {1, "Tea", "BEVERAGES", ""},
             {1, "Rice", "HOT LINE", "Lunch"}}),
      order("2", 20, "7:00 am",
            {{3, "SOUP ", "COLD LINE", "Lunch"},
             {1, "Cake", "BAKERY/DESSERT", "Dessert"},
             {0, "Skipped", "HOT LINE", ""}}),
  };
  // The same dictionary twice: one fed item by item through process_item.
  const std::string per_item_path = folder_ + "/per-item.json";
  // A second dictionary on a file of its own. It is fed item by item below, and its bytes are what
  // the one-save consolidation must match.
  dictionary_manager::DictionaryManager per_item(per_item_path, [this] { return today_; });
  auto counted = open_faulty();
  for (auto* dictionary : {&per_item, counted.get()}) {
    ASSERT_TRUE(
        dictionary->import_data(R"({"items": {"rice": {}, "cake": {"chef_override": "PASTRY"}}})")
            .saved.ok());
  }
  for (const auto& record : orders) {
    for (const auto& item : record.items) {
      // Mirrors consolidate's filter: the quantity-0 "Skipped" line is never recorded.
      if (item.qty > 0) per_item.process_item(item.name, item.zone);
    }
  }

  // Each save ends in one rename, so the rename count counts saves.
  const int saves_before = files_.renames;
  const Consolidation day = app::consolidate(orders, *counted);
  EXPECT_EQ(files_.renames, saves_before + 1);
  EXPECT_TRUE(day.saved.ok());
  // Byte equality covers the merged "SOUP " line, seen again under COLD LINE, and the imported
  // Rice and Cake entries.
  EXPECT_EQ(read_bytes(path_), read_bytes(per_item_path));
  EXPECT_NE(day.prep_data.find("PASTRY"), nullptr);

  // Items seen again as they stand leave the file alone.
  app::consolidate({orders[1]}, *counted);
  // Order 2's items were already recorded today with the same zones, so no save follows.
  EXPECT_EQ(files_.renames, saves_before + 1);

  // A save that fails is answered; the next consolidation writes it.
  today_ = "2026-03-04";
  files_.rename_error = EIO;
  const Consolidation failed = app::consolidate(orders, *counted);
  // The message starts with the saving prefix and the errno number 5 of EIO, whatever text
  // follows.
  EXPECT_EQ(failed.saved.message.rfind("Failed to save dictionary: [Errno 5] ", 0), 0u)
      << failed.saved.message;
  // The prep data does not depend on the save succeeding.
  EXPECT_EQ(failed.prep_data.to_json(), day.prep_data.to_json());
  files_.heal();
  // Nothing recorded means nothing written, so the file still holds the earlier day's values.
  EXPECT_TRUE(app::consolidate({}, *counted).saved.ok());  // nothing recorded: no save
  EXPECT_NE(read_bytes(path_).find("2026-03-03"), std::string::npos);
  // The same orders again record the changed values, and this time the save goes through: the file
  // then equals the dictionary's export, and the earlier day is gone from it.
  EXPECT_TRUE(app::consolidate(orders, *counted).saved.ok());
  EXPECT_EQ(read_bytes(path_), counted->export_data());
  EXPECT_EQ(read_bytes(path_).find("2026-03-03"), std::string::npos);
}

TEST_F(ConsolidationTest, NothingToConsolidateCallsNoDictionary) {
  EXPECT_EQ(consolidate({}), "{}");
  // Zero and negative quantities, and an order with no items, contribute nothing, so the result is
  // still an empty object.
  EXPECT_EQ(consolidate({order("1", 5, "9:00 am",
                               {{0, "Soup", "HOT LINE", "Lunch"}, {-1, "Tea", "BEVERAGES", ""}}),
                         order("2", 5, "9:00 am", {})}),
            "{}");
  EXPECT_TRUE(dictionary_->get_all_items().empty());
  // No record means no save, so not even the file is created.
  EXPECT_FALSE(exists(path_));
}

TEST_F(ConsolidationTest, OrdersItemsAndCategoriesKeepTheirIdentity) {
  // Zone names are compared with their case, so the override "hot line" makes a zone apart from
  // "HOT LINE".
  dictionary_->set_override("soup", "hot line");  // a zone of its own, after the known ones
  const std::vector<OrderRecord> orders = {
      order("", 10, "",
            {{1, "Soup", "HOT LINE", "Other"},
             {2, "SOUP", "HOT LINE", ""},
             {1, "Rice", "HOT LINE", "Lunch"}}),
      order("", 99, "", {{3, "Soup", "HOT LINE", ""}, {1, "Rice", "HOT LINE", "Dinner"}}),
  };
  // "Soup" and "SOUP" share one dictionary key and so the override zone, yet they stay two items
  // under their own spelling. The explicit "Other" and the empty category meet in one category.
  // Two orders numbered "" appear once in Other's order list, with the first guest count 10, while
  // Soup keeps one quantity per line: 1+3=4.
  EXPECT_EQ(
      consolidate(orders),
      R"({"HOT LINE":{"Lunch":{"orders":[{"order_no":"","guests":10}],)"
      R"("items":[{"name":"Rice","quantities":[{"order_no":"","qty":1}],"total":1}]},)"
      R"("Dinner":{"orders":[{"order_no":"","guests":99}],)"
      R"("items":[{"name":"Rice","quantities":[{"order_no":"","qty":1}],"total":1}]}},)"
      R"("hot line":{"Other":{"orders":[{"order_no":"","guests":10}],)"
      R"("items":[{"name":"Soup","quantities":[{"order_no":"","qty":1},{"order_no":"","qty":3}],"total":4},)"
      R"({"name":"SOUP","quantities":[{"order_no":"","qty":2}],"total":2}]}}})");
}

TEST_F(ConsolidationTest, CategoryTimeSpansAllZones) {
  const std::vector<OrderRecord> orders = {
      order("1", 10, "11:30 am",
            {{1, "Tea", "BEVERAGES", "Lunch"}, {1, "Juice", "BEVERAGES", "Brunch"}}),
      order("2", 20, "7:30 am", {{1, "Rice", "HOT LINE", "Brunch"}}),
      order("3", 30, "not a time", {{1, "Water", "BEVERAGES", "Late"}}),
      order("4", 40, "13:00 pm", {{1, "Cake", "BEVERAGES", "Evening"}}),
      order("5", 50, "11:59 pm", {{1, "Cola", "BEVERAGES", "Night"}}),
  };
  const auto prep = _consolidate_orders(orders, *dictionary_);
  ASSERT_EQ(prep.size(), 2u);
  std::vector<std::string> categories;
  for (const auto& [name, data] : prep.find("BEVERAGES")->entries) categories.push_back(name);
  // A category's rank is its earliest event time in any zone. Brunch reaches 450 through order 2's
  // HOT LINE Rice and so comes before Lunch (690). Night at 11:59 pm is 1439. Evening's "13:00 pm"
  // is 1500, and Late's unreadable time is 9999.
  EXPECT_EQ(categories, (std::vector<std::string>{"Brunch", "Lunch", "Night", "Evening", "Late"}));
}

TEST(ParseEventTimeTest, ReadsTimesOfDay) {
  struct Case {
    std::optional<std::string> text;
    int minutes;
  };
  // Minutes are hour*60+minute with 12 added for pm, and 12 am becomes 0. Hours and minutes are
  // not range-checked: "13:00 pm" gives 25*60=1500, "7:75 pm" gives 19*60+75=1215, and "99:59 pm"
  // gives 111*60+59=6719. Leading blanks are skipped, and text after the first time is ignored. A
  // time needs a 1–2 digit hour, two minute digits and am/pm, so "7:5 am", "123:45 pm" and "7:30"
  // give 9999.
  const Case cases[] = {
      {"7:30 am", 450},
      {"7:30", 9999},
      {"12:15 pm", 735},
      {"", 9999},
      {std::nullopt, 9999},
      {"12:05 am", 5},
      {"7:5 am", 9999},
      {"7:30 PM", 1170},
      {"at 7:30 pm", 9999},
      {"  9:00am", 540},
      {"7:30 a.m.", 9999},
      {"07:30 am", 450},
      {"123:45 pm", 9999},
      {"12:00 pm", 720},
      {"13:00 pm", 1500},
      {"12:00 am", 0},
      {"7:75 pm", 1215},
      {"7:30 am - 9:00 pm", 450},
      {"99:59 pm", 6719},
      {"\xC2\xA0"
       "7:30\tpm ",
       1170},
      {"\xD9\xA7:\xD9\xA3\xD9\xA0 pm", 1170},  // Arabic-Indic digits 7:30
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_parse_event_time(c.text), c.minutes) << c.text.value_or("(null)");
  }
}

}  // namespace
}  // namespace zelvane::app
