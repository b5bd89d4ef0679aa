// What only a POSIX system has: FIFOs, device files, permission bits.
#include "typesetter/file_io.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/typesetter/file_io_test.h"

namespace typesetter {

const char kRenameOverAFolder[] = "rename: Is a directory";

namespace {

// What is not a file of text is refused at once, before any reading: a FIFO
// would block the run for ever, the zero device would feed it until memory
// runs out, and a huge file would take minutes.
TEST_F(FileIo, RefusesWhatIsNotARegularFileAndFilesOverTheLimit) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = (dir_ / "huge.txt").string();
  std::ofstream(sparse).close();
  fs::resize_file(sparse, (size_t{3} << 20) + 1);  // no blocks on disk
  const struct {
    std::string path;
    size_t limit;
    std::string error;
  } cases[] = {
      {fifo, SIZE_MAX, "not a regular file (a FIFO)"},
      {"/dev/zero", SIZE_MAX, "not a regular file (a character device)"},
      {sparse, size_t{3} << 20, "larger than 3 MiB, the most a manuscript may have"},
      {sparse, size_t{4} << 20, ""},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(readFile(c.path, bytes, c.limit), c.error) << c.path;
  }
}

// The preview holds the manuscript, so it is no more readable than that:
// the manuscript's bits masked by the umask, and never more than those of a
// preview the user already made private. The temporary file it is written
// through has that mode from its creation.
TEST_F(FileIo, APreviewIsNoMoreReadableThanItsManuscript) {
  const mode_t saved = ::umask(022);
  const struct {
    const char* what;
    int manuscript;  // -1: none
    int preview;     // -1: none
    unsigned mode;
  } cases[] = {
      {"private manuscript", 0600, -1, 0600},
      {"group-readable manuscript", 0640, -1, 0640},
      {"umask applies", 0666, -1, 0644},
      {"private preview kept", 0644, 0600, 0600},
      {"both narrow it", 0640, 0604, 0600},
      {"a private manuscript narrows an open preview", 0600, 0644, 0600},
      {"no manuscript file (text given)", -1, -1, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string manuscript = (dir_ / "m.txt").string();
    const std::string path = (dir_ / "Tosaqua.html").string();
    fs::remove(manuscript);
    fs::remove(path);
    if (c.manuscript >= 0) {
      std::ofstream(manuscript) << "text";
      ::chmod(manuscript.c_str(), c.manuscript);
    }
    if (c.preview >= 0) {
      std::ofstream(path) << "old";
      ::chmod(path.c_str(), c.preview);
    }
    const unsigned mode = derivedMode(manuscript, path);
    EXPECT_EQ(mode, c.mode);
    ASSERT_EQ(writeFileWhole(path, "new preview", mode), "");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  ::umask(saved);
}

}  // namespace
}  // namespace typesetter
