#include "typesetter/run.h"

#include <ctime>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "typesetter/aozora.h"
#include "typesetter/browser.h"
#include "typesetter/console.h"
#include "typesetter/encoding.h"
#include "typesetter/file_io.h"
#include "typesetter/filetitle.h"
#include "typesetter/manuscript.h"
#include "typesetter/preview.h"
#include "typesetter/markup.h"
#include "typesetter/user_folders.h"
#include "typesetter/utf8.h"

namespace typesetter {
namespace {

constexpr std::string_view kPreviewName = "Tosaqua.html";

// The browser: Chrome under the Windows conventions, otherwise the system's
// command that opens a file in the default browser.
const char* browserProgram(Conventions conventions) {
  if (conventions == Conventions::kWindows) return "chrome";
#if defined(__APPLE__)
  return "open";
#elif defined(_WIN32)
  return "explorer";  // opens a file with the program the system gives its kind
#else
  return "xdg-open";
#endif
}

// Where the preview document goes: the documents folder under the Windows
// conventions, the home folder otherwise. Returns an error text, or an empty
// one with `path` set.
std::string outputPath(Conventions conventions, std::string& path) {
  std::string folder;
  const std::string error = conventions == Conventions::kWindows ? documentsFolder(folder) : homeFolder(folder);
  if (error.empty()) path = folder + kFolderSeparator + std::string(kPreviewName);
  return error;
}

}  // namespace

Conventions conventionsOf(std::string_view filepath) {
  return filepath.size() >= 2 && filepath[0] >= 'A' && filepath[0] <= 'Z' && filepath[1] == ':'
             ? Conventions::kWindows
             : Conventions::kUnix;
}

void normalizeLineEnds(std::u32string& text) {
  size_t to = 0;
  for (size_t from = 0; from < text.size(); ++from) {
    if (text[from] != U'\r') {
      text[to++] = text[from];
      continue;
    }
    text[to++] = U'\n';
    if (from + 1 < text.size() && text[from + 1] == U'\n') ++from;
  }
  text.resize(to);
}

std::string documentInfo(long long charCount, int pageCount, const Settings& settings) {
  std::string docinfo = std::to_string(charCount) + "文字／全" + std::to_string(pageCount) + "頁（" +
                        std::to_string(settings.cpl) + "文字 × " + std::to_string(settings.lpp) + "行";
  if (settings.column > 1) docinfo += " × " + std::to_string(settings.column) + "段";
  return docinfo + "）";
}

std::string completionReport(std::string_view filepath, std::string_view path, std::string_view docinfo,
                             std::string_view warnings, std::string_view leftOut) {
  std::string report = "\n[ プレビュー書出終了 ]\n\n";
  report += "元ファイル : " + std::string(filepath) + "\n";
  report += "書出先HTML: " + std::string(path) + "\n";
  report += std::string(docinfo) + "\n\n";
  report += std::string(warnings) + "\n\n";
  // Annotations that were not carried out, after an empty line of their own.
  if (!leftOut.empty()) report += std::string(leftOut) + "\n";
  return report;
}

namespace {

// Paths and the console follow the conventions: Shift_JIS and cp932 under
// those of Windows, UTF-8 otherwise.
std::u32string decodePath(Conventions conventions, std::string_view bytes) {
  return conventions == Conventions::kWindows ? decodeShiftJis(bytes) : decodeUtf8(bytes);
}
std::string pathText(Conventions conventions, std::string_view bytes) {
  return toUtf8(decodePath(conventions, bytes));
}
std::string consoleText(Conventions conventions, std::string_view utf8) {
  return conventions == Conventions::kWindows ? encodeCp932(utf8) : std::string(utf8);
}

}  // namespace

std::optional<int> preparePreview(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                                  Preview& preview) {
  const Layout layout;
  std::string warnings = layout.pageSizeWarnings();
  if (args.empty() || args[0].empty()) {
    out << "[Error!] ファイルを指定してください\n" << std::flush;
    return 0;
  }
  const std::string& filepathBytes = args[0];
  const Conventions conventions = conventionsOf(filepathBytes);
  const std::u32string filepathText = decodePath(conventions, filepathBytes);
  const std::string filepath = toUtf8(filepathText);

  std::string textBytes = args.size() > 1 ? args[1] : std::string();
  const bool fromFile = textBytes.empty();
  std::string encoding;
  if (fromFile) {
    if (std::string error = readFile(filepathBytes, textBytes, kManuscriptLimit); !error.empty()) {
      err << consoleText(conventions, "typeset: cannot read the manuscript " + filepath + ": " + error + "\n")
          << std::flush;
      return 1;
    }
    const EncodingGuess guess = detectEncoding(textBytes);
    if (guess.failure != GuessFailure::kNone) {
      err << consoleText(conventions, "typeset: cannot detect the encoding of " + filepath + ": " +
                                          std::string(describe(guess.failure)) + "\n")
          << std::flush;
      return 1;
    }
    encoding = guess.encoding;
  }
  if (textBytes.empty()) {
    out << consoleText(conventions, "[Error!] テキストが空です\n") << std::flush;
    return 0;
  }

  // A text passed as an argument is UTF-8, like a file with that verdict.
  std::u32string text = decodeText(textBytes, fromFile ? encoding : kUtf8);
  textBytes = std::string();
  normalizeLineEnds(text);
  const FileTitle names = titleFromPath(filepathText);
  TypesetBook set = typesetManuscript(layout, std::move(text), names.doctitle, names.author);
  std::string leftOut = leftOutReport(set.leftOut);
  EngineResult& book = set.book;
  warnings += book.warnings;
  if (!warnings.empty() && warnings.back() == '\n') warnings.pop_back();

  preview.conventions = conventions;
  preview.encoding = encoding;
  preview.filepath = filepath;
  preview.docinfo = documentInfo(book.charCount, book.pageCount, layout.settings);
  preview.warnings = std::move(warnings);
  preview.leftOut = std::move(leftOut);
  const std::string moreStyle = book.spans ? spanStyle() : std::string();
  const std::string filename = toUtf8(names.filename);
  preview.html = previewDocument(layout, {.filename = filename,
                                          .filepath = preview.filepath,
                                          .doctitle = book.doctitle,
                                          .author = book.author,
                                          .docinfo = preview.docinfo,
                                          .pageCount = book.pageCount,
                                          .index = book.index,
                                          .warnings = preview.warnings,
                                          .time = localTime(std::time(nullptr)),
                                          .moreStyle = moreStyle},
                                 std::move(book.pages), book.places);
  return std::nullopt;
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // What is written before the conventions are chosen is UTF-8.
  const ConsoleCodePage console(!args.empty() && conventionsOf(args[0]) == Conventions::kWindows ? 932 : 65001);
  try {
    Preview preview;
    if (const std::optional<int> status = preparePreview(args, out, err, preview)) return *status;
    const Conventions conventions = preview.conventions;
    // The preview is written before the report, so that a report of success
    // always stands for a preview that is there.
    std::string path;
    std::string error = outputPath(conventions, path);
    // The preview holds the manuscript: nobody may read it who may not read that.
    if (error.empty()) error = writeFileWhole(path, preview.html, derivedMode(args[0], path));
    if (!error.empty()) {
      const std::string where = path.empty() ? "" : " " + pathText(conventions, path);
      err << consoleText(conventions, "typeset: cannot write the preview" + where + ": " + error + "\n")
          << std::flush;
      return 1;
    }
    out << consoleText(conventions,
                       completionReport(preview.filepath, pathText(conventions, path), preview.docinfo,
                                        preview.warnings, preview.leftOut))
        << std::flush;
    startBrowser(browserProgram(conventions), path);
    return 0;
  } catch (const std::exception& e) {
    // The library's own text ("vector::_M_realloc_append") tells the user
    // nothing: the line says what failed, and the text follows as a detail.
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e);
    const std::string what = args.empty() ? std::string() : " " + pathText(conventionsOf(args[0]), args[0]);
    err << consoleText(conventionsOf(args.empty() ? std::string_view() : std::string_view(args[0])),
                       "typeset: cannot typeset" + what + ": " +
                           (memory ? std::string("not enough memory") : "internal error (" + std::string(e.what()) + ")") +
                           "\n")
        << std::flush;
    return 1;
  }
}

}  // namespace typesetter
