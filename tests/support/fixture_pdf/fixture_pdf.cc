// The fixture PDF writer over libharu, and the helpers for damaged files.
#include "tests/support/fixture_pdf/fixture_pdf.h"

#include <hpdf.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace zelvane::fixture_pdf {
namespace {

// The owner password paired with the caller's user password; tests choose only the user password,
// so every protected fixture shares this one.
constexpr char kOwnerPassword[] = "fixture-owner";

// libharu reports errors through a callback; the first one is kept and
// thrown once control is back in C++.
struct HaruErrors {
  // HPDF_OK means nothing has been recorded yet; check() relies on that.
  HPDF_STATUS code = HPDF_OK;
  HPDF_STATUS detail = 0;
};

// libharu calls this with the pointer given to HPDF_New. Only the first error is kept, so the
// message thrown names the error that started a failure rather than one that followed from it.
void note_error(HPDF_STATUS code, HPDF_STATUS detail, void* user_data) {
  auto* errors = static_cast<HaruErrors*>(user_data);
  if (errors->code == HPDF_OK) {
    errors->code = code;
    errors->detail = detail;
  }
}

// Owns one libharu document and its error record. errors_ is declared before doc_, so its fields
// are initialised before HPDF_New receives its address. Copying is deleted because two copies
// would both run HPDF_Free.
class HaruDocument {
 public:
  HaruDocument() : doc_(HPDF_New(note_error, &errors_)) {
    if (doc_ == nullptr) throw std::runtime_error("libharu: cannot create a document");
  }
  ~HaruDocument() { HPDF_Free(doc_); }
  HaruDocument(const HaruDocument&) = delete;
  HaruDocument& operator=(const HaruDocument&) = delete;

  HPDF_Doc get() const { return doc_; }
  // The record is never cleared, so after one failure every later check throws too, naming its own
  // step. Callers therefore check straight after the step they want named.
  void check(const char* step) const {
    if (errors_.code == HPDF_OK) return;
    // snprintf truncates a long step name, such as a long path in "saving ...", instead of
    // overflowing the 96 bytes.
    char text[96];
    std::snprintf(text, sizeof text, "libharu: %s failed (error 0x%04X, detail %u)", step,
                  static_cast<unsigned>(errors_.code), static_cast<unsigned>(errors_.detail));
    throw std::runtime_error(text);
  }

 private:
  HaruErrors errors_;
  HPDF_Doc doc_;
};

// UTF-8 to the single-byte encoding of the standard fonts (Latin-1 range).
std::string to_latin1(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // ASCII bytes pass through unchanged.
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      continue;
    }
    // Only two-byte sequences are decoded. For example, "é" is C3 A9, which gives ((0x03 << 6) |
    // 0x29) = 0xE9.
    if ((byte & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      const unsigned code =
          ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      // U+0080..U+009F are rejected along with everything above U+00FF, so a three-byte character
      // such as a euro sign ends up at the throw.
      if (code >= 0xA0 && code <= 0xFF) {
        out += static_cast<char>(code);
        ++i;
        continue;
      }
    }
    throw std::runtime_error("fixture_pdf: text outside Latin-1: " + std::string(utf8));
  }
  return out;
}

