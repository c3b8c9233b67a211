// Test support shared by the report tests: a scratch folder, a small PNG and
// prep data built from a compact description.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/prep_data.h"

namespace zelvane::report_generator::testing {

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// Writes a 2 x 2 PNG to `path`.
void write_png(const std::string& path);

// A category of `item_count` items named "<prefix> 1", "<prefix> 2", ...
// with orders "5101" (40 guests) and "5102" (25).
model::CategoryData category_with_items(const std::string& prefix, int item_count);

}  // namespace zelvane::report_generator::testing
