// The dictionary document and its file: the written form, loading with the
// backup of an unreadable file, atomic saves, export and import.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "tests/support/dictionary_test_support.h"
#include "tests/support/example_documents.h"

namespace zelvane::dictionary_manager {
namespace {

using Json = nlohmann::ordered_json;

// The exact written bytes of an empty dictionary. Files and exports are compared byte for byte
// against it.
constexpr const char* kEmptyFile = json::examples::kEmptyDictionary;
constexpr const char* kCoffeeFile = json::examples::kCoffeeDictionary;

using DictionaryFileTest = DictionaryTest;

TEST_F(DictionaryFileTest, WrittenFormOfTheExamples) {
  auto dictionary = open();
  // A new dictionary with no file already exports the empty form. Importing {"items": {}} writes
  // the same bytes to disk.
  EXPECT_EQ(dictionary->export_data(), kEmptyFile);
  ASSERT_TRUE(dictionary->import_data("{\"items\": {}}").success);
  EXPECT_EQ(read_bytes(path_), kEmptyFile);

  // today_ is the date that a processed item records as last_seen, so the written file matches the
  // coffee example.
  today_ = "2026-10-15";
  EXPECT_EQ(dictionary->process_item("Coffee", "BEVERAGES"), "BEVERAGES");
  EXPECT_EQ(read_bytes(path_), kCoffeeFile);
  EXPECT_EQ(dictionary->export_data(), kCoffeeFile);
}

// A missing file is not corruption: nothing is logged and nothing is backed up. The file appears
// only when the first change is saved.
TEST_F(DictionaryFileTest, MissingFileStartsEmptyAndIsCreatedAtTheFirstChange) {
  auto dictionary = open();
  EXPECT_TRUE(dictionary->get_all_items().empty());
  EXPECT_FALSE(exists(path_));
  dictionary->process_item("Coffee", "BEVERAGES");
  EXPECT_TRUE(exists(path_));
  EXPECT_EQ(log_text(), "");

  // After the file is removed, reload() again starts empty and logs nothing.
  std::filesystem::remove(path_);
  dictionary->reload();
  EXPECT_TRUE(dictionary->get_all_items().empty());
  EXPECT_EQ(log_text(), "");
}

TEST_F(DictionaryFileTest, NonAsciiNameRoundTrips) {
  const std::string name =
      "Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9"
      "e \xF0\x9F\x8D\xAE";  // with U+1F36E
  const std::string key =
      "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e \xF0\x9F\x8D\xAE";
  const std::string written_key = "\"cr\\u00e8me br\\u00fbl\\u00e9e \\ud83c\\udf6e\"";
  {
    auto dictionary = open();
    dictionary->set_override(name, "P\xC3\xA2tisserie");
    const std::string file = read_bytes(path_);
    EXPECT_NE(file.find(written_key), std::string::npos) << file;
    EXPECT_NE(file.find("\"P\\u00e2tisserie\""), std::string::npos) << file;
    EXPECT_EQ(file, dictionary->export_data());
  }
  auto reopened = open();
  EXPECT_EQ(reopened->get_zone(name), "P\xC3\xA2tisserie");
  const std::string exported = reopened->export_data();

  std::filesystem::remove(path_);
  auto other = open();
  ASSERT_TRUE(other->import_data(exported).success);
  // Checks the stored key directly, so both lower-casing and the round trip through escapes are
  // verified.
  EXPECT_EQ(other->get_all_items().begin().key(), key);
  EXPECT_EQ(read_bytes(path_), exported);
}

TEST_F(DictionaryFileTest, UnreadableFilesAreBackedUpWithTheirTimes) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string description;
  };
  const Case cases[] = {
      {"empty", "", "Expecting value: line 1 column 1 (char 0)"},
      {"invalid UTF-8", "{\"items\": {\"caf\xE9\": {}}}",
       "Invalid UTF-8 byte 0xe9: line 1 column 16 (char 15)"},
      {"UTF-16", std::string("\xFF\xFE{\0}\0", 6),
       "Invalid UTF-8 byte 0xff: line 1 column 1 (char 0)"},
      {"byte-order mark", "\xEF\xBB\xBF{\"items\": {}}",
       "Unexpected UTF-8 byte-order mark: line 1 column 1 (char 0)"},
      {"array", "[\"items\"]", "the document is not a JSON object"},
      {"number", "42", "the document is not a JSON object"},
      {"null", "null", "the document is not a JSON object"},
      {"trailing text", "{\"items\": {}}\n}", "Extra data: line 2 column 1 (char 14)"},
      {"items not an object", "{\"items\": []}", "'items' is not an object."},
      {"entry not an object", "{\"items\": {\"tea\": \"HOT LINE\"}}",
       "the entry 'tea' in 'items' is not an object."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log_.str("");
    write_bytes(path_, c.bytes);
    ::chmod(path_.c_str(), 0640);
    const struct timespec old_times[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), old_times, 0), 0);
    write_bytes(path_ + ".backup", "an earlier backup");

