#include "typesetter/stylesheet.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "typesetter/document.h"

namespace typesetter {
namespace {

class Sheet {
 public:
  explicit Sheet(const Layout& layout) : layout_(layout) {}

  void rule(std::string_view selector, std::initializer_list<std::string> declarations) {
    text_ += selector;
    text_ += " {";
    for (const std::string& d : declarations) {
      text_ += ' ';
      text_ += d;
      text_ += ';';
    }
    text_ += " }\n";
  }
  void raw(std::string_view text) { text_ += text; }

  // A length of the geometry as the sheet holds it.
  std::string scaled(double length) const {
    return formatNumber(layout_.scaled(length)) + layout_.settings.unit;
  }

  std::string take() { return std::move(text_); }

 private:
  const Layout& layout_;
  std::string text_;
};

std::string num(double value) { return formatNumber(value); }

}  // namespace

std::string styleSheet(const Layout& layout) {
  const Settings& s = layout.settings;
  const Geometry& g = layout.geometry;
  const auto& c = s.colormodearray();
  const std::string& h0 = s.headcolorarray[0];
  const std::string& h1 = s.headcolorarray[1];
  // The Japanese faces Debian ships come first: on Linux "serif" is a Latin
  // face, which would draw the digits, Latin, dashes and leaders, and leave
  // the kana and kanji to a Gothic fall-back.
  const std::string f = "'Noto Serif CJK JP', 'Noto Serif JP', 'IPAexMincho', 'IPAMincho', " + s.fontfamily;
  const std::string fs = "'Noto Sans CJK JP', 'IPAexGothic', " + s.fontfamilysystem;
  const double e = s.expansion;
  const std::string scaleDown = "scale3d(" + num(1 / e) + ", " + num(1 / e) + ", 1)";
  const std::string centred = "transform: translateY(-50%) translateX(-50%)";

  Sheet sheet(layout);
  const auto scaled = [&](double length) { return sheet.scaled(length); };

  sheet.rule("body", {"position: static", "background-color: " + c[2]});
  sheet.rule("main", {"box-sizing: content-box", "width: 100%", "height: 100%", "top: 0", "left: 0",
                      "margin: 0 auto", "padding: 0", "transform-origin: 0px 0px"});
  sheet.rule("main #expadjust",
             {"overflow: hidden", "width: " + num(e * 100) + "%", "min-width: " + scaled(g.articlewidth),
              "height: " + num(e * 100) + "%", "line-height: " + num(e * 100) + "%",
              "transform: " + scaleDown, "transform-origin: 0px 0px", "z-index: 50"});
  // What is drawn takes the room the line filler counted: punctuation at its
  // full em, never trimmed by the browser (the filler trims what it counts),
  // and half-width forms only for the Latin runs and upright units, half a
  // position a letter (a whole article in half-width forms would set
  // （）！？ and their like half-width and upright).
  sheet.rule("article", {"width: " + scaled(g.articlewidth), "left: 0", "right: 0", "margin: auto",
                         "font-size: " + scaled(g.fontsize), "font-family: " + f,
                         "text-spacing-trim: space-all"});
  sheet.rule(".latin, .tcy", {"font-feature-settings: \"hwid\""});
  sheet.rule("article::after", {"content: \"\"", "display: block", "clear: both"});
  sheet.rule("section", {"position: relative", "color: " + c[0], "background-color: " + c[1],
                         "border: " + c[3], "box-shadow: 0 .5mm 2mm rgba(0,0,0,.3)",
                         "box-sizing: border-box", "width: " + scaled(s.pagewidth),
                         "height: " + scaled(s.pageheight), "margin: " + scaled(s.pagemargin),
                         "padding: " + scaled(g.pagepaddingtop) + " " + scaled(g.pagepaddingleft),
                         "overflow: hidden",
                         // A page out of view costs no style or layout: a
                         // 500-page book opens as fast as a short story. Its
                         // size is fixed, so the scroll extent and the page
                         // jumps stay right.
                         "content-visibility: auto",
                         "contain-intrinsic-size: " + scaled(s.pagewidth) + " " + scaled(s.pageheight)});
  // The first two spreads are drawn at the first frame that has them, not a
  // frame after it (a page out of view waits for one to find it so); the
  // containment is the same, so they look the same. Print sets its own.
  sheet.raw("@media screen {\n");
  sheet.rule("section:nth-of-type(-n+4)", {"content-visibility: visible", "contain: layout style paint"});
  sheet.raw("}\n");
  sheet.rule("section.rightpage", {"float: right"});
  sheet.rule("section.leftpage", {"float: left"});
  sheet.rule("section .secbody",
             {"-webkit-writing-mode: vertical-rl", "-ms-writing-mode: tb-rl", "writing-mode: vertical-rl",
              "position: relative", "box-sizing: content-box",
              "margin: " + scaled(g.secbodymargintop) + " " + scaled(g.secbodymarginleft), "padding: 0",
              "width: " + scaled(g.secbodywidth), "height: " + scaled(g.secbodyheight), "text-align: left"});
  sheet.rule("section .secbody .column",
             {"position: relative", "display: inline-block", "float: left",
              "margin: 0 0 " + scaled(g.columnspace) + " 0", "padding: 0", "box-sizing: content-box",
              "width: " + scaled(g.columnwidth), "height: " + scaled(g.columnheight), "text-align: left"});
  sheet.rule("section .secbody .column:last-child", {"margin: 0"});
  sheet.rule("section .secbody .fullheight", {"margin: 0", "height: " + scaled(g.secbodyheight)});
  // A page of its own with its lines in the middle across it: its
  // paragraphs laid side by side, the whole row centred.
  sheet.rule("section .secbody .centred", {"display: flex", "flex-direction: column", "justify-content: center"});
  sheet.rule("section .sechead, section .secfoot",
             {"position: absolute", "margin: 0", "padding: 0 " + scaled(g.hashiraposleft),
              "font-size: " + scaled(g.hashirasize), "text-align: center", "width: " + scaled(g.secbodywidth),
              "white-space: nowrap"});
  sheet.rule("section .sechead", {"cursor: n-resize", "top: " + scaled(g.hashirapostop)});
  sheet.rule("section.tobirapage .sechead", {"display: none"});
  sheet.rule("section .secfoot", {"cursor: s-resize", "bottom: " + scaled(g.hashiraposbottom)});
  sheet.rule("section.rightpage .sechead, section.rightpage .secfoot",
             {"margin-left: 0", "padding-left: 0", "text-align: right", "right: 0"});
  sheet.rule("section.leftpage .sechead, section.leftpage .secfoot",
             {"margin-right: 0", "padding-right: 0", "text-align: left", "left: 0"});
  sheet.rule("hr", {"clear: both", "height: 0", "display: block", "border-top: none", "border-left: none",
                    "border-right: none", "border-bottom: dotted 1px " + c[1], "margin: 0", "padding: 0"});
  sheet.rule("p", {"display: inline", "white-space: nowrap", "margin: 0", "padding: 0", "text-align: justify",
                   "line-height: " + scaled(g.lineheight)});
  sheet.rule("ruby, .latin, .nobreak", {"white-space: nowrap"});
  // A paragraph of a block in a rule (罫囲み): the rule round its lines, outside them.
  sheet.rule("p.boxed", {"outline: 0.06em solid", "outline-offset: 0.25em"});
  // A line that is not its paragraph's last is a box of the line's length,
  // justified, so that it ends flush with the foot of the column: a line
  // shortened by a character carried over is spread evenly between its
  // characters; a hanging mark stands after the box, one em beyond the foot.
  sheet.rule("p .ln", {"display: inline-block", "inline-size: " + num(layout.lineCapacity("")) + "em",
                       "text-align: justify", "text-align-last: justify"});
  for (const char* heading : {"h2", "h3", "h4", "h5", "h6"}) {
    const double capacity = layout.lineCapacity(heading);
    if (capacity != layout.lineCapacity(""))
      sheet.rule("p." + std::string(heading) + " .ln", {"inline-size: " + num(capacity) + "em"});
  }
  // A run-on heading in a block of `block` lines: a block of its own, one
  // line as high as the block, which centres the heading in it (a line
  // height on the inline paragraph would widen the next line too, where its
  // end of paragraph falls).
  for (int block = 2; block <= kMostLineBlock; ++block)
    sheet.rule("p.lines" + std::to_string(block) + "of1",
               {"display: block", "line-height: " + scaled(g.lineheight * block)});
  // One or two digits, or two of ! and ?, upright in one em.
  sheet.rule(".tcy", {"text-combine-upright: all"});
  // Punctuation the line filler set narrower: the half em of space before
  // or after the glyph left out, a full-width space at a line's head dropped.
  sheet.rule(".sqs", {"margin-inline-start: -0.5em"});
  sheet.rule(".sqe", {"margin-inline-end: -0.5em"});
  sheet.rule(".sqd", {"display: none"});
  sheet.rule(".sqm", {"margin-inline: -0.25em"});
  // A ruby group whose reading is wider than its base takes the reading's
  // width on the line (the engine writes it, with the spacing of the base).
  sheet.rule("ruby.spread", {"display: inline-block", "box-sizing: border-box", "text-align: start",
                             "text-align-last: auto"});
  sheet.rule("ruby.spread rt", {"letter-spacing: 0"});
  // The reading is out of the flow, so that it never widens a line. Its place
  // is given (beside its base, on the right in vertical writing, centred on
  // it): current browsers put an absolute reading without offsets at the head
  // of the line, far from its base. It touches the base's em box, half an em
  // right of the box's middle: a plain group's box is as wide as the face's
  // ascent and descent, a widened group's as its line height, so "100%"
  // would set the two at different distances.
  sheet.rule("ruby", {"line-height: " + scaled(g.fontsize), "position: relative"});
  sheet.rule("rt", {"position: absolute", "margin: 0", "padding: 0", "font-size: " + scaled(g.rubysize),
                    "line-height: " + scaled(g.rubysize), "top: 50%", "left: calc(50% + " + scaled(g.fontsize / 2) + ")",
                    "transform: translateY(-50%)"});
  // A reading that overhangs the character before its base (or after it)
  // more stands a quarter of an em that way off the base's middle.
  sheet.rule("ruby.ob rt", {"top: calc(50% - " + scaled(g.fontsize / 4) + ")"});
  sheet.rule("ruby.oa rt", {"top: calc(50% + " + scaled(g.fontsize / 4) + ")"});
  sheet.rule("header", {"display: block", "position: fixed", "width: 100%", "top: 0", "left: 0", "margin: 0",
                        "padding: 0", "transition: all 1s", "font-family: " + fs, "z-index: 100"});
  // The coloured bars themselves, alike at the top and at the bottom.
  const std::initializer_list<std::string> bar = {"width: 100%", "margin: 0", "padding: 6px 10px", "color: " + h1,
                                                  "background-color: " + h0, "font-size: 0.8em", "opacity: 0.5",
                                                  "transition: all 1s", "font-family: " + fs};
  sheet.rule("header #headcont", bar);
  sheet.rule("header h1", {"margin: 0", "padding: 0", "width: 100%", "white-space: nowrap", "overflow: hidden"});
  sheet.rule("#headctrl", {"display: block", "position: fixed", "padding: 6px 10px", "top: 10px", "right: 10px",
                           "color: " + h1, "opacity: 1", "font-size: 24px", "cursor: pointer", "z-index: 150"});
  sheet.rule("footer", {"display: block", "position: fixed", "width: 100%", "bottom: 0", "left: 0", "margin: 0",
                        "padding: 0", "transition: all 1s", "font-family: " + fs, "z-index: 110"});
  sheet.rule("footer #footcont", bar);
  sheet.rule("footer #jumper", {"position: absolute", "bottom: 0", "right: 0", "margin: 0", "padding: 6px 10px"});
  sheet.rule("footer #jumpto", {"width: 60px", "text-align: right"});
  sheet.rule("#expander", {"display: block", "position: fixed", "top: 50%", "right: 0",
                           "transform: translateY(-50%)", "margin: 0", "padding: 0", "font-family: " + fs,
                           "opacity: 0.5", "transition: all 1s", "z-index: 130"});
  sheet.rule("#expander:hover", {"opacity: 1"});
  sheet.rule("#expandto", {"right: 0", "width: 20px", "writing-mode: bt-lr", "-webkit-appearance: slider-vertical"});
  sheet.rule("#expander #expmax, #expander #expmin, #expander #exprst",
             {"display: block", "position: absolute", "right: 70%", "text-align: right", "font-size: 0.6em"});
  sheet.rule("#expander #expmax", {"top: 0"});
  sheet.rule("#expander #expmin", {"bottom: 0"});
  sheet.rule("#expander #exprst", {"top: 50%", "transform: translateY(-50%)", "cursor: pointer"});
  sheet.rule("#tooltip", {"display: block", "position: absolute", "padding: 6px", "border-radius: 6px",
                          "background-color: " + h0, "color: " + h1, "font-size: 0.8em", "opacity: 0",
                          "transition: opacity 1s", "z-index: 300"});
  sheet.rule("input[type=\"number\"]::-webkit-outer-spin-button, input[type=\"number\"]::-webkit-inner-spin-button",
             {"transform: rotate(180deg)"});
  sheet.rule("p.h1", {"font-size: " + num(s.h1size) + "em", "font-weight: bold"});
  sheet.rule("p.h2", {"font-size: " + num(s.h2size) + "em", "font-weight: bold"});
  sheet.rule("p.h3", {"font-size: " + num(s.h3size) + "em", "font-weight: bold"});
  sheet.rule("p.h4", {"font-size: " + num(s.h4size) + "em", "font-weight: bold"});
  sheet.rule("p.h5", {"font-size: " + num(s.h5size) + "em", "font-weight: bold"});
  sheet.rule("p.h6", {"font-size: " + num(s.h6size) + "em"});
  // The title page (扉): the title and the author set vertically, centred on
  // the page and wrapped within it, the author smaller and in regular weight
  // at the foot of its line.
  sheet.rule("p.h1", {"display: block", "position: absolute", "inset: 0", "margin: auto",
                      "inline-size: fit-content", "block-size: fit-content", "max-inline-size: 100%",
                      "max-block-size: 100%", "white-space: normal", "line-break: strict", "line-height: 1.6",
                      "text-align: center"});
  sheet.rule("p.h1 .author", {"display: block", "margin-block-start: 1em",
                              "font-size: " + num(1.1 / s.h1size) + "em", "font-weight: normal", "text-align: end"});
  sheet.rule("p.h2", {"display: block", "position: absolute", "height: 100%", "top: 50%", "left: 50%", centred,
                      "margin: auto"});
  sheet.rule("p.h6", {"display: block", "text-align: center"});
  sheet.rule("#page0", {"color: " + c[0], "background-color: transparent", "border: none 0 transparent",
                        "box-shadow: none", "opacity: 0.3", "overflow: hidden"});

  // Print: one sheet per page of the book, at the book's page size and in
  // page order, without the bars, the controls, the desk or the page that
  // only pairs the first spread. The screen's pages are enlarged by
  // `expansion`; zoom (not a transform, which pagination does not see) brings
  // them back to the book's size.
  sheet.raw("@media print {\n");
  sheet.rule("header, footer, #headctrl, #expander, #tooltip, #page0, hr", {"display: none"});
  sheet.rule("html, body", {"margin: 0", "padding: 0", "overflow: visible", "width: auto",
                            "height: auto !important", "background: none"});
  // The zoom control sets these inline on `main`.
  sheet.rule("main, main #expadjust",
             {"margin: 0 !important", "padding: 0", "width: auto !important", "min-width: 0",
              "height: auto !important", "line-height: 100% !important", "overflow: visible",
              "transform: none !important"});
  sheet.rule("article", {"width: auto", "margin: 0", "padding: 0", "zoom: " + num(1 / e)});
  sheet.rule("section", {"float: none", "display: block", "margin: 0", "box-shadow: none", "border: none",
                         "break-inside: avoid", "break-after: page", "content-visibility: visible"});
  sheet.rule("section:last-of-type", {"break-after: auto"});
  sheet.raw("}\n");

  sheet.rule("@page", {"size: " + num(s.pagewidth) + s.unit + " " + num(s.pageheight) + s.unit, "margin: 0"});
  return sheet.take();
}

}  // namespace typesetter
