// Random mixes of what writers use, set the whole way under every layout of
// the checks: no stop, well-formed mark-up, the manuscript's text whole and
// in order, every reading over its own base, index entries on their pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/typesetter/manuscript_check.h"
#include "tests/typesetter/random_mix.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {
namespace {

// The first place where the book's text leaves the expected one.
std::string textFault(std::u32string_view expected, std::u32string_view got) {
  if (expected == got) return {};
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  const size_t from = at > 10 ? at - 10 : 0;
  return "text differs at " + std::to_string(at) + ": expected …" + toUtf8(expected.substr(from, 30)) +
         "… got …" + toUtf8(got.substr(from, 30)) + "…";
}

// The ruby groups of the book that the manuscript wrote (not emphasis).
std::string rubyFault(const Mix& mix, const Book& book) {
  std::vector<std::pair<std::u32string, std::u32string>> got;
  for (auto& group : rubyGroups(book))
    if (!isEmphasisReading(group.second)) got.push_back(std::move(group));
  for (size_t i = 0; i < std::max(got.size(), mix.rubies.size()); ++i) {
    const auto show = [](const auto& groups, size_t k) {
      return k < groups.size() ? "{" + toUtf8(groups[k].first) + "|" + toUtf8(groups[k].second) + "}"
                               : std::string("nothing");
    };
    if (i >= got.size() || i >= mix.rubies.size() || got[i] != mix.rubies[i])
      return "ruby group " + std::to_string(i + 1) + ": expected " + show(mix.rubies, i) + " got " + show(got, i);
  }
  return {};
}

TEST(RandomMix, EveryMixIsSetWholeAndWellFormed) {
  constexpr int kManuscripts = 384;  // six of each layout
  constexpr size_t kShown = 8;
  int failed = 0;
  std::vector<std::pair<size_t, std::string>> shown;  // the shortest failing manuscripts
  for (int n = 0; n < kManuscripts; ++n) {
    const uint8_t choice = static_cast<uint8_t>(n % 64);
    const Layout layout(layoutFor(choice));
    const Mix mix = randomMix(static_cast<uint64_t>(n), layout.settings.publishmode != 0);
    CheckedManuscript c = checkManuscript(layout, mix.manuscript);
    std::vector<std::string> faults = std::move(c.faults);
    if (faults.empty() || !faults[0].starts_with("the run stops")) {
      if (std::string f = textFault(mix.text, bookText(c.book)); !f.empty()) faults.insert(faults.begin(), f);
      if (std::string f = rubyFault(mix, c.book); !f.empty()) faults.push_back(f);
    }
    if (faults.empty()) continue;
    ++failed;
    std::string text = "manuscript " + std::to_string(n) + ", layout " + std::to_string(choice) + ":\n" +
                       toUtf8(mix.manuscript) + "\n";
    for (size_t k = 0; k < faults.size() && k < 3; ++k) text += "  " + faults[k].substr(0, 600) + "\n";
    shown.emplace_back(mix.manuscript.size(), std::move(text));
    std::sort(shown.begin(), shown.end());
    if (shown.size() > kShown) shown.pop_back();
  }
  for (const auto& [size, text] : shown) ADD_FAILURE() << text;
  EXPECT_EQ(failed, 0) << "of " << kManuscripts << " manuscripts";
}

}  // namespace
}  // namespace typesetter::testing
