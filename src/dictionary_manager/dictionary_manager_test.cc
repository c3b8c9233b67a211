// Zone resolution and the chef's overrides: the per-item operations, their
// effect on the file, and their behaviour under concurrent use.
#include <functional>
#include <thread>

#include "json/json.h"
#include "tests/support/dictionary_test_support.h"

namespace zelvane::dictionary_manager {
namespace {

using Json = nlohmann::ordered_json;

// Looks the entry up under an already-normalized key in a fresh copy of all items. `at` throws if
// the key is absent, so a step that failed to create the entry fails the test instead of comparing
// against null.
Json entry_of(DictionaryManager& dictionary, const std::string& key) {
  return dictionary.get_all_items().at(key);
}

// Keys come back in document order, because ordered_json keeps insertion order. Comparing with a
// vector therefore checks both which keys exist and the order they were added in.
std::vector<std::string> keys_of(const Json& items) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : items.items()) keys.push_back(key);
  return keys;
}

// Members are built in the order default_zone, chef_override, last_seen. With ordered_json, object
// equality compares members in sequence, so a stored entry only matches if its members are in this
// order too.
Json entry(const Json& default_zone, const Json& chef_override, const std::string& last_seen) {
  return Json{
      {"default_zone", default_zone}, {"chef_override", chef_override}, {"last_seen", last_seen}};
}

// The file always holds the document after the last operation, in the
// written form that the export also gives.
void expect_file_matches(DictionaryManager& dictionary, const std::string& path) {
  // The file is read in binary mode so its bytes are compared exactly, with no newline
  // translation.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), dictionary.export_data());
  // Parsing the file and writing it back must give the same bytes. That shows the file is in the
  // canonical written form and not merely equivalent JSON.
  const json::ReadResult parsed = json::read(content.str());
  // ASSERT returns from this helper on a parse failure, so `*parsed.value` below is only reached
  // when a value exists.
  ASSERT_TRUE(parsed.ok()) << parsed.error.description();
  EXPECT_EQ(json::write(*parsed.value), content.str());
  EXPECT_EQ(parsed.value->at("items"), dictionary.get_all_items());
}

using DictionaryManagerTest = DictionaryTest;

// One call in the life of an item, the item's entry after it and the zone
// that `get_zone` then answers; `result` is what `process_item` returns.
struct HistoryStep {
  // Selects which dictionary method the step drives. Only kProcess compares `result`; for the
  // other two calls it stays nullopt and is ignored.
  enum Call { kProcess, kSetOverride, kResetOverride };
  std::string today;
  Call call;
  std::string name;
  std::string zone;  // the printed zone or the chef's zone
  std::optional<std::string> result;
  // This is checked under the key passed to run_history, not under `name`, because the steps spell
  // the same item with different case and blanks.
  Json entry;
  std::string effective_zone;
};

// Before each call, the fixture's day is set so that last_seen records the step's day. After each
// call, both the stored entry and the zone that get_zone answers are checked. SCOPED_TRACE numbers
// the steps from 1 so a failure names its step.
void run_history(std::string& today, DictionaryManager& dictionary, const std::string& key,
                 const std::vector<HistoryStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const HistoryStep& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    // `today` refers to the fixture's today_, which the dictionary's clock lambda reads on every
    // call, so assigning it moves the dictionary's date.
    today = step.today;
    switch (step.call) {
      case HistoryStep::kProcess:
        EXPECT_EQ(dictionary.process_item(step.name, step.zone), step.result);
        break;
      case HistoryStep::kSetOverride:
        dictionary.set_override(step.name, step.zone);
        break;
      case HistoryStep::kResetOverride:
        dictionary.reset_override(step.name);
        break;
    }
    EXPECT_EQ(entry_of(dictionary, key), step.entry);
    EXPECT_EQ(dictionary.get_zone(step.name), step.effective_zone);
  }
  // A single item after all steps shows that every spelling of the name folded into one key.
  EXPECT_EQ(dictionary.get_all_items().size(), 1u);
}

// Three consecutive days; kDay1 equals the fixture's starting day, so entries made before any
// assignment carry it.
constexpr const char* kDay1 = "2026-03-03";
constexpr const char* kDay2 = "2026-03-04";
constexpr const char* kDay3 = "2026-03-05";

