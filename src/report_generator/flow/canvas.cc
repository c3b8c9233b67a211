// libharu behind the Canvas. libharu keeps an error on the document until it
// is reset, so every call is followed by a check that turns a pending error
// into a LayoutError and resets it.
#include "report_generator/flow/canvas.h"

#include <hpdf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "report_generator/flow/layout_error.h"
#include "report_generator/flow/png_image.h"

namespace zelvane::report_generator::flow {

// The first libharu error since the last check (part of Canvas::State, so
// not in the anonymous namespace).
struct PendingError {
  HPDF_STATUS code = HPDF_OK;
  HPDF_STATUS detail = 0;
};

namespace {

constexpr const char* kEncoding = "WinAnsiEncoding";
constexpr const char* kStandardFonts[] = {"Helvetica", "Helvetica-Bold"};
// libharu allocates every object separately unless given a pool; with one,
// a long prep list is written several times faster.
constexpr HPDF_UINT kMemoryPoolBytes = 64 * 1024;

// Keeps the first error until the next check; later ones follow from it.
void record_error(HPDF_STATUS code, HPDF_STATUS detail, void* user_data) {
  auto* pending = static_cast<PendingError*>(user_data);
  if (pending->code == HPDF_OK) *pending = {code, detail};
}

std::string describe(HPDF_STATUS code, HPDF_STATUS detail) {
  const char* meaning = "";
  switch (code) {
    case HPDF_FILE_OPEN_ERROR:
      meaning = "the file cannot be opened";
      break;
    case HPDF_FILE_IO_ERROR:
      meaning = "the file cannot be written";
      break;
    case HPDF_FAILD_TO_ALLOC_MEM:
      meaning = "out of memory";
      break;
    case HPDF_INVALID_FONT_NAME:
      meaning = "unknown font";
      break;
    default:
      break;
  }
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "PDF writer error 0x%04X (detail %u)",
                static_cast<unsigned>(code), static_cast<unsigned>(detail));
  std::string text = buffer;
  if (*meaning != '\0') text += std::string(": ") + meaning;
  return text;
}

// A file written with checked writes; a failure names the system's cause
// (a full disk: "No space left on device").
class CheckedFile {
 public:
  explicit CheckedFile(const std::string& path)
      : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) fail(errno);
  }
  ~CheckedFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  void write(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) fail(errno);
  }
  void close() {
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0) fail(errno);
  }

 private:
  [[noreturn]] void fail(int error) const {
    throw LayoutError("writing the PDF to " + path_ + ": " + std::strerror(error));
  }

  std::string path_;
  std::FILE* file_;
};

}  // namespace

struct Canvas::State {
  PendingError pending;
  HPDF_Doc doc = nullptr;
  HPDF_Page page = nullptr;
  std::map<std::string, HPDF_Font> fonts;
  std::map<std::string, HPDF_Image> images;
};

Canvas::Canvas() : state_(std::make_unique<State>()) {
  state_->doc = HPDF_NewEx(record_error, nullptr, nullptr, kMemoryPoolBytes, &state_->pending);
  if (state_->doc == nullptr) throw LayoutError("PDF writer cannot start: out of memory");
  // Streams stay uncompressed: libharu sets up a fresh zlib state for every
  // stream, which made a long prep list several times slower to write, while
  // the file only travels to a browser on the same machine.
  HPDF_SetCompressionMode(state_->doc, HPDF_COMP_NONE);
  check("setting compression");
  for (const char* name : kStandardFonts) {
    state_->fonts[name] = HPDF_GetFont(state_->doc, name, kEncoding);
    check(std::string("loading the font ") + name);
  }
}

Canvas::~Canvas() {
  if (state_->doc != nullptr) HPDF_Free(state_->doc);
}

void Canvas::check(const std::string& step) {
  HPDF_STATUS code = state_->pending.code;
  HPDF_STATUS detail = state_->pending.detail;
  if (code == HPDF_OK) {
    code = HPDF_GetError(state_->doc);
    detail = HPDF_GetErrorDetail(state_->doc);
  }
  if (code == HPDF_OK) return;
  state_->pending = {};
  HPDF_ResetError(state_->doc);
  throw LayoutError(step + ": " + describe(code, detail));
}

