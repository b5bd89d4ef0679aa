// The test folder each file-io test works in, and what the tests share.
#ifndef TESTS_TYPESETTER_FILE_IO_TEST_H_
#define TESTS_TYPESETTER_FILE_IO_TEST_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace typesetter {

namespace fs = std::filesystem;

// A fresh folder of the test's own under the temp folder, removed afterwards.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A random part keeps two runs of the tests on one machine apart.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path dir = fs::temp_directory_path() /
                           (std::string("file_io_test.") + test->name() + "." + std::to_string(random()));
      if (fs::create_directory(dir)) dir_ = dir;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.insert(entry.path().filename().string());
    return out;
  }
  fs::path dir_;
};

// How the failure to write over a folder begins: the failing call and the
// system's reason (whose wording differs between Windows and wine).
extern const char kRenameOverAFolder[];

}  // namespace typesetter

#endif  // TESTS_TYPESETTER_FILE_IO_TEST_H_
