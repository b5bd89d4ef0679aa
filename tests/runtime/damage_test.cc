// A damaged program file stops with one line and runs nothing; what it
// holds never enters the cache unchecked; a cache file spoilt after the fact
// is written again; the machine's Perl never serves a module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/trailing_archive.h"
#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::be32;
using runtime_test::build_records;
using runtime_test::cache_dir_of;
using runtime_test::isolation_unavailable;
using runtime_test::Isolation;
using runtime_test::run_isolated;
using runtime_test::trailing_archive_of;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

// Counts newline characters, so a message of one line that ends in '\n' gives 1, and an empty
// message gives 0.
size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

class DamageTest : public testing::Test {
 protected:
  // Puts program first and the arguments after it, and always uses the environment built from this
  // test's temp folder, so every run of one test shares one cache.
  ProcessResult run(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, program_env(tmp_.path()));
  }
  // A copy of the test program file with `change` applied to its bytes.
  std::string damaged_copy(const std::function<void(std::string&, const TrailingArchive&)>& change) {
    // The offsets come from the intact PROGRAM, so a change must keep the bytes where they are for
    // those offsets to still point at the right place.
    std::string bytes = read_file(PROGRAM);
    change(bytes, trailing_archive_of(PROGRAM));
    const std::string path = tmp_ / "damaged";
    // Mode 0755 lets the copy be started directly as a program.
    write_file(path, bytes, 0755);
    return path;
  }
  std::string cache_dir() { return cache_dir_of(PROGRAM, tmp_.path()); }

  TempFolder tmp_;
};

// Where the content of the member `name` of the program file's zip begins.
size_t member_data(const std::string& bytes, const TrailingArchive& archive,
                   const std::string& name) {
  // The member's name begins 30 bytes after a local header's signature, and the offset right after
  // the name is returned. For example, a header at 1000 with a 4-byte name gives the name at 1030
  // and returns 1034.
  size_t at = bytes.find("PK\003\004", archive.zip_offset);
  while (at < archive.zip_end) {
    const size_t name_at = at + 30;
    if (bytes.compare(name_at, name.size(), name) == 0) return name_at + name.size();
    // The search resumes past this signature so the same header is not found again. When none is
    // left, find gives npos, which is beyond zip_end and ends the loop.
    at = bytes.find("PK\003\004", at + 4);
  }
  // Throws so that a member missing from the archive makes the test fail rather than change some
  // other byte.
  throw std::runtime_error("no member " + name);
}

TEST_F(DamageTest, DamagedArchiveStopsWithOneLineAndRunsNothing) {
  // A manuscript that would say so if it were run as a script.
  const std::string manuscript = tmp_ / "manuscript.txt";
  // If the manuscript is executed it creates "<its path>.ran", which the check at the end of each
  // case looks for.
  write_file(manuscript, "open my $f, '>', $0 . '.ran'; print \"ran\\n\";\n");
  const struct {
    const char* what;
    std::function<void(std::string&, const TrailingArchive&)> change;
  } cases[] = {
      {"zip magic", [](std::string& b, const TrailingArchive& a) { b[a.zip_offset + 3] = 5; }},
      {"last FILE record stretched into the zip",
       [](std::string& b, const TrailingArchive& a) {
         const FileRecord& last = a.records.back();
         // The four bytes before a record's content hold its length. Adding 100 makes the last
         // record reach 100 bytes into the zip.
         b.replace(last.content_offset - 4, 4, be32(last.content_length + 100));
       }},
      {"last FILE record stretched over the whole zip",
       [](std::string& b, const TrailingArchive& a) {
         const FileRecord& last = a.records.back();
         // With this length the record ends exactly at zip_end, so it covers the whole zip.
         b.replace(last.content_offset - 4, 4, be32(a.zip_end - last.content_offset));
       }},
      {"zip directory", [](std::string& b, const TrailingArchive& a) { b[a.zip_end - 22] = 'X'; }},
      {"end marker", [](std::string& b, const TrailingArchive&) { b[b.size() - 2] ^= 1; }},
  };
  // Every case writes its copy over the same "damaged" path, so the expected error prefix names
  // that one path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = damaged_copy(c.change);
    ProcessResult r = run(program, {manuscript});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 returns 0 only when err starts with the prefix.
    EXPECT_EQ(r.err.rfind(program + ": the program file is damaged (", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(manuscript + ".ran"));
  }
}

