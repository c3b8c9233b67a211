// Poppler's word boxes span the font's ascent and descent; the baseline is
// found from a calibration page written with the same fonts.
#include "tests/support/report_pdf/pdf_reader.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/temp_file.h"
#include "report_generator/flow/canvas.h"

namespace zelvane::report_generator::testing {
namespace {

std::string utf8_of(const poppler::ustring& text) {
  const auto bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<PdfWord> raw_words(const poppler::document& document, std::vector<PdfPage>* pages) {
  std::vector<PdfWord> words;
  for (int index = 0; index < document.pages(); ++index) {
    std::unique_ptr<poppler::page> page(document.create_page(index));
    const poppler::rectf box = page->page_rect();
    if (pages != nullptr) pages->push_back({box.width(), box.height()});
    for (const poppler::text_box& word : page->text_list(poppler::page::text_list_include_font)) {
      const poppler::rectf bbox = word.bbox();
      PdfWord out;
      out.page = index;
      out.text = utf8_of(word.text());
      out.left = bbox.left();
      out.top = bbox.top();
      out.right = bbox.right();
      out.bottom = bbox.bottom();
      out.font = word.get_font_name();
      out.size = word.get_font_size();
      words.push_back(out);
    }
  }
  return words;
}

// How far below a word's box top its baseline lies, per point of font size.
double baseline_ratio(const std::string& font) {
  static const std::map<std::string, double> ratios = [] {
    constexpr double kBaseline = 700;  // from the lower edge
    const std::string path = platform::make_temp_file("calibration_", ".pdf");
    {
      flow::Canvas canvas;
      canvas.new_page(612, 792);
      canvas.text(100, kBaseline, "Helvetica", 100, {}, "Hg");
      canvas.text(300, kBaseline, "Helvetica-Bold", 100, {}, "Hg");
      canvas.save(path);
    }
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    std::map<std::string, double> found;
    for (const PdfWord& word : raw_words(*document, nullptr)) {
      found[word.font] = ((792 - kBaseline) - word.top) / word.size;
    }
    std::remove(path.c_str());
    return found;
  }();
  const auto it = ratios.find(font);
  if (it == ratios.end()) throw std::runtime_error("no baseline calibration for font " + font);
  return it->second;
}

}  // namespace

std::vector<const PdfWord*> PdfContent::find(const std::string& text) const {
  std::vector<const PdfWord*> found;
  for (const PdfWord& word : words) {
    if (word.text == text) found.push_back(&word);
  }
  return found;
}

const PdfWord& PdfContent::only(const std::string& text) const {
  const auto found = find(text);
  if (found.size() != 1) {
    throw std::runtime_error("\"" + text + "\" appears " + std::to_string(found.size()) + " times");
  }
  return *found.front();
}

std::string PdfContent::page_text(int page) const {
  std::vector<const PdfWord*> on_page;
  for (const PdfWord& word : words) {
    if (word.page == page) on_page.push_back(&word);
  }
  // Lines top to bottom, words left to right; one baseline makes one line.
  std::stable_sort(on_page.begin(), on_page.end(), [](const PdfWord* a, const PdfWord* b) {
    if (std::abs(a->baseline - b->baseline) >= 0.5) return a->baseline < b->baseline;
    return a->left < b->left;
  });
  std::string text;
  const PdfWord* previous = nullptr;
  for (const PdfWord* word : on_page) {
    if (previous != nullptr)
      text += std::abs(previous->baseline - word->baseline) < 0.5 ? " " : "\n";
    text += word->text;
    previous = word;
  }
  return text;
}

PdfContent read_pdf(const std::string& path) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document) throw std::runtime_error("not a readable PDF: " + path);
  PdfContent content;
  content.words = raw_words(*document, &content.pages);
  for (PdfWord& word : content.words)
    word.baseline = word.top + baseline_ratio(word.font) * word.size;
  return content;
}

}  // namespace zelvane::report_generator::testing

// Poppler looks the non-embedded standard fonts up through fontconfig, which
// keeps a few allocations for the life of the process; the leak checker of
// the sanitizer build is told to ignore them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