// A PDF of the given objects (numbered from 1, the first the catalog), with
// a correct cross-reference table.
std::string raw_pdf(const std::vector<std::string>& objects) {
  // The offsets are recorded before each "N 0 obj" is appended, because the cross-reference table
  // must point at the first byte of each object.
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The count includes object 0, the head of the free list, so it is one more than the number of
  // objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    const std::string number = std::to_string(offset);
    // Each entry is padded to ten digits. The first object always follows the 9-byte header, so
    // its entry is "0000000009 00000 n \n".
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  // The /Root entry relies on the caller's rule that object 1 is the catalog.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
  // startxref holds the byte offset of the "xref" keyword taken before the table was written.
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// `head`, `chunk` repeated `count` times and `tail`, deflated as one zlib
// stream.
std::string deflate_repeated(std::string_view head, std::string_view chunk, size_t count,
                             std::string_view tail) {
  // Input is streamed through deflate piece by piece, so only the compressed output is ever held
  // in memory, however large the inflated size.
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("zlib: deflateInit");
  std::string out;
  char buffer[1 << 16];
  // Deflate runs again for as long as it fills the whole 64 KiB buffer, since a full buffer may
  // mean more output is pending.
  auto drain = [&](int flush) {
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  // zlib's next_in is non-const, hence the const_cast; deflate only reads it. Drain returns only
  // once output room is left, which under Z_NO_FLUSH means all of `bytes` was consumed.
  auto feed = [&](std::string_view bytes) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    drain(Z_NO_FLUSH);
  };
  feed(head);
  // With a count of 0 only head and tail are compressed; text_runs_pdf uses this to compress a
  // single string.
  for (size_t i = 0; i < count; ++i) feed(chunk);
  feed(tail);
  // Z_FINISH is drained the same way until the final block and the zlib trailer have been written.
  drain(Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// /Length is the byte count of `data` exactly as given, which means the compressed size for
// filtered streams. The "\nendstream" that follows is not counted.
std::string stream_object(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

constexpr const char* kHelveticaObject =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A catalog, its page tree and one page (object 3) drawing `contents`
// (object 4), with Helvetica as /F1 (object 5) and the given further objects.
std::string one_page_pdf(const std::string& contents, const std::string& extra_resources = "",
                         const std::vector<std::string>& extra_objects = {}) {
  // The order fixes the object numbers: index i becomes object i + 1, which the references 2, 3, 4
  // and 5 depend on.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font "
      "<< /F1 5 0 R >> " +
          extra_resources + " >> >>",
      contents,
      kHelveticaObject,
  };
  // Extra objects are numbered from 6 onwards.
  objects.insert(objects.end(), extra_objects.begin(), extra_objects.end());
  return raw_pdf(objects);
}

}  // namespace

// With a fresh page, the first line gets top 54 and the second gets top 68.
Page& Page::line(std::string text) {
  texts_.push_back({std::move(text), kMargin, next_top_, kFontSize});
  next_top_ += kLeading;
  return *this;
}

// All three columns share one top, and the flow advances by a single leading.
Page& Page::table_row(std::string quantity, std::string name, std::string zone) {
  texts_.push_back({std::move(quantity), kQuantityColumn, next_top_, kFontSize});
  texts_.push_back({std::move(name), kNameColumn, next_top_, kFontSize});
  texts_.push_back({std::move(zone), kZoneColumn, next_top_, kFontSize});
  next_top_ += kLeading;
  return *this;
}

// The flow position next_top_ is left untouched.
Page& Page::text_at(double left, double top, std::string text, double size, Font font) {
  texts_.push_back({std::move(text), left, top, size, font});
  return *this;
}

// write_pdf puts the baseline `size` points below the top. For example, baseline 100 with size 12
// is stored as top 88 and drawn at 792 - 88 - 12 = 692.
Page& Page::text_on_baseline(double left, double baseline, std::string text, double size,
                             Font font) {
  return text_at(left, baseline - size, std::move(text), size, font);
}

Page& Page::skip(double points) {
  next_top_ += points;
  return *this;
}

void write_pdf(const std::string& path, const std::vector<Page>& pages,
               const WriteOptions& options) {
  HaruDocument document;
  HPDF_Doc doc = document.get();
  // Helvetica is loaded even when every text uses DejaVu Sans.
  HPDF_Font helvetica = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
  document.check("loading Helvetica");
  HPDF_Font dejavu_sans = nullptr;  // embedded only when a text asks for it
  for (const Page& source : pages) {
    HPDF_Page page = HPDF_AddPage(doc);
    HPDF_Page_SetWidth(page, kPageWidth);
    HPDF_Page_SetHeight(page, kPageHeight);
    for (const PlacedText& text : source.texts()) {
      // The TrueType font is loaded on first use and then reused on every later page.
      if (text.font == Font::kDejaVuSans && dejavu_sans == nullptr) {
        // HPDF_TRUE embeds the font file in the PDF.
        const char* name = HPDF_LoadTTFontFromFile(doc, kDejaVuSansPath, HPDF_TRUE);
        document.check("loading DejaVu Sans");
        dejavu_sans = HPDF_GetFont(doc, name, "WinAnsiEncoding");
        document.check("loading DejaVu Sans");
      }
      HPDF_Font font = text.font == Font::kDejaVuSans ? dejavu_sans : helvetica;
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(text.size));
      // PDF measures y upwards from the bottom of the page. For example, top 54 with size 10 gives
      // a baseline at 792 - 54 - 10 = 728.
      const double baseline = kPageHeight - text.top - text.size;
      HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(text.left), static_cast<HPDF_REAL>(baseline),
                        to_latin1(text.text).c_str());
      HPDF_Page_EndText(page);
    }
    // Errors from the drawing calls are only checked once per page, so the message names the page
    // step rather than the text that failed.
    document.check("drawing a page");
  }
  if (!options.user_password.empty()) {
    // The key length is 16 bytes, with R3 encryption.
    HPDF_SetPassword(doc, kOwnerPassword, options.user_password.c_str());
    HPDF_SetEncryptionMode(doc, HPDF_ENCRYPT_R3, 16);
    document.check("setting the password");
  }
  // Pages are drawn and encryption is set before saving, because the file is produced only here.
  HPDF_SaveToFile(doc, path.c_str());
  document.check(("saving " + path).c_str());
}

