#include "typesetter/settings.h"

#include <cmath>
#include <cstdio>

namespace typesetter {

namespace {

// Centres the text body on one axis of the page. A shortfall comes out of the
// padding first; what the padding cannot absorb comes once out of the body,
// which the page then clips.
void centre(double page, double& padding, double& body, double& margin) {
  margin = (page - 2 * padding - body) / 2;
  if (margin < 0) {
    padding += margin;
    margin = 0;
    if (padding < 0) {
      body += padding;
      padding = 0;
    }
  }
}

}  // namespace

Geometry deriveGeometry(const Settings& s) {
  Geometry g;
  g.fontsize = s.fontsize_q / 4;
  g.lineheight = g.fontsize * 2;
  g.rubysize = g.fontsize / 2;
  g.hashirasize = g.fontsize * 3 / 4;

  g.pagepaddingtop = s.pagepadding;
  g.pagepaddingleft = s.pagepadding;
  g.hashiraposleft = s.pagepadding;
  g.hashirapostop = s.pagepadding;
  g.hashiraposbottom = s.pagepadding;

  g.columnspace = g.fontsize * 5;
  g.columnwidth = g.lineheight * s.lpp;
  g.columnheight = g.fontsize * s.cpl;
  g.secbodywidth = g.columnwidth;
  g.secbodyheight = g.columnheight * s.column + g.columnspace * (s.column - 1);

  centre(s.pageheight, g.pagepaddingtop, g.secbodyheight, g.secbodymargintop);
  centre(s.pagewidth, g.pagepaddingleft, g.secbodywidth, g.secbodymarginleft);

  g.articlewidth = s.spreadmode ? s.pagewidth * 2 + (s.pagemargin + 0.1) * 4 + 2
                                : s.pagewidth + (s.pagemargin + 0.1) * 2 + 2;
  return g;
}

double Layout::lineCapacity(std::string_view headingClass) const {
  const Settings& s = settings;
  if (!s.publishmode || headingClass.size() != 2 || headingClass[0] != 'h' || headingClass[1] < '1' ||
      headingClass[1] > '6')
    return s.cpl;
  const double sizes[] = {s.h1size, s.h2size, s.h3size, s.h4size, s.h5size, s.h6size};
  const int level = headingClass[1] - '0';
  double capacity = std::trunc(s.cpl / sizes[level - 1]);
  // A chapter title page has one column as high as the whole text body.
  if (level == 2 && s.column > 1)
    capacity = capacity * s.column +
               geometry.columnspace * (s.column - 1) / (geometry.fontsize * s.h2size);
  return capacity;
}

std::string Layout::pageSizeWarnings() const {
  const Settings& s = settings;
  const Geometry& g = geometry;
  std::string warnings;
  if (s.pagewidth < g.secbodywidth + 2 * g.pagepaddingleft)
    warnings += "[Warning!] ページ幅（ヨコ寸法）が足りません。\n";
  if (s.pageheight < g.secbodyheight + 2 * g.pagepaddingtop + g.hashirapostop +
                         g.hashiraposbottom + 2 * g.hashirasize)
    warnings += "[Warning!] ページ高さ（タテ寸法）が足りません。\n";
  return warnings;
}

std::string formatNumber(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

}  // namespace typesetter
