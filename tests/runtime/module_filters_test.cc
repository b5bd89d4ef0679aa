// The filters packing mode applies to module texts: documentation removed
// with the line numbers kept (ZEM::Filter::PodStrip), and a byte order mark
// and the patches of a few modules (ZEM::Filter::PatchContent). They run in
// the general loader, which carries them as FILE records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ProcessResult;
using test_support::program_env;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

// Applies a filter to the text of a file and prints the result: "pod" with
// an optional file name, "patch" with a record name, or "run", which
// compiles the filtered text and prints the error it raises.
const char kFilterScript[] = R"(
my ($filter, $input, @rest) = @ARGV;
open(my $in, '<:raw', $input) or die "$input: $!\n";
my $text = do { local $/; <$in> };
close $in;
binmode STDOUT;
require ZEM::Filter::PodStrip;
require ZEM::Filter::PatchContent;
if ($filter eq 'pod') {
    print ZEM::Filter::PodStrip::filter($text, @rest);
} elsif ($filter eq 'patch') {
    print ZEM::Filter::PatchContent::filter($text, 'F', @rest);
} else {
    eval ZEM::Filter::PodStrip::filter($text, 'M.pm');
    print $@;
}
)";

class ModuleFiltersTest : public testing::Test {
 protected:
  ProcessResult filter(const std::string& kind, const std::string& text,
                       const std::vector<std::string>& rest = {}) {
    write_file(tmp_ / "filter.pl", kFilterScript);
    write_file(tmp_ / "input", text);
    std::vector<std::string> argv = {GENERAL_LOADER, tmp_ / "filter.pl", kind, tmp_ / "input"};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return run_program(argv, program_env(tmp_.path()));
  }

  TempFolder tmp_;
};

TEST_F(ModuleFiltersTest, DocumentationIsRemovedAndLineNumbersKept) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> file;
    std::string filtered;
  } cases[] = {
      {"a block between code",
       "a;\n=head1 X\n\ntext\n=cut\nb;\n",
       {"F"},
       "#line 1 \"F\"\na;\n#line 6\nb;\n"},
      {"each block",
       "=pod\n=cut\na;\n=item x\n=over\n=cut\nb;\n=for y\n=cut\n",
       {"F"},
       "#line 1 \"F\"\n\n#line 3\na;\n#line 7\nb;\n#line 10\n"},
      {"a block up to the end",
       "a;\n__END__\n\n=head2 NAME\nfoo\n",
       {"F"},
       "#line 1 \"F\"\na;\n__END__\n\n#line 6\n"},
      {"=encoding", "a;\n=encoding utf8\nb;\n", {"F"}, "#line 1 \"F\"\na;\n\nb;\n"},
      {"a data section is kept",
       "a;\n__DATA__\n=head1 kept\n=cut\n",
       {"F"},
       "#line 1 \"F\"\na;\n__DATA__\n=head1 kept\n=cut\n"},
      {"#! stays first",
       "#!/usr/bin/perl\n=begin x\n=end x\n=cut\nx;\n",
       {"F"},
       "#!/usr/bin/perl\n#line 2 \"F\"\n#line 5\nx;\n"},
      {"no file name", "a;\n=back\n=cut\nb;\n", {}, "a;\n#line 4\nb;\n"},
      {"CRLF line ends",
       "a;\r\n=pod\r\n=cut\r\nb;\r\n",
       {"F"},
       "#line 1 \"F\"\na;\r\n#line 4\nb;\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessResult r = filter("pod", c.text, c.file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.filtered);
  }

  // What the interpreter reports is the line of the original text.
  ProcessResult r = filter("run", "1;\n=head1 A\n\n=cut\n\n=pod\n=cut\ndie 'here';\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "here at M.pm line 8.\n");
}

TEST_F(ModuleFiltersTest, ByteOrderMarkAndPatches) {
  const std::string line =
      "goto \\&XSLoader::bootstrap_inherit unless $module and defined &dl_load_file;";
  const std::string patched = "goto \\&XSLoader::bootstrap_inherit;";
  const struct {
    const char* what;
    std::string text;
    std::string name;
    std::string filtered;  // "" when the filter refuses
  } cases[] = {
      {"a byte order mark goes", "\xEF\xBB\xBFpackage A;\n", "A.pm", "package A;\n"},
      {"a module without patches", "package B;\n" + line + "\n", "B.pm",
       "package B;\n" + line + "\n"},
      {"XSLoader, every occurrence", "a\n" + line + "\nb\n" + line + "\n", "XSLoader.pm",
       "a\n" + patched + "\nb\n" + patched + "\n"},
      {"record names in any case", line, "xsloader.PM", patched},
      {"a version the patch does not fit", "package XSLoader;\n", "XSLoader.pm", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessResult r = filter("patch", c.text, {c.name});
    if (c.filtered.empty()) {
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(
          r.err.rfind("ZEM::Filter::PatchContent: nothing to patch in \"F\" (" + c.name + ")\n", 0),
          0u)
          << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.filtered);
    }
  }
}

}  // namespace
