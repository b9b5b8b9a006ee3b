// Whole-file reads, directory creation and file replacement.
#include "internal/runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "internal/runtime/oserror.h"
#include "support/scratch.h"

namespace trelm::rt {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

unsigned modeOf(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST(Files, ReadFileTellsAMissingFile) {
  ScratchDir dir;
  auto missing = ReadFile(dir.str() + "/nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(ErrnoOf(missing.error()), ENOENT);
  EXPECT_EQ(missing.error().Text(), "open " + dir.str() + "/nope: no such file or directory");
  testing::WriteFile(dir.path() / "f", std::string("a\0b", 3));
  EXPECT_EQ(*ReadFile(dir.str() + "/f"), std::string("a\0b", 3));
}

TEST(Files, MkdirAllCreatesParentsWithTheMode) {
  ScratchDir dir;
  const std::string deep = dir.str() + "/a/b/c";
  ASSERT_FALSE(MkdirAll(deep, 0700));
  EXPECT_EQ(modeOf(dir.str() + "/a"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_FALSE(MkdirAll(deep, 0755)) << "an existing directory is success";
  testing::WriteFile(dir.path() / "file", "");
  EXPECT_EQ(MkdirAll(dir.str() + "/file/sub", 0755).Text(), "mkdir " + dir.str() + "/file: not a directory");
}

TEST(Files, ReplaceFileLeavesNoTemporaryBehind) {
  ScratchDir dir;
  const std::string target = dir.str() + "/data";
  ASSERT_FALSE(ReplaceFile(target, "one", "data.*.tmp", 0600));
  ASSERT_FALSE(ReplaceFile(target, "two", "data.*.tmp", 0600));
  EXPECT_EQ(*ReadFile(target), "two");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);

  // A rename onto a non-empty directory fails; the temporary file goes.
  fs::create_directories(dir.path() / "blocked" / "inner");
  auto failure = ReplaceFile(dir.str() + "/blocked", "x", "blocked.*.tmp", 0600);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, ReplaceFailure::Step::Rename);
  EXPECT_FALSE(fs::exists(failure->tempPath));
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(Files, ConcurrentReplacementsNeverMixContents) {
  ScratchDir dir;
  const std::string target = dir.str() + "/data";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      const std::string content(4096, static_cast<char>('a' + w));
      for (int i = 0; i < 25; ++i) ASSERT_FALSE(ReplaceFile(target, content, "data.*.tmp", 0600));
    });
  }
  for (auto& t : writers) t.join();
  const std::string got = *ReadFile(target);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got, std::string(4096, got[0]));
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace trelm::rt
