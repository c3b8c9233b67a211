// The records' JSON keys and their order.
#include <gtest/gtest.h>

#include "model/order.h"
#include "model/prep_data.h"

namespace zelvane::model {
namespace {

TEST(OrderRecordJson, KeysInDocumentedOrder) {
  // Fields left unset still appear, as "" or 0, in their fixed place. Every record therefore has
  // the same keys in the same order.
  OrderRecord record;
  record.order_no = "58307";
  record.guests = 40;
  // Aggregate initialisation follows the member order: qty, name, zone, category.
  record.items.push_back({40, "Caesar Salad", "COLD LINE", "Lunch Buffet"});
  EXPECT_EQ(record.to_json().dump(),
            R"({"order_no":"58307","order_date":"","guests":40,"contact":"","location":"",)"
            R"("event_time":"","category":"","items":[{"qty":40,"name":"Caesar Salad",)"
            R"("zone":"COLD LINE","category":"Lunch Buffet"}]})");
}

TEST(PrepDataJson, KeepsInsertionOrderOfZonesAndCategories) {
  // Zones and categories are added out of alphabetical order, so a sorted map would fail the
  // position checks below.
  PrepData prep;
  ZoneData cold;
  CategoryData lunch;
  lunch.orders.push_back({"58307", 40});
  // The total of 42 is stored as given. to_json writes the stored total and does not add up the
  // quantities.
  lunch.items.push_back({"Caesar Salad", {{"58307", 40}, {"58308", 2}}, 42});
  cold.entries.emplace_back("Lunch", lunch);
  cold.entries.emplace_back("Breakfast", lunch);
  prep.entries.emplace_back("ZETA", cold);
  prep.entries.emplace_back("ALPHA", cold);
  const std::string text = prep.to_json().dump();
  EXPECT_LT(text.find("ZETA"), text.find("ALPHA"));
  EXPECT_LT(text.find("Lunch"), text.find("Breakfast"));
  EXPECT_NE(
      text.find(R"({"orders":[{"order_no":"58307","guests":40}],"items":[{"name":"Caesar Salad",)"
                R"("quantities":[{"order_no":"58307","qty":40},{"order_no":"58308","qty":2}],)"
                R"("total":42}]})"),
      std::string::npos);
  // find is a linear search for an exact name. It gives a pointer into entries, or nullptr when no
  // entry matches.
  ASSERT_NE(prep.find("ALPHA"), nullptr);
  EXPECT_EQ(prep.find("BETA"), nullptr);
}

}  // namespace
}  // namespace zelvane::model