std::vector<Page> order_pages(const std::vector<std::string>& header_lines,
                              const std::vector<OrderRow>& rows, size_t rows_per_page) {
  if (rows_per_page == 0)
    throw std::invalid_argument("fixture_pdf: rows_per_page must be positive");
  // This is a ceiling division. For example, 61 rows at 30 per page give (61 + 29) / 30 = 3 pages.
  // No rows still give one page, holding the header and the table header.
  const size_t page_count = rows.empty() ? 1 : (rows.size() + rows_per_page - 1) / rows_per_page;
  std::vector<Page> pages(page_count);
  for (size_t index = 0; index < page_count; ++index) {
    Page& page = pages[index];
    // Header lines appear only on the first page, followed by one leading of space.
    if (index == 0) {
      for (const std::string& line : header_lines) page.line(line);
      page.skip(kLeading);
    }
    page.table_row("Qty", "Menu/Item", "Zone");
    const size_t first = index * rows_per_page;
    // The rows taken are [first, first + rows_per_page), cut off at the end of the list.
    for (size_t row = first; row < rows.size() && row < first + rows_per_page; ++row) {
      // A heading takes one flowing line at the left margin instead of three columns.
      if (rows[row].is_heading) {
        page.line(rows[row].quantity_or_heading);
      } else {
        page.table_row(rows[row].quantity_or_heading, rows[row].name, rows[row].zone);
      }
    }
    // Top 738 puts the baseline at 792 - 738 - 10 = 44, below the flowing text. text_at leaves the
    // flow alone, so placing the footer last does not matter.
    page.text_at(kMargin, kPageHeight - kMargin,
                 "Page " + std::to_string(index + 1) + " of " + std::to_string(page_count));
    page.text_at(kZoneColumn, kPageHeight - kMargin, "Printed: 03/02/2026 4:05 PM");
  }
  return pages;
}

std::string deflate_bomb_pdf(size_t inflated_bytes) {
  // One text array of one-letter strings: a reader holds the whole array as
  // objects before it draws any of it.
  const std::string element = "(A)";
  // Each element is 3 bytes, so the array inflates to inflated_bytes rounded down to a multiple of
  // 3, plus the head and tail.
  return one_page_pdf(stream_object(
      "/Filter /FlateDecode", deflate_repeated("BT /F1 12 Tf 72 700 Td [", element,
                                               inflated_bytes / element.size(), "] TJ ET\n")));
}

std::string text_runs_pdf(size_t runs) {
  // All on one baseline, a hundredth of a point apart: every run overlaps
  // hundreds of others, which a reader sorts out run by run.
  std::string content = "BT /F1 10 Tf\n";
  for (size_t index = 0; index < runs; ++index) {
    // The x positions cycle through 36.00 to 535.99 in steps of 0.01, so runs beyond 50000 land on
    // positions already used.
    content += "1 0 0 1 " + std::to_string(36 + static_cast<double>(index % 50000) / 100) +
               " 400 Tm (ab) Tj\n";
  }
  content += "ET\n";
  // The whole content is passed as the head with no chunks, so it is compressed in one piece.
  return one_page_pdf(stream_object("/Filter /FlateDecode", deflate_repeated(content, "", 0, "")));
}

std::string nested_forms_pdf(int depth, int copies) {
  // Objects 6 .. 5 + depth are the forms; each draws the next, the last draws text.
  std::vector<std::string> forms;
  // The form at a given level is object 6 + level and draws object 7 + level.
  for (int level = 0; level < depth; ++level) {
    std::string draw;
    std::string resources = "/Font << /F1 5 0 R >>";
    if (level + 1 < depth) {
      // Every level but the last draws the next `copies` times, so the innermost text is drawn
      // copies^(depth - 1) times. For example, depth 4 with 10 copies draws it 1000 times.
      for (int copy = 0; copy < copies; ++copy) draw += "/Fm Do\n";
      resources += " /XObject << /Fm " + std::to_string(7 + level) + " 0 R >>";
    } else {
      draw = "BT /F1 12 Tf 72 700 Td (Nested form) Tj ET\n";
    }
    forms.push_back(stream_object(
        "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + resources + " >>",
        draw));
  }
  // The page content draws object 6 once, through the /Fm name in its resources.
  return one_page_pdf(stream_object("", "/Fm Do\n"), "/XObject << /Fm 6 0 R >>", forms);
}

void write_truncated_copy(const std::string& source, const std::string& target, size_t keep_bytes) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("fixture_pdf: cannot read " + source);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // When keep_bytes is at least the file size, the whole file is copied.
  if (keep_bytes < content.size()) content.resize(keep_bytes);
  write_file(target, content);
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check means a failed flush also throws.
  out.close();
  if (!out) throw std::runtime_error("fixture_pdf: cannot write " + path);
}

ScopedFile::~ScopedFile() {
  // A moved-from ScopedFile holds an empty path and removes nothing; a failed remove is ignored.
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace zelvane::fixture_pdf
