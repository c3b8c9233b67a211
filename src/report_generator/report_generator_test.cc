#include <gtest/gtest.h>
#include "report_generator/report_generator.h"
TEST(Smoke, Writes) {
  zelvane::model::PrepData prep;
  zelvane::model::ZoneData zone;
  zelvane::model::CategoryData cat;
  cat.orders = {{"58301", 40}, {"58302", 25}};
  for (int i = 0; i < 5; ++i) cat.items.push_back({"Chicken Teriyaki & Rice <hot> " + std::to_string(i), {{"58301", 2}, {"58302", 3}}, 5});
  zone.entries.emplace_back("Lunch & Brunch", cat);
  zone.entries.emplace_back("Breakfast", cat);
  prep.entries.emplace_back("HOT LINE", zone);
  prep.entries.emplace_back("COLD LINE", zone);
  prep.entries.emplace_back("Patio", zone);
  auto r = zelvane::report_generator::generate_report(prep, "Tue 03/03/2026", {"Patio", "COLD LINE", "HOT LINE"}, std::string(ZELVANE_SOURCE_DIR) + "/static/logo.png");
  ASSERT_TRUE(r.path) << r.text;
  std::printf("%s %s\n", r.path->c_str(), r.text.c_str());
}
