/*
 * Tests the trailing archive reader and writer. Files made by TrailingArchiveWriter are read back
 * with read_trailing_archive and read_file_record, compared byte by byte, and checked with unzip
 * so the moved zip offsets are shown to work. Other cases build files by hand and check exact
 * error texts with their offsets. They also cover the end-marker search window, the cut or padded
 * cache id, the writer's refusals, builtin settings and safe record paths.
 */
#include "runtime/trailing_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nettle/sha1.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

std::string sha1_hex(const std::string& bytes) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t d[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof d, d);
  char hex[41];
  // The 20 digest bytes become 40 hex digits. Each snprintf writes two digits and a NUL, and the
  // last NUL ends the string.
  for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A real zip archive made by Debian's zip: "lib/", "script/" and two members.
std::string make_zip(const TempFolder& tmp) {
  std::string src = tmp / "src";
  mkdir(src.c_str(), 0755);
  mkdir((src + "/lib").c_str(), 0755);
  mkdir((src + "/script").c_str(), 0755);
  write_file(src + "/lib/A.pm", "package A;\n1;\n");
  write_file(src + "/script/main.pl", std::string(5000, 'm') + "\n");
  // -X leaves out extra file attributes, and PATH is fixed to the system folders. The paths are
  // single-quoted for the shell.
  auto r = run_program({"/bin/sh", "-c",
                        "cd '" + src + "' && zip -q -X -r '" + tmp / "a.zip" +
                            "' lib script"},
                       {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(tmp / "a.zip");
}

struct Built {
  std::string path;
  std::string bytes;
};

// EXPECT is used instead of ASSERT, so a failed step is reported and the file is still read back.
// An empty zip skips write_zip.
Built build(const TempFolder& tmp, const std::string& name,
            const std::string& loader,
            const std::vector<std::pair<std::string, std::string>>& records,
            const std::string& zip, const std::string& id) {
  std::string path = tmp / name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  TrailingArchiveWriter writer(fd, path);
  EXPECT_EQ(writer.write_loader(loader), "");
  for (const auto& [p, content] : records) {
    EXPECT_EQ(writer.write_file_record(p, content), "");
  }
  if (!zip.empty()) {
    EXPECT_EQ(writer.write_zip(zip), "");
  }
  EXPECT_EQ(writer.finish(id), "");
  close(fd);
  return {path, read_file(path)};
}

std::string read_archive(const std::string& path, TrailingArchive* archive) {
  int fd = open(path.c_str(), O_RDONLY);
  std::string error = read_trailing_archive(fd, path, archive);
  close(fd);
  return error;
}

std::string unzip(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/unzip"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_program(argv, {"PATH=/usr/bin:/bin"});
  // The status, a colon and all output; "0:" means success with nothing printed.
  return std::to_string(r.status) + ":" + r.out + r.err;
}

TEST(TrailingArchive, WrittenFileReadsBack) {
  TempFolder tmp;
  const std::string zip = make_zip(tmp);
  const std::string loader = "\x7f" "ELF" + std::string(3000, 'L');
  Built b = build(tmp, "program", loader,
                  {{"Encode/Alias.pm", "#line 1 \"Alias.pm\"\n1;\n"},
                   {"auto/Cwd/Cwd.so", std::string(70000, '\x01')},
                   {"Same.pm", "#line 1 \"Alias.pm\"\n1;\n"}},
                  zip, "");

  TrailingArchive a;
  ASSERT_EQ(read_archive(b.path, &a), "");
  ASSERT_TRUE(a.present);
  EXPECT_EQ(a.file_size, b.bytes.size());
  EXPECT_EQ(a.start, loader.size());
  // length leaves out its own 4 bytes and the 8-byte end marker.
  EXPECT_EQ(a.length + 12, b.bytes.size() - a.start);
  EXPECT_EQ(a.marker_offset, b.bytes.size() - 8);
  ASSERT_EQ(a.records.size(), 3u);
  EXPECT_EQ(a.records[0].path, "Encode/Alias.pm");
  // crc_name gives the 8-character name before the slash, so the first record's name is 8 + 1 + 15
  // = 24 bytes.
  EXPECT_EQ(a.records[0].crc, crc_name("#line 1 \"Alias.pm\"\n1;\n"));
  EXPECT_EQ(a.records[2].crc, a.records[0].crc);  // same content, same name
  EXPECT_EQ(a.records[1].path, "auto/Cwd/Cwd.so");
  EXPECT_EQ(a.records[1].content_length, 70000u);
  int fd = open(b.path.c_str(), O_RDONLY);
  std::string content;
  EXPECT_EQ(read_file_record(fd, b.path, a.records[1], &content), "");
  close(fd);
  EXPECT_EQ(content, std::string(70000, '\x01'));
  // Record layout, byte for byte, for the first record.
  EXPECT_EQ(b.bytes.substr(a.start, 4 + 4 + 24),
            "FILE" + be32(24) + a.records[0].crc + "/Encode/Alias.pm");

  ASSERT_TRUE(a.has_zip);
  EXPECT_EQ(b.bytes.substr(a.zip_offset, 4), "PK\3\4");
  EXPECT_EQ(a.zip_end - a.zip_offset, zip.size());
  // The id is the SHA-1 of everything before the id field.
  ASSERT_TRUE(a.has_cache_id);
  // 58 = 41-byte id field + 5 for "CACHE" + 4-byte length + 8-byte marker.
  EXPECT_EQ(a.cache_id, sha1_hex(b.bytes.substr(0, b.bytes.size() - 58)));
  // 18 bytes from the end is the id field's last byte, a NUL, followed by "CACHE".
  EXPECT_EQ(b.bytes.substr(b.bytes.size() - 18, 6), std::string("\0CACHE", 6));
  EXPECT_EQ(b.bytes.substr(b.bytes.size() - 8), "\nZEM.pm\n");
  char id[41];
  fd = open(b.path.c_str(), O_RDONLY);
  EXPECT_TRUE(read_cache_id_record(fd, id));
  close(fd);
  EXPECT_EQ(id, a.cache_id);

  // A zip reader finds every member at the moved offsets, with no warning
  // about bytes in front of the archive.
  EXPECT_EQ(unzip({"-tqq", b.path}), "0:");
  EXPECT_EQ(unzip({"-p", b.path, "lib/A.pm"}), "0:package A;\n1;\n");
}

TEST(TrailingArchive, ZipTakenFromAnotherProgramFileIsMovedAgain) {
  TempFolder tmp;
  Built first = build(tmp, "first", std::string(777, 'a'), {}, make_zip(tmp), "x");
  TrailingArchive a;
  ASSERT_EQ(read_archive(first.path, &a), "");
  ASSERT_TRUE(a.has_zip);
  EXPECT_EQ(a.zip_offset, 777u);  // no records: the zip begins at A
  std::string part = first.bytes.substr(a.zip_offset, a.zip_end - a.zip_offset);
  // part's offsets are correct for a start at 777. Building moves them again, to a start after
  // "short" and one record.
  Built second = build(tmp, "second", "short", {{"X.pm", "1;"}}, part, "x");
  EXPECT_EQ(unzip({"-tqq", second.path}), "0:");
  EXPECT_EQ(unzip({"-tqq", first.path}), "0:");
}

TEST(TrailingArchive, CacheIdIsCutOrPadded) {
  TempFolder tmp;
  const struct {
    std::string given;
    std::string stored;
  } cases[] = {
      {"abc", "abc"},
      {std::string(45, 'f'), std::string(40, 'f')},
  };
  for (const auto& c : cases) {
    Built b = build(tmp, "p", "loader", {}, "", c.given);
    std::string field = c.stored;
    field.resize(41, '\0');
    // With no records and no zip, the id field starts 58 bytes from the end.
    EXPECT_EQ(b.bytes.substr(b.bytes.size() - 58, 46), field + "CACHE");
    TrailingArchive a;
    ASSERT_EQ(read_archive(b.path, &a), "");
    EXPECT_EQ(a.cache_id, c.stored);
    EXPECT_FALSE(a.has_zip);
    EXPECT_TRUE(a.records.empty());
  }
}

TEST(TrailingArchive, EndMarkerSearchWindow) {
  TempFolder tmp;
  Built b = build(tmp, "p", "loader", {{"A.pm", "1;"}}, "", "id");
  // The marker must begin within the last largest_marker_window bytes. Appending W-8 bytes puts
  // its start exactly W bytes from the end; W-7 puts it one byte further.
  const struct {
    const char* name;
    size_t appended;
    bool present;
  } cases[] = {
      {"small file searched whole", 0, true},
      {"bytes after the marker are skipped", 200000, true},
      {"marker just inside the largest window", largest_marker_window - 8, true},
      {"marker one byte past the largest window", largest_marker_window - 7, false},
      {"marker beyond the largest window", 300000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tmp / "q", b.bytes + std::string(c.appended, 'z'));
    TrailingArchive a;
    ASSERT_EQ(read_archive(tmp / "q", &a), "");
    EXPECT_EQ(a.present, c.present);
    if (c.present) {
      ASSERT_EQ(a.records.size(), 1u);
      EXPECT_EQ(a.records[0].path, "A.pm");
    }
  }
  write_file(tmp / "plain", "no archive here");
  TrailingArchive a;
  // A file without a marker is no error, only an archive that is not present.
  EXPECT_EQ(read_archive(tmp / "plain", &a), "");
  EXPECT_FALSE(a.present);
}

TEST(TrailingArchive, DamagedArchivesAreRefusedWithPosition) {
  TempFolder tmp;
  const std::string loader = "0123456789";  // A = 10
  // The result is loader + body + empty id field + "CACHE" + length + marker, so the records end
  // where the id field starts, at 10 + body size.
  auto archive = [&](const std::string& body) {
    std::string id(41, '\0');
    id += "CACHE";
    return loader + body + id + be32(uint32_t(body.size() + 46)) + "\nZEM.pm\n";
  };
  // In the errors, "at offset 10" is the archive start. The other position is where the records
  // end: 19 for the 9-byte body "FILE", length, "x"; 18 for 8 bytes; 35 for 25 bytes.
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"name runs past the archive", archive("FILE" + be32(1000) + "x"),
       "trailing archive: FILE record name length 1000 runs past the end of "
       "the archive at 19 at offset 10"},
      {"content runs past the archive",
       archive("FILE" + be32(13) + "00000000/A.pm" + be32(0xFFFFFFF0)),
       "trailing archive: FILE record content length 4294967280 runs past the "
       "end of the archive at 35 at offset 10"},
      {"cut in the length field", archive("FILE" + be32(13)),
       "trailing archive: FILE record name length 13 runs past the end of the "
       "archive at 18 at offset 10"},
      {"length larger than the file",
       loader + be32(5000) + "\nZEM.pm\n",
       "trailing archive: archive length 5000 runs past the start of the file "
       "at offset 10"},
      {"path leaves its folder",
       archive("FILE" + be32(16) + "00000000/../A.pm" + be32(0)),
       "trailing archive: FILE record path \"../A.pm\" is absolute or leaves "
       "its folder at offset 10"},
      {"absolute path",
       archive("FILE" + be32(15) + "00000000//etc/x" + be32(0)),
       "trailing archive: FILE record path \"/etc/x\" is absolute or leaves its "
       "folder at offset 10"},
      {"name without CRC", archive("FILE" + be32(10) + "A.pm/A.pm!" + be32(0)),
       "trailing archive: FILE record name \"A.pm/A.pm!\" is not a CRC name and "
       "a path at offset 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tmp / "bad", c.bytes);
    TrailingArchive a;
    // A refused archive must leave cache_id as it was and present false.
    a.cache_id = "untouched";
    EXPECT_EQ(read_archive(tmp / "bad", &a), c.error);
    EXPECT_EQ(a.cache_id, "untouched");
    EXPECT_FALSE(a.present);
  }
}

TEST(TrailingArchive, WriterRefusesUnsafePathsAndDamagedZips) {
  TempFolder tmp;
  int fd = open((tmp / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  TrailingArchiveWriter writer(fd, tmp / "out");
  EXPECT_EQ(writer.write_loader("L"), "");
  EXPECT_NE(writer.write_loader("L"), "");
  EXPECT_NE(writer.write_file_record("../x.pm", "1;"), "");
  EXPECT_NE(writer.write_file_record("/x.pm", "1;"), "");
  // ".." is refused only as a whole path component.
  EXPECT_EQ(writer.write_file_record("a..b/x.pm", "1;"), "");
  EXPECT_EQ(writer.write_zip("not a zip"),
            "zip archive: no end of central directory at offset 0");
  std::string zip = make_zip(tmp);
  // The first central directory entry now points 1 byte past its header.
  size_t directory = zip.find("PK\1\2");
  // Byte 42 of a central directory header is the low byte of its local header offset. The first
  // entry's offset goes from 0 to 1, which no longer points at "PK\3\4".
  zip[directory + 42] += 1;
  EXPECT_EQ(writer.write_zip(zip),
            "zip archive: local header offset 1 does not point at a local "
            "header at offset " + std::to_string(directory));
  close(fd);
}

TEST(TrailingArchive, BuiltinSettings) {
  // A field is the marker followed by 15 bytes of room.
  std::string field = "__ENV_ZEM_CLEAN__" + std::string(15, ' ');
  std::string loader = "a" + field + "b" + field + "c__ENV_ZEM_CLEAN__x";
  std::string original = loader;
  int fields = 0;
  EXPECT_EQ(write_builtin_setting(loader, "clean", "1", &fields), "");
  // The third marker has only one byte after it, so it is neither counted nor changed.
  EXPECT_EQ(fields, 2);
  // "ZEM_CLEAN=1" takes 11 of the 15 bytes, and the rest stay spaces.
  std::string written = "__ENV_ZEM_CLEAN__ZEM_CLEAN=1    ";
  EXPECT_EQ(loader, "a" + written + "b" + written + "c__ENV_ZEM_CLEAN__x");
  // "ZEM_CLEAN=123456" is 16 bytes and does not fit. The error names the first field's offset, 1.
  EXPECT_EQ(write_builtin_setting(original, "clean", "123456", &fields),
            "setting ZEM_CLEAN=123456 does not fit into the field at offset 1 "
            "(15 bytes)");
  // A failed write leaves original unchanged: same size and no setting in it.
  EXPECT_EQ(original.size(), loader.size());
  EXPECT_EQ(original.find("ZEM_CLEAN="), std::string::npos);
}

TEST(TrailingArchive, SafeRecordPaths) {
  for (const char* ok : {"A.pm", "auto/Cwd/Cwd.so", "a..b", "shlib/x"}) {
    EXPECT_TRUE(is_safe_record_path(ok)) << ok;
  }
  for (const char* bad : {"", "/A.pm", "..", "../A.pm", "a/../../b", "a/.."}) {
    EXPECT_FALSE(is_safe_record_path(bad)) << bad;
  }
}

}  // namespace
