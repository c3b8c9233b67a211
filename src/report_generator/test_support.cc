// Scratch folders, a tiny PNG and prep-data builders for the report tests.
#include "report_generator/test_support.h"

#include <fstream>
#include <random>

namespace zelvane::report_generator::testing {

// The name comes from two random_device draws. temp_directory_path is read once, here, so a later
// change of TMPDIR does not move the folder.
ScratchFolder::ScratchFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("report_test_" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

// The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
// left behind.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Bare names, not paths, of the top level only, in whatever order the directory iterator gives
// them.
std::vector<std::string> ScratchFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

void write_png(const std::string& path) {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
      0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xb8,
      0x63, 0xea, 0x0a, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x27, 0xd2, 0x05, 0x59, 0xa7, 0x30, 0x37,
      0xb1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // Binary mode keeps the bytes from newline translation.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

// Item i gets quantity i for order "5101", 1 for "5102", and i + 1 as its last field; with prefix
// "Dish", item 2 is {"Dish 2", {{"5101", 2}, {"5102", 1}}, 3}.
model::CategoryData category_with_items(const std::string& prefix, int item_count) {
  model::CategoryData category;
  category.orders = {{"5101", 40}, {"5102", 25}};
  for (int i = 1; i <= item_count; ++i) {
    category.items.push_back({prefix + " " + std::to_string(i), {{"5101", i}, {"5102", 1}}, i + 1});
  }
  return category;
}

}  // namespace zelvane::report_generator::testing
