#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace trelm::testing {
namespace {

using namespace std::chrono_literals;

// The command lines that end the bridge before it serves anything.
TEST(CommandLine, AnswersWithoutServing) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string usage = "trelm-core: unknown argument ";
  const std::vector<Case> cases = {
      {"version", {"--version"}, 0, "2.0.0\n", ""},
      {"two arguments name the first", {"--stdio", "--version"}, 2, "", usage + "\"--stdio\"\n"},
      {"version then more", {"--version", "--stdio"}, 2, "", usage + "\"--version\"\n"},
      {"case matters", {"--Version"}, 2, "", usage + "\"--Version\"\n"},
      {"one dash", {"-version"}, 2, "", usage + "\"-version\"\n"},
      {"empty", {""}, 2, "", usage + "\"\"\n"},
      {"line feed quoted", {"a\nb"}, 2, "", usage + "\"a\\nb\"\n"},
      {"invalid UTF-8 quoted", {"\xff"}, 2, "", usage + "\"\\xff\"\n"},
  };
  ScratchDir home;
  for (const auto& c : cases) {
    // Nothing to read on stdin and a scratch home: these never look at either.
    Process p(TRELM_CORE_BINARY, c.args, {{"HOME", home.str()}, {"TRELM_BASE_URL", "http://127.0.0.1:1"}});
    ASSERT_TRUE(p.started()) << c.name;
    const std::string out = p.ReadStdoutToEnd(10s);
    const auto status = p.Wait(10s);
    ASSERT_TRUE(status.has_value()) << c.name << ": still running";
    EXPECT_EQ(*status, c.status) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(p.Stderr(), c.err) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace trelm::testing
