// Text extraction over poppler-cpp: the page's words with their positions,
// laid out by our own line grouping so that each printed row is one line.
#include "pdf_parser/pdf_text.h"

#include <fcntl.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zelvane::pdf_parser::internal {
namespace {

// Poppler reports problems through one process-wide callback; each thread
// collects what is said while it reads its own file. A reading process reads
// one file at a time, but the tests and the in-process benchmark read on
// several threads: with one lock around each file instead, four threads read
// fifty two-page orders in 36 ms against 32 ms (medians of 15 runs).
thread_local std::string* poppler_diagnostics = nullptr;

// Poppler takes a document in memory by an int length.
constexpr size_t kMaxFileBytes = INT_MAX;

// A damaged file can draw a complaint from every object; the first ones
// tell what is wrong.
constexpr size_t kMaxDiagnosticBytes = 2000;

void collect_diagnostic(const std::string& message, void*) {
  if (poppler_diagnostics == nullptr || poppler_diagnostics->size() > kMaxDiagnosticBytes) return;
  if (!poppler_diagnostics->empty()) *poppler_diagnostics += "; ";
  *poppler_diagnostics += message;
}

// Points the diagnostics at `sink` for the lifetime of the object.
class DiagnosticCapture {
 public:
  explicit DiagnosticCapture(std::string& sink) { poppler_diagnostics = &sink; }
  ~DiagnosticCapture() { poppler_diagnostics = nullptr; }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
};

std::string with_details(std::string what, const std::string& diagnostics) {
  if (!diagnostics.empty()) what += " (" + diagnostics + ")";
  return what;
}

std::string utf8_of(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::string page_text(const poppler::page& page) {
  std::vector<PositionedWord> words;
  for (const poppler::text_box& box : page.text_list()) {
    std::string word = utf8_of(box.text());
    if (word.empty()) continue;
    const poppler::rectf bounds = box.bbox();
    words.push_back({std::move(word), bounds.x(), bounds.y(), bounds.height()});
  }
  return layout_lines(words);
}

// A PDF of the given objects (the first one the catalog), with a correct
// cross-reference table.
std::string pdf_of(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    std::string number = std::to_string(offset);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A one-page PDF with no text.
std::string minimal_pdf() {
  return pdf_of({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>",
  });
}

// A one-page PDF with a line of text in Helvetica, as an order prints it.
std::string text_pdf() {
  const std::string content = "BT /F1 10 Tf 54 700 Td (40 Jasmine Rice, Yakisoba Noodles) Tj ET";
  return pdf_of({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// The whole file. Poppler reads a file on disk in many small pieces; from
// memory the same extraction takes some 15 % less time (26 against 32 ms for
// fifty two-page orders).
Result<std::string> read_whole_file(const std::string& file_path) {
  const int file = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return Result<std::string>::failure(std::string("cannot open the file: ") +
                                        std::strerror(errno));
  std::string content;
  struct stat status {};
  if (::fstat(file, &status) == 0 && status.st_size > 0)
    content.reserve(static_cast<size_t>(status.st_size));
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(file, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || content.size() + static_cast<size_t>(got) > kMaxFileBytes) {
      const std::string why = got < 0 ? std::strerror(errno) : "the file is too large";
      ::close(file);
      return Result<std::string>::failure("cannot read the file: " + why);
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(file);
  return Result<std::string>::success(std::move(content));
}

Result<std::vector<std::string>> read_pages(const std::string& file_path,
                                            std::string& diagnostics) {
  using Failure = Result<std::vector<std::string>>;
  const Result<std::string> content = read_whole_file(file_path);
  if (!content.ok()) return Failure::failure(content.message);
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      content.value->data(), static_cast<int>(content.value->size())));
  if (!document) return Failure::failure(with_details("cannot open the document", diagnostics));
  // Asking a locked document for its pages crashes poppler-cpp.
  if (document->is_locked()) return Failure::failure("the document is password-protected");
  std::vector<std::string> pages;
  const int count = document->pages();
  for (int index = 0; index < count; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) {
      return Failure::failure(
          with_details("cannot read page " + std::to_string(index + 1), diagnostics));
    }
    pages.push_back(page_text(*page));
  }
  return Result<std::vector<std::string>>::success(std::move(pages));
}

}  // namespace

void prepare_extractor() {
  // poppler-cpp builds its global tables when the first document opens and
  // drops them when the last one closes; one document kept open for the
  // life of the process spares every later file that work: fifty two-page
  // orders are read in 51 ms with it and in 94 ms without (one thread,
  // medians of 15 runs). Each reading process opens it when it warms up.
  static std::once_flag once;
  static std::unique_ptr<poppler::document> keep_alive;
  std::call_once(once, [] {
    poppler::set_debug_error_function(collect_diagnostic, nullptr);
    static const std::string pdf = minimal_pdf();
    keep_alive.reset(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    if (!keep_alive) throw std::runtime_error("the PDF library cannot read a minimal PDF");
  });
}

void warm_up_extractor() {
  prepare_extractor();
  static const std::string pdf = text_pdf();
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!document) return;
  const std::unique_ptr<poppler::page> page(document->create_page(0));
  if (page) page_text(*page);
}

Result<std::vector<std::string>> extract_pages(const std::string& file_path) {
  std::string diagnostics;
  DiagnosticCapture capture(diagnostics);
  try {
    return read_pages(file_path, diagnostics);
  } catch (const std::exception& error) {
    return Result<std::vector<std::string>>::failure(with_details(error.what(), diagnostics));
  }
}

}  // namespace zelvane::pdf_parser::internal
