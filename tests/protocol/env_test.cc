/*
 * Tests the environment layer: lookups and assignments that ignore letter case, the reset that
 * clears stale protocol and Perl variables and applies global overrides, and the clean-mode
 * decision that is read once and then cached. Each test starts with no ZEM_ or PERL-prefixed
 * variables and with the cached decision forgotten, and each reset case rebuilds that state before
 * it runs.
 */
#include "protocol/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::remove_variables_starting_with;
using test_support::SavedEnvironment;

// The marker alone, padded with 15 spaces to 32 characters, so it carries no assignment.
const char kOffField[] = "__ENV_ZEM_CLEAN__               ";
// The same 32 characters with ZEM_CLEAN=1 after the marker; the value read from it keeps the four
// trailing spaces.
const char kOnField[] = "__ENV_ZEM_CLEAN__ZEM_CLEAN=1    ";

class EnvTest : public testing::Test {
 protected:
  void SetUp() override {
    // Parent variables under these prefixes would change what reset and lookup report.
    remove_variables_starting_with({"ZEM_", "PERL"});
    // is_clean_mode caches its first answer, so a decision left by an earlier test would otherwise
    // stick.
    forget_clean_mode();
  }
  void TearDown() override { forget_clean_mode(); }
  // As a member it is built before SetUp and destroyed after TearDown, around every change a test
  // makes.
  SavedEnvironment saved_;
};