// Step 3 shows that a printed zone seen while an override is set is neither answered nor stored:
// default_zone stays HOT LINE and only last_seen moves to kDay2. After the reset in step 4 the old
// default is back in effect, and in step 5 the new printed zone replaces it.
TEST_F(DictionaryManagerTest, HistoryOfAnOverriddenItem) {
  auto dictionary = open();
  // The reset stores JSON null under chef_override instead of removing the member, so the expected
  // entries need an explicit null.
  const Json null = nullptr;
  using S = HistoryStep;
  run_history(today_, *dictionary, "jasmine rice",
              {
                  {kDay1, S::kProcess, "Jasmine Rice", "HOT LINE", "HOT LINE",
                   entry("HOT LINE", null, kDay1), "HOT LINE"},
                  {kDay1, S::kSetOverride, "Jasmine Rice", "COLD LINE", std::nullopt,
                   entry("HOT LINE", "COLD LINE", kDay1), "COLD LINE"},
                  {kDay2, S::kProcess, " JASMINE RICE", "BAKERY/DESSERT", "COLD LINE",
                   entry("HOT LINE", "COLD LINE", kDay2), "COLD LINE"},
                  {kDay2, S::kResetOverride, "jasmine rice", "", std::nullopt,
                   entry("HOT LINE", null, kDay2), "HOT LINE"},
                  {kDay3, S::kProcess, "Jasmine Rice", "BAKERY/DESSERT", "BAKERY/DESSERT",
                   entry("BAKERY/DESSERT", null, kDay3), "BAKERY/DESSERT"},
              });
  expect_file_matches(*dictionary, path_);
}

// The chef's zone for an item not seen yet also becomes its default.
TEST_F(DictionaryManagerTest, HistoryOfAnOverrideSetBeforeTheItemWasSeen) {
  auto dictionary = open();
  const Json null = nullptr;
  using S = HistoryStep;
  // Setting an override on an unknown item creates an entry with both zones equal and today's
  // date. The reset then leaves that default in place until a later process_item replaces it.
  run_history(today_, *dictionary, "yakisoba noodles",
              {
                  {kDay1, S::kSetOverride, "Yakisoba Noodles", "HOT LINE", std::nullopt,
                   entry("HOT LINE", "HOT LINE", kDay1), "HOT LINE"},
                  {kDay1, S::kResetOverride, "Yakisoba Noodles", "", std::nullopt,
                   entry("HOT LINE", null, kDay1), "HOT LINE"},
                  {kDay2, S::kProcess, "Yakisoba Noodles", "COLD LINE", "COLD LINE",
                   entry("COLD LINE", null, kDay2), "COLD LINE"},
              });
  expect_file_matches(*dictionary, path_);
}

// Four calls give three keys. The first two fold into one key once case and the outer blanks are
// removed. Doubled inner blanks make a separate key, and the last name gets its own lower-cased
// key; keys appear in first-seen order.
TEST_F(DictionaryManagerTest, ItemKeyIsLowerCasedThenTrimmed) {
  auto dictionary = open();
  dictionary->process_item("Jasmine Rice", "HOT LINE");
  dictionary->process_item("\xC2\xA0jasmine rice\t", "HOT LINE");  // no-break space, tab
  dictionary->process_item("Jasmine  Rice", "HOT LINE");           // inner blanks stay
  dictionary->process_item("\xC4\xB0stanbul Kebab", "HOT LINE");   // capital I with dot above
  EXPECT_EQ(keys_of(dictionary->get_all_items()),
            (std::vector<std::string>{"jasmine rice", "jasmine  rice", "i\xCC\x87stanbul kebab"}));
}

// set_override touches only chef_override, even on another day, and stores the text as given
// without folding its case. A later process_item answers the override and only updates last_seen.
TEST_F(DictionaryManagerTest, OverrideChangesNeitherDefaultNorDate) {
  auto dictionary = open();
  dictionary->process_item("Coffee", "BEVERAGES");
  today_ = "2026-03-09";
  dictionary->set_override("coffee", "hot line");  // any text, case kept
  EXPECT_EQ(entry_of(*dictionary, "coffee"), entry("BEVERAGES", "hot line", "2026-03-03"));
  EXPECT_EQ(dictionary->get_zone("Coffee"), "hot line");
  EXPECT_EQ(dictionary->process_item("Coffee", "BEVERAGES"), "hot line");
  EXPECT_EQ(entry_of(*dictionary, "coffee"), entry("BEVERAGES", "hot line", "2026-03-09"));
}

