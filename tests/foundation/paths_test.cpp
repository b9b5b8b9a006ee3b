#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "internal/foundation/paths/home.h"
#include "internal/foundation/paths/paths.h"

namespace trelm::foundation::paths {
namespace {

envknob::Lookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A user database of a few fixed users; records every lookup it is asked for.
class fakeUsers : public userLookuper {
 public:
  std::optional<User> Lookup(const std::string& name) const override {
    asked.push_back("name:" + name);
    for (const auto& u : users)
      if (u.Username == name) return u;
    return std::nullopt;
  }
  std::optional<User> LookupId(const std::string& uid) const override {
    asked.push_back("id:" + uid);
    for (const auto& u : users)
      if (u.Uid == uid) return u;
    return std::nullopt;
  }
  std::vector<User> users = {
      {"0", "0", "root", "root", "/var/root"},
      {"501", "20", "alice", "Alice", "/Users/alice"},
      {"502", "20", "bob", "Bob", "/Users/bob"},
      {"503", "20", "nohome", "No Home", ""},
  };
  mutable std::vector<std::string> asked;
};

TEST(HomeDir, Rules) {
  struct Case {
    const char* name;
    uint32_t euid;
    std::map<std::string, std::string> env;
    const char* want;
  } cases[] = {
      {"ordinary user takes HOME", 501, {{"HOME", "/home/a"}}, "/home/a"},
      {"ordinary user ignores SUDO_USER", 501, {{"HOME", "/home/a"}, {"SUDO_USER", "bob"}},
       "/home/a"},
      {"root via sudo", 0, {{"HOME", "/var/root"}, {"SUDO_USER", "alice"}}, "/Users/alice"},
      {"sudo wins over doas", 0, {{"SUDO_USER", "alice"}, {"DOAS_USER", "bob"}}, "/Users/alice"},
      {"SUDO_USER root skipped for DOAS_USER", 0,
       {{"HOME", "/h"}, {"SUDO_USER", "root"}, {"DOAS_USER", "bob"}}, "/Users/bob"},
      {"SUDO_USER root skipped for PKEXEC_UID", 0,
       {{"HOME", "/h"}, {"SUDO_USER", "root"}, {"PKEXEC_UID", "502"}}, "/Users/bob"},
      {"empty home falls through to doas", 0,
       {{"HOME", "/h"}, {"SUDO_USER", "nohome"}, {"DOAS_USER", "bob"}}, "/Users/bob"},
      {"empty home falls through to HOME", 0, {{"HOME", "/h"}, {"SUDO_USER", "nohome"}}, "/h"},
      {"unknown user falls through", 0, {{"HOME", "/h"}, {"SUDO_USER", "mallory"}}, "/h"},
      {"values are not trimmed", 0, {{"HOME", "/h"}, {"SUDO_USER", " alice"}}, "/h"},
      {"empty SUDO_USER", 0, {{"HOME", "/h"}, {"SUDO_USER", ""}, {"DOAS_USER", "alice"}},
       "/Users/alice"},
      {"pkexec id zero has no root exclusion", 0, {{"HOME", "/h"}, {"PKEXEC_UID", "0"}},
       "/var/root"},
      {"pkexec id not numeric", 0, {{"HOME", "/h"}, {"PKEXEC_UID", "alice"}}, "/h"},
      {"HOME kept as it stands", 501, {{"HOME", " /odd/ "}}, " /odd/ "},
      {"no HOME: user database of the effective id", 502, {}, "/Users/bob"},
      {"empty HOME: user database of the effective id", 501, {{"HOME", ""}}, "/Users/alice"},
      {"no HOME and no usable record", 503, {}, "/tmp"},
      {"no HOME and unknown id", 777, {}, "/tmp"},
  };
  for (const auto& c : cases) {
    fakeUsers users;
    HomeSources src{[&] { return c.euid; }, envOf(c.env), &users};
    EXPECT_EQ(GetHomeDir(src), c.want) << c.name;
  }
}

TEST(HomeDir, OrdinaryUserReadsNoElevationVariable) {
  fakeUsers users;
  std::vector<std::string> read;
  envknob::Lookup env = [&](const std::string& name) -> std::optional<std::string> {
    read.push_back(name);
    return name == "HOME" ? std::optional<std::string>("/h") : std::nullopt;
  };
  EXPECT_FALSE(resolveElevatedUserImpl([] { return 501u; }, env, users));
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(users.asked.empty());
}

TEST(HomeDir, OSLookups) {
  osUserLookuper os;
  auto me = os.LookupId(std::to_string(::geteuid()));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->Uid, std::to_string(::geteuid()));
  auto byName = os.Lookup(me->Username);
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->HomeDir, me->HomeDir);
  EXPECT_FALSE(os.LookupId("x1"));
  EXPECT_FALSE(os.LookupId(""));
  EXPECT_FALSE(os.Lookup("no-such-user-trelm-test"));
}

