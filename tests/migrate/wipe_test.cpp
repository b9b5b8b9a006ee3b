// The one-time clean-up in a scratch home with an injected environment,
// clock and secret store.
#include "internal/lifecycle/migrate/wipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <map>
#include <mutex>
#include <thread>

#include "internal/runtime/gofmt.h"
#include "support/log_capture.h"
#include "support/scratch.h"

namespace trelm::migrate {
namespace {

using std::chrono::seconds;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;
namespace fs = std::filesystem;

constexpr int64_t kNow = 1'700'000'000;  // 2023-11-14T22:13:20Z

// An in-memory secret store that records the accounts it was asked for.
class memoryStore final : public secretstore::Store {
 public:
  std::string Backend() override { return "memory"; }
  rt::Error Delete(const std::string& account) override {
    std::lock_guard g(mu);
    calls.push_back("delete " + account);
    items.erase(account);
    return {};
  }
  rt::Result<std::string> Get(const std::string& account) override {
    std::lock_guard g(mu);
    calls.push_back("get " + account);
    auto it = items.find(account);
    if (it == items.end()) return secretstore::ErrNotFound();
    return it->second;
  }
  rt::Error Set(const std::string& account, const std::string& secret) override {
    std::lock_guard g(mu);
    items[account] = secret;
    return {};
  }

  std::mutex mu;
  std::map<std::string, std::string> items;
  std::vector<std::string> calls;
};

class WipeTest : public ::testing::Test {
 public:
  WipeTest() : home(scratch.str()), platform(foundation::paths::buildPlatformPaths(home)) {
    vars["TRELM_FORCE_LEGACY_WIPE"] = "true";
  }

  WipeEnv env() {
    return WipeEnv{
        [this](const std::string& name) -> std::optional<std::string> {
          auto it = vars.find(name);
          if (it == vars.end()) return std::nullopt;
          return it->second;
        },
        [this] { return platform; },
        [this] { return home; },
        [] { return std::chrono::system_clock::time_point(seconds(kNow)); },
        [this](const std::string& service) -> rt::Result<std::shared_ptr<secretstore::Store>> {
          opened.push_back(service);
          return std::shared_ptr<secretstore::Store>(keychain);
        },
    };
  }

  std::string config() const { return platform.ConfigDir; }
  std::string legacy() const { return home + "/.config/trelm"; }
  static std::string backup(const std::string& dir, const std::string& version = "dev") {
    return dir + ".old-" + version + "-" + std::to_string(kNow);
  }
  // The older client's data: a session list and a token file.
  void olderClientData() {
    WriteFile(config() + "/sessions.json", "[]");
    WriteFile(config() + "/token_prod.json", "{}");
    WriteFile(platform.CacheDir + "/blob", "x");
    WriteFile(legacy() + "/config.yaml", "a: 1\n");
  }
  static void age(const std::string& path, int days) {
    struct utimbuf t;
    t.actime = t.modtime = static_cast<time_t>(kNow - int64_t(days) * 86400);
    ::utime(path.c_str(), &t);
  }

