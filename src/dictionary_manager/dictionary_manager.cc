// The dictionary document in memory, its file, and the per-item operations
// that resolve an item's zone and keep the chef's overrides.
#include "dictionary_manager/dictionary_manager.h"

#include <ctime>

#include "dictionary_manager/file_io.h"
#include "json/json.h"
#include "platform/local_time.h"
#include "platform/log.h"
#include "text/text.h"

namespace zelvane::dictionary_manager {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLoggerName = "dictionary_manager";
constexpr const char* kItemsKey = "items";
constexpr const char* kDefaultZoneKey = "default_zone";
constexpr const char* kChefOverrideKey = "chef_override";
constexpr const char* kLastSeenKey = "last_seen";
constexpr const char* kBackupSuffix = ".backup";
constexpr const char* kCorruptedMessage = "Dictionary corrupted, creating backup: {}";
constexpr const char* kSaveFailedMessage = "Failed to save dictionary: {}";
constexpr const char* kInvalidJsonPrefix = "Invalid JSON: ";
constexpr const char* kMissingItemsMessage = "Invalid dictionary format: missing 'items' key.";
constexpr const char* kInvalidFormatPrefix = "Invalid dictionary format: ";
constexpr int kEntryLevel = 2;  // entries stand inside the document and "items"

std::string local_today() { return platform::format_local_now("%Y-%m-%d"); }

std::string item_key(const std::string& item_name) { return text::trim(text::to_lower(item_name)); }

Json empty_document() { return Json{{kItemsKey, Json::object()}}; }

Json new_entry(const std::string& default_zone, const Json& chef_override,
               const std::string& today) {
  Json entry = Json::object();
  entry[kDefaultZoneKey] = default_zone;
  entry[kChefOverrideKey] = chef_override;
  entry[kLastSeenKey] = today;
  return entry;
}

// The override while it is in force: non-empty text. Other kinds of value,
// which only an import can bring, count as none.
std::optional<std::string> override_in_force(const Json& entry) {
  const auto found = entry.find(kChefOverrideKey);
  if (found == entry.end() || !found->is_string()) return std::nullopt;
  const auto& zone = found->get_ref<const std::string&>();
  if (zone.empty()) return std::nullopt;
  return zone;
}

// Why the document's "items" cannot serve the per-item operations, if it
// cannot: they need an object whose every entry is an object.
std::optional<std::string> items_shape_problem(const Json& document) {
  const Json& items = document.at(kItemsKey);
  if (!items.is_object()) return std::string("'items' is not an object.");
  for (const auto& [key, entry] : items.items()) {
    if (!entry.is_object()) return "the entry '" + key + "' in 'items' is not an object.";
  }
  return std::nullopt;
}

Json::object_t& items_of(Json& document) { return document[kItemsKey].get_ref<Json::object_t&>(); }

// Index of `key` among the items, or the item count when it is absent.
size_t find_item(const Json::object_t& items, const std::string& key) {
  size_t index = 0;
  while (index < items.size() && items.begin()[index].first != key) ++index;
  return index;
}

}  // namespace

DictionaryManager::DictionaryManager(std::string dict_path)
    : DictionaryManager(std::move(dict_path), local_today) {}

DictionaryManager::DictionaryManager(std::string dict_path, TodayFunction today)
    : path_(std::move(dict_path)), today_(std::move(today)) {
  data_ = _load();
  _rebuild_written_form();
}

Json DictionaryManager::_load() {
  if (!internal::path_exists(path_)) return empty_document();

  std::string problem;
  const Result<std::string> content = internal::read_file(path_);
  if (!content.ok()) {
    problem = content.message;
  } else {
    json::ReadResult parsed = json::read(*content.value);
    if (!parsed.ok()) {
      problem = parsed.error.description();
    } else if (!parsed.value->is_object()) {
      problem = "the document is not a JSON object";
    } else {
      Json document = std::move(*parsed.value);
      if (!document.contains(kItemsKey)) document[kItemsKey] = Json::object();
      const auto shape = items_shape_problem(document);
      if (!shape) return document;
      problem = *shape;
    }
  }
  platform::get_logger(kLoggerName)->error(kCorruptedMessage, problem);
  internal::copy_file_keeping_times(path_, path_ + kBackupSuffix);
  return empty_document();
}

void DictionaryManager::_save(bool durable) {
  const auto failure = internal::replace_file(path_, _written_form(), durable);
  file_matches_memory_ = !failure.has_value();
  if (failure) platform::get_logger(kLoggerName)->error(kSaveFailedMessage, *failure);
}

