// The redirect of a configured daemon URL to this machine's relay, with an
// injected run directory, listen probe, clock and interface list.
#include "internal/lifecycle/config/relay_redirect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/scratch.h"

namespace trelm::config {
namespace {

using std::chrono::seconds;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

constexpr int64_t kNow = 1'700'000'000;
const std::string kLoopbackREST = "http://127.0.0.1:63141";

class RelayRedirectTest : public ::testing::Test {
 protected:
  RelayRedirectTest() : now(seconds(kNow)) {}

  // A fresh redirector (an empty in-memory cache) over the fakes.
  std::unique_ptr<relayRedirector> make() {
    RelayRedirectEnv env{
        [this] { return runDir(); },
        [this](std::string_view addr) {
          probed.push_back(std::string(addr));
          return busy.count(std::string(addr)) == 0;
        },
        [this] { return now; },
        [this]() -> std::optional<std::vector<rt::IP>> {
          if (!interfacesListable) return std::nullopt;
          std::vector<rt::IP> out;
          for (const auto& a : interfaces) out.push_back(*rt::ParseIP(a));
          return out;
        },
    };
    return std::make_unique<relayRedirector>(env);
  }

  std::string runDir() const { return (scratch.path() / "run").string(); }
  std::string cachePath() const { return runDir() + "/relay-proven-target.json"; }

  void writeStatus(const std::string& httpBind, const std::string& bindAddress, const std::string& publicURL,
                   const std::string& mode, int64_t updatedAt) {
    WriteFile(runDir() + "/server.status",
              R"({"mode":")" + mode + R"(","bind_address":")" + bindAddress + R"(","http_bind":")" +
                  httpBind + R"(","public_url":")" + publicURL +
                  R"(","updated_at_unix":)" + std::to_string(updatedAt) + "}");
  }
  void freshStatus(const std::string& httpBind = ":63141", const std::string& bindAddress = "",
                   const std::string& publicURL = "", const std::string& mode = "") {
    writeStatus(httpBind, bindAddress, publicURL, mode, kNow - 10);
  }
  void relayPortsHeld() { busy = {"0.0.0.0:63141", "0.0.0.0:63142"}; }
  void writeCache(const std::string& target, int64_t atUnix) {
    WriteFile(cachePath(), R"({"target":")" + target + R"(","at_unix":)" + std::to_string(atUnix) + "}");
  }

  std::string reason(relayRedirector& r, const std::string& configured) {
    auto id = r.readLocalRelayIdentity();
    return r.localRelayRedirect(configured, id, [&r](std::string_view h) { return r.hostIsThisMachine(h); })
        .reason;
  }

  ScratchDir scratch;
  std::chrono::system_clock::time_point now;
  std::set<std::string> busy;
  std::vector<std::string> probed;
  std::vector<std::string> interfaces = {"192.168.1.20", "fe80::1"};
  bool interfacesListable = true;
};