TEST(PlatformPaths, LayoutUnderHome) {
  const PlatformPaths p = buildPlatformPaths("/Users/alice/");
  const PlatformPaths want{
      "/Users/alice/Library/Application Support/trelm",
      "/Users/alice/Library/Application Support/trelm",
      "/Users/alice/Library/Caches/trelm",
      "/Users/alice/Library/Application Support/trelm",
      "/Users/alice/Library/Logs/trelm",
      "/Users/alice/Library/Application Support/trelm",
      "/Users/alice/.trelm/run",
      "/Users/alice/Library/Application Support/trelm/browser",
      "/Users/alice/Library/Application Support/trelm/monitor",
      "/Users/alice/Library/Application Support/trelm/plugins",
      "/Users/alice/Library/Application Support/trelm/skills",
      "/Users/alice/Library/Application Support/trelm/skill-envs",
      "/Users/alice/Library/Application Support/trelm/triggers",
  };
  EXPECT_EQ(p, want);
  EXPECT_EQ(RuntimePIDFile(p), "/Users/alice/.trelm/run/agent.pid");
  EXPECT_EQ(LogFile(p), "/Users/alice/Library/Logs/trelm/trelm.log");
  EXPECT_EQ(ServersDir(p), "/Users/alice/Library/Application Support/trelm/servers");
  EXPECT_EQ(ServerFile(p, "relay.lan_8080"),
            "/Users/alice/Library/Application Support/trelm/servers/relay.lan_8080.yaml");
  // The home is cleaned lexically.
  EXPECT_EQ(buildPlatformPaths("//a/./b/../c").RunDir, "/a/c/.trelm/run");
}

TEST(PlatformPaths, NoHomeLiesUnderTmp) {
  fakeUsers users;
  users.users.clear();
  HomeSources src{[] { return 501u; }, envOf({}), &users};
  EXPECT_EQ(buildPlatformPaths(GetHomeDir(src)).ConfigDir, "/tmp/Library/Application Support/trelm");
}

// Runs in its own process under ctest; restores HOME for a direct run.
TEST(PlatformPaths, ComputedOnceAndHandedOutAsCopies) {
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  ::setenv("HOME", "/first-home", 1);
  std::vector<PlatformPaths> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = Paths(); });
  for (auto& t : threads) t.join();
  PlatformPaths first = Paths();
  for (const auto& s : seen) EXPECT_EQ(s, first);
  first.ConfigDir = "changed by a caller";
  ::setenv("HOME", "/second-home", 1);
  const PlatformPaths again = Paths();
  EXPECT_EQ(again, seen[0]);
  EXPECT_EQ(RuntimePIDFile(), RuntimePIDFile(again));
  EXPECT_EQ(DownloadsDir(), "/second-home/Downloads");  // not from the cached set
  if (old) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(Hostname, NeverEmpty) {
  const std::string h = GetHostname();
  EXPECT_FALSE(h.empty());
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
    EXPECT_EQ(h, name);
  }
}

TEST(ServerSlug, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://127.0.0.1:63141", "127-0-0-1_63141"},
      {"https://Relay.LAN:443/api", "relay.lan"},
      {"http://relay.lan:80", "relay.lan"},
      {"relay.lan:443", "relay.lan_443"},
      {"http://[::1]:8080", "--1_8080"},
      {"ftp://Host:21", "host_21"},
      {"Mac Studio", "mac_studio"},
      {"http://:8080", "unknown"},
      {"::1", "--1"},
      {"10.0.0.5", "10-0-0-5"},
      {"  https://user:pw@Relay.LAN:8443/x  ", "relay.lan_8443"},
      {"https://Relay.LAN:8443/x", "relay.lan_8443"},
      {"http://relay.lan:443", "relay.lan_443"},
      {"https://relay.lan:80", "relay.lan_80"},
      {"relay.lan:80/path?q#f", "relay.lan_80"},
      {"[::1]:9", "--1_9"},
      {"relay.lan/x:1", "relay.lan"},
      {"caf\xC3\xA9.lan", "caf_.lan"},
      {"a\xFF" "b", "a_b"},
      {"\xF0\x9F\x98\x80", "_"},
      {"https://host:abc", "unknown"},
      {"", "unknown"},
      {" \t ", "unknown"},
      {"/path", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeServerSlug(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace trelm::foundation::paths
