// aozora_sweep FOLDER: typesets every text of a folder as the typesetter's
// run does (read, detect, decode, the whole path to the pages) and prints
// what a reader of the previews would find wrong: texts that fail, pages that
// are not well-formed UTF-8 or mark-up, annotations and ruby left raw on the
// page, title pages without the header's title and author, pages without
// text, and the annotations the reader left out, by kind.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/typesetter/book_reader.h"
#include "tests/typesetter/manuscript_check.h"
#include "typesetter/displaytext.h"
#include "typesetter/encoding.h"
#include "typesetter/file_io.h"
#include "typesetter/filetitle.h"
#include "typesetter/manuscript.h"
#include "typesetter/run.h"
#include "typesetter/utf8.h"

namespace {

using namespace typesetter;
using View = std::u32string_view;

size_t countOf(View text, View what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != View::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

bool isBlank(View line) { return line.find_first_not_of(U" \u3000\t") == View::npos; }

// The header as a reader of the file sees it: the lines before the first
// blank line or rule, the first the title and the last the author. Texts
// whose title or author holds an annotation are not judged.
bool headerOf(View text, std::u32string& title, std::u32string& author) {
  std::vector<View> fields;
  size_t from = 0;
  while (from < text.size() && fields.size() <= 6) {
    size_t end = text.find(U'\n', from);
    if (end == View::npos) end = text.size();
    const View line = text.substr(from, end - from);
    if (isBlank(line) || line.starts_with(U"-----")) break;
    fields.push_back(line);
    from = end + 1;
  }
  if (fields.size() < 2 || fields.size() > 6) return false;
  title = fields.front();
  author = fields.back();
  return title.find(U'［') == View::npos && author.find(U'［') == View::npos;
}

// An annotation's kind: quoted targets, numbers and gaiji descriptions
// taken out, so that the report counts kinds and not places.
std::u32string kindOf(View raw) {
  if (raw.starts_with(U"※")) return U"※［＃外字］";
  std::u32string kind;
  bool inQuote = false, inNumber = false;
  for (char32_t c : raw) {
    if (inQuote) {
      if (c == U'」') inQuote = false, kind += c;
      continue;
    }
    if (c == U'「') {
      inQuote = true;
      kind += c;
      continue;
    }
    const bool digit = (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９') ||
                       View(U"〇一二三四五六七八九十").find(c) != View::npos;
    if (digit) {
      if (!inNumber) kind += U'N';
      inNumber = true;
      continue;
    }
    inNumber = false;
    kind += c;
  }
  if (kind.starts_with(U"［＃（") && kind.ends_with(U"）］")) return U"［＃（訓点送り仮名）］";
  return kind;
}

struct Totals {
  int texts = 0, failures = 0, invalidUtf8 = 0, malformed = 0, rawNotes = 0, rawRuby = 0, titleMissing = 0,
      headers = 0, checkFaults = 0, emptyPages = 0, textsWithEmptyPages = 0, textsLeavingOut = 0;
  long long annotations = 0, leftOut = 0;
  std::map<std::u32string, std::pair<int, std::set<int>>> kinds;  // occurrences, texts
  std::vector<std::string> examples;
};

void note(Totals& t, const std::string& line) {
  if (t.examples.size() < 40) t.examples.push_back(line);
}

void sweepText(const std::filesystem::path& path, int textNo, Totals& t) {
  const std::string name = path.filename().string();
  std::string bytes;
  if (std::string error = readFile(path.string(), bytes, kManuscriptLimit); !error.empty()) {
    ++t.failures;
    note(t, name + ": cannot read: " + error);
    return;
  }
  const EncodingGuess guess = detectEncoding(bytes);
  if (guess.failure != GuessFailure::kNone) {
    ++t.failures;
    note(t, name + ": encoding not detected");
    return;
  }
  std::u32string text = decodeText(bytes, guess.encoding);
  normalizeLineEnds(text);
  const std::u32string source = text;
  const FileTitle names = titleFromPath(decodeUtf8(path.string()));
  const Layout layout;
  TypesetBook set;
  try {
    set = typesetManuscript(layout, std::move(text), names.doctitle, names.author);
  } catch (const std::exception& e) {
    ++t.failures;
    note(t, name + ": stopped: " + e.what());
    return;
  }
  const std::string& pages = set.book.pages;

  if (!isWellFormedUtf8(pages)) {
    ++t.invalidUtf8;
    note(t, name + ": pages are not UTF-8");
  }
  if (const auto faults = testing::checkMarkup(pages); !faults.empty()) {
    ++t.malformed;
    note(t, name + ": mark-up: " + faults.front());
  }
  const testing::Book book = testing::readBook(pages, layout.settings.endofpara);
  if (!book.errors.empty()) {
    ++t.malformed;
    note(t, name + ": pages: " + book.errors.front());
  }

  // Raw annotations and ruby: what the reader should have read, on the
  // page. Double angle brackets that the text codes as gaiji are text.
  const std::u32string seen = testing::bookText(book);
  if (seen.find(U"［＃") != View::npos) {
    ++t.rawNotes;
    note(t, name + ": raw annotation on the page");
  }
  const size_t codedBrackets = countOf(source, U"始め二重山括弧") + countOf(source, U"1-1-52");
  if (countOf(seen, U"《") > codedBrackets) {
    ++t.rawRuby;
    const size_t at = seen.find(U"《");
    const size_t from = at > 12 ? at - 12 : 0;
    note(t, name + ": raw ruby on the page: …" + toUtf8(View(seen).substr(from, 24)) + "…");
  }

  std::u32string title, author;
  if (headerOf(source, title, author)) {
    ++t.headers;
    // The title page: what stands before the first page of text.
    const size_t end = pages.find("<section id=\"page2\"");
    const std::string front = pages.substr(0, end);
    const auto onTitlePage = [&](View s) {
      // The title page sets blanks of a title as line breaks.
      const View first = s.substr(0, s.find_first_of(U" \u3000"));
      return front.find(escapeHtml(toUtf8(first))) != std::string::npos;
    };
    if (!onTitlePage(title) || !onTitlePage(author)) {
      ++t.titleMissing;
      note(t, name + ": title page without " + toUtf8(title) + " / " + toUtf8(author));
    }
  }

  int empty = 0;
  for (const testing::Page& page : book.pages) {
    if (page.literal || page.cls.find("blankpage") != std::string::npos) continue;
    bool any = false;
    for (const testing::Column& c : page.columns)
      for (const testing::Paragraph& p : c.paragraphs)
        if (!isBlank(p.text())) any = true;
    if (!any) ++empty;
  }
  if (empty > 0) {
    ++t.textsWithEmptyPages;
    t.emptyPages += empty;
    note(t, name + ": " + std::to_string(empty) + " pages without text");
  }

  // The checks of the whole path (text whole and in order, line and kinsoku
  // rules, ruby bases, index) on the same manuscript.
  if (const auto c = testing::checkManuscript(layout, source); !c.faults.empty()) {
    ++t.checkFaults;
    note(t, name + ": whole-path check: " + c.faults.front().substr(0, 200));
  }

  t.annotations += static_cast<long long>(countOf(source, U"［＃"));
  t.leftOut += static_cast<long long>(set.leftOut.size());
  if (!set.leftOut.empty()) ++t.textsLeavingOut;
  for (const LeftOutNote& n : set.leftOut) {
    auto& k = t.kinds[kindOf(n.annotation)];
    ++k.first;
    k.second.insert(textNo);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: aozora_sweep FOLDER\n";
    return 2;
  }
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec))
    if (entry.is_regular_file() && entry.path().extension() == ".txt") files.push_back(entry.path());
  if (ec) {
    std::cerr << "aozora_sweep: cannot list " << argv[1] << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end());
  Totals t;
  for (size_t i = 0; i < files.size(); ++i) {
    ++t.texts;
    sweepText(files[i], static_cast<int>(i), t);
  }

  const double share = t.annotations > 0 ? 100.0 * static_cast<double>(t.leftOut) / static_cast<double>(t.annotations) : 0;
  std::printf("texts                      %d\n", t.texts);
  std::printf("failures                   %d\n", t.failures);
  std::printf("invalid UTF-8              %d\n", t.invalidUtf8);
  std::printf("malformed mark-up          %d\n", t.malformed);
  std::printf("raw annotations            %d texts\n", t.rawNotes);
  std::printf("raw ruby                   %d texts\n", t.rawRuby);
  std::printf("title page without header  %d of %d texts with a header\n", t.titleMissing, t.headers);
  std::printf("pages without text         %d in %d texts\n", t.emptyPages, t.textsWithEmptyPages);
  std::printf("whole-path check faults    %d texts\n", t.checkFaults);
  std::printf("annotations left out       %lld of %lld (%.2f %%) in %d texts\n", t.leftOut, t.annotations, share,
              t.textsLeavingOut);
  std::vector<std::pair<std::u32string, std::pair<int, std::set<int>>>> kinds(t.kinds.begin(), t.kinds.end());
  std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  std::printf("top kinds left out (occurrences / texts):\n");
  for (size_t i = 0; i < kinds.size() && i < 25; ++i)
    std::printf("  %6d %4zu  %s\n", kinds[i].second.first, kinds[i].second.second.size(),
                toUtf8(kinds[i].first).c_str());
  std::printf("examples:\n");
  for (const std::string& e : t.examples) std::printf("  %s\n", e.c_str());
  return 0;
}