// Turns a null lookup into nullopt, so a missing variable and an empty one compare differently.
std::optional<std::string> value_of(const char* name) {
  const char* v = lookup_env(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST_F(EnvTest, LookupIgnoresLetterCaseAndStopsAtEquals) {
  setenv("zem_Temp", "/x", 1);
  EXPECT_EQ(value_of("ZEM_TEMP"), "/x");
  // The name ends at '=', so only ZEM_TEMP is looked up; a mere prefix such as ZEM_TEM does not
  // match.
  EXPECT_EQ(value_of("ZEM_TEMP=whatever"), "/x");
  EXPECT_EQ(value_of("ZEM_TEM"), std::nullopt);
  EXPECT_EQ(lookup_env(nullptr), nullptr);
  EXPECT_EQ(lookup_env(""), nullptr);
  setenv("ZEM_EMPTY", "", 1);
  EXPECT_EQ(value_of("ZEM_EMPTY"), "");  // present, whatever its value
}

TEST_F(EnvTest, AssignReplacesEveryLetterCaseAndEmptyRemoves) {
  setenv("zem_temp", "/a", 1);
  setenv("Zem_Temp", "/b", 1);
  // Both other spellings are removed, and one variable remains, spelled as given.
  ASSERT_EQ(assign_env("ZEM_TEMP", "/c"), 0);
  EXPECT_EQ(getenv("zem_temp"), nullptr);
  EXPECT_EQ(getenv("Zem_Temp"), nullptr);
  EXPECT_STREQ(getenv("ZEM_TEMP"), "/c");
  // An empty value removes the variable instead of leaving it set to empty.
  ASSERT_EQ(assign_env("ZEM_TEMP", ""), 0);
  EXPECT_EQ(value_of("ZEM_TEMP"), std::nullopt);
}

TEST_F(EnvTest, ResetAndOverrides) {
  const std::optional<std::string> absent;
  // Each case sets the parent variables, resets with the given field, then checks every expected
  // variable (nullopt for absent) and the clean-mode answer.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> parent;
    const char* field;
    std::vector<std::pair<const char*, std::optional<std::string>>> expected;
    bool clean;
  } cases[] = {
      {"stale protocol variables go, in any letter case",
       {{"ZEM_TEMP", "/stale"}, {"zem_clean", "1"}, {"ZEM_PROGNAME", "/p"},
        {"ZEM_DEBUG", "1"}, {"ZEM_CACHE", "c"}, {"ZEM_SPAWNED", "1"},
        {"ZEM_INITIALIZED", "2"}, {"PERL5LIB", "/l"}, {"perllib", "/l"},
        {"PERL5OPT", "-d"}, {"PERLIO", ":raw"}},
       kOffField,
       {{"ZEM_TEMP", absent}, {"ZEM_CLEAN", absent}, {"ZEM_PROGNAME", absent},
        {"ZEM_DEBUG", absent}, {"ZEM_CACHE", absent}, {"ZEM_SPAWNED", absent},
        {"ZEM_INITIALIZED", "1"}, {"PERL5LIB", absent}, {"PERLLIB", absent},
        {"PERL5OPT", absent}, {"PERLIO", absent}},
       false},
      {"ZEM_TMPDIR is kept, the global one wins",
       {{"ZEM_TMPDIR", "/kept"}}, kOffField, {{"ZEM_TMPDIR", "/kept"}}, false},
      {"global tmpdir and debug",
       {{"ZEM_TMPDIR", "/old"}, {"ZEM_GLOBAL_TMPDIR", "/new"},
        {"zem_global_debug", "yes"}},
       kOffField, {{"ZEM_TMPDIR", "/new"}, {"ZEM_DEBUG", "yes"}}, false},
      {"global temp skips the clean sources",
       {{"ZEM_GLOBAL_TEMP", "/mine"}, {"ZEM_GLOBAL_CLEAN", "1"}}, kOnField,
       {{"ZEM_TEMP", "/mine"}, {"ZEM_CLEAN", absent}}, false},
      {"global temp present but empty",
       {{"ZEM_GLOBAL_TEMP", ""}, {"ZEM_GLOBAL_CLEAN", "1"}}, kOnField,
       {{"ZEM_TEMP", absent}, {"ZEM_CLEAN", absent}}, false},
      {"global clean 1", {{"ZEM_GLOBAL_CLEAN", "1"}}, kOffField,
       {{"ZEM_CLEAN", "1"}}, true},
      {"global clean 0", {{"ZEM_GLOBAL_CLEAN", "0"}}, kOffField,
       {{"ZEM_CLEAN", "0"}}, false},
      {"global clean empty", {{"ZEM_GLOBAL_CLEAN", ""}}, kOnField,
       {{"ZEM_CLEAN", absent}}, false},
      {"global clean wins over the field", {{"ZEM_GLOBAL_CLEAN", "0"}},
       kOnField, {{"ZEM_CLEAN", "0"}}, false},
      {"only the first character counts", {{"ZEM_GLOBAL_CLEAN", "01"}},
       kOffField, {{"ZEM_CLEAN", "01"}}, false},
      {"any other value is on", {{"ZEM_GLOBAL_CLEAN", "no"}}, kOffField,
       {{"ZEM_CLEAN", "no"}}, true},
      {"built-in field with the marker", {}, kOnField,
       {{"ZEM_CLEAN", "1    "}}, true},
      {"built-in field holding zero", {}, "__ENV_ZEM_CLEAN__ZEM_CLEAN=0    ",
       {{"ZEM_CLEAN", "0    "}}, false},
      {"marker must match exactly", {}, "__ENV_ZEM_CLEAN__zem_clean=1    ",
       {{"ZEM_CLEAN", absent}}, false},
      {"built-in field as shipped", {}, builtin_clean_field,
       {{"ZEM_CLEAN", absent}, {"ZEM_INITIALIZED", "1"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedEnvironment per_case;
    remove_variables_starting_with({"ZEM_", "PERL"});
    forget_clean_mode();
    for (auto [name, value] : c.parent) setenv(name, value, 1);
    // Traced examples: ZEM_GLOBAL_CLEAN=01 is copied whole, yet clean mode is off because only its
    // first character '0' counts; an empty ZEM_GLOBAL_TEMP still causes the field's ZEM_CLEAN=1 to
    // be ignored.
    reset_protocol_env_with(c.field);
    for (const auto& [name, value] : c.expected) {
      EXPECT_EQ(value_of(name), value) << name;
    }
    EXPECT_EQ(is_clean_mode(), c.clean);
  }
}

TEST_F(EnvTest, BuiltInFieldIsTheFixedText) {
  // These 34 bytes are the 17-character marker, 15 spaces and two NUL bytes, so the shipped field
  // assigns nothing.
  EXPECT_EQ(std::string(builtin_clean_field, 34),
            std::string("__ENV_ZEM_CLEAN__") + std::string(15, ' ') +
                std::string(2, '\0'));
  setenv("ZEM_TEMP", "/stale", 1);
  // The reset without an argument gives the same result as the shipped-field case: stale ZEM_TEMP
  // is gone, ZEM_CLEAN is absent and ZEM_INITIALIZED is 1.
  reset_protocol_env();
  EXPECT_EQ(value_of("ZEM_TEMP"), std::nullopt);
  EXPECT_EQ(value_of("ZEM_CLEAN"), std::nullopt);
  EXPECT_EQ(value_of("ZEM_INITIALIZED"), "1");
}

TEST_F(EnvTest, CleanModeIsDecidedOnce) {
  EXPECT_FALSE(is_clean_mode());
  assign_env("ZEM_CLEAN", "1");  // as the private-folder branch does
  // The first call above fixed the answer, so a later change to ZEM_CLEAN is not read.
  EXPECT_FALSE(is_clean_mode());
  forget_clean_mode();
  // Once the answer is forgotten, the next call reads the environment again and sees ZEM_CLEAN=1.
  EXPECT_TRUE(is_clean_mode());
}

}  // namespace
