// The upload test support: the instance set-up, multipart bodies and PDFs.
#include "tests/http/upload_support.h"

#include <poppler-document.h>
#include <poppler-page.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>

#include "platform/temp_file.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"
#include "tests/support/process_table/process_table.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Writes the pages to a scratch file and returns its bytes.
std::string pdf_bytes(const std::vector<fixture_pdf::Page>& pages) {
  // The bytes are read back while the scratch file object is still in scope; the file's name takes
  // the "fixture_" prefix and ".pdf" suffix.
  const fixture_pdf::ScopedFile file(platform::make_temp_file("fixture_", ".pdf"));
  fixture_pdf::write_pdf(file.path(), pages);
  return read_file(file.path());
}

// Seeded anew from random_device on each call, so every body gets its own boundary of a fixed
// prefix and a 64-bit number; the parts are not scanned for it.
std::string random_boundary() {
  std::mt19937_64 random(std::random_device{}());
  return "----zelvane" + std::to_string(random());
}

}  // namespace

// Reads the whole file as binary bytes, so an empty file gives an empty string; a file that cannot
// be opened throws with its path. The extra parentheses keep the iterator pair from being parsed
// as a function declaration.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Header lines keep a fixed order, and each empty field drops its line; the guests line is always
// there. With the defaults and order_no "70001", the lines are "Catering Order", "Facilities
// Desk", "Order No. 70001" and so on, down to "10 Guests", and the category row reads "Lunch
// Buffet X 10".
std::string order_pdf(const OrderSpec& order) {
  std::vector<std::string> header{"Catering Order"};
  if (!order.contact.empty()) header.push_back(order.contact);
  if (!order.order_no.empty()) header.push_back("Order No. " + order.order_no);
  if (!order.order_date.empty()) header.push_back("Order Date " + order.order_date);
  if (!order.event_time.empty()) header.push_back("Event Time " + order.event_time);
  if (!order.location.empty()) header.push_back("Location " + order.location);
  header.push_back(std::to_string(order.guests) + " Guests");
  std::vector<fixture_pdf::OrderRow> rows;
  if (!order.category.empty()) {
    rows.push_back(
        fixture_pdf::OrderRow::heading(order.category + " X " + std::to_string(order.guests)));
  }
  // Each item becomes one row of quantity, name and zone, with the quantity written as text.
  for (const OrderItemSpec& item : order.items) {
    rows.push_back(fixture_pdf::OrderRow::item(std::to_string(item.qty), item.name, item.zone));
  }
  return pdf_bytes(fixture_pdf::order_pages(header, rows, order.rows_per_page));
}

std::string blank_pdf() { return pdf_bytes({fixture_pdf::Page{}}); }

// Poppler reads the bytes straight from memory; an answer it cannot load throws. Each page's text
// is added as UTF-8 followed by a newline, so a match never joins two pages.
std::string pdf_text(const std::string& pdf) {
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!document) throw std::runtime_error("the answer is not a PDF");
  std::string text;
  for (int index = 0; index < document->pages(); ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    const std::vector<char> utf8 = page->text().to_utf8();
    text.append(utf8.begin(), utf8.end());
    text += '\n';
  }
  return text;
}