TEST_F(DamageTest, FlippedBitEntersNoCacheAndTheIntactProgramThenRuns) {
  // The cache names a copied file by the CRC name of its content, so this is where the intact
  // extension would be cached.
  const std::string extension = crc_name(read_file(TEST_EXTENSION)) + ".so";
  // Set by the second case's change only when it runs, which is why that case's never_cached
  // lambda reads it later instead of capturing a value.
  std::string record_file;
  const struct {
    const char* what;
    std::function<void(std::string&, const TrailingArchive&)> change;
    std::function<std::string()> never_cached;
  } cases[] = {
      {"a zip member",
       [](std::string& b, const TrailingArchive& a) {
         // Flipping one bit changes the member's content but not its length, so every offset in
         // the archive stays valid.
         b[member_data(b, a, "lib/auto/ZemTest/ZemTest.so") + 200] ^= 0x10;
       },
       [&] { return extension; }},
      {"a binary FILE record",
       [&](std::string& b, const TrailingArchive& a) {
         for (const FileRecord& record : a.records) {
           if (!record.path.ends_with(".so")) continue;
           // Only the first record whose path ends in ".so" is damaged, in the middle of its
           // content.
           b[record.content_offset + record.content_length / 2] ^= 0x10;
           record_file = record.crc + ".so";
           return;
         }
       },
       [&] { return record_file; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the cache root gives each case an empty cache, so whatever is found afterwards was
    // written by the damaged run.
    fs::remove_all(tmp_ / test_support::kRoot);
    const std::string program = damaged_copy(c.change);
    ProcessResult r = run(program, {"extension"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind(program + ": the program file is damaged (", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    // The damaged program file shares the intact one's cache directory.
    EXPECT_FALSE(fs::exists(cache_dir() + "/" + c.never_cached()));
    // Neither the canary nor the tree's copy of the extension may exist, so the damaged run
    // unpacked none of the extraction tree.
    EXPECT_FALSE(fs::exists(cache_dir() + "/_CANARY_.txt"));
    EXPECT_FALSE(fs::exists(cache_dir() + "/inc/lib/auto/ZemTest/ZemTest.so"));

    // The intact program then runs on the same cache, which shows the damaged run left nothing
    // that blocks it.
    ProcessResult intact = run(PROGRAM, {"extension"});
    EXPECT_EQ(intact.status, 0) << intact.err;
    EXPECT_EQ(intact.out.rfind("answer 42\n", 0), 0u) << intact.out;
  }
}

TEST_F(DamageTest, SpoiltCacheFileIsWrittenAgainByTheNextRun) {
  std::string heavy_record;
  for (const auto& [path, content] : build_records()) {
    if (path == "ZEM/Heavy.pm") heavy_record = crc_name(content) + ".pm";
  }
  const std::string extension = crc_name(read_file(TEST_EXTENSION)) + ".so";
  const std::string entry = crc_name(read_file(ENTRY_SCRIPT)) + ".pl";
  const struct {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> spoil;
  } cases[] = {
      {"module record emptied", heavy_record, [](const std::string& f) { fs::resize_file(f, 0); }},
      {"module record cut short", heavy_record,
       [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"entry script cut short", entry,
       [](const std::string& f) { fs::resize_file(f, fs::file_size(f) - 10); }},
      {"extension library cut short", extension,
       [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"extension library replaced", extension,
       [](const std::string& f) {
         std::string bytes = read_file(f);
         // The file keeps its size, but its first 64 bytes become 'x'. It is removed and written
         // anew instead of being changed in place.
         std::fill(bytes.begin(), bytes.begin() + 64, 'x');
         fs::remove(f);
         write_file(f, bytes, 0755);
       }},
  };
  // One intact run fills the cache. The cases then share it in order, and each checks that its
  // file was restored before the next case spoils another.
  ASSERT_EQ(run(PROGRAM, {"extension"}).status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = cache_dir() + "/" + c.name;
    const std::string good = read_file(file);
    c.spoil(file);
    ProcessResult r = run(PROGRAM, {"extension"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("answer 42\n", 0), 0u) << r.out;
    // The file must equal its content from before the spoiling, byte for byte: the run wrote it
    // again from the program file.
    EXPECT_TRUE(read_file(file) == good);
  }
}

// A module of the extraction tree is never what the interpreter reads: the
// archive hooks come first and serve the member from its CRC-checked copy.
// A spoilt file of the tree changes nothing of the run.
TEST_F(DamageTest, SpoiltFileOfTheExtractionTreeIsNeverRead) {
  ASSERT_EQ(run(PROGRAM, {"extension"}).status, 0);
  // This is the extraction tree's copy of the module. Cut in half, it would fail to compile if the
  // interpreter read it.
  const std::string file = cache_dir() + "/inc/lib/ZemTest.pm";
  const std::string good = read_file(file);
  fs::resize_file(file, good.size() / 2);
  ProcessResult r = run(PROGRAM, {"extension"});
  EXPECT_EQ(r.status, 0) << r.err;
  // An empty stderr means not even a warning came from the cut file.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("answer 42\n", 0), 0u) << r.out;
}

TEST_F(DamageTest, ModulesOfTheMachinesPerlNeverLoad) {
  std::string why = isolation_unavailable();
  // An empty reason means isolated runs are possible; otherwise the reason is given for the skip.
  if (!why.empty()) GTEST_SKIP() << why;
  // Every folder of the machine's Perl holds modules that would tell.
  const std::string planted = tmp_ / "planted";
  const std::string says = "print STDERR \"planted module ran\\n\"; 1;\n";
  // Core names such as strict.pm and Config.pm, and sitecustomize.pl, catch a load from the
  // machine's folders at any point, not only for the module asked for.
  for (const char* module : {"ZemPlanted.pm", "Encode/ConfigLocal.pm", "strict.pm", "Config.pm",
                             "sitecustomize.pl"}) {
    fs::create_directories(fs::path(planted + "/" + module).parent_path());
    write_file(planted + "/" + module, says);
  }
  Isolation isolation;
  isolation.perl_folders_from = planted;
  const std::vector<std::string> env = program_env(tmp_.path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"require", "ZemPlanted.pm"},
        std::vector<std::string>{"require", "Encode/ConfigLocal.pm"},
        std::vector<std::string>{"extension"}}) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    std::vector<std::string> argv = {PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = run_isolated(isolation, argv, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (args[0] == "require") {
      // A module found only in the machine's folders must be reported missing instead of being
      // loaded.
      EXPECT_EQ(r.out, "missing\n");
    }
  }
}

TEST_F(DamageTest, ReadOnlyWarmCacheRuns) {
  std::string why = isolation_unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(run(PROGRAM, {"extension"}).status, 0);
  Isolation isolation;
  // The cache was filled by the run above, so with the cache root read-only this shows a warm run
  // needs no write to it.
  isolation.read_only = {tmp_ / test_support::kRoot};
  ProcessResult r = run_isolated(isolation, {PROGRAM, "extension"}, program_env(tmp_.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("answer 42\n", 0), 0u) << r.out;
}

}  // namespace