    auto dictionary = open();
    EXPECT_TRUE(dictionary->get_all_items().empty());
    EXPECT_EQ(log_text(), "error dictionary_manager: Dictionary corrupted, creating backup: " +
                              c.description + "\n");
    // Times first: reading the copy may move its access time.
    struct stat original, backup;
    ASSERT_EQ(::stat(path_.c_str(), &original), 0);
    ASSERT_EQ(::stat((path_ + ".backup").c_str(), &backup), 0);
    // The backup keeps the original's mode and its modification time to the nanosecond, and its
    // access time equals the original's.
    EXPECT_EQ(backup.st_mode & 07777, 0640u);
    EXPECT_EQ(backup.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(backup.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(backup.st_atim.tv_sec, original.st_atim.tv_sec);
    EXPECT_EQ(backup.st_atim.tv_nsec, original.st_atim.tv_nsec);
    EXPECT_EQ(read_bytes(path_ + ".backup"), c.bytes);
    EXPECT_EQ(read_bytes(path_), c.bytes);  // left in place until the next save

    // The first change after a corrupt load starts from empty and overwrites the unreadable file.
    // The backup keeps the unreadable bytes.
    dictionary->process_item("Coffee", "BEVERAGES");
    EXPECT_EQ(dictionary->get_all_items().size(), 1u);
    EXPECT_EQ(read_bytes(path_), dictionary->export_data());
    EXPECT_EQ(read_bytes(path_ + ".backup"), c.bytes);
  }
}

TEST_F(DictionaryFileTest, FolderInPlaceOfTheFile) {
  std::filesystem::create_directory(path_);
  auto dictionary = open();
  EXPECT_TRUE(dictionary->get_all_items().empty());
  // A folder is no file to copy: the failed backup is logged too.
  const std::string is_a_directory = "[Errno 21] Is a directory: '" + path_ + "'";
  // The load is reported, and the backup attempt fails with the same error text. No backup file is
  // made.
  EXPECT_EQ(log_text(),
            "error dictionary_manager: Dictionary corrupted, creating backup: " + is_a_directory +
                "\nerror dictionary_manager: Failed to back up dictionary: " + is_a_directory +
                "\n");
  EXPECT_FALSE(exists(path_ + ".backup"));

  // Saving cannot replace a folder: logged, the change stays in memory, and
  // no temporary file is left behind.
  log_.str("");
  // process_item() still returns the zone when its save fails.
  EXPECT_EQ(dictionary->process_item("Coffee", "BEVERAGES"), "BEVERAGES");
  EXPECT_EQ(
      log_text().rfind(
          "error dictionary_manager: Failed to save dictionary: [Errno 21] Is a directory", 0),
      0u)
      << log_text();
  EXPECT_EQ(dictionary->get_zone("coffee"), "BEVERAGES");
  EXPECT_TRUE(stray_files().empty());

  // Once the folder is gone, the next save writes the whole document.
  std::filesystem::remove(path_);
  // Once the folder is gone, this save also writes the Coffee entry whose save failed, so the
  // reopened file holds two items.
  dictionary->set_override("Tea", "BEVERAGES");
  auto reopened = open();
  EXPECT_EQ(reopened->get_all_items().size(), 2u);
}

TEST_F(DictionaryFileTest, SavesReplaceTheFileAndKeepItsPermissions) {
  auto dictionary = open();
  // The first save creates the file. Its mode is then changed so the next save can be checked
  // against it.
  dictionary->process_item("Coffee", "BEVERAGES");
  ::chmod(path_.c_str(), 0604);
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  dictionary->set_override("Coffee", "HOT LINE");
  struct stat after;
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  // The new file gets the old one's mode although it is a different inode.
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
  EXPECT_TRUE(stray_files().empty());
}

// A link is followed to the file it names, which a save creates when it is
// missing; the link itself is never replaced.
TEST_F(DictionaryFileTest, SavesThroughASymbolicLinkReachItsTarget) {
  struct Case {
    const char* what;
    std::string link_target;  // as stored in the link
    std::string file;         // the file that the save writes, or "" when it fails
    std::string failure;      // the start of the failure
  };
  const std::string kept = folder_ + "/kept";
  // A relative target is resolved against the link's own folder, folder_, not the working
  // directory. A chain of links is followed to its end. A missing folder fails when the temporary
  // file is created, and that file's name appears in the message. A link to itself fails with
  // ELOOP, naming path_.
  const Case cases[] = {
      {"to an existing file", kept + "/existing.json", kept + "/existing.json", ""},
      {"to a missing file", kept + "/new.json", kept + "/new.json", ""},
      {"relative, to a missing file", "kept/relative.json", kept + "/relative.json", ""},
      {"to another link to a missing file", folder_ + "/second-link", kept + "/chained.json", ""},
      {"into a missing folder", folder_ + "/missing/dictionary.json", "",
       "Failed to save dictionary: [Errno 2] No such file or directory: '" + folder_ +
           "/missing/dictionary.json.tmp-"},
      {"to itself", path_, "",
       "Failed to save dictionary: [Errno 40] Too many levels of symbolic links: '" + path_ + "'"},
  };
  std::filesystem::create_directory(kept);
  write_bytes(kept + "/existing.json", kEmptyFile);
  std::filesystem::create_symlink(kept + "/chained.json", folder_ + "/second-link");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.str("");
    // Each case replaces path_ with a fresh link. After the save, the link must still be a link
    // with the same target.
    std::filesystem::remove(path_);
    std::filesystem::create_symlink(c.link_target, path_);

    auto dictionary = open();
    const SaveResult saved = dictionary->set_override("Coffee", "BEVERAGES");
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(std::filesystem::read_symlink(path_), c.link_target);
    if (c.file.empty()) {
      EXPECT_EQ(saved.message.rfind(c.failure, 0), 0u) << saved.message;
    } else {
      EXPECT_TRUE(saved.ok()) << saved.message;
      EXPECT_EQ(read_bytes(c.file), dictionary->export_data());
      // A new manager reading through the link finds the saved zone.
      EXPECT_EQ(open()->get_zone("coffee"), "BEVERAGES");
      EXPECT_EQ(log_text(), "");
    }
  }
}

