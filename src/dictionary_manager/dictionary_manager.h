// DictionaryManager: the persistent item dictionary, one JSON file holding
// per item key the zone last printed for it, the chef's override and the date
// it was last seen. One public operation runs at a time (an internal lock);
// every change rewrites the file before the operation returns. Results are
// copies that the caller owns.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::dictionary_manager {

struct ImportResult {
  bool success = false;
  std::optional<std::string> message;  // set when refused
};

class DictionaryManager {
 public:
  // Answers today's local date as YYYY-MM-DD.
  using TodayFunction = std::function<std::string()>;

  // Reads `dict_path` at once; never fails on the file's content or state.
  // An unreadable file is logged, copied to `dict_path` + ".backup" and the
  // dictionary starts empty.
  explicit DictionaryManager(std::string dict_path);
  // The same with another source of today's date (for tests).
  DictionaryManager(std::string dict_path, TodayFunction today);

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
  // Replaces the whole document. Refuses text that is not JSON, a value
  // that is not an object with "items", and "items" that is not an object
  // of objects.
  ImportResult import_data(const std::string& json_str);

  const std::string& path() const { return path_; }

 private:
  nlohmann::ordered_json _load();
  // Failures are logged, never reported. `durable` syncs to the disk.
  void _save(bool durable);

  // The written form is kept in pieces so that a save re-serialises only
  // the entries that changed: the text before the "items" value, one text
  // per entry (parallel to the items' order) and the text after it.
  void _rebuild_written_form();
  void _rewrite_entry_text(size_t index);
  const std::string& _written_form();

  const std::string path_;
  const TodayFunction today_;
  std::mutex mutex_;
  nlohmann::ordered_json data_;
  std::string head_text_;
  std::vector<std::string> entry_texts_;
  std::string tail_text_;
  std::string written_form_;  // reused between saves to keep its memory
  // Whether the file holds exactly the written form: set by a successful
  // save, cleared by a failed one and by every load.
  bool file_matches_memory_ = false;
};

}  // namespace zelvane::dictionary_manager