void DictionaryManager::_rebuild_written_form() {
  head_text_ = "{";
  tail_text_.clear();
  std::string* target = &head_text_;
  bool first = true;
  for (const auto& [key, value] : data_.get_ref<const Json::object_t&>()) {
    *target += first ? "\n  " : ",\n  ";
    first = false;
    json::append_quoted(*target, key);
    *target += ": ";
    if (key == kItemsKey) {
      target = &tail_text_;
    } else {
      json::append_written(*target, value, 1);
    }
  }
  tail_text_ += "\n}";

  const auto& items = items_of(data_);
  entry_texts_.assign(items.size(), std::string());
  for (size_t index = 0; index < items.size(); ++index) _rewrite_entry_text(index);
}

void DictionaryManager::_rewrite_entry_text(size_t index) {
  const auto& [key, entry] = items_of(data_).begin()[index];
  if (entry_texts_.size() <= index) entry_texts_.resize(index + 1);
  std::string& text = entry_texts_[index];
  text.assign(2 * kEntryLevel, ' ');
  json::append_quoted(text, key);
  text += ": ";
  json::append_written(text, entry, kEntryLevel);
}

const std::string& DictionaryManager::_written_form() {
  std::string& out = written_form_;
  out.assign(head_text_);
  if (entry_texts_.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    for (size_t index = 0; index < entry_texts_.size(); ++index) {
      if (index > 0) out += ",\n";
      out += entry_texts_[index];
    }
    out += "\n  }";
  }
  out += tail_text_;
  return out;
}

void DictionaryManager::reload() {
  std::lock_guard lock(mutex_);
  data_ = _load();
  _rebuild_written_form();
  file_matches_memory_ = false;
}

std::string DictionaryManager::process_item(const std::string& item_name,
                                            const std::string& pdf_zone) {
  std::lock_guard lock(mutex_);
  const std::string key = item_key(item_name);
  const std::string today = today_();
  auto& items = items_of(data_);
  const size_t index = find_item(items, key);
  std::string zone = pdf_zone;
  // An item seen again with the same zone on the same day leaves the written
  // form as it was; rewriting the file then would only repeat its bytes.
  const std::string previous_text = index < entry_texts_.size() ? entry_texts_[index] : "";
  if (index == items.size()) {
    items.emplace(key, new_entry(pdf_zone, nullptr, today));
  } else if (Json& entry = items.begin()[index].second; entry.empty()) {
    entry = new_entry(pdf_zone, nullptr, today);
  } else {
    entry[kLastSeenKey] = today;
    if (auto chef_zone = override_in_force(entry)) {
      zone = std::move(*chef_zone);
    } else {
      entry[kDefaultZoneKey] = pdf_zone;
    }
  }
  _rewrite_entry_text(index);
  if (!file_matches_memory_ || entry_texts_[index] != previous_text) _save(false);
  return zone;
}

std::optional<std::string> DictionaryManager::get_zone(const std::string& item_name) {
  std::lock_guard lock(mutex_);
  const auto& items = items_of(data_);
  const size_t index = find_item(items, item_key(item_name));
  if (index == items.size() || items.begin()[index].second.empty()) return std::nullopt;
  const Json& entry = items.begin()[index].second;
  if (auto chef_zone = override_in_force(entry)) return chef_zone;
  const auto found = entry.find(kDefaultZoneKey);
  if (found == entry.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void DictionaryManager::set_override(const std::string& item_name, const std::string& zone) {
  std::lock_guard lock(mutex_);
  const std::string key = item_key(item_name);
  auto& items = items_of(data_);
  const size_t index = find_item(items, key);
  if (index == items.size()) {
    items.emplace(key, new_entry(zone, zone, today_()));
  } else {
    items.begin()[index].second[kChefOverrideKey] = zone;
  }
  _rewrite_entry_text(index);
  _save(true);
}

void DictionaryManager::reset_override(const std::string& item_name) {
  std::lock_guard lock(mutex_);
  auto& items = items_of(data_);
  const size_t index = find_item(items, item_key(item_name));
  if (index == items.size()) return;
  items.begin()[index].second[kChefOverrideKey] = nullptr;
  _rewrite_entry_text(index);
  _save(true);
}

Json DictionaryManager::get_all_items() {
  std::lock_guard lock(mutex_);
  return data_[kItemsKey];
}

std::string DictionaryManager::export_data() {
  std::lock_guard lock(mutex_);
  return _written_form();
}

ImportResult DictionaryManager::import_data(const std::string& json_str) {
  std::lock_guard lock(mutex_);
  json::ReadResult parsed = json::read(json_str);
  if (!parsed.ok()) return {false, kInvalidJsonPrefix + parsed.error.description()};
  if (!parsed.value->is_object() || !parsed.value->contains(kItemsKey)) {
    return {false, kMissingItemsMessage};
  }
  if (auto problem = items_shape_problem(*parsed.value))
    return {false, kInvalidFormatPrefix + *problem};

  data_ = std::move(*parsed.value);
  _rebuild_written_form();
  _save(true);
  return {true, std::nullopt};
}

}  // namespace zelvane::dictionary_manager