// A save that fails is answered with the failure as it was logged; the file
// keeps its last content, no temporary file stays, and the change stays in
// memory until a save succeeds.
TEST_F(DictionaryFileTest, AFailedSaveIsReportedAndWrittenByTheNextSave) {
  // The part after "tmp-" varies, so failure messages are checked by their start and their end.
  const std::string temporary = path_ + ".tmp-";
  struct Fault {
    const char* what;
    std::function<void(FaultyFileSystem&)> set;
    std::string description_start;  // after "Failed to save dictionary: "
    std::string description_end;
  };
  struct Change {
    const char* what;
    std::function<SaveResult(DictionaryManager&)> make;
    std::function<void(DictionaryManager&)> expect_made;
  };
  const Fault disk_full = {"disk full",
                           [](FaultyFileSystem& files) {
                             files.write_error = ENOSPC;
                             files.write_budget = 10;
                           },
                           "[Errno 28] No space left on device: '" + temporary, "'"};
  // Every failure names the temporary file. A failed rename names both the temporary file and
  // path_, joined by an arrow.
  const Fault faults[] = {
      disk_full,
      {"sync fails", [](FaultyFileSystem& files) { files.fsync_error = EIO; },
       "[Errno 5] Input/output error: '" + temporary, "'"},
      {"rename fails", [](FaultyFileSystem& files) { files.rename_error = EBUSY; },
       "[Errno 16] Device or resource busy: '" + temporary, "' -> '" + path_ + "'"},
      {"no file can be made in a new folder",
       [](FaultyFileSystem& files) { files.create_error = EMFILE; },
       "[Errno 24] Too many open files: '" + temporary, "'"},
  };
  const Change override_change = {
      "override", [](DictionaryManager& d) { return d.set_override("Coffee", "HOT LINE"); },
      [](DictionaryManager& d) { EXPECT_EQ(d.get_zone("coffee"), "HOT LINE"); }};
  const Change changes[] = {
      override_change,
      {"reset", [](DictionaryManager& d) { return d.reset_override("coffee"); },
       [](DictionaryManager& d) { EXPECT_EQ(d.get_zone("coffee"), "BEVERAGES"); }},
      {"import",
       [](DictionaryManager& d) { return d.import_data(R"({"items": {"tea": {}}})").saved; },
       [](DictionaryManager& d) {
         EXPECT_EQ(d.get_all_items(), (Json{{"tea", Json::object()}}));
       }},
      {"recorded items",
       [](DictionaryManager& d) {
         d.record_item("Tea", "BEVERAGES");
         d.record_item("Rice", "HOT LINE");
         return d.save_records();
       },
       [](DictionaryManager& d) { EXPECT_EQ(d.get_zone("rice"), "HOT LINE"); }},
  };

  // Every fault is tried with the override change, and every change kind with a full disk. That
  // makes 4 + 4 = 8 runs, with override under a full disk run twice.
  std::vector<std::pair<const Fault*, const Change*>> runs;
  for (const Fault& fault : faults) runs.emplace_back(&fault, &override_change);
  for (const Change& change : changes) runs.emplace_back(&disk_full, &change);
  for (const auto& [fault, change] : runs) {
    SCOPED_TRACE(std::string(fault->what) + ", " + change->what);
    std::filesystem::remove(path_);
    files_.heal();
    auto dictionary = open_faulty();
    // The first save creates the file. The COLD LINE override then leaves the file holding a state
    // different from every change tested.
    dictionary->process_item("Coffee", "BEVERAGES");
    if (fault->what == std::string("no file can be made in a new folder")) {
      // With the file present, a failure to create the temporary file falls back to writing in
      // place, which then succeeds. See the next test.
      std::filesystem::remove(path_);  // a file in place could take the save
    } else {
      dictionary->set_override("Coffee", "COLD LINE");
    }
    const std::optional<std::string> before =
        exists(path_) ? std::optional(read_bytes(path_)) : std::nullopt;
    log_.str("");

    fault->set(files_);
    const SaveResult result = change->make(*dictionary);
    const std::string start = "Failed to save dictionary: " + fault->description_start;
    EXPECT_EQ(result.message.rfind(start, 0), 0u) << result.message;
    EXPECT_TRUE(result.message.ends_with(fault->description_end)) << result.message;
    EXPECT_EQ(not_saved_warning(result), "Not saved to disk: " + result.message);
    EXPECT_EQ(log_text(), "error dictionary_manager: " + result.message + "\n");
    // The file is unchanged, or still absent, when the save fails.
    EXPECT_EQ(exists(path_) ? std::optional(read_bytes(path_)) : std::nullopt, before);
    EXPECT_TRUE(stray_files().empty());
    change->expect_made(*dictionary);

    // The next save writes the change, although nothing changed since.
    files_.heal();
    // The save succeeds although nothing changed since the failure, because the failed change is
    // still pending. A fresh manager then sees it.
    EXPECT_TRUE(dictionary->save_records().ok());
    change->expect_made(*open());
  }
}

