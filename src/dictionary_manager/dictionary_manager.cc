// The dictionary document in memory, its file, and the per-item operations
// that resolve an item's zone and keep the chef's overrides.
#include "dictionary_manager/dictionary_manager.h"

#include <ctime>
#include <utility>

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
constexpr const char* kBackupFailedMessage = "Failed to back up dictionary: {}";
constexpr const char* kSaveFailedPrefix = "Failed to save dictionary: ";
constexpr const char* kNotSavedPrefix = "Not saved to disk: ";
constexpr const char* kLeftoverNotRemovedMessage = "Leftover temporary file not removed: {}";
constexpr const char* kInvalidJsonPrefix = "Invalid JSON: ";
constexpr const char* kMissingItemsMessage = "Invalid dictionary format: missing 'items' key.";
constexpr const char* kInvalidFormatPrefix = "Invalid dictionary format: ";
// Entry texts start with 2 * kEntryLevel spaces, four, and are written at this level, so their
// members line up one level deeper than "items" itself.
constexpr int kEntryLevel = 2;  // entries stand inside the document and "items"

// The YYYY-MM-DD text that last_seen stores; set_member compares it as plain text.
std::string local_today() { return platform::format_local_now("%Y-%m-%d"); }

// Lowercases, then trims, so "  Basil " and "basil" share one entry; every lookup goes through
// this, so changing it would split or merge stored keys.
std::string item_key(const std::string& item_name) { return text::trim(text::to_lower(item_name)); }

// What a missing or unreadable file loads as.
Json empty_document() { return Json{{kItemsKey, Json::object()}}; }

Json new_entry(const std::string& default_zone, const Json& chef_override,
               const std::string& today) {
  // ordered_json keeps insertion order, so each new entry writes default_zone, chef_override and
  // last_seen in this order.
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
  // An empty string, which set_override can store, counts as no override, so the default zone
  // applies again.
  if (zone.empty()) return std::nullopt;
  return zone;
}

// Why the document's "items" cannot serve the per-item operations, if it
// cannot: they need an object whose every entry is an object.
std::optional<std::string> items_shape_problem(const Json& document) {
  // at() throws when "items" is missing, so each caller makes sure it exists first: _load adds it,
  // and import_data refuses a document without it.
  const Json& items = document.at(kItemsKey);
  if (!items.is_object()) return std::string("'items' is not an object.");
  for (const auto& [key, entry] : items.items()) {
    // Only the first entry that is not an object is named.
    if (!entry.is_object()) return "the entry '" + key + "' in 'items' is not an object.";
  }
  return std::nullopt;
}

// Sets the member `key` of `entry` to `value`; answers whether that changed
// the entry.
bool set_member(Json& entry, const char* key, const std::string& value) {
  const auto found = entry.find(key);
  // Only an existing string equal to `value` counts as unchanged; a missing member or one of
  // another type is overwritten and reported as a change.
  if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == value)
    return false;
  entry[key] = value;
  return true;
}

// get_ref throws unless "items" is an object; data_ is only ever replaced by a document that
// passed items_shape_problem, so it holds here.
Json::object_t& items_of(Json& document) { return document[kItemsKey].get_ref<Json::object_t&>(); }

}  // namespace

std::string not_saved_warning(const SaveResult& saved) { return kNotSavedPrefix + saved.message; }

DictionaryManager::DictionaryManager(std::string dict_path)
    : DictionaryManager(std::move(dict_path), local_today) {}

DictionaryManager::DictionaryManager(std::string dict_path, TodayFunction today,
                                     internal::FileSystem& files)
    : path_(std::move(dict_path)), today_(std::move(today)), files_(files) {
  // Leftovers go before the load; a failure to remove one is only logged, and construction goes
  // on.
  for (const std::string& failure : internal::remove_temporary_files(files_, path_)) {
    platform::get_logger(kLoggerName)->warn(kLeftoverNotRemovedMessage, failure);
  }
  data_ = _load();
  _rebuild_written_form();
}

Json DictionaryManager::_load() {
  // A missing file is not treated as corruption: no log, no backup, just an empty dictionary.
  if (!internal::path_exists(path_)) return empty_document();

  std::string problem;
  const Result<std::string> content = internal::read_file(files_, path_);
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
      // A JSON object without "items" is accepted here and given an empty one, whereas import_data
      // refuses it.
      if (!document.contains(kItemsKey)) document[kItemsKey] = Json::object();
      const auto shape = items_shape_problem(document);
      if (!shape) return document;
      problem = *shape;
    }
  }
  // Every failure above ends here: logged, the file copied beside itself with ".backup", and the
  // empty document returned; a failed backup is logged as well, but the dictionary still starts
  // empty.
  const auto logger = platform::get_logger(kLoggerName);
  logger->error(kCorruptedMessage, problem);
  const Result<internal::FileIdentity> backup =
      internal::copy_file_keeping_times(files_, path_, path_ + kBackupSuffix);
  if (!backup.ok()) logger->error(kBackupFailedMessage, backup.message);
  return empty_document();
}

