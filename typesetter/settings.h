// Layout settings of the book and the page geometry derived from them.
//
// The settings are fixed values of the build: `Settings{}` is the book the
// program sets. Tests (and whoever builds another format) change fields with
// designated initializers; the tied flags `donotusepathflag` and
// `startpageisleft` default to `publishmode` as it stands at their definition:
//
//   Layout layout(Settings{.publishmode = 0, .cpl = 40});
//
// `Layout` derives the geometry once, in the fixed order, and is only read
// afterwards.
#ifndef TYPESETTER_SETTINGS_H_
#define TYPESETTER_SETTINGS_H_

#include <array>
#include <string>
#include <string_view>

namespace typesetter {

struct Settings {
  // Modes and tied flags (0 or 1).
  int colormode = 1;
  int spreadmode = 1;
  int publishmode = 1;
  int donotusepathflag = publishmode;
  int startpageisleft = publishmode;

  // Numbers. Lengths in millimetres, type size in Q (0.25 mm).
  double fontsize_q = 11;
  int cpl = 42;
  int lpp = 17;
  int column = 1;
  double pagewidth = 105;
  double pageheight = 148;
  double pagepadding = 4;
  double pagemargin = 4;
  double expansion = 2;
  double h1size = 2;
  double h2size = 2;
  double h3size = 1.5;
  double h4size = 1.2;
  double h5size = 1.2;
  double h6size = 0.9;

  // Texts.
  std::string fontfamily = "'YuMincho', 'Yu Mincho', serif";
  std::string fontfamilysystem = "'HiraKakuProN-W3', 'Meiryo UI', sans-serif";
  std::string unit = "mm";
  std::u32string emph = U"\uFE45";  // ﹅
  std::string endofpara = "&nbsp;<br>";

  // Colour lists: `colormodearray` is chosen by `colormode`.
  std::array<std::string, 4> colormodearray1 = {"black", "white", "lightgray", "solid 1px black"};
  std::array<std::string, 4> colormodearray0 = {"unset", "transparent", "transparent", "none"};
  std::array<std::string, 2> headcolorarray = {"#001133", "white"};

  // Character sets of the notation and the line-breaking rules, each a set of
  // code points written as one string.
  std::u32string emphcanuse = U"・、，．•◦﹅﹆●○▲△◎◉";
  std::u32string hangingChars = U"、。，．";  // may hang at the line end, not begin a line
  std::u32string noStartChars =  // may not begin a line
      U"｝〕〉》」』】〙〗〟’”｠»"
      U"ゝゞーァィゥェォッャュョヮヵヶぁぃぅぇぉっゃゅょゎゕゖㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇷ゚ㇺㇻㇼㇽㇾㇿ々〻"
      U"？！?!‼⁇⁈⁉・：；:;／";
  std::u32string noEndChars = U"｛〔〈《「『【〘〖〝‘“｟«";  // may not end a line
  std::u32string noBreakChars = U"—―─…‥〳〴〵";   // kept together in runs

  const std::array<std::string, 4>& colormodearray() const {
    return colormode ? colormodearray1 : colormodearray0;
  }
};

// Lengths derived from the settings, in millimetres.
struct Geometry {
  double fontsize = 0;
  double lineheight = 0;
  double rubysize = 0;
  double hashirasize = 0;
  double pagepaddingtop = 0;
  double pagepaddingleft = 0;
  double hashiraposleft = 0;
  double hashirapostop = 0;
  double hashiraposbottom = 0;
  double columnspace = 0;
  double columnwidth = 0;
  double columnheight = 0;
  double secbodywidth = 0;
  double secbodyheight = 0;
  double secbodymargintop = 0;
  double secbodymarginleft = 0;
  double articlewidth = 0;
};

// Derives the geometry in its fixed order, with the fall-backs that shrink
// the paddings (and then the body) of a page that is too small.
Geometry deriveGeometry(const Settings& s);

// The settings together with the geometry derived from them.
struct Layout {
  explicit Layout(Settings s = {}) : settings(std::move(s)), geometry(deriveGeometry(settings)) {}
  Settings settings;
  Geometry geometry;

  // A length as the style sheet holds it: scaled by `expansion`.
  double scaled(double length) const { return length * settings.expansion; }

  // The line capacity, in full-width positions, for a paragraph of the given
  // heading class ("" for body text, "h1" to "h6").
  double lineCapacity(std::string_view headingClass) const;

  // The page-size warnings, each "[Warning!] ..." followed by a line feed.
  std::string pageSizeWarnings() const;
};

// A number as the preview document writes it: %.15g.
std::string formatNumber(double value);

}  // namespace typesetter

#endif  // TYPESETTER_SETTINGS_H_
