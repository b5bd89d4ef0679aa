// The fuzz target's check, shared with the regression test that replays the
// inputs the fuzzer once found faults in.
#ifndef TESTS_FUZZ_FUZZ_CHECK_H_
#define TESTS_FUZZ_FUZZ_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

namespace typesetter::testing {

// The first byte chooses the layout (layoutFor); the rest is the manuscript
// (UTF-8, ill-formed bytes become U+FFFD). Sets it the whole way, as the run
// does, reads the book back and returns its faults (checkManuscript): a stop,
// mark-up that is not well formed, a reading without its base, text lost or
// out of order, page structure, the line rules where lines are wide enough
// for them, an index entry off its heading's page.
std::vector<std::string> fuzzCheck(std::string_view input);

}  // namespace typesetter::testing

#endif  // TESTS_FUZZ_FUZZ_CHECK_H_