// Each part is a delimiter line, a Content-Disposition with the field and file name put in as they
// are, its Content-Type, a blank line and the content. The closing delimiter ends in "--", so an
// empty list gives that line alone.
Multipart multipart(const std::vector<UploadFile>& files) {
  const std::string boundary = random_boundary();
  std::string body;
  for (const UploadFile& file : files) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + file.field + "\"; filename=\"" +
            file.filename + "\"\r\n";
    body += "Content-Type: " + file.content_type + "\r\n\r\n";
    body += file.content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

// The config names the test PIN and a port from free_port_block; a dictionary file is written only
// when one is given, and with none the program starts without it.
Server::Server(const std::string& dictionary) : instance_(std::make_unique<Instance>()) {
  temp_folder_ = instance_->path("tmp");
  fs::create_directory(temp_folder_);
  instance_->write_file("config.json", std::string("{\"pin\": \"") + kTestPin +
                                           "\", \"secret_key\": \"upload-tests\", \"port\": " +
                                           std::to_string(free_port_block(9)) + "}");
  if (!dictionary.empty()) instance_->write_file("dictionary.json", dictionary);
  {
    // TMPDIR is set only around the start, so the started program takes the fresh folder as its
    // temporary folder.
    const ScopedEnvironment tmpdir("TMPDIR", temp_folder_);
    if (!instance_->start())
      throw std::runtime_error("zelvane did not start: " + instance_->standard_error());
  }
  cookie_ = sign_in();
}

// Posts the PIN as a form to /login; an answer without a cookie counts as a refused sign-in and
// throws.
std::string Server::sign_in() const {
  const HttpResponse answer =
      instance_->request("POST", "/login", {{"Content-Type", "application/x-www-form-urlencoded"}},
                         std::string("pin=") + kTestPin);
  const std::string cookie = cookie_from(answer);
  if (cookie.empty()) throw std::runtime_error("sign-in failed");
  return cookie;
}

// Only the top level of the folder is listed, in no set order, matched by name prefix.
std::vector<std::string> Server::temp_files(const std::string& prefix) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp_folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

HttpResponse Server::upload(const std::vector<UploadFile>& files, const std::string& cookie) const {
  return post_multipart("/upload", files, cookie);
}

HttpResponse Server::post_multipart(const std::string& path, const std::vector<UploadFile>& files,
                                    const std::string& cookie) const {
  const Multipart form = multipart(files);
  // An empty cookie stands for this server's own sign-in.
  return instance_->request(
      "POST", path,
      {{"Cookie", cookie.empty() ? cookie_ : cookie}, {"Content-Type", form.content_type}},
      form.body);
}

HttpResponse Server::post_json(const std::string& path, const std::string& json_text,
                               const std::string& cookie) const {
  return instance_->request(
      "POST", path,
      {{"Cookie", cookie.empty() ? cookie_ : cookie}, {"Content-Type", "application/json"}},
      json_text);
}

HttpResponse Server::get(const std::string& path) const {
  return instance_->request("GET", path, {{"Cookie", cookie_}});
}

// Anything but status 200 throws, and at() throws when the body has no "items" key.
nlohmann::ordered_json Server::items() const {
  const HttpResponse answer = get("/dictionary/items");
  if (answer.status != 200) throw std::runtime_error("/dictionary/items failed");
  return body_json(answer).at("items");
}

// Throws on a body that is not JSON; keys keep their order, so comparing dumps also checks key
// order.
nlohmann::ordered_json body_json(const HttpResponse& response) {
  return nlohmann::ordered_json::parse(response.body);
}

}  // namespace zelvane::testing

namespace zelvane::testing {

// Folders are sorted by path so that front() is the same set on every run; entries that are not
// folders are skipped. Each folder needs manifest.json and expected.json, and its files are read
// in manifest order.
std::vector<SampleSet> sample_sets() {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(ZELVANE_SOURCE_DIR) / "tests/fixtures/orders";
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  std::vector<SampleSet> sets;
  for (const fs::path& folder : folders) {
    const auto manifest =
        nlohmann::ordered_json::parse(read_file((folder / "manifest.json").string()));
    SampleSet set{folder.filename().string(),
                  {},
                  nlohmann::ordered_json::parse(read_file((folder / "expected.json").string()))};
    for (const auto& file : manifest.at("files")) {
      const std::string name = file.at("file").get<std::string>();
      set.files.push_back({name, read_file((folder / name).string())});
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

// Compares each child's /proc exe link with the instance's zelvane executable; a child whose link
// cannot be read is skipped.
pid_t running_program(const Instance& instance) {
  namespace fs = std::filesystem;
  const fs::path executable = fs::path(instance.folder()) / "zelvane";
  for (const ProcessEntry& child : children_of(::getpid())) {
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(child.pid) + "/exe", error);
    if (!error && running == executable) return child.pid;
  }
  return -1;
}

// On success the process is already in its own mount namespace, and "/" has been made recursively
// private, so tmpfs mounts made later stay inside it.
std::optional<std::string> private_mounts_unavailable() {
  if (geteuid() != 0) return "mounting a tmpfs needs root";
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace zelvane::testing
