#include "launcher/embedded_files.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

// A table entry over `content`, cut into chunks as the build cuts them.
class Entry {
 public:
  explicit Entry(std::string content, uint32_t setting_offset = no_clean_setting)
      : content_(std::move(content)) {
    for (size_t at = 0; at < content_.size(); at += embedded_chunk_size) {
      size_t n = std::min<size_t>(embedded_chunk_size, content_.size() - at);
      chunks_.push_back({uint32_t(n),
                         reinterpret_cast<const unsigned char*>(content_.data()) + at});
    }
    chunks_.push_back({0, nullptr});
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(content_.data()),
                         static_cast<uInt>(content_.size()));
    entry_ = {"file", uint32_t(content_.size()), chunks_.data(), crc, setting_offset};
  }
  // Flips one bit of the contents after the checksum was taken, as in a
  // damaged program file.
  void damage(size_t at) { content_[at] ^= 0x10; }
  void overwrite(size_t at, const std::string& text) { content_.replace(at, text.size(), text); }
  const EmbeddedFile* get() const { return &entry_; }
  const std::string& content() const { return content_; }

 private:
  std::string content_;
  std::vector<FileChunk> chunks_;
  EmbeddedFile entry_;
};

class UnpackTest : public testing::Test {
 protected:
  UnpackResult unpack(const std::string& name) {
    char* path = nullptr;
    errno = 0;
    UnpackResult result = unpack_file(entry_.get(), name.c_str(),
                                      tmp_.path().c_str(), &path);
    error_ = errno;
    path_ = path ? path : "";
    free(path);
    return result;
  }
  std::string temp_name(const std::string& name) {
    return tmp_ / name + "." + std::to_string(getpid());
  }
  std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) {
      all.push_back(e.path().filename());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  TempFolder tmp_;
  Entry entry_{std::string(100000, 'x') + "end"};  // 4 chunks, the last short
  std::string path_;
  int error_ = 0;
};

TEST_F(UnpackTest, WritesUnderTheGivenNameWithOwnerAccess) {
  EXPECT_EQ(unpack("viewer"), UNPACK_WRITTEN);
  EXPECT_EQ(path_, tmp_ / "viewer");
  EXPECT_EQ(read_file(path_), entry_.content());
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(names(), std::vector<std::string>{"viewer"});
}

// A file already there is used only for what it holds: the entry's
// contents by their CRC-32, in a file of this user that nobody else may
// write. A file of the right size is no proof: it may have been replaced,
// or unpacked there from elsewhere.
TEST_F(UnpackTest, FileAlreadyThereIsReusedOnlyWhenItHoldsTheEntry) {
  const std::string intact = entry_.content();
  const struct {
    const char* what;
    std::string content;
    unsigned mode;
    bool link;  // a link to a file with `content`
    UnpackResult result;
  } cases[] = {
      {"the entry's contents", intact, 0750, false, UNPACK_REUSED},
      {"other contents of the same size", std::string(intact.size(), 'o'), 0750, false,
       UNPACK_WRITTEN},
      {"one byte changed", "X" + intact.substr(1), 0750, false, UNPACK_WRITTEN},
      {"writable by others", intact, 0757, false, UNPACK_WRITTEN},
      {"a link to the entry's contents", intact, 0750, true, UNPACK_WRITTEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tmp_ / "viewer");
    std::filesystem::remove(tmp_ / "elsewhere");
    const std::string file = c.link ? tmp_ / "elsewhere" : tmp_ / "viewer";
    write_file(file, c.content);
    chmod(file.c_str(), c.mode);
    if (c.link) symlink(file.c_str(), (tmp_ / "viewer").c_str());
    struct stat before;
    lstat((tmp_ / "viewer").c_str(), &before);
    EXPECT_EQ(unpack("viewer"), c.result);
    EXPECT_EQ(path_, tmp_ / "viewer");
    EXPECT_EQ(read_file(tmp_ / "viewer"), intact);
    struct stat after;
    lstat((tmp_ / "viewer").c_str(), &after);
    // Reused means untouched: the same file, not a copy put in its place.
    EXPECT_EQ(after.st_ino == before.st_ino, c.result == UNPACK_REUSED);
    EXPECT_TRUE(S_ISREG(after.st_mode));
  }
}

