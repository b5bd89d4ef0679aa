// Packing mode: the general loader writes new program files, the way the
// build makes every program file. What it writes is checked against the
// trailing archive reader and writer of the runtime's C++ side, an
// independent zip tool, and by running the result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/trailing_archive.h"
#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::build_records;
using runtime_test::file_records;
using runtime_test::Isolation;
using runtime_test::isolation_unavailable;
using runtime_test::lines_of;
using runtime_test::run_isolated;
using runtime_test::stored_zip;
using runtime_test::trailing_archive_of;
using test_support::kRoot;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

using Records = std::vector<std::pair<std::string, std::string>>;

// The bytes of a program file before its trailing archive.
std::string loader_of(const std::string& program) {
  return read_file(program).substr(0, trailing_archive_of(program).start);
}

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

const std::string kField = "__ENV_ZEM_CLEAN__";
const std::string kBlankField = kField + std::string(15, ' ');

// A source archive with the test application and a META.yml whose "zem:"
// block has `clean` as its clean setting.
std::string app_archive(const std::string& clean) {
  const std::string meta = "build_requires: {}\ndistribution_type: zem\nzem:\n  clean: " + clean +
                           "\n  signature: ''\n  verbatim: 0\n  version: 1.015\n";
  return stored_zip({{"META.yml", meta},
                     {"script/Varnel.pl", read_file(APPLICATION_SCRIPT)},
                     {"script/main.pl", read_file(ENTRY_SCRIPT)}});
}

class PackingTest : public testing::Test {
 protected:
  ProcessResult pack(const std::vector<std::string>& args,
                     const std::string& packer = GENERAL_LOADER) {
    std::vector<std::string> argv = {packer};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, program_env(tmp_.path()));
  }
  // Packs `source` with the bundle "all" into `output`, quietly.
  void pack_ok(const std::string& output, const std::string& source,
               const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"-q", "-B", "-O" + output};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(source);
    ProcessResult r = pack(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "");
    ASSERT_EQ(r.err, "");
  }

  TempFolder tmp_;
};

