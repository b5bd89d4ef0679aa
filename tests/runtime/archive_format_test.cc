// The trailing archive has one reader per language: the C++ one
// (runtime/trailing_archive.cc) and the Perl one the bootstrap script is
// compiled with (runtime/trailing_archive.pl). Both read the same program
// files, good and damaged, and must come to the same verdict; both judge
// the same names by the same path rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/trailing_archive.h"
#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::be32;
using runtime_test::compose_program_file;
using runtime_test::stored_zip;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

// What a reader makes of a file: "no archive", "refused", or the start, each
// record ("<crc>/<path> <content length>"), the zip part and the cache id.
std::string cxx_verdict(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  TrailingArchive archive;
  // An empty string means success; any other text is the reason for refusal.
  std::string error = read_trailing_archive(fd, path, &archive);
  std::string text;
  for (const FileRecord& record : archive.records) {
    std::string content;
    // Content is read only while no error has occurred, so records after a failure are listed with
    // length 0, though the verdict then becomes refused.
    if (error.empty()) error = read_file_record(fd, path, record, &content);
    text += "record " + record.crc + "/" + record.path + " " +
            std::to_string(content.size()) + "\n";
  }
  close(fd);
  // A refusal outranks every other result, so records found before the error are not reported.
  if (!error.empty()) return "refused\n";
  if (!archive.present) return "no archive\n";
  return "start " + std::to_string(archive.start) + "\n" + text + "zip " +
         (archive.has_zip ? std::to_string(archive.zip_offset) : "none") + "\n" +
         "cache id " + (archive.has_cache_id ? archive.cache_id : "none") + "\n";
}