TEST_F(UnpackTest, FileOfAnotherSizeIsReplaced) {
  write_file(tmp_ / "viewer", "short");
  EXPECT_EQ(unpack("viewer"), UNPACK_WRITTEN);
  EXPECT_EQ(read_file(tmp_ / "viewer"), entry_.content());
  EXPECT_EQ(names(), std::vector<std::string>{"viewer"});
}

TEST_F(UnpackTest, StaleTemporaryFileLeavesNothingBehind) {
  // Left by a crashed run with the same process id: longer than the new
  // content, and read-only.
  write_file(temp_name("viewer"), std::string(200000, 'S'), 0444);
  EXPECT_EQ(unpack("viewer"), UNPACK_WRITTEN);
  EXPECT_EQ(read_file(tmp_ / "viewer"), entry_.content());
  EXPECT_EQ(names(), std::vector<std::string>{"viewer"});
}

TEST_F(UnpackTest, FailedRenameRemovesTheCopyAndCountsAsWritten) {
  mkdir((tmp_ / "viewer").c_str(), 0700);
  write_file(tmp_ / "viewer/inside", "keeps the folder from being replaced");
  EXPECT_EQ(unpack("viewer"), UNPACK_WRITTEN);
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "viewer"));
  EXPECT_EQ(names(), std::vector<std::string>{"viewer"});
}

TEST_F(UnpackTest, FailuresGiveThePathAndErrno) {
  // The temporary name is taken by a folder that cannot be removed.
  mkdir(temp_name("viewer").c_str(), 0700);
  write_file(temp_name("viewer") + "/inside", "");
  EXPECT_EQ(unpack("viewer"), UNPACK_FAILED);
  EXPECT_EQ(path_, tmp_ / "viewer");
  EXPECT_NE(error_, 0);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "viewer"));

  EXPECT_EQ(unpack("missing/viewer"), UNPACK_FAILED);
  EXPECT_EQ(path_, tmp_ / "missing/viewer");
  EXPECT_EQ(error_, ENOENT);
}

TEST_F(UnpackTest, DamagedContentsAreNeverWritten) {
  for (size_t at : {size_t(0), size_t(50000), entry_.content().size() - 1}) {
    Entry damaged(entry_.content());
    damaged.damage(at);
    EXPECT_FALSE(is_intact(damaged.get()));
    char* path = nullptr;
    EXPECT_EQ(unpack_file(damaged.get(), "viewer", tmp_.path().c_str(), &path),
              UNPACK_DAMAGED)
        << at;
    free(path);
    EXPECT_EQ(names(), std::vector<std::string>{}) << at;
  }
  EXPECT_TRUE(is_intact(entry_.get()));
}

TEST(EmbeddedFile, RewrittenCleanSettingIsNoDamage) {
  // A packaging step rewrites the setting after the field's name in place;
  // here the field straddles two chunks.
  const size_t field = embedded_chunk_size - 20;
  std::string content(3 * embedded_chunk_size, 'x');
  content.replace(field, 32, "__ENV_ZEM_CLEAN__               ");
  const struct {
    const char* name;
    size_t at;
    std::string text;
    bool intact;
  } cases[] = {
      {"as built", field, "_", true},
      {"setting rewritten", field + 17, "ZEM_CLEAN=12345", true},
      {"byte after the setting", field + 32, "y", false},
      {"byte of the name", field + 16, "x", false},
      {"byte before the field", field - 1, "y", false},
  };
  for (const auto& c : cases) {
    Entry entry(content, field + 17);
    entry.overwrite(c.at, c.text);
    EXPECT_EQ(is_intact(entry.get()), c.intact) << c.name;
  }
}

TEST_F(UnpackTest, EmptyFile) {
  Entry empty("");
  char* path = nullptr;
  EXPECT_EQ(unpack_file(empty.get(), "empty", tmp_.path().c_str(), &path),
            UNPACK_WRITTEN);
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(unpack_file(empty.get(), "empty", tmp_.path().c_str(), &path),
            UNPACK_REUSED);
}

}  // namespace
