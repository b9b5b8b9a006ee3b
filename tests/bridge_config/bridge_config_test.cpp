// The bridge finding its daemon from the per-user configuration when
// TRELM_BASE_URL is not set, seen from outside: the requests that reach a
// stub daemon, the envelopes on standard output, standard error and the exit
// status, with a scratch HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/envelopes.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/stub_daemon.h"

namespace trelm::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kSnapshotBody[] =
    R"({"epoch":"e1","machines":[{"connected":true,"display_name":"Mac","fleet_id":"f",)"
    R"("last_seen_at":"t","machine_id":"m1","portable_name":"mac","requires_pin":false,)"
    R"("unread":2}],"sequence":7})";

Reply JSON(std::string body) {
  Reply r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

// Every path below `root`, relative to it.
std::set<std::string> Tree(const std::filesystem::path& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out.insert(std::filesystem::relative(e.path(), root).string());
  }
  return out;
}

struct Outcome {
  std::vector<corev2::Envelope> envelopes;
  std::string err;
  std::optional<int> status;
};

class BridgeConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    stub.On("POST", "/api/auth/loopback", JSON(R"({"access_token":"minted"})"));
    stub.On("GET", "/api/admin/machines/snapshot", JSON(kSnapshotBody));
  }

  // The bridge's environment: a scratch HOME and `extra`, nothing else.
  Env BridgeEnv(const Env& extra) const {
    Env env = InheritEnv({"PATH"});
    env["HOME"] = home.str();
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
  }

  void WriteConfig(const std::string& yaml) const {
    WriteFile(home.path() / "Library" / "Application Support" / "trelm" / "config.yaml", yaml);
  }

  // Starts the bridge, asks for the machine roster once, closes its input.
  Outcome ListMachines(const Env& extra) const {
    Process bridge(TRELM_CORE_BINARY, {}, BridgeEnv(extra));
    Outcome o;
    if (!bridge.started()) return o;
    corev2::Envelope req = RequestEnvelope(1);
    req.mutable_list_machines_req();
    bridge.Write(FrameEnvelopes({req}));
    bridge.CloseStdin();
    o.envelopes = UnframeEnvelopes(bridge.ReadStdoutToEnd(10s)).envelopes;
    o.status = bridge.Wait(10s);
    o.err = bridge.Stderr();
    return o;
  }

  std::vector<RecordedRequest> Requests(const std::string& pathSuffix) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : stub.requests()) {
      if (r.target.ends_with(pathSuffix)) out.push_back(r);
    }
    return out;
  }

  ScratchDir home;
  StubDaemon stub;
};

TEST_F(BridgeConfig, LoopbackServerURLMintsItsOwnToken) {
  const auto before = Tree(home.path());
  const Outcome o = ListMachines({{"TRELM_SERVER_URL", stub.base_url() + "/"},
                                  {"TRELM_TOKEN", "given"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(o.envelopes.size(), 1u);
  EXPECT_EQ(o.envelopes[0].kind(), corev2::Envelope::KIND_RESPONSE)
        << o.envelopes[0].DebugString();
  EXPECT_EQ(o.envelopes[0].machine_roster_snapshot().machines_size(), 1);

  const auto mint = Requests("/api/auth/loopback");
  ASSERT_EQ(mint.size(), 1u);
  EXPECT_EQ(mint[0].body, R"({"label":"trelm-core"})");
  const auto roster = Requests("/api/admin/machines/snapshot");
  ASSERT_EQ(roster.size(), 1u);
  EXPECT_EQ(roster[0].Header("Authorization"), "Bearer minted");  // TRELM_TOKEN is not used

  // A normal start leaves no file behind in the home directory.
  EXPECT_EQ(Tree(home.path()), before);
}

TEST_F(BridgeConfig, ConfiguredLoopbackFromTheFile) {
  WriteConfig("trelm_server_url: " + stub.base_url() + "\n");
  const Outcome o = ListMachines({});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(o.envelopes.size(), 1u);
  EXPECT_EQ(o.envelopes[0].kind(), corev2::Envelope::KIND_RESPONSE);
  EXPECT_EQ(Requests("/api/auth/loopback").size(), 1u);
}

// A remote daemon from the configuration, reached through the stub acting as
// the HTTP proxy (remote hosts go through the proxy of the environment).
TEST_F(BridgeConfig, ConfiguredRemoteDaemon) {
  WriteConfig("trelm_server_url: http://10.255.255.1:8080\n");
  stub.OnAny([](const RecordedRequest&) { return JSON(kSnapshotBody); });
  struct Case {
    const char* name;
    Env env;
    const char* authorization;
  };
  const Case cases[] = {
      {"with TRELM_TOKEN", {{"TRELM_TOKEN", " tok "}}, "Bearer tok"},
      // The API client's credential step sets "Bearer " whatever the token;
      // the server reads the field value without its trailing blank.
      {"without TRELM_TOKEN", {}, "Bearer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t seen = stub.requests().size();
    Env env = c.env;
    env["HTTP_PROXY"] = stub.base_url();
    const Outcome o = ListMachines(env);
    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.envelopes.size(), 1u);
    EXPECT_EQ(o.envelopes[0].kind(), corev2::Envelope::KIND_RESPONSE);
    const auto all = stub.requests();
    ASSERT_EQ(all.size(), seen + 1) << "no loopback token request for a remote daemon";
    EXPECT_EQ(all.back().target, "http://10.255.255.1:8080/api/admin/machines/snapshot");
    EXPECT_EQ(all.back().Header("Authorization"), c.authorization);
  }
}

TEST_F(BridgeConfig, InvalidConfiguration) {
  for (const char* yaml : {"mode: staging\n", "mode: [unclosed\n"}) {
    SCOPED_TRACE(yaml);
    WriteConfig(yaml);
    const Outcome o = ListMachines({});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "trelm configuration is invalid\n");
    EXPECT_TRUE(o.envelopes.empty());
  }
  EXPECT_TRUE(stub.requests().empty());
}

// Under a HOME that is not a directory no configuration file can exist:
// the defaults apply and the bridge serves.
TEST_F(BridgeConfig, HomeThatIsNotADirectory) {
  WriteFile(home.path() / "file", "");
  const Outcome o = ListMachines({{"HOME", (home.path() / "file").string()},
                                  {"TRELM_SERVER_URL", stub.base_url()}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(o.envelopes.size(), 1u);
  EXPECT_EQ(o.envelopes[0].kind(), corev2::Envelope::KIND_RESPONSE) << o.envelopes[0].DebugString();
}

TEST_F(BridgeConfig, ConfigDirFromTheEnvironment) {
  ScratchDir other;
  WriteFile(other.path() / "config.yaml", "trelm_server_url: " + stub.base_url() + "\n");
  WriteConfig("mode: staging\n");  // the per-user file is not read
  const Outcome o = ListMachines({{"TRELM_CONFIG_DIR", other.str()}});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(o.envelopes.size(), 1u);
  EXPECT_EQ(o.envelopes[0].kind(), corev2::Envelope::KIND_RESPONSE);
}

}  // namespace
}  // namespace trelm::testing