SaveResult DictionaryManager::_save(bool durable) {
  const Result<internal::FileIdentity> written =
      internal::replace_file(files_, path_, _written_form(), durable);
  if (written.ok()) {
    // Keeping the file's identity lets _file_is_current skip later saves while nothing has
    // changed.
    written_file_ = *written.value;
    return {};
  }
  // After a failure the file is not taken to hold the document, so the next process_item or
  // save_records tries again.
  written_file_.reset();
  SaveResult result{kSaveFailedPrefix + written.message};
  platform::get_logger(kLoggerName)->error("{}", result.message);
  return result;
}

// Another program may have replaced, rewritten or removed the file since:
// then it no longer holds the document, whatever this manager last wrote.
bool DictionaryManager::_file_is_current() const {
  // True only when a save has succeeded since the written form last changed and the file at path_
  // still has the identity that save produced.
  return written_file_.has_value() && internal::identity_of(path_) == written_file_;
}

void DictionaryManager::_rebuild_written_form() {
  // The head collects the text up to the "items" value, the tail the text after it; for
  // {"v":1,"items":{…},"x":2} the head ends with "items": and the tail holds the separator, "x": 2
  // and the closing brace, each member on its own line indented two spaces.
  ++revision_;
  head_text_ = "{";
  tail_text_.clear();
  std::string* target = &head_text_;
  bool first = true;
  for (const auto& [key, value] : data_.get_ref<const Json::object_t&>()) {
    *target += first ? "\n  " : ",\n  ";
    first = false;
    json::append_quoted(*target, key);
    *target += ": ";
    // The "items" value is never written here; _written_form puts the entry texts in its place.
    if (key == kItemsKey) {
      target = &tail_text_;
    } else {
      json::append_written(*target, value, 1);
    }
  }
  tail_text_ += "\n}";

  const auto& items = items_of(data_);
  // Rebuilt from scratch, since a load or import may reorder, add or drop entries; the index maps
  // each key to its position in the ordered items.
  index_.clear();
  index_.reserve(items.size());
  entry_texts_.assign(items.size(), std::string());
  for (size_t index = 0; index < items.size(); ++index) {
    index_.emplace(items.begin()[index].first, index);
    _rewrite_entry_text(index);
  }
  // After a load or import the file is not taken to hold the document, so the next save writes it
  // even if nothing else changes.
  written_file_.reset();
}

void DictionaryManager::_rewrite_entry_text(size_t index) {
  // The revision rises on every call, even when the text comes out the same.
  ++revision_;
  const auto& [key, entry] = items_of(data_).begin()[index];
  // After _append_item the vector is one short; this makes room for the new entry.
  if (entry_texts_.size() <= index) entry_texts_.resize(index + 1);
  std::string text(2 * kEntryLevel, ' ');
  json::append_quoted(text, key);
  text += ": ";
  json::append_written(text, entry, kEntryLevel);
  // An unchanged text keeps written_file_, so a later save can still be skipped.
  if (text == entry_texts_[index]) return;
  entry_texts_[index] = std::move(text);
  written_file_.reset();
}

