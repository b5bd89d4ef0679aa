/*
 * Checks the geometry a Layout derives from Settings: the default book format, the flags tied to
 * publishmode, the fallbacks and warnings of a page too small, the line capacity of each heading
 * class and the fifteen-digit number format, all compared exactly.
 */
#include "typesetter/settings.h"

#include <gtest/gtest.h>

namespace typesetter {
namespace {

constexpr char kWidthWarning[] = "[Warning!] ページ幅（ヨコ寸法）が足りません。\n";
constexpr char kHeightWarning[] = "[Warning!] ページ高さ（タテ寸法）が足りません。\n";

TEST(Settings, DefaultsGiveTheBookFormat) {
  const Layout layout;
  const Geometry& g = layout.geometry;
  EXPECT_EQ(g.fontsize, 2.75);
  EXPECT_EQ(g.lineheight, 5.5);
  EXPECT_EQ(g.rubysize, 1.375);
  EXPECT_EQ(g.hashirasize, 2.0625);
  EXPECT_EQ(g.pagepaddingtop, 4);
  EXPECT_EQ(g.pagepaddingleft, 4);
  EXPECT_EQ(g.hashiraposleft, 4);
  EXPECT_EQ(g.hashirapostop, 4);
  EXPECT_EQ(g.hashiraposbottom, 4);
  EXPECT_EQ(g.columnspace, 13.75);
  // The column holds 42 characters of 2.75 (115.5 high) and 17 lines of 5.5 (93.5 wide), the 42 ×
  // 17 of the document info.
  EXPECT_EQ(g.columnwidth, 93.5);
  EXPECT_EQ(g.columnheight, 115.5);
  EXPECT_EQ(g.secbodywidth, 93.5);
  EXPECT_EQ(g.secbodyheight, 115.5);
  EXPECT_EQ(g.secbodymargintop, 12.25);
  EXPECT_EQ(g.secbodymarginleft, 1.75);
  EXPECT_EQ(formatNumber(g.articlewidth), "228.4");
  EXPECT_EQ(layout.pageSizeWarnings(), "");
  // Under the defaults scaled doubles each value: 2.75 becomes 5.5 and 228.4 becomes 456.8.
  EXPECT_EQ(formatNumber(layout.scaled(g.fontsize)), "5.5");
  EXPECT_EQ(formatNumber(layout.scaled(layout.settings.pagewidth)), "210");
  EXPECT_EQ(formatNumber(layout.scaled(g.articlewidth)), "456.8");
}

TEST(Settings, TiedFlagsFollowPublishmode) {
  const Settings off{.publishmode = 0};
  EXPECT_EQ(off.donotusepathflag, 0);
  EXPECT_EQ(off.startpageisleft, 0);
  // Publishmode 1 sets donotusepathflag, while a startpageisleft written out stays as given.
  const Settings apart{.publishmode = 1, .startpageisleft = 0};
  EXPECT_EQ(apart.donotusepathflag, 1);
  EXPECT_EQ(apart.startpageisleft, 0);
  EXPECT_EQ(Settings{}.noStartChars.size(), 75u);
  EXPECT_EQ(Settings{.colormode = 0}.colormodearray()[3], "none");
}

struct FallbackCase {
  const char* name;
  Settings settings;
  double paddingtop, paddingleft, bodyheight, bodywidth, margintop, marginleft, articlewidth;
  std::string warnings;
};

// A narrower page first gives up the left padding and margin, then body width with a warning; in
// spread mode the article loses twice the page's loss (228.4 falls by 10 at width 100, by 30 at
// 90). Two columns overflow the height, zeroing top padding and margin; when both warnings are
// due, width comes first.
TEST(Settings, SmallPagesFallBackAndWarn) {
  const FallbackCase cases[] = {
      {"padding absorbs the width", Settings{.pagewidth = 100}, 4, 3.25, 115.5, 93.5, 12.25, 0,
       218.4, ""},
      {"body shrinks in width", Settings{.pagewidth = 90}, 4, 0, 115.5, 91.75, 12.25, 0, 198.4,
       kWidthWarning},
      {"two columns overflow the height", Settings{.column = 2}, 0, 4, 196.375, 93.5, 0, 1.75,
       228.4, kHeightWarning},
      {"single pages change only the article", Settings{.spreadmode = 0}, 4, 4, 115.5, 93.5,
       12.25, 1.75, 115.2, ""},
      {"both warnings, width first", Settings{.column = 2, .pagewidth = 90}, 0, 0, 196.375,
       91.75, 0, 0, 198.4, std::string(kWidthWarning) + kHeightWarning},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout(c.settings);
    const Geometry& g = layout.geometry;
    EXPECT_EQ(g.pagepaddingtop, c.paddingtop);
    EXPECT_EQ(g.pagepaddingleft, c.paddingleft);
    EXPECT_EQ(g.secbodyheight, c.bodyheight);
    EXPECT_EQ(g.secbodywidth, c.bodywidth);
    EXPECT_EQ(g.secbodymargintop, c.margintop);
    EXPECT_EQ(g.secbodymarginleft, c.marginleft);
    EXPECT_EQ(formatNumber(g.articlewidth), formatNumber(c.articlewidth));
    EXPECT_EQ(g.columnwidth, 93.5) << "columns never change";
    EXPECT_EQ(layout.pageSizeWarnings(), c.warnings);
  }
}

TEST(Settings, LineCapacityByHeadingClass) {
  const Layout book;
  const struct {
    const char* headingClass;
    double capacity;
  } cases[] = {{"", 42}, {"h1", 21}, {"h2", 21}, {"h3", 28}, {"h4", 35}, {"h5", 35}, {"h6", 46}};
  // A heading class takes fewer, larger characters: h1 and h2 fit half the body's 42, while h6
  // fits more than the body.
  for (const auto& c : cases) EXPECT_EQ(book.lineCapacity(c.headingClass), c.capacity) << c.headingClass;

  // Two columns change the h2 capacity but not h3; without publishmode h2 has the body's 42.
  EXPECT_EQ(Layout(Settings{.column = 2}).lineCapacity("h2"), 44.5);
  EXPECT_EQ(Layout(Settings{.column = 2}).lineCapacity("h3"), 28);
  EXPECT_EQ(Layout(Settings{.publishmode = 0}).lineCapacity("h2"), 42);
}

TEST(Settings, NumbersAreWrittenWithFifteenDigits) {
  EXPECT_EQ(formatNumber(11), "11");
  // (4 + 0.1) * 4 is not exact in binary; fifteen significant digits round the sum back to 228.4.
  EXPECT_EQ(formatNumber(210 + (4 + 0.1) * 4 + 2), "228.4");
  EXPECT_EQ(formatNumber(2.0625 * 2), "4.125");
  EXPECT_EQ(formatNumber(1.0 / 2), "0.5");
}

}  // namespace
}  // namespace typesetter