// Run by perl -e with the reader's file as the first argument and the program file as the second.
// The callback appends one line per record with its CRC, path and content length, and a die caught
// by eval becomes "refused", giving the same lines as cxx_verdict.
const char perl_reader[] = R"(
require $ARGV[0];
open(my $fh, '<:raw', $ARGV[1]) or die "$ARGV[1]: $!\n";
my $records = '';
my $archive = eval {
    ZEM::Archive::read_trailing_archive($fh, $ARGV[1],
        sub { $records .= "record $_[0]/$_[1] $_[2]\n" });
};
print(!defined $archive && $@ ne '' ? "refused\n"
    : !defined $archive ? "no archive\n"
    : "start $archive->{start}\n$records"
      . 'zip ' . ($archive->{zip} // 'none') . "\n"
      . 'cache id ' . ($archive->{cache_id} // 'none') . "\n");
)";

std::string perl_verdict(const std::string& path) {
  // Only PATH is passed, so the caller's Perl variables cannot steer the reader; a refusal is
  // printed rather than exited on, so the status must still be 0.
  auto r = run_program({PERL, "-e", perl_reader, ARCHIVE_PL, path}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(ArchiveFormat, BothReadersReadTheBuiltProgramFilesAlike) {
  // Each built program must carry at least one record, and the Perl reader must print the same
  // lines.
  for (const char* program : {GENERAL_LOADER, PROGRAM, VIEWER}) {
    SCOPED_TRACE(program);
    std::string verdict = cxx_verdict(program);
    EXPECT_NE(verdict.find("record "), std::string::npos) << verdict;
    EXPECT_EQ(perl_verdict(program), verdict);
  }
}

TEST(ArchiveFormat, BothReadersGiveTheSameVerdictOnGoodAndDamagedFiles) {
  TempFolder tmp;
  // The loader part is 10 bytes, so every readable archive here starts at offset 10.
  const std::string loader = "0123456789";  // A = 10
  const std::string id_record = std::string(41, '\0') + "CACHE";
  // An archive of `body`, with a cache-id record unless told otherwise.
  auto archive = [&](const std::string& body, bool with_id = true) {
    std::string all = body + (with_id ? id_record : "");
    // The big-endian length counts the body plus the cache-id record. With the 8-byte end marker
    // and the 4-byte length at the end of the file, start = file size - 8 - 4 - length = 10.
    return loader + all + be32(uint32_t(all.size())) + "\nZEM.pm\n";
  };
  auto record = [](const std::string& name, const std::string& content) {
    // A record is the tag FILE, the name's length, the name, the content's length and the content,
    // with lengths as 4-byte big-endian values; names read <crc>/<path>.
    return "FILE" + be32(uint32_t(name.size())) + name + be32(uint32_t(content.size())) +
           content;
  };
  const std::string zip = stored_zip({{"script/main.pl", "1;\n"}});
  // In the damaged cases, be32(13) matches the 13-character name 00000000/A.pm. A content length
  // of 20 with only 2 bytes before the cache-id record, or one of 0xFFFFFFF0, runs past the
  // record's room, and a length of 5000 exceeds the whole file.
  const struct {
    const char* name;
    std::string bytes;
    const char* verdict;  // the expected first line
  } cases[] = {
      {"records, zip and cache id",
       compose_program_file(loader, {{"A.pm", "1;\n"}, {"auto/B/B.so", "bin"}}, zip, "abc"),
       "start 10"},
      {"records only", archive(record(crc_name("1;\n") + "/A.pm", "1;\n")), "start 10"},
      {"no cache-id record", archive(record("00000000/A.pm", "1;"), false), "start 10"},
      {"bytes after the end marker", archive(record(crc_name("1;\n") + "/A.pm", "1;\n")) + "junk",
       "start 10"},
      {"no end marker", "just an executable", "no archive"},
      {"empty file", "", "no archive"},
      {"a record reaching into the cache-id record",
       archive("FILE" + be32(13) + "00000000/A.pm" + be32(20) + "1;"), "refused"},
      {"a record running past the archive",
       archive("FILE" + be32(13) + "00000000/A.pm" + be32(0xFFFFFFF0)), "refused"},
      {"a name running past the archive", archive("FILE" + be32(1000) + "x"), "refused"},
      {"cut in the length field", archive("FILE" + be32(13)), "refused"},
      {"length larger than the file", loader + be32(5000) + "\nZEM.pm\n", "refused"},
      {"end marker without length field", "ab\nZEM.pm\n", "refused"},
      {"name without CRC", archive(record("A.pm/A.pm!", "")), "refused"},
      {"path with ..", archive(record("00000000/../A.pm", "")), "refused"},
      {"absolute path", archive(record("00000000//etc/x", "")), "refused"},
      {"path with .", archive(record("00000000/./A.pm", "")), "refused"},
      {"path with an empty component", archive(record("00000000/lib//A.pm", "")), "refused"},
      {"path with a backslash", archive(record("00000000/..\\A.pm", "")), "refused"},
      {"path with a NUL byte", archive(record(std::string("00000000/A.pm\0x", 15), "")),
       "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same file.
    write_file(tmp / "program", c.bytes);
    std::string verdict = cxx_verdict(tmp / "program");
    // Only the first line is compared with the expectation, but the Perl reader must match the
    // whole verdict.
    EXPECT_EQ(verdict.substr(0, verdict.find('\n')), c.verdict) << verdict;
    EXPECT_EQ(perl_verdict(tmp / "program"), verdict);
  }
}

TEST(ArchiveFormat, OneSafePathRuleInBothLanguages) {
  // 256 characters is one more than the longest accepted component, shown as safe at 255.
  const std::string long_name(256, 'n');
  const std::string long_path = [] {
    std::string path;
    while (path.size() < 4096) path += std::string(99, 'd') + "/";
    return path + "A.pm";
  }();
  const struct {
    std::string path;
    bool safe;
  } cases[] = {
      {"A.pm", true},
      {"auto/Cwd/Cwd.so", true},
      {"a..b/.hidden", true},
      {std::string(255, 'n'), true},
      {"", false},
      {"/A.pm", false},
      {"//A.pm", false},
      {"..", false},
      {"../A.pm", false},
      {"a/../../b", false},
      {"a/..", false},
      {".", false},
      {"./A.pm", false},
      {"a/./b", false},
      {"a//b", false},
      {"a/", false},
      {"a\\b", false},
      {"..\\..\\A.pm", false},
      {std::string("A.pm\0/x", 7), false},
      {long_name, false},
      {"lib/" + long_name + "/A.pm", false},
      {long_path, false},
  };
  std::string names, expected;
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_record_path(c.path), c.safe) << c.path.substr(0, 40);
    // Each name is written as hex, one per line, so NUL bytes and backslashes survive; Perl turns
    // it back with pack 'H*'.
    for (unsigned char ch : c.path) {
      static const char digits[] = "0123456789abcdef";
      names += digits[ch >> 4];
      names += digits[ch & 15];
    }
    names += "\n";
    expected += c.safe ? "1\n" : "0\n";
  }
  TempFolder tmp;
  write_file(tmp / "names", names);
  // The Perl rule must print 1 or 0 for each name, in the same order as the C++ results.
  auto r = run_program({PERL, "-e",
                        "require $ARGV[0]; open(my $in, '<', $ARGV[1]) or die; "
                        "while (<$in>) { chomp; "
                        "print ZEM::Archive::is_safe_path(pack 'H*', $_) ? 1 : 0, \"\\n\" }",
                        ARCHIVE_PL, tmp / "names"},
                       {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

}  // namespace