// When no new file can be made beside the dictionary (a folder that we may
// not write), the file is rewritten where it stands and synced.
TEST_F(DictionaryFileTest, WithoutANewFileTheFileIsWrittenInPlace) {
  auto dictionary = open_faulty();
  dictionary->process_item("Coffee", "BEVERAGES");
  const auto [inode, modified] = file_stamp(path_);
  // With creation refused, every later save must rewrite the existing file: the inode stays the
  // same and the fsync count rises.
  files_.create_error = EACCES;

  const int fsyncs = files_.fsyncs;
  dictionary->record_item("Tea", "BEVERAGES");
  EXPECT_TRUE(dictionary->save_records().ok());
  EXPECT_EQ(read_bytes(path_), dictionary->export_data());
  EXPECT_EQ(file_stamp(path_).first, inode);
  EXPECT_GT(files_.fsyncs, fsyncs);
  // A shorter document leaves nothing of the longer one behind.
  EXPECT_TRUE(dictionary->import_data(R"({"items": {}})").saved.ok());
  // A shorter import truncates the old, longer content.
  EXPECT_EQ(read_bytes(path_), kEmptyFile);
  EXPECT_EQ(log_text(), "");

  // A full disk fails before the old content is touched, and the failure
  // names the file.
  files_.fallocate_error = ENOSPC;
  EXPECT_EQ(dictionary->set_override("Tea", "HOT LINE").message,
            "Failed to save dictionary: [Errno 28] No space left on device: '" + path_ + "'");
  EXPECT_EQ(read_bytes(path_), kEmptyFile);

  // Without a file to write in place, the failure names the file that
  // could not be made.
  std::filesystem::remove(path_);
  // With no file to rewrite, the failure comes from the temporary file, so its name is in the
  // message.
  const std::string failure = dictionary->set_override("Tea", "HOT LINE").message;
  EXPECT_EQ(failure.rfind(
                "Failed to save dictionary: [Errno 13] Permission denied: '" + path_ + ".tmp-", 0),
            0u)
      << failure;
  EXPECT_FALSE(exists(path_));
}

