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

// Returns only the permission bits, or 0 when stat fails, so a missing path never matches an
// expected mode.
unsigned modeOf(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Counts the entries of dir, which shows whether a temporary file was left beside the target.
size_t entries(const fs::path& dir) {
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST(Files, ReadFileTellsAMissingFile) {
  ScratchDir dir;
  auto missing = ReadFile(dir.str() + "/nope", 16);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(ErrnoOf(missing.error()), ENOENT);
  EXPECT_EQ(missing.error().Text(), "open " + dir.str() + "/nope: no such file or directory");
  // The embedded NUL byte is read back, so ReadFile returns the full byte length, not a C string.
  testing::WriteFile(dir.path() / "f", std::string("a\0b", 3));
  EXPECT_EQ(*ReadFile(dir.str() + "/f", 16), std::string("a\0b", 3));
}

// Only regular files within the cap are read; a FIFO without a writer or a
// device fails at once instead of blocking or reading without end.
TEST(Files, ReadFileTakesOnlyRegularFilesWithinTheCap) {
  ScratchDir dir;
  const std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::WriteFile(dir.path() / "four", "1234");
  testing::WriteFile(dir.path() / "five", "12345");
  struct Case {
    const char* name;
    std::string path;
    std::string want;  // the content, or the error text
    bool missing;
  };
  // With a cap of 4, a file of exactly 4 bytes is read and one of 5 fails. The missing flag is
  // true only for the open failures: a path below a regular file counts as missing, just as a
  // nonexistent one does.
  const Case cases[] = {
      {"at the cap", dir.str() + "/four", "1234", false},
      {"over the cap", dir.str() + "/five",
       "read " + dir.str() + "/five: file too large (over 4 bytes)", false},
      {"FIFO without a writer", fifo, "read " + fifo + ": not a regular file", false},
      {"device", "/dev/zero", "read /dev/zero: not a regular file", false},
      {"directory", dir.str(), "read " + dir.str() + ": is a directory", false},
      {"below a file", dir.str() + "/four/x",
       "open " + dir.str() + "/four/x: not a directory", true},
      {"missing", dir.str() + "/nope", "open " + dir.str() + "/nope: no such file or directory",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ReadFile(c.path, 4);
    EXPECT_EQ(got.ok() ? *got : got.error().Text(), c.want);
    EXPECT_EQ(!got.ok() && IsMissing(got.error()), c.missing);
  }
}

TEST(Files, MkdirAllCreatesParentsWithTheMode) {
  ScratchDir dir;
  const std::string deep = dir.str() + "/a/b/c";
  // MkdirAll returns a false Error on success. The intermediate directory "a" also gets mode 0700.
  ASSERT_FALSE(MkdirAll(deep, 0700));
  EXPECT_EQ(modeOf(dir.str() + "/a"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_FALSE(MkdirAll(deep, 0755)) << "an existing directory is success";
  testing::WriteFile(dir.path() / "file", "");
  // The error names the first component that is not a directory, not the full requested path.
  EXPECT_EQ(MkdirAll(dir.str() + "/file/sub", 0755).Text(), "mkdir " + dir.str() + "/file: not a directory");
}

TEST(Files, ReplaceFileLeavesNoTemporaryBehind) {
  ScratchDir dir;
  const std::string target = dir.str() + "/data";
  ASSERT_FALSE(ReplaceFile(target, "one", "data.*.tmp", 0600));
  ASSERT_FALSE(ReplaceFile(target, "two", "data.*.tmp", 0600));
  EXPECT_EQ(*ReadFile(target, 16), "two");
  EXPECT_EQ(modeOf(target), 0600u);
  // After two replacements only data remains, so neither call left its temporary file behind.
  EXPECT_EQ(entries(dir.path()), 1u);

  // A rename onto a non-empty directory fails; the temporary file goes.
  fs::create_directories(dir.path() / "blocked" / "inner");
  auto failure = ReplaceFile(dir.str() + "/blocked", "x", "blocked.*.tmp", 0600);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, ReplaceFailure::Step::Rename);
  EXPECT_FALSE(fs::exists(failure->tempPath));
  // The two entries are data and blocked; the failed rename left no temporary file.
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(Files, RemoveStaleTempsTakesOnlyTheNamesOfItsPattern) {
  ScratchDir dir;
  // The stale name has 16 lowercase hex characters in place of the pattern's "*". Each kept name
  // differs in exactly one way: no random part, uppercase hex, an extra component, or another
  // prefix.
  const std::string stale = "a.enc.0123456789abcdef.tmp";
  const std::vector<std::string> kept = {
      "a.enc",
      "a.enc.tmp",
      "a.enc.0123456789ABCDEF.tmp",         // not the random text's form
      "a.enc.x.enc.0123456789abcdef.tmp",  // another service's ("a.enc.x")
      "b.enc.0123456789abcdef.tmp",
  };
  testing::WriteFile(dir.path() / stale, "");
  for (const auto& name : kept) testing::WriteFile(dir.path() / name, "");
  RemoveStaleTemps(dir.str(), "a.enc.*.tmp");
  EXPECT_FALSE(fs::exists(dir.path() / stale));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
}

// Four threads each replace the file 25 times with 4096 bytes of their own letter. The final file
// must hold a single letter throughout, with no other entries left.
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
  const std::string got = *ReadFile(target, 4096);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got, std::string(4096, got[0]));
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace trelm::rt