// Resetting an unknown item creates no entry, so there is nothing to save and the file never comes
// into being.
TEST_F(DictionaryManagerTest, ResetOfAnUnknownItemWritesNothing) {
  auto dictionary = open();
  dictionary->reset_override("Nothing Here");
  EXPECT_FALSE(exists(path_));
  EXPECT_EQ(dictionary->get_zone("Nothing Here"), std::nullopt);
  EXPECT_TRUE(dictionary->get_all_items().empty());
}

// Overwriting the file with "stale" lets the following expect_file_matches detect whether the next
// call saved at all. Both a reset with no override to clear and a process_item with a new printed
// zone must rewrite it.
TEST_F(DictionaryManagerTest, EveryChangeRewritesTheFile) {
  auto dictionary = open();
  dictionary->set_override("Soup", "HOT LINE");
  const std::string with_override = read_bytes(path_);
  dictionary->reset_override("Soup");
  EXPECT_NE(read_bytes(path_), with_override);
  // A reset of an item without an override still writes: make the file stale first.
  write_bytes(path_, "stale");
  dictionary->reset_override("soup");
  expect_file_matches(*dictionary, path_);
  write_bytes(path_, "stale");
  dictionary->process_item("Soup", "COLD LINE");
  expect_file_matches(*dictionary, path_);
}

// The renames count stands for the number of saves. A second sighting on the same day with the
// same zone leaves it unchanged; a new day or a new zone bumps it.
TEST_F(DictionaryManagerTest, ProcessItemSkipsARewriteOnlyWhileTheFileIsItsOwn) {
  auto dictionary = open_faulty();
  dictionary->process_item("Soup", "HOT LINE");
  EXPECT_EQ(files_.renames, 1);

  // Seen again on the same day with the same zone: the file already holds
  // the document.
  dictionary->process_item("SOUP ", "HOT LINE");
  EXPECT_EQ(files_.renames, 1);

  // Another day or another printed zone changes the entry and is written.
  today_ = "2026-03-04";
  dictionary->process_item("Soup", "HOT LINE");
  EXPECT_EQ(files_.renames, 2);
  dictionary->process_item("Soup", "COLD LINE");
  EXPECT_EQ(files_.renames, 3);

  // Another program changed the file: the next item writes it again, even
  // one that changes nothing.
  const std::string other_document = R"({"items": {}})";
  // Each change below leaves a file whose device, inode, size or modification time differs from
  // what the dictionary last wrote. The next process_item must notice that and rewrite, even
  // though the entry itself is unchanged.
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"deleted", [&] { std::filesystem::remove(path_); }},
      {"replaced by another file",
       [&] {
         write_bytes(folder_ + "/other.json", other_document);
         // Renaming another file over the path gives it a new inode while the path stays the same.
         std::filesystem::rename(folder_ + "/other.json", path_);
       }},
      {"rewritten in place", [&] { std::ofstream(path_, std::ios::binary) << other_document; }},
      {"rewritten in place to the same size",
       [&] {
         // Opening with in|out and no truncation lets one byte at offset 10 be overwritten while
         // the size stays the same. Only the modification time then reveals the change.
         std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(10);
         file << 'X';
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    dictionary->process_item("Soup", "COLD LINE");
    expect_file_matches(*dictionary, path_);
  }
}

// Removing path_ and making a folder with that name there makes the save for Bread fail. Bread
// then exists only in memory. After the folder is removed, an unchanged Soup must still trigger a
// save so that Bread reaches the file.
TEST_F(DictionaryManagerTest, ProcessItemWritesAgainAfterAFailedSave) {
  auto dictionary = open();
  dictionary->process_item("Soup", "HOT LINE");
  // A folder in the file's place makes the next save fail.
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  dictionary->process_item("Bread", "BAKERY/DESSERT");
  std::filesystem::remove(path_);

  // Nothing changes for this item, but the file is behind the memory.
  dictionary->process_item("Soup", "HOT LINE");
  expect_file_matches(*dictionary, path_);
  EXPECT_TRUE(dictionary->get_all_items().contains("bread"));
}