// A save cut short by the end of the process leaves its temporary file; the
// next start removes such files, and nothing else.
TEST_F(DictionaryFileTest, StartRemovesLeftoverTemporaryFilesOnly) {
  const std::vector<std::string> leftovers = {"dictionary.json.tmp-4242-0",
                                              "dictionary.json.tmp-1-17"};
  const std::vector<std::string> others = {
      "dictionary.json.tmp-",     "dictionary.json.tmp-12",     "dictionary.json.tmp-1-x",
      "dictionary.json.tmp--1",   "dictionary.json.tmp-1-1.js", "other.json.tmp-1-1",
      "xdictionary.json.tmp-1-1", "dictionary.json.backup",
  };
  for (const auto& name : leftovers) write_bytes(folder_ + "/" + name, "{\"items\": {");
  for (const auto& name : others) write_bytes(folder_ + "/" + name, "kept");
  // A folder matching the pattern is kept too; only files are removed.
  std::filesystem::create_directory(folder_ + "/dictionary.json.tmp-3-3");
  // The leftovers hold truncated JSON. The clean load of the real file shows they are never read.
  write_bytes(path_, kCoffeeFile);

  auto dictionary = open();
  EXPECT_EQ(dictionary->export_data(), kCoffeeFile);
  std::vector<std::string> names = stray_files();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = others;
  expected.push_back("dictionary.json.tmp-3-3");
  std::erase(expected, "dictionary.json.backup");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(log_text(), "");

  // Beside the file that a link leads to, where the saves write them.
  std::filesystem::create_directory(folder_ + "/kept");
  std::filesystem::remove(path_);
  // path_ now leads to a file that does not exist yet. Cleaning still looks beside the link's
  // target, not beside path_.
  std::filesystem::create_symlink(folder_ + "/kept/real.json", path_);
  write_bytes(folder_ + "/kept/real.json.tmp-7-7", "{");
  open();
  EXPECT_FALSE(exists(folder_ + "/kept/real.json.tmp-7-7"));
}

