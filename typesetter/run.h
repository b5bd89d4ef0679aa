// The run driver: one whole run of the typesetter, from the command line to
// the preview document shown in the browser.
#ifndef TYPESETTER_RUN_H_
#define TYPESETTER_RUN_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "typesetter/settings.h"

namespace typesetter {

// The largest manuscript file a run reads: about 180 times the longest novel
// of the corpus, and well below what would take the run minutes and gigabytes.
constexpr size_t kManuscriptLimit = size_t{128} << 20;

// Runs the typesetter. `args` are the arguments after the program name: the
// manuscript path and, optionally, the manuscript text (UTF-8), which is then
// typeset instead of the file. The console report goes to `out`, failures to
// `err`. Returns the exit status: 0 after a completed run and after the
// "[Error!]" messages, 1 when the manuscript cannot be read or its encoding
// detected, or the preview cannot be written.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Platform conventions, chosen by the form of the manuscript path: a drive
// letter ("C:") selects those of Windows.
enum class Conventions { kWindows, kUnix };
Conventions conventionsOf(std::string_view filepath);

// What a run has made before it writes anything.
struct Preview {
  Conventions conventions = Conventions::kUnix;
  std::string encoding;  // the verdict; empty for a text from the command line
  std::string filepath;    // the manuscript path, decoded (UTF-8)
  std::string docinfo;
  std::string warnings;         // warning lines, without a line feed after the last
  std::string leftOut;     // report lines on annotations left out, each ended by a line feed
  std::string html;        // the preview document
};

// The part of a run that reads, detects, decodes and typesets. Returns the
// exit status when the run ends here (its message already written to `out` or
// `err`); otherwise fills `preview` and returns nothing.
std::optional<int> preparePreview(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                                  Preview& preview);

// Every CR LF, lone CR and LF becomes one LF, in place.
void normalizeLineEnds(std::u32string& text);

// The document information line: counts and book format.
std::string documentInfo(long long charCount, int pageCount, const Settings& settings);

// The completion report; `warnings` without a line feed after its last line,
// `leftOut` the lines on annotations left out (leftOutReport), maybe none.
std::string completionReport(std::string_view filepath, std::string_view path, std::string_view docinfo,
                             std::string_view warnings, std::string_view leftOut = {});

}  // namespace typesetter

#endif  // TYPESETTER_RUN_H_