TEST_F(RelayRedirectTest, ThisMachinesAddressIsRedirectedAndProven) {
  freshStatus();
  auto r = make();
  const std::string configured = "http://192.168.1.20:63141/";
  EXPECT_EQ(r->RedirectHTTPToLocalRelay(configured), kLoopbackREST);
  EXPECT_EQ(ReadFile(cachePath()), R"({"target":"http://192.168.1.20:63141/","at_unix":1700000000})");
  struct stat st;
  ASSERT_EQ(::stat(cachePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto id = r->readLocalRelayIdentity();
  relayDecision d = r->localRelayRedirect(configured, id, nullptr);
  EXPECT_EQ(d.reason, "target_is_not_this_relay") << "without a predicate an IP is never this machine";
  d = r->localRelayRedirect(configured, id, [](std::string_view) { return true; });
  EXPECT_EQ(d.addr, "127.0.0.1:63142");
  EXPECT_EQ(d.reason, "");
}

TEST_F(RelayRedirectTest, CacheIsRewrittenAtMostOncePerTwentySeconds) {
  freshStatus();
  auto r = make();
  const std::string configured = "http://192.168.1.20:63141";
  ASSERT_EQ(r->RedirectHTTPToLocalRelay(configured), kLoopbackREST);
  WriteFile(cachePath(), "untouched");
  now += seconds(19);
  ASSERT_EQ(r->RedirectHTTPToLocalRelay(configured), kLoopbackREST);
  EXPECT_EQ(ReadFile(cachePath()), "untouched");
  now += seconds(20);  // 20 s after the last proof
  ASSERT_EQ(r->RedirectHTTPToLocalRelay(configured), kLoopbackREST);
  EXPECT_EQ(ReadFile(cachePath()), R"({"target":"http://192.168.1.20:63141","at_unix":1700000039})");
  for (const auto& e : std::filesystem::directory_iterator(runDir())) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(RelayRedirectTest, DecisionWithAFreshStatus) {
  struct Case {
    const char* name;
    std::string httpBind, bindAddress, publicURL, mode;
    std::string configured;
    std::string wantReason;  // "" for a redirect
  };
  const Case cases[] = {
      {"empty target", ":63141", "", "", "", "", "no_configured_target"},
      {"loopback IP", ":63141", "", "", "", "http://127.0.0.1:8080", "already_loopback"},
      {"localhost", ":63141", "", "", "", "http://localhost", "already_loopback"},
      {"unspecified is not loopback nor an interface", ":63141", "", "", "", "http://0.0.0.0:63141",
       "target_is_not_this_relay"},
      {"LAN binds", "192.168.1.20:63141", "192.168.1.20:63142", "", "", "http://192.168.1.20:63141",
       "not_pi_pair_bind"},
      {"bind on a leading-zero port", "127.0.0.1:063141", "", "", "", "http://192.168.1.20:63141",
       "not_pi_pair_bind"},
      {"gRPC bind on the wildcard", "", "0.0.0.0:63142", "", "", "http://192.168.1.20:63141", ""},
      {"gRPC bind on [::]", "", "[::]:63142", "", "", "http://192.168.1.20:63141", ""},
      {"either bind is enough", ":63141", "192.168.1.5:9999", "", "", "http://192.168.1.20:63141", ""},
      {"IPv6 interface", ":63141", "", "", "", "http://[fe80::1]:63141", ""},
      {"IPv4-mapped form of an interface", ":63141", "", "", "", "http://[::ffff:192.168.1.20]:63141", ""},
      {"other machine", ":63141", "", "", "", "http://192.168.1.99:63141", "target_is_not_this_relay"},
      {"public host in other case, blanks, port and path", ":63141", "", "  https://Relay.Example.COM:8443/x ",
       "", "http://relay.example.com:63141", ""},
      {"other public host", ":63141", "", "https://relay.example.com", "", "http://other.example.com",
       "target_is_not_this_relay"},
      {"host name without public URL, not proven", ":63141", "", "", "public", "http://relay.example.com",
       "target_is_not_this_relay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshStatus(c.httpBind, c.bindAddress, c.publicURL, c.mode);
    auto r = make();
    EXPECT_EQ(reason(*r, c.configured), c.wantReason);
    EXPECT_EQ(r->RedirectHTTPToLocalRelay(c.configured), c.wantReason.empty() ? kLoopbackREST : c.configured);
  }
}

TEST_F(RelayRedirectTest, HostNameIsRedirectedWhenProvenInPublicOrOwnDomainMode) {
  const std::string configured = "https://relay.example.com";
  struct Case {
    const char* mode;
    int64_t provenAgo;
    bool want;
  };
  const Case cases[] = {
      {"public", 100, true}, {"own_domain", 120, true}, {"own_domain", 121, false},
      {"private", 10, false}, {"", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " proven " + std::to_string(c.provenAgo) + "s ago");
    freshStatus(":63141", "", "", c.mode);
    writeCache(configured, kNow - c.provenAgo);
    auto r = make();
    EXPECT_EQ(r->RedirectHTTPToLocalRelay(configured), c.want ? kLoopbackREST : configured);
  }

  // Proven by this process rather than through the file.
  std::filesystem::remove(cachePath());
  freshStatus(":63141", "", "https://relay.example.com", "public");
  auto r = make();
  ASSERT_EQ(r->RedirectHTTPToLocalRelay(configured), kLoopbackREST);  // proven by the public URL
  freshStatus(":63141", "", "", "own_domain");
  now += seconds(60);
  EXPECT_EQ(r->RedirectHTTPToLocalRelay(configured), kLoopbackREST);
}

TEST_F(RelayRedirectTest, StaleStatusNeedsBothPortsHeldAndARecentProof) {
  const std::string configured = "http://192.168.1.20:63141";
  struct Case {
    const char* name;
    bool statusFile;
    std::set<std::string> busyAddrs;
    int64_t provenAgo;
    bool want;
  };
  const std::set<std::string> both = {"0.0.0.0:63141", "0.0.0.0:63142"};
  const Case cases[] = {
      {"no status, ports held, proven 100s ago", false, both, 100, true},
      {"stale status, ports held, proven 100s ago", true, both, 100, true},
      {"stale status, ports held, proven 121s ago", true, both, 121, false},
      {"63141 free", true, {"0.0.0.0:63142"}, 10, false},
      {"63142 free", true, {"0.0.0.0:63141"}, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(runDir());
    if (c.statusFile) writeStatus(":63141", "", "", "", kNow - 91);
    busy = c.busyAddrs;
    writeCache(configured, kNow - c.provenAgo);
    auto r = make();
    EXPECT_EQ(reason(*r, configured), c.want ? "" : "relay_not_fresh");
  }
}

TEST_F(RelayRedirectTest, ProbeStopsWhenTheRESTPortIsFree) {
  auto r = make();
  EXPECT_FALSE(r->piPairPortsListening());
  EXPECT_EQ(probed, std::vector<std::string>{"0.0.0.0:63141"});
  probed.clear();
  relayPortsHeld();
  EXPECT_TRUE(r->piPairPortsListening());
  EXPECT_EQ(probed, (std::vector<std::string>{"0.0.0.0:63141", "0.0.0.0:63142"}));
}

TEST_F(RelayRedirectTest, CacheFileIsConsultedOncePerProcess) {
  const std::string configured = "http://192.168.1.20:63141";
  relayPortsHeld();
  writeCache(configured, kNow - 200);
  auto r = make();
  EXPECT_EQ(reason(*r, configured), "relay_not_fresh") << "200 s old: ignored";
  writeCache(configured, kNow);  // another process proves it meanwhile
  EXPECT_EQ(reason(*r, configured), "relay_not_fresh") << "the file is not read again";
  EXPECT_EQ(reason(*make(), configured), "") << "a new process reads it";

  WriteFile(cachePath(), "{not json");
  EXPECT_EQ(reason(*make(), configured), "relay_not_fresh");
}

// The cache is a small record: a file past 64 KiB is not read, as if there
// were none.
TEST_F(RelayRedirectTest, CacheFileOfAtMost64KiBIsRead) {
  const std::string configured = "http://192.168.1.20:63141";
  relayPortsHeld();
  const std::string head = R"({"target":")" + configured + R"(",)";
  const std::string tail = R"("at_unix":)" + std::to_string(kNow) + "}";
  for (size_t size : {size_t{64} << 10, (size_t{64} << 10) + 1}) {
    SCOPED_TRACE(size);
    WriteFile(cachePath(), head + std::string(size - head.size() - tail.size(), ' ') + tail);
    EXPECT_EQ(reason(*make(), configured), size == size_t{64} << 10 ? "" : "relay_not_fresh");
  }
}

TEST_F(RelayRedirectTest, EmptyTargetAndBrokenStatus) {
  freshStatus();
  EXPECT_EQ(reason(*make(), ""), "no_configured_target");
  writeStatus(":63141", "", "", "", kNow - 100);
  EXPECT_EQ(reason(*make(), ""), "relay_not_fresh");

  WriteFile(runDir() + "/server.status", "not json");
  relayPortsHeld();
  auto r = make();
  EXPECT_EQ(reason(*r, "http://192.168.1.20:63141"), "relay_not_fresh");
  EXPECT_EQ(r->RedirectHTTPToLocalRelay("  http://192.168.1.20:63141 "), "  http://192.168.1.20:63141 ")
      << "unchanged, byte for byte";
}

TEST_F(RelayRedirectTest, MachineTest) {
  auto r = make();
  EXPECT_TRUE(r->hostIsThisMachine("192.168.1.20"));
  EXPECT_TRUE(r->hostIsThisMachine("::ffff:192.168.1.20"));
  EXPECT_TRUE(r->hostIsThisMachine("127.0.0.2")) << "loopback always";
  EXPECT_TRUE(r->hostIsThisMachine("::1"));
  EXPECT_FALSE(r->hostIsThisMachine("10.0.0.1"));
  EXPECT_FALSE(r->hostIsThisMachine("localhost")) << "names are not looked up";
  interfacesListable = false;
  EXPECT_FALSE(r->hostIsThisMachine("127.0.0.1")) << "no interface list, no answer";
}

TEST(RelayRedirectHelpers, HostOnlyAndBindTest) {
  struct HostCase {
    const char* in;
    const char* want;
  };
  const HostCase hosts[] = {
      {"", ""},
      {"http://[::1]:80/x", "::1"},
      {"https://Relay.Example:443", "Relay.Example"},
      {"http://", ""},
      {"relay.lan:9000", "relay.lan"},
      {"[fe80::1]", "fe80::1"},
      {"relay.lan", "relay.lan"},
  };
  for (const HostCase& c : hosts) EXPECT_EQ(hostOnly(c.in), c.want) << c.in;

  EXPECT_TRUE(isLocalHostPortOnPort(":63141", 63141));
  EXPECT_TRUE(isLocalHostPortOnPort("[::1]:63141", 63141));
  EXPECT_TRUE(isLocalHostPortOnPort("localhost:63141", 63141));
  EXPECT_FALSE(isLocalHostPortOnPort("", 63141));
  EXPECT_FALSE(isLocalHostPortOnPort("63141", 63141));
  EXPECT_FALSE(isLocalHostPortOnPort(":063141", 63141));
  EXPECT_FALSE(isLocalHostPortOnPort("10.0.0.1:63141", 63141));
}

}  // namespace
}  // namespace trelm::config