  ScratchDir scratch;
  std::string home;
  foundation::paths::PlatformPaths platform;
  std::map<std::string, std::string> vars;
  std::shared_ptr<memoryStore> keychain = std::make_shared<memoryStore>();
  std::vector<std::string> opened;
};

TEST_F(WipeTest, ForcedAndDueMovesDataAsideAndWritesTheMarker) {
  olderClientData();
  keychain->items = {{"token_prod", "p"},
                     {"token_dev", "d"},
                     {"machinepw:index", R"({"ids":["m1","m2"],"hosts":["h.lan"],"other":1})"},
                     {"machinepw:id:m1", "x"},
                     {"machinepw:host:h.lan", "y"},
                     {"unrelated", "kept"}};

  EXPECT_TRUE(RunLegacyWipeOnce("dev", env()));

  EXPECT_TRUE(fs::exists(backup(config()) + "/sessions.json"));
  EXPECT_TRUE(fs::exists(backup(platform.CacheDir) + "/blob"));
  EXPECT_TRUE(fs::exists(backup(legacy()) + "/config.yaml"));
  EXPECT_FALSE(fs::exists(platform.CacheDir)) << "the cache is not recreated";
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_TRUE(fs::exists(platform.LogDir + "/.trelm_clean.lock"));

  // Only the marker lies in the fresh configuration directory.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(config())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".trelm_clean"});
  EXPECT_EQ(ReadFile(config() + "/.trelm_clean"), R"({"version":"dev","cleaned_at":"2023-11-14T22:13:20Z"})");
  struct stat st;
  ASSERT_EQ(::stat((config() + "/.trelm_clean").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(opened, std::vector<std::string>{"trelm"});
  EXPECT_EQ(keychain->calls,
            (std::vector<std::string>{"delete token_prod", "delete token_dev", "get machinepw:index",
                                      "delete machinepw:id:m1", "delete machinepw:id:m2",
                                      "delete machinepw:host:h.lan", "delete machinepw:index"}));
  EXPECT_EQ(keychain->items, (std::map<std::string, std::string>{{"unrelated", "kept"}}));

  // A second run finds the marker and does nothing.
  olderClientData();
  keychain->calls.clear();
  EXPECT_FALSE(RunLegacyWipeOnce("dev", env()));
  EXPECT_TRUE(fs::exists(config() + "/sessions.json"));
  EXPECT_TRUE(keychain->calls.empty());
}

TEST_F(WipeTest, ConcurrentRunsCleanUpOnce) {
  olderClientData();
  constexpr int kRuns = 4;
  std::vector<std::thread> threads;
  std::vector<int> results(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([this, i, &results] { results[i] = RunLegacyWipeOnce("dev", env()); });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(fs::exists(backup(config()) + "/sessions.json"));
  EXPECT_TRUE(fs::exists(config() + "/.trelm_clean"));
  int tokenDeletes = 0;
  for (const auto& c : keychain->calls) tokenDeletes += c == "delete token_prod";
  EXPECT_EQ(tokenDeletes, 1) << "only one run cleared the keychain";
}

TEST_F(WipeTest, Trigger) {
  struct Case {
    const char* name;
    std::string version;
    std::optional<std::string> force;
    std::function<void(WipeTest&)> setup;
    bool want;
  };
  auto sessions = [](WipeTest& t) { WriteFile(t.config() + "/sessions.json", "[]"); };
  auto yaml = [](std::string model) {
    return [model](WipeTest& t) { WriteFile(t.config() + "/config.yaml", "chat:\n  default_model: \"" + model + "\"\n"); };
  };
  // `name` in the configuration directory: `head`, blanks, `tail`, `size` bytes in all.
  auto padded = [](std::string name, std::string head, std::string tail, size_t size) {
    return [=](WipeTest& t) {
      WriteFile(t.config() + "/" + name, head + std::string(size - head.size() - tail.size(), ' ') + tail);
    };
  };
  auto marker = [&](size_t size) {
    return [=](WipeTest& t) {
      sessions(t);
      padded(".trelm_clean", R"({"version":"anything")", "}", size)(t);
    };
  };
  const Case cases[] = {
      {"dev, switch unset", "dev", std::nullopt, sessions, false},
      {"dev, switch in capitals", "dev", "TRUE", sessions, false},
      {"dev, switch 1", "dev", "1", sessions, false},
      {"dev, switch with a blank", "dev", " true", sessions, false},
      {"dev, switch exactly true", "dev", "true", sessions, true},
      {"empty version, switch true", "", "true", sessions, true},
      {"unknown, switch unset", "unknown", std::nullopt, sessions, false},
      {"release version ignores the switch", "1.4.0", std::nullopt, sessions, true},
      {"no traces", "1.4.0", std::nullopt, [](WipeTest&) {}, false},
      {"marker with a version", "1.4.0", std::nullopt,
       [&](WipeTest& t) {
         sessions(t);
         WriteFile(t.config() + "/.trelm_clean", R"({"version":"anything"})");
       },
       false},
      {"marker with an empty version", "1.4.0", std::nullopt,
       [&](WipeTest& t) {
         sessions(t);
         WriteFile(t.config() + "/.trelm_clean", R"({"version":""})");
       },
       true},
      {"marker that is not JSON", "1.4.0", std::nullopt,
       [&](WipeTest& t) {
         sessions(t);
         WriteFile(t.config() + "/.trelm_clean", "garbage");
       },
       true},
      // The marker is read up to 64 KiB, config.yaml up to 1 MiB; a larger
      // file counts as none.
      {"marker of 64 KiB", "1.4.0", std::nullopt, marker(64 << 10), false},
      {"marker past 64 KiB", "1.4.0", std::nullopt, marker((64 << 10) + 1), true},
      {"alias in a config.yaml of 1 MiB", "1.4.0", std::nullopt,
       padded("config.yaml", "chat:\n  default_model: \"@fast\"\n#", "\n", 1 << 20), true},
      {"alias in a config.yaml past 1 MiB", "1.4.0", std::nullopt,
       padded("config.yaml", "chat:\n  default_model: \"@fast\"\n#", "\n", (1 << 20) + 1), false},
      {"history with only sessions.json and a .json directory", "1.4.0", std::nullopt,
       [](WipeTest& t) {
         WriteFile(t.config() + "/history/sessions.json", "[]");
         fs::create_directories(t.config() + "/history/dir.json");
         WriteFile(t.config() + "/history/notes.JSON", "");
       },
       false},
      {"history with a plain JSON file", "1.4.0", std::nullopt,
       [](WipeTest& t) { WriteFile(t.config() + "/history/2023.json", "{}"); }, true},
      {"monitor log", "1.4.0", std::nullopt,
       [](WipeTest& t) { WriteFile(t.config() + "/monitor/monitor.jsonl", ""); }, true},
      {"token_dev.json", "1.4.0", std::nullopt, [](WipeTest& t) { WriteFile(t.config() + "/token_dev.json", ""); },
       true},
      {"legacy history", "1.4.0", std::nullopt, [](WipeTest& t) { fs::create_directories(t.legacy() + "/history"); },
       true},
      {"alias starting with @", "1.4.0", std::nullopt, yaml("@fast"), true},
      {"alias with +tools inside", "1.4.0", std::nullopt, yaml("gpt+tools-large"), true},
      {"alias with another + word", "1.4.0", std::nullopt, yaml("gpt+turbo"), false},
      {"plain model", "1.4.0", std::nullopt, yaml("auto"), false},
      {"config.yaml that is not YAML", "1.4.0", std::nullopt,
       [](WipeTest& t) { WriteFile(t.config() + "/config.yaml", "chat: [unclosed"); }, false},
      {"chat given twice", "1.4.0", std::nullopt,
       [](WipeTest& t) { WriteFile(t.config() + "/config.yaml", "chat:\n  default_model: '@x'\nchat:\n  a: 1\n"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directories(home);
    vars.clear();
    if (c.force) vars["TRELM_FORCE_LEGACY_WIPE"] = *c.force;
    c.setup(*this);
    EXPECT_EQ(shouldWipe(c.version, resolvePaths(env()), env()), c.want);
  }
}

TEST_F(WipeTest, NotDueChangesNothing) {
  olderClientData();
  vars.erase("TRELM_FORCE_LEGACY_WIPE");
  EXPECT_FALSE(RunLegacyWipeOnce("dev", env()));
  EXPECT_TRUE(fs::exists(config() + "/sessions.json"));
  EXPECT_FALSE(fs::exists(platform.LogDir));
  EXPECT_TRUE(opened.empty());
}

TEST_F(WipeTest, PrunesOnlyOldBackupsOfItsOwnNaming) {
  olderClientData();
  const std::string parent = fs::path(config()).parent_path().string();
  struct Entry {
    std::string name;
    bool dir;
    int ageDays;
    bool kept;
  };
  const Entry entries[] = {
      {"trelm.old-dev-1690000000", true, 31, false},
      {"trelm.old-1.2_beta-1690000000", true, 30, false},
      {"trelm.old-dev-1699000000", true, 29, true},
      {"trelm.old-dev-1690000001", false, 31, true},   // a plain file
      {"trelm.old-my-notes", true, 31, true},          // not a name this clean-up writes
      {"trelm.old-dev-123abc", true, 31, true},
      {"other.old-dev-1690000000", true, 31, true},    // another root's name
  };
  for (const Entry& e : entries) {
    const std::string p = parent + "/" + e.name;
    if (e.dir) {
      fs::create_directories(p + "/inner");
    } else {
      WriteFile(p, "");
    }
    age(p, e.ageDays);
  }
  const std::string oldCache = platform.CacheDir + ".old-dev-1690000000";
  fs::create_directories(oldCache);
  age(oldCache, 40);

  ASSERT_TRUE(RunLegacyWipeOnce("dev", env()));
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(parent + "/" + e.name), e.kept) << e.name;
  EXPECT_FALSE(fs::exists(oldCache));
}

TEST_F(WipeTest, VersionIsSanitisedInTheSuffixOnly) {
  olderClientData();
  vars.erase("TRELM_FORCE_LEGACY_WIPE");  // a release version needs no switch
  ASSERT_TRUE(RunLegacyWipeOnce("1.0+build/7 ü", env()));
  EXPECT_TRUE(fs::exists(backup(config(), "1.0_build_7__")));
  EXPECT_EQ(ReadFile(config() + "/.trelm_clean"),
            R"({"version":"1.0+build/7 ü","cleaned_at":"2023-11-14T22:13:20Z"})");
  EXPECT_EQ(sanitizeVersion("a\xff-b"), "a_-b");
}

TEST_F(WipeTest, OverriddenDirectoriesAndSharedPaths) {
  const std::string custom = home + "/custom-config";
  vars["TRELM_CONFIG_DIR"] = custom;
  vars["TRELM_CACHE_DIR"] = custom;
  vars["TRELM_LOG_DIR"] = home + "/logs";
  vars["TRELM_HOME_OVERRIDE"] = home + "/other-home";
  WriteFile(custom + "/token_prod.json", "{}");
  WriteFile(home + "/other-home/.config/trelm/sessions.json", "[]");
  WriteFile(config() + "/keep.txt", "the platform directory is not touched");

  wipePaths p = resolvePaths(env());
  EXPECT_EQ(p.configDir, custom);
  EXPECT_EQ(p.dataDir, custom) << "data and configuration share one directory";
  EXPECT_TRUE(p.dataIsConfig);
  EXPECT_EQ(p.legacyDir, home + "/other-home/.config/trelm");

  ASSERT_TRUE(RunLegacyWipeOnce("dev", env()));
  EXPECT_TRUE(fs::exists(backup(custom) + "/token_prod.json"));
  EXPECT_FALSE(fs::exists(backup(backup(custom)))) << "moved once";
  EXPECT_TRUE(fs::exists(backup(home + "/other-home/.config/trelm") + "/sessions.json"));
  EXPECT_TRUE(fs::exists(config() + "/keep.txt"));
  EXPECT_TRUE(fs::exists(home + "/logs/.trelm_clean.lock"));
  EXPECT_TRUE(fs::exists(custom + "/.trelm_clean"));
}

TEST_F(WipeTest, KeychainWithoutIndexDeletesOnlyTheTokens) {
  olderClientData();
  ASSERT_TRUE(RunLegacyWipeOnce("dev", env()));
  EXPECT_EQ(keychain->calls, (std::vector<std::string>{"delete token_prod", "delete token_dev",
                                                       "get machinepw:index"}));
}

TEST_F(WipeTest, DamagedIndexIsLoggedAndTheIndexStillCleared) {
  testing::LogCapture logs;
  olderClientData();
  keychain->items = {{"machinepw:index", "not json"}};
  ASSERT_TRUE(RunLegacyWipeOnce("dev", env()));
  EXPECT_EQ(keychain->calls, (std::vector<std::string>{"delete token_prod", "delete token_dev",
                                                       "get machinepw:index", "delete machinepw:index"}));
  EXPECT_EQ(logs.Count("parse machinepw index for clear (best-effort)"), 1);
  EXPECT_EQ(logs.Count("legacy old-client data wiped on first launch of new version"), 1);
  EXPECT_EQ(logs.Count("\"component\":\"legacy-wipe\""), logs.Count(""));
}

TEST_F(WipeTest, FailedRecreationLeavesNoMarkerAndRunsAgainLater) {
  olderClientData();
  WriteFile(home + "/blocker", "a file where a directory should be");
  vars["TRELM_CONFIG_DIR"] = home + "/blocker/config";
  EXPECT_FALSE(RunLegacyWipeOnce("dev", env()));
  EXPECT_TRUE(fs::exists(backup(platform.CacheDir))) << "moved directories stay moved";
  EXPECT_FALSE(fs::exists(home + "/blocker/config/.trelm_clean"));

  // Due again at the next start while traces remain.
  WriteFile(legacy() + "/sessions.json", "[]");
  wipePaths p = resolvePaths(env());
  ASSERT_TRUE(shouldWipe("dev", p, env()));
  rt::Error err = performWipe("dev", p, env());
  EXPECT_EQ(err.Text(), "recreate config dir: mkdir " + home + "/blocker: not a directory");
}

// A symbolic link planted at the lock's path is not followed: the clean-up
// neither creates nor locks the file it names, and does not run.
TEST_F(WipeTest, LockFileIsNeverASymlinkTarget) {
  olderClientData();
  const std::string lock = platform.LogDir + "/.trelm_clean.lock";
  const std::string target = home + "/elsewhere";
  fs::create_directories(platform.LogDir);
  fs::create_symlink(target, lock);
  wipePaths p = resolvePaths(env());
  rt::Error err = performWipe("dev", p, env());
  EXPECT_EQ(err.Text(), "acquire wipe lock: open wipe lock " + rt::Quote(lock) + ": open " + lock +
                            ": too many levels of symbolic links");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::exists(config() + "/sessions.json")) << "nothing moved";
}

TEST(BackupName, ExactPattern) {
  EXPECT_TRUE(isBackupName("trelm.old-dev-1", "trelm"));
  EXPECT_TRUE(isBackupName("trelm.old--1", "trelm")) << "empty version";
  EXPECT_TRUE(isBackupName("trelm.old-1.0-rc.1-1700000000", "trelm"));
  EXPECT_FALSE(isBackupName("trelm.old-dev-", "trelm"));
  EXPECT_FALSE(isBackupName("trelm.old-dev", "trelm"));
  EXPECT_FALSE(isBackupName("trelm.old-a b-1", "trelm"));
  EXPECT_FALSE(isBackupName("trelmx.old-dev-1", "trelm"));
}

}  // namespace
}  // namespace trelm::migrate
