// DictionaryManager: the persistent item dictionary, one JSON file holding
// per item key the zone last printed for it, the chef's override and the date
// it was last seen. One public operation runs at a time (an internal lock);
// every change rewrites the file before the operation returns.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelvane::dictionary_manager {

struct ImportResult {
  bool success = false;
  std::optional<std::string> message;  // set when refused
};

class DictionaryManager {
 public:
  // Reads `dict_path` at once; never fails on the file's content or state.
  explicit DictionaryManager(std::string dict_path);

  void reload();

  // Records the item and answers its effective zone.
  std::string process_item(const std::string& item_name, const std::string& pdf_zone);
  std::optional<std::string> get_zone(const std::string& item_name);
  void set_override(const std::string& item_name, const std::string& zone);
  void reset_override(const std::string& item_name);
  // A copy of the "items" mapping, in the dictionary's order.
  nlohmann::ordered_json get_all_items();

  // The whole document in its written form.
  std::string export_data();
  ImportResult import_data(const std::string& json_str);

  const std::string& path() const { return path_; }

 private:
  nlohmann::ordered_json _load();
  void _save();

  const std::string path_;
  std::mutex mutex_;
  nlohmann::ordered_json data_;
};

}  // namespace zelvane::dictionary_manager
