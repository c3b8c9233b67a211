// Paths beside the executable and the exchange of the kept orders.
#include "app/context.h"

#include "app/day_tag.h"

namespace zelvane::app {

Paths Paths::under(const std::string& base_dir) {
  return Paths{base_dir,
               base_dir + "/zelvane.log",
               base_dir + "/config.json",
               base_dir + "/dictionary.json",
               base_dir + "/morvith_logo.png",
               base_dir + "/morvith.ico"};
}

// Starts with an empty list rather than a null pointer, so a reader may dereference current_orders
// before any upload.
KeptOrders::KeptOrders()
    : current_orders_(std::make_shared<const std::vector<model::OrderRecord>>()) {}

// Copies the shared pointer under the lock, so the caller keeps its set alive even after a later
// replace.
KeptOrders::Pair KeptOrders::read() const {
  std::lock_guard lock(mutex_);
  return Pair{current_orders_, current_date_, tag_};
}

std::string KeptOrders::replace(std::vector<model::OrderRecord> orders, std::string date) {
  // The predicate always admits, so the optional always holds a tag.
  return *replace_if([](std::string_view) { return true; }, std::move(orders), std::move(date));
}

std::optional<std::string> KeptOrders::replace_if(
    const std::function<bool(std::string_view)>& admits, std::vector<model::OrderRecord> orders,
    std::string date) {
  // The tag and the shared list are made before the lock. A throw from new_day_tag then leaves the
  // kept values as they were, and the generator is never called while the lock is held.
  std::string tag = new_day_tag();
  auto kept = std::make_shared<const std::vector<model::OrderRecord>>(std::move(orders));
  std::lock_guard lock(mutex_);
  if (!admits(tag_)) return std::nullopt;
  current_orders_ = std::move(kept);
  current_date_ = std::move(date);
  tag_ = tag;
  return tag;
}

}  // namespace zelvane::app