// The revision tells a caller that zones in effect may have changed: every
// change to the document moves it, and what changes nothing leaves it.
TEST_F(DictionaryManagerTest, RevisionMovesWithEveryChangeOnly) {
  auto dictionary = open();
  dictionary->process_item("Soup", "HOT LINE");
  struct Case {
    const char* what;
    std::function<void(DictionaryManager&)> act;
    bool moves;
  };
  // "the item seen under its override" does not move the revision: the default stays HOT LINE and
  // the day is unchanged. "a refused import" lacks the items member and changes nothing. The final
  // import empties the document, which the item count checks.
  const std::vector<Case> cases = {
      {"the same item seen again", [](auto& d) { d.process_item("soup", "HOT LINE"); }, false},
      {"reading", [](auto& d) { d.get_all_items(), d.zone_in_effect("Soup", "X"); }, false},
      {"an override", [](auto& d) { d.set_override("Soup", "COLD LINE"); }, true},
      {"the item seen under its override", [](auto& d) { d.process_item("Soup", "HOT LINE"); },
       false},
      {"a reset", [](auto& d) { d.reset_override("Soup"); }, true},
      {"another printed zone", [](auto& d) { d.process_item("Soup", "BEVERAGES"); }, true},
      {"a new item", [](auto& d) { d.process_item("Tea", "BEVERAGES"); }, true},
      {"a refused import", [](auto& d) { d.import_data("{}"); }, false},
      {"an import", [](auto& d) { d.import_data(R"({"items": {}})"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = dictionary->revision();
    c.act(*dictionary);
    EXPECT_EQ(dictionary->revision() != before, c.moves);
  }
  EXPECT_EQ(dictionary->item_count(), 0u);
}

TEST_F(DictionaryManagerTest, ZoneInEffectIsWhatARecordWouldAnswer) {
  // The import replaces the whole document, so the override set before it does not survive; only
  // the imported soup override remains.
  auto dictionary = open();
  dictionary->set_override("Soup", "COLD LINE");
  dictionary->import_data(R"({"items": {"soup": {"chef_override": "COLD LINE"}, "tea": {},)"
                          R"( "rice": {"default_zone": "HOT LINE", "chef_override": ""}}})");
  // The cases cover a set override, an empty entry, an empty override with a default, and an
  // unknown name. The preview is taken before record_item, because recording may change the entry
  // it would read.
  for (const char* name : {"Soup", " TEA", "rice", "unknown"}) {
    SCOPED_TRACE(name);
    const std::string preview = dictionary->zone_in_effect(name, "BEVERAGES");
    EXPECT_EQ(preview, dictionary->record_item(name, "BEVERAGES"));
  }
}

// An imported entry may hold empty or non-string values. On resolution these fall through to the
// printed zone. On the next sighting, last_seen and a default_zone that is not a string are
// replaced, while an override is kept as it was.
TEST_F(DictionaryManagerTest, ImportedEntriesOfOtherShapes) {
  auto dictionary = open();
  ASSERT_TRUE(dictionary
                  ->import_data(R"({"items": {
                    "empty override": {"default_zone": "HOT LINE", "chef_override": "", "last_seen": "2026-01-01"},
                    "empty entry": {},
                    "numeric": {"default_zone": 5, "chef_override": 7, "last_seen": 1},
                    "partial": {"chef_override": "PANTRY"}}})")
                  .success);

  // An empty override counts as none.
  EXPECT_EQ(dictionary->get_zone("Empty Override"), "HOT LINE");
  EXPECT_EQ(dictionary->process_item("Empty Override", "COLD LINE"), "COLD LINE");
  EXPECT_EQ(entry_of(*dictionary, "empty override"), entry("COLD LINE", "", "2026-03-03"));

  // An empty entry is not present for resolution, and is replaced in place.
  EXPECT_EQ(dictionary->get_zone("empty entry"), std::nullopt);
  EXPECT_EQ(dictionary->process_item("Empty Entry", "BEVERAGES"), "BEVERAGES");
  EXPECT_EQ(entry_of(*dictionary, "empty entry"), entry("BEVERAGES", nullptr, "2026-03-03"));

  // Values of other types are no override and no zone.
  EXPECT_EQ(dictionary->get_zone("numeric"), std::nullopt);
  EXPECT_EQ(dictionary->process_item("Numeric", "HOT LINE"), "HOT LINE");
  EXPECT_EQ(entry_of(*dictionary, "numeric"), entry("HOT LINE", 7, "2026-03-03"));

  // Members an entry lacked are appended after the ones it has.
  EXPECT_EQ(dictionary->process_item("Partial", "HOT LINE"), "PANTRY");
  // Because PANTRY is in effect, the printed zone is not stored, so no default_zone member is
  // added; only last_seen is appended.
  EXPECT_EQ(entry_of(*dictionary, "partial"),
            (Json{{"chef_override", "PANTRY"}, {"last_seen", "2026-03-03"}}));

  // Rewriting entries does not move their keys: the item order is still the imported one.
  EXPECT_EQ(keys_of(dictionary->get_all_items()),
            (std::vector<std::string>{"empty override", "empty entry", "numeric", "partial"}));
  expect_file_matches(*dictionary, path_);
}

// Unlike an unknown item, an existing empty entry gets only a chef_override member from
// set_override, with no default_zone. A reset on such an entry writes a null override.
TEST_F(DictionaryManagerTest, OverrideAndResetOnAnEmptyEntry) {
  auto dictionary = open();
  ASSERT_TRUE(dictionary->import_data(R"({"items": {"a": {}, "b": {}}})").success);
  dictionary->set_override("A", "HOT LINE");
  dictionary->reset_override("B");
  EXPECT_EQ(dictionary->get_all_items(), (Json{{"a", Json{{"chef_override", "HOT LINE"}}},
                                               {"b", Json{{"chef_override", nullptr}}}}));
  EXPECT_EQ(dictionary->get_zone("a"), "HOT LINE");
  expect_file_matches(*dictionary, path_);
}

// get_all_items hands out a copy. Editing it, including adding "tea" through operator[], does not
// reach the dictionary, and later changes to the dictionary do not reach the copy.
TEST_F(DictionaryManagerTest, AllItemsIsACopy) {
  auto dictionary = open();
  EXPECT_TRUE(dictionary->get_all_items().empty());
  dictionary->process_item("Coffee", "BEVERAGES");
  Json items = dictionary->get_all_items();
  items["coffee"]["chef_override"] = "HOT LINE";
  items["tea"] = Json::object();
  dictionary->process_item("Tea", "BEVERAGES");
  EXPECT_EQ(dictionary->get_zone("coffee"), "BEVERAGES");
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(items["tea"].empty());
}

// Six threads each do twenty rounds. All of them hit the same five shared names while also
// creating twenty names of their own, so the expected total is 5 + 6 * 20 = 125 items.
TEST_F(DictionaryManagerTest, ConcurrentChangesAreNeitherLostNorTorn) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 20;
  constexpr int kSharedItems = 5;
  auto dictionary = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string shared = "Shared " + std::to_string(round % kSharedItems);
        const std::string own = "Item " + std::to_string(t) + "-" + std::to_string(round);
        dictionary->process_item(shared, "HOT LINE");
        dictionary->set_override(shared, "ZONE " + std::to_string(t));
        dictionary->reset_override(shared);
        dictionary->process_item(own, "COLD LINE");
        dictionary->set_override(own, "ZONE " + std::to_string(t));
        // Odd rounds end with a reset, so their entries hold a null override; even rounds keep
        // "ZONE t".
        if (round % 2 == 1) dictionary->reset_override(own);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const Json items = dictionary->get_all_items();
  EXPECT_EQ(items.size(), static_cast<size_t>(kSharedItems + kThreads * kRounds));
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      const Json& own = items.at("item " + std::to_string(t) + "-" + std::to_string(round));
      const Json expected_override =
          round % 2 == 1 ? Json(nullptr) : Json("ZONE " + std::to_string(t));
      EXPECT_EQ(own, entry("COLD LINE", expected_override, "2026-03-03"));
    }
  }
  // The order of the threads' overrides and resets on shared names is not fixed, so only their
  // default zone is checked.
  for (int shared = 0; shared < kSharedItems; ++shared) {
    const Json& entry_json = items.at("shared " + std::to_string(shared));
    EXPECT_EQ(entry_json.at("default_zone"), "HOT LINE");
  }
  expect_file_matches(*dictionary, path_);
  // No leftover temporary files and an empty log show that no save failed or was left half done.
  EXPECT_TRUE(stray_files().empty());
  EXPECT_EQ(log_text(), "");
}

}  // namespace
}  // namespace zelvane::dictionary_manager
