// The Windows platform layer on a real (or wine's) Windows: folders held on
// handles, access lists, reparse points, files inside held folders, child
// processes.
#include "protocol/platform.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own under the temp folder, private as the
// layer makes them.
class WindowsPlatform : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    base_ = (fs::temp_directory_path() / ("platform_test." + std::to_string(random()))).string();
    ASSERT_EQ(make_folder(base_.c_str()), 0) << strerror(errno);
    char why[256] = "";
    base_fd_ = open_private_folder_at(-1, base_.c_str(), why, sizeof why);
    ASSERT_GE(base_fd_, 0) << why;
  }
  void TearDown() override {
    if (base_fd_ >= 0) close_file(base_fd_);
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  // A folder in the base with the access list of `sddl`.
  std::string folder_with(const char* name, const char* sddl) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                     &attributes.lpSecurityDescriptor, nullptr));
    const std::string path = base_ + "\\" + name;
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), &attributes)) << GetLastError();
    LocalFree(attributes.lpSecurityDescriptor);
    return path;
  }
  std::string base_;
  int base_fd_ = -1;
};

// True when the access list of the open folder lets Everyone add to it, as
// the folders below are made: wine answers with an access list of its own,
// read off the file's mode bits, instead of the one given.
bool grants_everyone(int fd) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)), SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool found = false;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header;
    if (GetAce(dacl, i, reinterpret_cast<void**>(&header)) && header->AceType == ACCESS_ALLOWED_ACE_TYPE)
      found |= IsWellKnownSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart, WinWorldSid) &&
               (reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->Mask & FILE_ADD_FILE);
  }
  LocalFree(descriptor);
  return found;
}