const std::string& DictionaryManager::_written_form() {
  std::string& out = written_form_;
  out.assign(head_text_);
  if (entry_texts_.empty()) {
    // No entries write as "items": {} on one line.
    out += "{}";
  } else {
    // For entries A and B this gives "{\n" + A + ",\n" + B + "\n  }", the closing brace indented
    // to the level of "items".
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

// No entry text is made here; each caller follows with _rewrite_entry_text on the answered index,
// which also grows entry_texts_.
size_t DictionaryManager::_append_item(const std::string& key, Json entry) {
  auto& items = items_of(data_);
  // ordered_map's own insertion searches every key first; the index has
  // already told that the key is new.
  static_cast<Json::object_t::Container&>(items).emplace_back(key, std::move(entry));
  const size_t index = items.size() - 1;
  index_.emplace(key, index);
  return index;
}

void DictionaryManager::reload() {
  std::lock_guard lock(mutex_);
  // Changes not yet saved are lost; the rebuild clears written_file_, so the next save writes
  // again.
  data_ = _load();
  _rebuild_written_form();
}

std::string DictionaryManager::_record(const std::string& item_name, const std::string& pdf_zone) {
  const std::string key = item_key(item_name);
  const std::string today = today_();
  const auto found = index_.find(key);
  if (found == index_.end()) {
    // A new item keeps the printed zone as its default, with no override, and the printed zone is
    // answered.
    _rewrite_entry_text(_append_item(key, new_entry(pdf_zone, nullptr, today)));
    return pdf_zone;
  }
  Json& entry = items_of(data_).begin()[found->second].second;
  std::string zone = pdf_zone;
  bool changed = true;
  // An empty object, which an import can bring, is replaced whole by a fresh entry.
  if (entry.empty()) {
    entry = new_entry(pdf_zone, nullptr, today);
  } else {
    changed = set_member(entry, kLastSeenKey, today);
    // With an override in force the default zone is left alone: default "A", override "B", printed
    // "C" answers "B" and keeps "A".
    if (auto chef_zone = override_in_force(entry)) {
      zone = std::move(*chef_zone);
    } else {
      // set_member stands first so that || never skips it; the other way round, a new last_seen
      // would leave the default zone stale.
      changed = set_member(entry, kDefaultZoneKey, pdf_zone) || changed;
    }
  }
  // An item seen again with the same zone on the same day leaves its text,
  // and so the file, as it was.
  if (changed) _rewrite_entry_text(found->second);
  return zone;
}

std::string DictionaryManager::process_item(const std::string& item_name,
                                            const std::string& pdf_zone) {
  std::lock_guard lock(mutex_);
  std::string zone = _record(item_name, pdf_zone);
  // The outcome is not returned; _save logs a failure and leaves written_file_ cleared, so a later
  // call retries.
  if (!_file_is_current()) _save(false);
  return zone;
}

std::string DictionaryManager::record_item(const std::string& item_name,
                                           const std::string& pdf_zone) {
  std::lock_guard lock(mutex_);
  // Nothing is written; a changed entry text clears written_file_, which makes the next
  // save_records write.
  return _record(item_name, pdf_zone);
}

SaveResult DictionaryManager::save_records() {
  std::lock_guard lock(mutex_);
  if (_file_is_current()) return {};
  return _save(false);
}

std::optional<std::string> DictionaryManager::get_zone(const std::string& item_name) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(item_key(item_name));
  if (found == index_.end()) return std::nullopt;
  const Json& entry = items_of(data_).begin()[found->second].second;
  // An empty entry has no zone.
  if (entry.empty()) return std::nullopt;
  if (auto chef_zone = override_in_force(entry)) return chef_zone;
  const auto zone = entry.find(kDefaultZoneKey);
  // A default_zone that is missing or not text gives no zone.
  if (zone == entry.end() || !zone->is_string()) return std::nullopt;
  return zone->get<std::string>();
}

SaveResult DictionaryManager::set_override(const std::string& item_name, const std::string& zone) {
  std::lock_guard lock(mutex_);
  const std::string key = item_key(item_name);
  const auto found = index_.find(key);
  if (found == index_.end()) {
    // An unknown item gets the zone as both its default and its override, dated today.
    _rewrite_entry_text(_append_item(key, new_entry(zone, zone, today_())));
  } else {
    // Any string is stored, the empty one too, which override_in_force then treats as none; the
    // durable save follows even when the value was already there.
    items_of(data_).begin()[found->second].second[kChefOverrideKey] = zone;
    _rewrite_entry_text(found->second);
  }
  return _save(true);
}

SaveResult DictionaryManager::reset_override(const std::string& item_name) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(item_key(item_name));
  if (found == index_.end()) return {};
  // Null rather than erasing the member, so the entry keeps all three members in their order.
  items_of(data_).begin()[found->second].second[kChefOverrideKey] = nullptr;
  _rewrite_entry_text(found->second);
  return _save(true);
}

std::string DictionaryManager::zone_in_effect(const std::string& item_name,
                                              const std::string& pdf_zone) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(item_key(item_name));
  // Unlike get_zone, the stored default zone is not consulted: without an override the printed
  // zone wins, as _record would answer.
  if (found == index_.end()) return pdf_zone;
  if (auto chef_zone = override_in_force(items_of(data_).begin()[found->second].second))
    return std::move(*chef_zone);
  return pdf_zone;
}

uint64_t DictionaryManager::revision() {
  std::lock_guard lock(mutex_);
  return revision_;
}

size_t DictionaryManager::item_count() {
  std::lock_guard lock(mutex_);
  return items_of(data_).size();
}

Json DictionaryManager::get_all_items() {
  std::lock_guard lock(mutex_);
  return data_[kItemsKey];
}

std::string DictionaryManager::export_data() {
  std::lock_guard lock(mutex_);
  // Joined afresh from the cached pieces on each call; the caller gets a copy of the reused
  // buffer.
  return _written_form();
}

ImportResult DictionaryManager::import_data(const std::string& json_str) {
  std::lock_guard lock(mutex_);
  json::ReadResult parsed = json::read(json_str);
  // Each refusal returns before data_ is touched, so the document in memory and the file stay as
  // they were.
  if (!parsed.ok()) return {false, kInvalidJsonPrefix + parsed.error.description(), {}};
  if (!parsed.value->is_object() || !parsed.value->contains(kItemsKey)) {
    return {false, kMissingItemsMessage, {}};
  }
  if (auto problem = items_shape_problem(*parsed.value))
    return {false, kInvalidFormatPrefix + *problem, {}};

  data_ = std::move(*parsed.value);
  _rebuild_written_form();
  // success is true once the document is replaced, even if the save fails; `saved` tells the two
  // apart.
  return {true, std::nullopt, _save(true)};
}

}  // namespace zelvane::dictionary_manager
