// The fuzz target's check, shared with the regression test that replays the
// inputs the fuzzer once found faults in.
#ifndef TESTS_FUZZ_FUZZ_CHECK_H_
#define TESTS_FUZZ_FUZZ_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

namespace typesetter::testing {

// The first byte chooses the layout; the rest is the manuscript (UTF-8,
// ill-formed bytes become U+FFFD). Runs notation conversion and the engine,
// reads the book back and returns its faults: text lost or out of order, page
// structure, and the line rules where lines are wide enough for them.
std::vector<std::string> fuzzCheck(std::string_view input);

}  // namespace typesetter::testing

#endif  // TESTS_FUZZ_FUZZ_CHECK_H_
