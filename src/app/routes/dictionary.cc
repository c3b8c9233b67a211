// The dictionary routes: set or reset an override, export and import the
// whole document, list the items.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/routes/routes.h"
#include "json/json.h"
#include "platform/temp_file.h"
#include "text/text.h"

namespace zelvane::app::routes {
namespace {

constexpr const char* kItemRequired = "Item name required";
constexpr const char* kZoneRequired = "Zone required";
constexpr const char* kNoFile = "No file received";
constexpr const char* kResetAction = "reset";
constexpr const char* kExportPrefix = "dict_";
constexpr const char* kExportSuffix = ".json";
constexpr const char* kExportName = "dictionary.json";

// A member that must be text when present; trimmed.
std::string trimmed_text(const nlohmann::ordered_json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end()) return "";
  return text::trim(found->get<std::string>());
}

// The content as text; throws with the decoder's message when it is not
// UTF-8. A byte-order mark stays as the text's first character.
std::string decode_utf8(const std::string& content) {
  if (const std::optional<size_t> bad = text::first_invalid_utf8(content)) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(content[*bad]));
    throw std::invalid_argument("The file is not UTF-8 text: byte " + std::string(byte) +
                                " at position " + std::to_string(*bad) + " cannot be decoded.");
  }
  return content;
}

// Writes the export to its temporary file; on failure removes what was
// written and throws with the system's cause ("No space left on device").
void write_export(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  int error = file == nullptr ? errno : 0;
  if (file != nullptr) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) error = errno;
    if (std::fclose(file) != 0 && error == 0) error = errno;
  }
  if (error == 0) return;
  std::remove(path.c_str());
  throw std::system_error(error, std::generic_category(), "cannot write " + path);
}

// The answer to a change that was made: success, and a warning when it
// could not be written to the dictionary file (it stays in memory).
web::Response changed(const dictionary_manager::SaveResult& saved) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["success"] = true;
  if (!saved.ok()) body["warning"] = dictionary_manager::not_saved_warning(saved);
  return web::Response::json(body);
}

}  // namespace

web::Response dict_update(Context& context, web::Request& request) {
  if (!signed_in(request)) return not_authenticated();
  const nlohmann::ordered_json body = json_object_body(request, {"item", "zone", "action"});
  const std::string item = trimmed_text(body, "item");
  const std::string zone = trimmed_text(body, "zone");
  const auto action = body.find("action");
  const bool reset = action != body.end() && action->is_string() && *action == kResetAction;

  if (item.empty()) return web::Response::json({{"error", kItemRequired}}, 400);
  if (!reset && zone.empty()) return web::Response::json({{"error", kZoneRequired}}, 400);
  return changed(reset ? context.dictionary.reset_override(item)
                       : context.dictionary.set_override(item, zone));
}

web::Response dict_export(Context& context, web::Request& request) {
  if (!signed_in(request)) return not_authenticated();
  const std::string path = platform::make_temp_file(kExportPrefix, kExportSuffix);
  write_export(path, context.dictionary.export_data());
  return web::Response::temporary_file(path, "application/json", kExportName);
}

web::Response dict_import(Context& context, web::Request& request) {
  if (!signed_in(request)) return not_authenticated();
  const web::FilePart* part = request.file("file");
  if (part == nullptr) return web::Response::json({{"error", kNoFile}}, 400);
  check_document_cost(part->content);
  try {
    const dictionary_manager::ImportResult imported =
        context.dictionary.import_data(decode_utf8(part->content));
    if (imported.success) return changed(imported.saved);
    return web::Response::json({{"error", imported.message.value_or("")}}, 400);
  } catch (const std::exception& failure) {
    return web::Response::json({{"error", failure.what()}}, 400);
  }
}

// Written by our own writer, which knows the numbers that an import may
// have kept as text.
web::Response dict_items(Context& context, web::Request& request) {
  if (!signed_in(request)) return not_authenticated();
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["items"] = context.dictionary.get_all_items();
  return web::Response::json_text(json::write_compact(body));
}

}  // namespace zelvane::app::routes