TEST_F(WindowsPlatform, PrivateFoldersAreTheUsersAlone) {
  ASSERT_EQ(make_folder_at(base_fd_, "inner"), 0);
  EXPECT_EQ(make_folder_at(base_fd_, "inner"), -1);
  EXPECT_EQ(errno, EEXIST);
  char why[256] = "";
  const int inner = open_private_folder_at(base_fd_, "inner", why, sizeof why);
  ASSERT_GE(inner, 0) << why;
  EXPECT_TRUE(is_private_folder(inner, why, sizeof why)) << why;
  EXPECT_TRUE(is_safe_temp_folder(inner, why, sizeof why)) << why;
  close_file(inner);
  EXPECT_FALSE(is_foreign_at(base_fd_, "inner"));

  // Everyone (S-1-1-0) may change it: neither private nor a safe temp
  // folder. Everyone may only add to it (a shared temp folder): a safe temp
  // folder, but not private.
  const struct {
    const char* name;
    const char* sddl;
    bool is_private, is_safe_temp;
  } cases[] = {
      {"open", "D:P(A;OICI;FA;;;WD)", false, false},
      {"shared", "D:P(A;;FA;;;OW)(A;;0x100006;;;WD)", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_with(c.name, c.sddl);
    const int fd = open_folder((base_ + "\\" + c.name).c_str());
    ASSERT_GE(fd, 0);
    if (!grants_everyone(fd)) {
      close_file(fd);
      GTEST_SKIP() << "this system does not keep the access list a folder is made with (wine)";
    }
    why[0] = '\0';
    EXPECT_EQ(is_private_folder(fd, why, sizeof why), c.is_private) << why;
    if (!c.is_private) EXPECT_NE(std::string(why).find("lets S-1-1-0 change it"), std::string::npos) << why;
    EXPECT_EQ(is_safe_temp_folder(fd, why, sizeof why), c.is_safe_temp) << why;
    close_file(fd);
    EXPECT_EQ(open_private_folder_at(base_fd_, c.name, why, sizeof why), -1);
  }
}

// While a folder is held, neither it nor the folder it is in can be renamed:
// what the launcher checked is what it works in.
TEST_F(WindowsPlatform, HeldFoldersCannotBeRenamed) {
  ASSERT_EQ(make_folder_at(base_fd_, "held"), 0);
  const std::string held = base_ + "\\held";
  const int fd = open_folder(held.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(MoveFileA(held.c_str(), (base_ + "\\moved").c_str()));
  close_file(fd);
  EXPECT_TRUE(MoveFileA(held.c_str(), (base_ + "\\moved").c_str())) << GetLastError();
}

// Files made, renamed, read, listed and removed inside a held folder, by
// name; the folder's own path reaches them too.
TEST_F(WindowsPlatform, FilesInsideAHeldFolder) {
  const int out = create_fresh_file_at(base_fd_, "new.tmp", 0600);
  ASSERT_GE(out, 0) << strerror(errno);
  EXPECT_EQ(write_bytes(out, "runtime\r\n\x1a", 10), 10);
  EXPECT_EQ(close_file(out), 0);
  EXPECT_EQ(rename_at(base_fd_, "new.tmp", "zem.exe"), 0);
  uint64_t size = 0;
  EXPECT_TRUE(file_size_at(base_fd_, "zem.exe", &size));
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(file_size_at(base_fd_, "new.tmp", &size));

  const int in = open_for_reading_at(base_fd_, "zem.exe");
  ASSERT_GE(in, 0);
  char why[256] = "";
  EXPECT_TRUE(is_trusted_file(in, 10, why, sizeof why)) << why;
  EXPECT_FALSE(is_trusted_file(in, 11, why, sizeof why));
  EXPECT_STREQ(why, "has 10 bytes, not 11");
  char bytes[16] = {};
  EXPECT_EQ(seek_to(in, 0), 0);
  EXPECT_EQ(read_bytes(in, bytes, sizeof bytes), 10);
  EXPECT_EQ(std::string(bytes, 10), std::string("runtime\r\n\x1a", 10));
  // Held without FILE_SHARE_DELETE: it cannot be removed meanwhile.
  EXPECT_EQ(remove_file_at(base_fd_, "zem.exe"), -1);
  close_file(in);

  char folder[MAX_PATH];
  ASSERT_TRUE(path_through_folder(base_fd_, folder, sizeof folder));
  EXPECT_EQ(fs::equivalent(folder, base_), true) << folder;
  std::ifstream by_path(std::string(folder) + "\\zem.exe", std::ios::binary);
  std::stringstream content;
  content << by_path.rdbuf();
  by_path.close();
  EXPECT_EQ(content.str(), std::string("runtime\r\n\x1a", 10));

  std::set<std::string> names;
  FolderListing* listing = open_listing(base_.c_str());
  ASSERT_NE(listing, nullptr);
  const char* name;
  bool is_folder;
  while (next_entry(listing, &name, &is_folder)) names.insert(std::string(name) + (is_folder ? "\\" : ""));
  close_listing(listing);
  EXPECT_EQ(names, (std::set<std::string>{".\\", "..\\", "zem.exe"}));
  EXPECT_EQ(remove_file_at(base_fd_, "zem.exe"), 0);
  EXPECT_EQ(open_for_reading_at(base_fd_, "zem.exe"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A link is never followed where the POSIX layer would not follow one: a
// linked folder is no private folder, a linked file is not opened, a listing
// does not enter a link.
TEST_F(WindowsPlatform, LinksAreRefused) {
  ASSERT_EQ(make_folder_at(base_fd_, "real"), 0);
  std::ofstream(base_ + "\\real\\file.txt") << "x";
  if (!CreateSymbolicLinkA((base_ + "\\link").c_str(), (base_ + "\\real").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !CreateSymbolicLinkA((base_ + "\\file-link").c_str(), (base_ + "\\real\\file.txt").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "cannot make symbolic links here (error " << GetLastError() << ")";
  if (!fs::exists(base_ + "\\link"))
    GTEST_SKIP() << "symbolic links made here do not reach their target (wine)";
  char why[256] = "";
  EXPECT_EQ(open_private_folder_at(base_fd_, "link", why, sizeof why), -1);
  EXPECT_STREQ(why, "is a link (a reparse point)");
  EXPECT_EQ(open_for_reading_at(base_fd_, "file-link"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(open_listing((base_ + "\\link").c_str()), nullptr);
}

// The child's exit code comes back whole, from a path or from a file held
// open, -1 (0xFFFFFFFF) included; a program that cannot be started is told
// apart from every exit code.
TEST_F(WindowsPlatform, ExitCodesPassThrough) {
  char system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  const std::string cmd = std::string(system) + "\\cmd.exe";
  int code = 0;
  char* exit300[] = {const_cast<char*>("cmd"), const_cast<char*>("/c"), const_cast<char*>("exit 300"), nullptr};
  EXPECT_TRUE(spawn_and_wait(cmd.c_str(), exit300, &code));
  EXPECT_EQ(code, 300);
  char* exitMinus1[] = {const_cast<char*>("cmd"), const_cast<char*>("/c"), const_cast<char*>("exit -1"), nullptr};
  EXPECT_TRUE(spawn_and_wait(cmd.c_str(), exitMinus1, &code));
  EXPECT_EQ(code, -1);
  const int fd = open_for_reading_at(-1, cmd.c_str());
  ASSERT_GE(fd, 0);
  char* exit7[] = {const_cast<char*>("cmd"), const_cast<char*>("/c"), const_cast<char*>("exit 7"), nullptr};
  EXPECT_TRUE(spawn_file_and_wait(fd, exit7, &code));
  EXPECT_EQ(code, 7);
  close_file(fd);
  EXPECT_FALSE(spawn_and_wait((base_ + "\\missing.exe").c_str(), exit7, &code));
  EXPECT_EQ(errno, ENOENT);
}

TEST(WindowsPlatformProcess, OwnExecutablePathIsWholeOrNothing) {
  char path[MAX_PATH * 4];
  ASSERT_TRUE(own_executable_path(path, sizeof path));
  EXPECT_EQ(fs::path(path).filename(), "protocol_tests.exe");
  char short_buffer[8];
  EXPECT_FALSE(own_executable_path(short_buffer, sizeof short_buffer));
  const char* const* temp = fallback_temp_folders();
  ASSERT_NE(temp[0], nullptr);
  EXPECT_TRUE(is_directory(temp[0])) << temp[0];
  EXPECT_NE(login_name(), nullptr);
  EXPECT_NE(home_folder(), nullptr);
}

}  // namespace
