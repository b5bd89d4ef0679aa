// The preview document: one HTML file that holds the pages, their style sheet,
// the header and footer bars, the zoom control and the page script.
#ifndef TYPESETTER_PREVIEW_H_
#define TYPESETTER_PREVIEW_H_

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "typesetter/engine.h"
#include "typesetter/settings.h"

namespace typesetter {

// What the document shows besides the layout. Texts are UTF-8 display text;
// the document escapes them.
struct PreviewContent {
  std::string_view filename;  // the manuscript's file name
  std::string_view filepath;  // the manuscript's path
  std::string_view doctitle;
  std::string_view author;    // may be empty
  std::string_view docinfo;
  int pageCount = 0;
  std::span<const IndexEntry> index;  // headings of levels 2 to 6, in order
  std::string_view warnings;       // warning lines, without a line feed after the last
  std::tm time{};             // local time of the run, shown in the header
  std::string_view moreStyle;  // style rules the pages need beyond the book's own
};

// The whole preview document around `pages`, the document buffer, whose
// pages stand at `places`. The first pages are placed as they are; the
// content of later ones goes into a compressed payload that the page script
// builds from, and their empty sections into a table from which it makes them.
std::string previewDocument(const Layout& layout, const PreviewContent& content, std::string pages,
                            std::span<const PagePlace> places);

// The page script with the layout's values and the warning alert filled in;
// `laterFrom` is the index of the first section whose content waits in the
// payload after the script (-1: every page is mark-up); `laterTable` the
// JavaScript value from which the script makes the later sections (null: they
// are mark-up).
std::string pageScript(const Layout& layout, std::string_view warnings, int laterFrom = -1,
                       std::string_view laterTable = "null");

}  // namespace typesetter

#endif  // TYPESETTER_PREVIEW_H_
