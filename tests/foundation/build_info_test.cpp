// cmake/build_info.cmake, run as the build runs it, against scratch
// directories: git data is recorded for a source directory that is the top
// of its own checkout, and for nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace trelm::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran RunChild(const std::string& program, const std::vector<std::string>& args, const Env& env) {
  Process p(program, args, env);
  Ran r;
  r.out = p.ReadStdoutToEnd(60s);
  r.status = p.Wait(60s).value_or(-1);
  r.err = p.Stderr();
  return r;
}

// The contents of every git index under `root`, by path.
std::map<fs::path, std::string> Indexes(const fs::path& root) {
  std::map<fs::path, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename() == "index" && e.path().parent_path().filename() == ".git") {
      out[e.path()] = ReadFile(e.path());
    }
  }
  return out;
}

TEST(BuildInfoScript, RecordsGitDataOnlyForTheSourcesOwnCheckout) {
  if (RunChild("/bin/sh", {"-c", "command -v git"}, InheritEnv({"PATH"})).status != 0) {
    GTEST_SKIP() << "no git here";
  }
  // A checkout at src with one commit; f's modification time then moves, so
  // that a status refreshing the index would have something to write back.
  const std::string checkout =
      "git init -q src && cd src && echo a > f && git add f && git commit -qm one && "
      "touch -t 200101010000 f && cd .. && ";
  struct Case {
    const char* name;
    std::string setup;       // shell commands run in the scratch directory
    const char* source;      // the source directory, below the scratch directory
    const char* revisionOf;  // the checkout whose HEAD is recorded; null: no git data
    const char* modified;
  } cases[] = {
      {"own checkout, clean", checkout + "true", "src", "src", "false"},
      {"own checkout, an untracked file", checkout + "echo b > src/new", "src", "src", "true"},
      {"own checkout, an untracked file its configuration hides",
       checkout + "git -C src config status.showUntrackedFiles no && echo b > src/new", "src", "src", "true"},
      {"own checkout, a tracked file changed", checkout + "echo b > src/f", "src", "src", "true"},
      {"own checkout through a symbolic link", checkout + "ln -s src link", "link", "src", "false"},
      {"own checkout without a commit", "git init -q src", "src", nullptr, nullptr},
      {"a copy inside another repository",
       checkout + "mkdir -p src/vendor/copy && echo x > src/vendor/copy/g", "src/vendor/copy", nullptr, nullptr},
      {"outside any checkout", "mkdir plain", "plain", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Git sees neither the user's configuration nor a repository above the
    // scratch directory.
    Env env = InheritEnv({"PATH"});
    env["HOME"] = dir.str();
    env["GIT_CONFIG_NOSYSTEM"] = "1";
    env["GIT_CEILING_DIRECTORIES"] = dir.path().parent_path().string();
    for (const char* who : {"GIT_AUTHOR", "GIT_COMMITTER"}) {
      env[std::string(who) + "_NAME"] = "t";
      env[std::string(who) + "_EMAIL"] = "t@example.com";
    }
    const Ran setup = RunChild("/bin/sh", {"-c", "cd \"$0\" && " + c.setup, dir.str()}, env);
    ASSERT_EQ(setup.status, 0) << setup.err;

    std::string want = "BuildInfo{\"(devel)\", {}}";
    if (c.revisionOf) {
      const Ran head =
          RunChild("/bin/sh", {"-c", "git -C \"$0\" rev-parse HEAD", (dir.path() / c.revisionOf).string()}, env);
      ASSERT_EQ(head.status, 0) << head.err;
      const std::string revision = head.out.substr(0, head.out.find('\n'));
      want = "BuildInfo{\"(devel)\", {{\"vcs\", \"git\"}, {\"vcs.revision\", \"" + revision +
             "\"}, {\"vcs.modified\", \"" + c.modified + "\"}}}";
    }

    const auto indexes = Indexes(dir.path());
    const fs::path out = dir.path() / "build_info.cpp";
    const Ran script = RunChild(TRELM_CMAKE_COMMAND,
                           {"-DSOURCE_DIR=" + (dir.path() / c.source).string(), "-DOUT=" + out.string(),
                            "-DRELEASE_VERSION=", "-P", TRELM_BUILD_INFO_SCRIPT},
                           env);
    ASSERT_EQ(script.status, 0) << script.err;
    EXPECT_NE(ReadFile(out).find(want), std::string::npos) << "want " << want << " in:\n" << ReadFile(out);
    // The build only reads: no index is written back.
    EXPECT_TRUE(Indexes(dir.path()) == indexes) << "an index was written back";
  }
}

}  // namespace
}  // namespace trelm::testing
