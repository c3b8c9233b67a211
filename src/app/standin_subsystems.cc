// TEMPORARY stand-in so that the program links until the dictionary and
// report branches are merged; removed then.
#include "dictionary_manager/dictionary_manager.h"
#include "report_generator/report_generator.h"

namespace zelvane::report_generator {
const bool HAS_REPORTLAB = false;
}  // namespace zelvane::report_generator

namespace zelvane::dictionary_manager {
DictionaryManager::DictionaryManager(std::string dict_path) : path_(std::move(dict_path)) {}
nlohmann::ordered_json DictionaryManager::get_all_items() { return nlohmann::ordered_json::object(); }
}  // namespace zelvane::dictionary_manager