// Numbers that no number type holds exactly keep their value: they load,
// import and are written back as they were written.
TEST_F(DictionaryFileTest, NumbersOfAnySizeSurvive) {
  // The first number exceeds 64 bits. 1e400 exceeds the range of a double. The last number is one
  // below the smallest int64. Each must be written back with its digits unchanged, in the same
  // two-space layout.
  const std::string document =
      "{\n  \"serial\": 123456789012345678901234567890,\n  \"items\": {\n    \"tea\": {\n"
      "      \"default_zone\": \"BEVERAGES\",\n      \"weight\": 1e400,\n"
      "      \"offset\": -9223372036854775809\n    }\n  }\n}";
  write_bytes(path_, document);
  auto dictionary = open();
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(dictionary->export_data(), document);
  EXPECT_EQ(dictionary->get_zone("tea"), "BEVERAGES");

  std::filesystem::remove(path_);
  auto other = open();
  ASSERT_TRUE(other->import_data(document).success);
  EXPECT_EQ(read_bytes(path_), document);
}

TEST_F(DictionaryFileTest, ReadOnlyFileIsNotReplaced) {
  auto dictionary = open();
  dictionary->process_item("Coffee", "BEVERAGES");
  const std::string before = read_bytes(path_);
  ::chmod(path_.c_str(), 0444);

  dictionary->set_override("Coffee", "HOT LINE");
  EXPECT_EQ(log_text(),
            "error dictionary_manager: Failed to save dictionary: [Errno 13] "
            "Permission denied: '" +
                path_ + "'\n");
  EXPECT_EQ(read_bytes(path_), before);
  EXPECT_EQ(dictionary->get_zone("coffee"), "HOT LINE");
  EXPECT_TRUE(stray_files().empty());

  // Writable again: the next save writes the change kept in memory.
  ::chmod(path_.c_str(), 0644);
  // This save also writes the HOT LINE override kept from the failed save.
  dictionary->process_item("Tea", "BEVERAGES");
  auto reopened = open();
  EXPECT_EQ(reopened->get_zone("coffee"), "HOT LINE");
}

TEST_F(DictionaryFileTest, OtherTopLevelMembersSurvive) {
  write_bytes(path_, "{\"version\": 2, \"notes\": {\"by\": \"chef\"}}");
  auto dictionary = open();
  EXPECT_EQ(log_text(), "");
  dictionary->process_item("Coffee", "BEVERAGES");
  // Unknown members keep their place and order, and items is appended after them. The entry gets a
  // null chef_override and the fixture's default date as last_seen.
  EXPECT_EQ(
      read_bytes(path_),
      "{\n  \"version\": 2,\n  \"notes\": {\n    \"by\": \"chef\"\n  },\n  \"items\": {\n"
      "    \"coffee\": {\n      \"default_zone\": \"BEVERAGES\",\n      \"chef_override\": null,\n"
      "      \"last_seen\": \"2026-03-03\"\n    }\n  }\n}");
}