void* Canvas::font_handle(const std::string& font) {
  const auto found = state_->fonts.find(font);
  if (found == state_->fonts.end()) throw LayoutError("unknown font \"" + font + "\"");
  return found->second;
}

double Canvas::text_width(const std::string& font, double size, std::string_view win_ansi) {
  if (win_ansi.empty()) return 0;
  auto handle = static_cast<HPDF_Font>(font_handle(font));
  const HPDF_TextWidth width =
      HPDF_Font_TextWidth(handle, reinterpret_cast<const HPDF_BYTE*>(win_ansi.data()),
                          static_cast<HPDF_UINT>(win_ansi.size()));
  check("measuring text");
  return width.width * size / 1000.0;
}

void Canvas::new_page(double width, double height) {
  state_->page = HPDF_AddPage(state_->doc);
  check("adding a page");
  HPDF_Page_SetWidth(state_->page, static_cast<HPDF_REAL>(width));
  HPDF_Page_SetHeight(state_->page, static_cast<HPDF_REAL>(height));
  check("sizing a page");
}

void Canvas::fill_rect(double x, double y, double width, double height, Color color) {
  HPDF_Page page = state_->page;
  HPDF_Page_SetRGBFill(page, color.red, color.green, color.blue);
  HPDF_Page_Rectangle(page, x, y, width, height);
  HPDF_Page_Fill(page);
  check("filling a rectangle");
}

void Canvas::line(double x1, double y1, double x2, double y2, double line_width, Color color) {
  HPDF_Page page = state_->page;
  HPDF_Page_SetLineWidth(page, line_width);
  HPDF_Page_SetRGBStroke(page, color.red, color.green, color.blue);
  HPDF_Page_MoveTo(page, x1, y1);
  HPDF_Page_LineTo(page, x2, y2);
  HPDF_Page_Stroke(page);
  check("drawing a line");
}

void Canvas::text(double x, double y, const std::string& font, double size, Color color,
                  std::string_view win_ansi) {
  if (win_ansi.empty()) return;
  auto handle = static_cast<HPDF_Font>(font_handle(font));
  HPDF_Page page = state_->page;
  const std::string terminated(win_ansi);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, handle, size);
  HPDF_Page_SetRGBFill(page, color.red, color.green, color.blue);
  HPDF_Page_TextOut(page, x, y, terminated.c_str());
  HPDF_Page_EndText(page);
  check("drawing text");
}

void Canvas::image(const std::string& path, double x, double y, double width, double height) {
  auto found = state_->images.find(path);
  if (found == state_->images.end()) {
    const PngPixels pixels = read_png(path);
    HPDF_Image loaded = HPDF_LoadRawImageFromMem(state_->doc, pixels.rgb.data(), pixels.width,
                                                 pixels.height, HPDF_CS_DEVICE_RGB, 8);
    check("reading the image " + path);
    if (!pixels.alpha.empty()) {
      HPDF_Image mask = HPDF_LoadRawImageFromMem(state_->doc, pixels.alpha.data(), pixels.width,
                                                 pixels.height, HPDF_CS_DEVICE_GRAY, 8);
      HPDF_Image_AddSMask(loaded, mask);
      check("reading the transparency of the image " + path);
    }
    found = state_->images.emplace(path, loaded).first;
  }
  HPDF_Page_DrawImage(state_->page, found->second, x, y, width, height);
  check("drawing the image " + path);
}

void Canvas::save(const std::string& path) {
  // The document is serialised in memory and written here rather than by
  // libharu, whose file writer reports a failed write without its cause and
  // misses one that only shows when the file is closed.
  HPDF_SaveToStream(state_->doc);
  HPDF_ResetStream(state_->doc);
  check("writing the PDF");
  CheckedFile file(path);
  HPDF_BYTE buffer[16384];
  while (true) {
    HPDF_UINT32 size = sizeof buffer;
    const HPDF_STATUS status = HPDF_ReadFromStream(state_->doc, buffer, &size);
    // The stream's end comes as an error on the last read.
    const bool end = status == HPDF_STREAM_EOF;
    if (end) {
      state_->pending = {};
      HPDF_ResetError(state_->doc);
    }
    check("writing the PDF");
    file.write(buffer, size);
    if (end) break;
  }
  file.close();
}

}  // namespace zelvane::report_generator::flow