TEST_F(PackingTest, WrittenLikeTheReferenceWriterAndReadBack) {
  const std::string out = tmp_ / "out";
  pack_ok(out, TEST_ARCHIVE);
  const std::string packed = read_file(out);

  // The C++ writer, given the general loader's loader bytes and records,
  // the source zip and no cache name, writes the very same bytes: FILE
  // records with their CRC names, the zip with its offsets moved, the SHA-1
  // of everything before the id field, length field and end marker.
  const std::string loader = loader_of(GENERAL_LOADER);
  const Records records = file_records(out);
  EXPECT_TRUE(records == build_records()) << "the records differ from the general loader's";
  const std::string reference = tmp_ / "reference";
  {
    int fd = open(reference.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    TrailingArchiveWriter writer(fd, reference);
    EXPECT_EQ(writer.write_loader(loader), "");
    for (const auto& [path, content] : records)
      EXPECT_EQ(writer.write_file_record(path, content), "");
    EXPECT_EQ(writer.write_zip(read_file(TEST_ARCHIVE)), "");
    EXPECT_EQ(writer.finish(""), "");
    close(fd);
  }
  EXPECT_TRUE(read_file(reference) == packed) << "differs from the reference writer";

  const TrailingArchive archive = trailing_archive_of(out);
  EXPECT_EQ(archive.start, loader.size());
  EXPECT_TRUE(archive.has_zip);
  ASSERT_TRUE(archive.has_cache_id);
  EXPECT_EQ(archive.cache_id.size(), 40u);
  EXPECT_EQ(archive.cache_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // The same input packed again, here or by the build, gives the same bytes.
  const std::string again = tmp_ / "again";
  pack_ok(again, TEST_ARCHIVE);
  EXPECT_TRUE(read_file(again) == packed) << "a second packing differs";
  EXPECT_TRUE(read_file(PROGRAM) == packed) << "differs from the build's program file";

  if (!fs::exists("/usr/bin/unzip")) GTEST_SKIP() << "unzip is not installed";
  ProcessResult unzip = run_program({"/usr/bin/unzip", "-t", out}, program_env(tmp_.path()));
  EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
  EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
}

TEST_F(PackingTest, CacheIdGivenWithT) {
  const std::string long_name(50, 'n');
  const struct {
    std::string name;
    std::string id;
  } cases[] = {
      {"short", "short"},
      {std::string(40, 'x'), std::string(40, 'x')},
      {long_name, long_name.substr(0, 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = tmp_ / "out";
    pack_ok(out, TEST_ARCHIVE, {"-T" + c.name});
    EXPECT_EQ(trailing_archive_of(out).cache_id, c.id);
  }
}

TEST_F(PackingTest, SettingsOfMetaYmlGoIntoTheBuiltInFields) {
  const std::string loader = loader_of(GENERAL_LOADER);
  // The launcher's own field and the one of the runtime main executable.
  ASSERT_EQ(count(loader, kBlankField), 2u);
  const struct {
    std::string value;  // of "clean:" in META.yml
    std::string field;  // what the fields read then; "" when refused
  } cases[] = {
      {"0", kBlankField},
      {"''", kBlankField},
      {"1", kField + "ZEM_CLEAN=1    "},
      {"'1'", kField + "ZEM_CLEAN=1    "},
      {"12345", kField + "ZEM_CLEAN=12345"},
      {"123456", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string source = tmp_ / "app.zem";
    write_file(source, app_archive(c.value));
    const std::string out = tmp_ / "out";
    fs::remove(out);
    ProcessResult r = pack({"-q", "-B", "-O" + out, source});
    if (c.field.empty()) {
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.err.rfind("the setting \"clean: 123456\" of META.yml does not fit", 0), 0u)
          << r.err;
      for (const auto& entry : fs::directory_iterator(tmp_.path())) {
        EXPECT_NE(entry.path().filename().string().rfind("out", 0), 0u) << entry.path();
      }
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = loader_of(out);
    // Only the fields change; the loader keeps its length.
    ASSERT_EQ(written.size(), loader.size());
    EXPECT_EQ(count(written, c.field), 2u);
    std::string expected = loader;
    for (size_t at = expected.find(kBlankField); at != std::string::npos;
         at = expected.find(kBlankField, at + 1)) {
      expected.replace(at, c.field.size(), c.field);
    }
    EXPECT_TRUE(written == expected) << "more than the fields changed";
  }
}

TEST_F(PackingTest, CleanSettingMakesEveryRunACleanRun) {
  const std::string source = tmp_ / "app.zem";
  write_file(source, app_archive("1"));
  const std::string program = tmp_ / "clean";
  pack_ok(program, source);

  // The cache root holds the packing run's cache directory so far.
  std::set<std::string> before;
  for (const auto& entry : fs::directory_iterator(tmp_ / kRoot)) before.insert(entry.path());
  ProcessResult r = run_program({program, "report"}, program_env(tmp_.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "env ZEM_CLEAN=1"), lines.end()) << r.out;
  const std::string private_folder = "env ZEM_TEMP=" + tmp_ / kRoot + "/temp-";
  EXPECT_NE(r.out.find(private_folder), std::string::npos) << r.out;
  std::set<std::string> after;
  for (const auto& entry : fs::directory_iterator(tmp_ / kRoot)) after.insert(entry.path());
  EXPECT_EQ(after, before) << "the run left files behind";
}

TEST_F(PackingTest, SourceArchiveProblemsStopThePacking) {
  write_file(tmp_ / "text.zem", "not a zip archive\n");
  const struct {
    const char* what;
    std::string source;
    std::string err_start;
  } cases[] = {
      {"missing", tmp_ / "missing.zem",
       "Cannot find '" + tmp_ / "missing.zem" + "': No such file or directory\n"},
      {"no zip", tmp_ / "text.zem", "Read '" + tmp_ / "text.zem" + "' error: "},
      // A zip archive, but not from its first byte.
      {"a program file", PROGRAM, std::string(PROGRAM) + " is not a ZEM file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = tmp_ / "sub/out";
    ProcessResult r = pack({"-q", "-B", "-O" + out, c.source});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(tmp_ / "sub"));
  }
}

TEST_F(PackingTest, BundleKinds) {
  // No bundle: the zip part follows the loader bytes directly; the output's
  // folder is made with its parents.
  const std::string plain = tmp_ / "a/b/plain";
  ProcessResult r = pack({"-q", "-O" + plain, TEST_ARCHIVE});
  ASSERT_EQ(r.status, 0) << r.err;
  TrailingArchive archive = trailing_archive_of(plain);
  EXPECT_TRUE(archive.records.empty());
  EXPECT_EQ(archive.zip_offset, archive.start);

  // From the bare launcher, the modules come from this machine's Perl
  // (and the runtime's own from its source folder) and are filtered.
  std::map<std::string, Records> bundles;
  for (const char* kind : {"-b", "-B"}) {
    const std::string out = tmp_ / kind;
    ProcessResult packed = pack({"-I" RUNTIME_LIB, "-q", kind, "-O" + out}, LAUNCHER);
    ASSERT_EQ(packed.status, 0) << packed.err;
    bundles[kind] = file_records(out);
  }
  auto names = [](const Records& records) {
    std::set<std::string> set;
    for (const auto& record : records) set.insert(record.first);
    return set;
  };
  // The general loader is packed this way.
  EXPECT_EQ(names(bundles["-B"]), names(build_records()));

  std::vector<std::string> core;
  std::stringstream folders(PERL_CORE_FOLDERS);
  for (std::string folder; std::getline(folders, folder, ':');) core.push_back(folder + "/");
  auto from_core = [&](const std::string& content) {
    for (const std::string& folder : core) {
      if (content.starts_with("#line 1 \"" + folder)) return true;
    }
    return false;
  };
  size_t core_modules = 0;
  for (const auto& [path, content] : bundles["-B"]) {
    SCOPED_TRACE(path);
    if (path.ends_with(".so")) continue;
    EXPECT_TRUE(content.starts_with("#line 1 \"/")) << content.substr(0, 80);
    for (const char* pod : {"\n=head", "\n=pod", "\n=item", "\n=over", "\n=cut"}) {
      EXPECT_EQ(content.find(pod), std::string::npos) << pod;
    }
    if (from_core(content)) ++core_modules;
  }
  EXPECT_GT(core_modules, 0u);
  // -b leaves out exactly the modules of the core folders.
  const std::set<std::string> site = names(bundles["-b"]);
  for (const auto& [path, content] : bundles["-B"]) {
    if (path.ends_with(".so")) continue;
    EXPECT_EQ(site.count(path), from_core(content) ? 0u : 1u) << path;
  }
  for (const auto& [path, content] : bundles["-b"]) EXPECT_FALSE(from_core(content)) << path;

  // XSLoader always falls back to the full extension loader.
  for (const auto& [path, content] : bundles["-B"]) {
    if (path != "XSLoader.pm") continue;
    EXPECT_NE(content.find("goto \\&XSLoader::bootstrap_inherit;"), std::string::npos);
    EXPECT_EQ(content.find("unless $module and defined &dl_load_file"), std::string::npos);
  }
}

TEST_F(PackingTest, ProgressGoesToStandardOutputTheLogOrNowhere) {
  const size_t records = build_records().size();
  const std::string log = tmp_ / "pack.log";
  write_file(log, "earlier\n");
  const struct {
    const char* what;
    std::vector<std::string> options;
    size_t out_lines;
    size_t log_lines;
  } cases[] = {
      {"by default", {}, 2 * records, 1},
      {"-q", {"-q"}, 0, 1},
      {"-L", {"-L" + log}, 0, 1 + 2 * records},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-B", "-O" + tmp_ / "out", TEST_ARCHIVE});
    ProcessResult r = pack(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines_of(r.out);
    const std::vector<std::string> logged = lines_of(read_file(log));
    EXPECT_EQ(out.size(), c.out_lines);
    ASSERT_EQ(logged.size(), c.log_lines);
    EXPECT_EQ(logged[0], "earlier");
    const std::vector<std::string>& progress = c.out_lines ? out : logged;
    const size_t first = c.out_lines ? 0 : 1;
    if (progress.size() > first + 1) {
      EXPECT_EQ(progress[first].rfind("Packing \"", 0), 0u) << progress[first];
      EXPECT_EQ(progress[first + 1].rfind("Written as \"", 0), 0u) << progress[first + 1];
    }
  }
  ProcessResult r =
      pack({"-L" + tmp_ / "no/such/folder/log", "-B", "-O" + tmp_ / "out", TEST_ARCHIVE});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.rfind("XXX: Cannot open log: No such file or directory\n", 0), 0u) << r.err;
}

TEST_F(PackingTest, OutputMayBeTheRunningProgramOrTheSourceArchive) {
  const std::string expected = tmp_ / "expected";
  pack_ok(expected, TEST_ARCHIVE);

  // The running program file is read after the output is opened, and the
  // source archive too: both are only replaced once the new file is whole.
  const std::string loader = tmp_ / "loader";
  fs::copy_file(GENERAL_LOADER, loader);
  const std::string source = tmp_ / "app.zem";
  fs::copy_file(TEST_ARCHIVE, source);
  const struct {
    std::string packer, output, source;
  } cases[] = {
      {loader, loader, TEST_ARCHIVE},
      {GENERAL_LOADER, source, source},
  };
  for (const auto& [packer, output, source_archive] : cases) {
    SCOPED_TRACE(output);
    ProcessResult r = pack({"-q", "-B", "-O" + output, source_archive}, packer);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(output) == read_file(expected)) << "differs from a fresh output";
    ProcessResult run = run_program({output, "extension"}, program_env(tmp_.path()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("answer 42\n", 0), 0u) << run.out;
  }
  // Nothing else is left beside them.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp_.path()))
    left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"expected", "loader", "app.zem", kRoot}));
}

TEST_F(PackingTest, GeneralLoaderWithoutThePerlOfTheMachine) {
  std::string why = isolation_unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  Isolation isolation;
  isolation.hide_perl = true;
  const std::vector<std::string> env = program_env(tmp_.path());

  ProcessResult run = run_isolated(isolation, {GENERAL_LOADER, TEST_ARCHIVE, "extension"}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("answer 42\n", 0), 0u) << run.out;

  // Every record comes from the general loader's own, the digest that names
  // the build included: the same program file as with Perl installed.
  for (const std::vector<std::string>& name : {std::vector<std::string>{},
                                               std::vector<std::string>{"-Tnamed"}}) {
    SCOPED_TRACE(name.empty() ? "named by its digest" : "named with -T");
    const std::string out = tmp_ / "out";
    std::vector<std::string> argv = {GENERAL_LOADER, "-q", "-B", "-O" + out};
    argv.insert(argv.end(), name.begin(), name.end());
    argv.push_back(TEST_ARCHIVE);
    ProcessResult packed = run_isolated(isolation, argv, env);
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::string with_perl = tmp_ / "with-perl";
    pack_ok(with_perl, TEST_ARCHIVE, name);
    EXPECT_TRUE(read_file(out) == read_file(with_perl)) << "differs from the one packed with Perl";
  }
}

}  // namespace
