/*
 * Checks CleanPath on purely lexical cases, and checks that JoinPath skips empty elements and
 * cleans what it builds.
 */
#include <gtest/gtest.h>

#include "internal/runtime/filepath.h"

namespace trelm::rt {
namespace {

TEST(FilePath, Clean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"/", "/"},            {"//a//b/", "/a/b"},  {"a/./b", "a/b"},
      {"/a/b/..", "/a"},   {"/a/..", "/"},        {"/..", "/"},         {"/../a", "/a"},
      {"a/..", "."},       {"a/b/../..", "."},    {"../../a", "../../a"}, {"ab/../..", ".."},
      {"./", "."},         {"a/../../b", "../b"}, {"/a/./../b/", "/b"},   {"..a/b", "..a/b"},
  };
  // A ".." at the root stays at the root. A relative path keeps any leading ".." it cannot cancel,
  // so "ab/../.." gives "..". "..a" is an ordinary name.
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(FilePath, Join) {
  EXPECT_EQ(JoinPath({"/home/u", "Library", "Application Support", "trelm"}),
            "/home/u/Library/Application Support/trelm");
  // Empty elements are skipped, and if all of them are empty the result is "" rather than ".". The
  // joined result is cleaned, so "/" joined with ".." gives "/".
  EXPECT_EQ(JoinPath({"", "a", "", "b"}), "a/b");
  EXPECT_EQ(JoinPath({"", ""}), "");
  EXPECT_EQ(JoinPath({"a/", "/b"}), "a/b");
  EXPECT_EQ(JoinPath({"/", ".."}), "/");
}

}  // namespace
}  // namespace trelm::rt
