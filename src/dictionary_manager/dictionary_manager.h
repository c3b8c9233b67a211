// DictionaryManager: the persistent item dictionary, one JSON file holding
// per item key the zone last printed for it, the chef's override and the date
// it was last seen. One public operation runs at a time (an internal lock).
// Every change is written to the file before its operation returns, except
// that record_item leaves the writing to save_records, so that a caller who
// records many items writes the file once. Results are copies that the
// caller owns.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dictionary_manager/file_io.h"

namespace zelvane::dictionary_manager {

// A save's outcome is a Status: success when the dictionary file holds the
// document after a change, else the failure as it was logged ("Failed to
// save dictionary: " and the system's description). A failed save keeps the
// change in memory; the next successful save writes it.
using SaveResult = Status;

// What the chef is told of a failed save: "Not saved to disk: " + failure.
std::string not_saved_warning(const SaveResult& saved);

struct ImportResult {
  bool success = false;
  std::optional<std::string> message;  // set when refused
  SaveResult saved;                    // when accepted: whether it reached the file
};

class DictionaryManager {
 public:
  // Answers today's local date as YYYY-MM-DD.
  using TodayFunction = std::function<std::string()>;

  // Removes the temporary files that a save cut short by the end of the
  // process left beside the file, then reads `dict_path`; never fails on the
  // file's content or state. An unreadable file is logged, copied to
  // `dict_path` + ".backup" and the dictionary starts empty.
  explicit DictionaryManager(std::string dict_path);
  // The same with another source of today's date, and of file operations
  // (for tests).
  DictionaryManager(std::string dict_path, TodayFunction today,
                    internal::FileSystem& files = internal::system_file_system());

  void reload();

  // Records the item and answers its effective zone; then saves, unless the
  // file is still the one this manager last wrote and holds the document.
  std::string process_item(const std::string& item_name, const std::string& pdf_zone);
  // Records the item like process_item but does not save: the next save
  // writes it, whoever makes it. A caller answers for its records only after
  // save_records.
  std::string record_item(const std::string& item_name, const std::string& pdf_zone);
  // Saves unless the file is still the one this manager last wrote and holds
  // the document.
  SaveResult save_records();

  std::optional<std::string> get_zone(const std::string& item_name);
  // The zone that recording the item now would answer (the override in
  // force, else `pdf_zone`), recording nothing.
  std::string zone_in_effect(const std::string& item_name, const std::string& pdf_zone);
  // A number that changes with every change to the document in memory (an
  // item recorded or seen on a new day, an override set or reset, an
  // import, a reload), so that a caller can tell cheaply that the zones in
  // effect may have changed since it last looked. It starts again at each
  // start of the program.
  uint64_t revision();
  // The number of items, without copying them.
  size_t item_count();
  SaveResult set_override(const std::string& item_name, const std::string& zone);
  // Writes nothing (and answers success) when the item is unknown.
  SaveResult reset_override(const std::string& item_name);
  // A copy of the "items" mapping, in the dictionary's order.
  nlohmann::ordered_json get_all_items();

  // The whole document in its written form.
  std::string export_data();
  // Replaces the whole document and saves. Refuses text that is not JSON, a
  // value that is not an object with "items", and "items" that is not an
  // object of objects.
  ImportResult import_data(const std::string& json_str);

  const std::string& path() const { return path_; }

 private:
  nlohmann::ordered_json _load();
  // Failures are logged and answered. `durable` syncs to the disk.
  SaveResult _save(bool durable);
  bool _file_is_current() const;
  std::string _record(const std::string& item_name, const std::string& pdf_zone);
  // Appends an entry to "items" (the key must be new); answers its index.
  size_t _append_item(const std::string& key, nlohmann::ordered_json entry);

  // The written form is kept in pieces so that a save re-serialises only
  // the entries that changed: the text before the "items" value, one text
  // per entry (parallel to the items' order) and the text after it. For
  // 2,000 entries, joining the pieces takes about 30 µs and serialising the
  // whole document afresh about 0.6 ms, 20 times as much (dictionary_bench:
  // BM_JoinCachedEntryTexts, BM_WriteWholeDocument); a chef's override, one
  // changed entry, would pay that on every save.
  void _rebuild_written_form();
  void _rewrite_entry_text(size_t index);
  const std::string& _written_form();

  const std::string path_;
  const TodayFunction today_;
  internal::FileSystem& files_;
  std::mutex mutex_;
  nlohmann::ordered_json data_;
  std::unordered_map<std::string, size_t> index_;  // item key to its place in "items"
  std::string head_text_;
  std::vector<std::string> entry_texts_;
  std::string tail_text_;
  std::string written_form_;  // reused between saves to keep its memory
  // The file as the last successful save left it, while it holds the
  // written form: cleared by every change to the written form, a failed
  // save and a load.
  std::optional<internal::FileIdentity> written_file_;
  uint64_t revision_ = 0;
};

}  // namespace zelvane::dictionary_manager