TEST_F(DictionaryFileTest, ImportRefusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Syntax errors get the "Invalid JSON:" prefix with a position, and shape errors get "Invalid
  // dictionary format:". A non-object top level, such as an array or a string, is reported as a
  // missing 'items' key.
  const Case cases[] = {
      {"", "Invalid JSON: Expecting value: line 1 column 1 (char 0)"},
      {"{\"items\": {}", "Invalid JSON: Expecting ',' delimiter: line 1 column 13 (char 12)"},
      {"\xEF\xBB\xBF{\"items\": {}}",
       "Invalid JSON: Unexpected UTF-8 byte-order mark: line 1 column 1 (char 0)"},
      {"{\"version\": 1}", "Invalid dictionary format: missing 'items' key."},
      {"[\"items\"]", "Invalid dictionary format: missing 'items' key."},
      {"\"items\"", "Invalid dictionary format: missing 'items' key."},
      {"{\"items\": null}", "Invalid dictionary format: 'items' is not an object."},
      {"{\"items\": {\"tea\": [1]}}",
       "Invalid dictionary format: the entry 'tea' in 'items' is not an object."},
  };
  auto dictionary = open();
  dictionary->process_item("Coffee", "BEVERAGES");
  const std::string file = read_bytes(path_);
  for (const auto& c : cases) {
    const ImportResult result = dictionary->import_data(c.text);
    EXPECT_FALSE(result.success) << c.text;
    EXPECT_EQ(result.message, c.message) << c.text;
  }
  // After all refusals, both the file and the export are unchanged.
  EXPECT_EQ(read_bytes(path_), file);
  EXPECT_EQ(dictionary->export_data(), file);
}

TEST_F(DictionaryFileTest, ImportReplacesTheWholeDocument) {
  write_bytes(path_, "{\"old\": true, \"items\": {\"coffee\": {\"default_zone\": \"BEVERAGES\"}}}");
  auto dictionary = open();

  const std::string imported =
      R"({"items": {"tea": {"default_zone": "BEVERAGES", "extra": [1.5, 2]}}, "version": 3})";
  const ImportResult result = dictionary->import_data(imported);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, std::nullopt);
  // Import replaces the whole document: "old" is dropped, the imported key order is kept (items
  // before version), and arrays are written one element per line.
  const std::string expected =
      "{\n  \"items\": {\n    \"tea\": {\n      \"default_zone\": \"BEVERAGES\",\n      \"extra\": "
      "[\n"
      "        1.5,\n        2\n      ]\n    }\n  },\n  \"version\": 3\n}";
  EXPECT_EQ(read_bytes(path_), expected);
  EXPECT_EQ(dictionary->get_zone("Coffee"), std::nullopt);

  // The export imported again changes nothing.
  const std::string exported = dictionary->export_data();
  // Importing the export again leaves both the file and the export byte-identical.
  ASSERT_TRUE(dictionary->import_data(exported).success);
  EXPECT_EQ(read_bytes(path_), exported);
  EXPECT_EQ(dictionary->export_data(), exported);

  ASSERT_TRUE(dictionary->import_data("{\"items\": {}}").success);
  EXPECT_EQ(read_bytes(path_), kEmptyFile);
}

TEST_F(DictionaryFileTest, ReloadDropsUnsavedStateAndReadsTheFile) {
  auto dictionary = open();
  dictionary->process_item("Coffee", "BEVERAGES");
  // The file is rewritten behind the manager's back. reload() must drop the unsaved in-memory
  // Coffee entry and take only what the file holds.
  write_bytes(
      path_,
      R"({"items": {"tea": {"default_zone": "HOT LINE", "chef_override": null, "last_seen": "x"}}})");
  dictionary->reload();
  EXPECT_EQ(dictionary->get_zone("coffee"), std::nullopt);
  EXPECT_EQ(dictionary->get_zone("tea"), "HOT LINE");
}

}  // namespace
}  // namespace zelvane::dictionary_manager
