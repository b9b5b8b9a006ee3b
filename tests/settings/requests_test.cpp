// What each operation sends: method, target, the exact body bytes (a false
// switch, an empty level or key, a layout's lists absent vs empty), the
// workspace query and the credential; the names its span carries.
#include <gtest/gtest.h>

#include <functional>

#include "harness.h"

namespace trelm::generated::settingsapi {
namespace {

// Every call gets this same answer. The tests below ignore the call's result and look only at the
// request the stub recorded.
testing::Reply Teapot(const testing::RecordedRequest&) {
  return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
}

// Each case of the Operations table carries the method, target and body that its operation must
// send.
TEST(Requests, EveryOperationSendsItsRequest) { apitest::ExpectEveryRequest(Operations()); }

// The one request that `call` makes.
testing::RecordedRequest SentBy(const StubClient& f, const std::function<void(const Client&)>& call) {
  // Counting before the call lets the size check catch a call that sent no request or several;
  // back() is then the request this call made.
  const size_t before = f.stub.requests().size();
  call(*f.client);
  const auto got = f.stub.requests();
  EXPECT_EQ(got.size(), before + 1);
  return got.back();
}

// Takes panes as an optional, so cases can tell nullopt, which is written as null, from an empty
// vector, which is written as [].
WorkspaceLayoutDocument Document(OptString direction, int64_t focused,
                                 std::optional<std::vector<WorkspaceLayoutPane>> panes) {
  WorkspaceLayoutDocument d;
  d.Direction = std::move(direction);
  d.Focused = focused;
  d.Panes = std::move(panes);
  return d;
}

// Each case sends one body through a real client method and compares the exact bytes. False
// switches and empty strings are still written, and quotes in text are escaped while UTF-8 bytes
// pass unchanged. Negative focus and revision values are sent without a validation error.
TEST(Requests, BodiesAreSentAsGiven) {
  auto level = [](std::string v) {
    return [v](const Client& c) { (void)c.LogLevelSet(Bounded(), SetLogLevelRequest{v}); };
  };
  auto banners = [](bool v) {
    return [v](const Client& c) { (void)c.OsBannersSet(Bounded(), SetOSBannersRequest{v}); };
  };
  auto sound = [](bool v) { return [v](const Client& c) { (void)c.SoundSet(Bounded(), SetSoundRequest{v}); }; };
  auto telemetry = [](bool v) {
    return [v](const Client& c) { (void)c.TelemetrySet(Bounded(), SetTelemetryRequest{v}); };
  };
  auto key = [](std::string v) {
    return [v](const Client& c) { (void)c.RouterKeySet(Bounded(), SetRouterKeyRequest{v}); };
  };
  auto layout = [](WorkspaceLayoutDocument doc, int64_t revision) {
    return [doc, revision](const Client& c) { (void)c.WorkspaceLayoutSet(Bounded(), {doc, revision}, {}); };
  };
  // bare has a present but empty tab list, which must be sent as [] and not as null.
  WorkspaceLayoutPane bare;
  bare.Tabs = std::vector<WorkspaceLayoutTab>{};
  struct Case {
    const char* name;
    std::function<void(const Client&)> call;
    std::string body;
  } cases[] = {
      {"empty level", level(""), R"({"level":""})"},
      {"level text as given", level("Debug \"x\" \xC3\xA9"), "{\"level\":\"Debug \\\"x\\\" \xC3\xA9\"}"},
      {"OS banners off", banners(false), R"({"enabled":false})"},
      {"OS banners on", banners(true), R"({"enabled":true})"},
      {"sound off", sound(false), R"({"enabled":false})"},
      {"sound on", sound(true), R"({"enabled":true})"},
      {"telemetry off", telemetry(false), R"({"enabled":false})"},
      {"telemetry on", telemetry(true), R"({"enabled":true})"},
      {"empty router key", key(""), R"({"api_key":""})"},
      {"layout without panes", layout(Document({}, 0, std::nullopt), 3),
       R"({"layout":{"focused":0,"panes":null},"revision":3})"},
      {"layout with an empty list of panes", layout(Document({}, 0, std::vector<WorkspaceLayoutPane>{}), 3),
       R"({"layout":{"focused":0,"panes":[]},"revision":3})"},
      {"pane with an empty list of tabs, empty direction",
       layout(Document(OptString(""), -2, std::vector<WorkspaceLayoutPane>{bare}), 0),
       R"({"layout":{"direction":"","focused":-2,"panes":[{"tabs":[]}]},"revision":0})"},
      {"negative revision sent unchecked", layout(Document({}, 0, std::nullopt), -5),
       R"({"layout":{"focused":0,"panes":null},"revision":-5})"},
  };
  // One stub serves every case, so its recorded requests keep growing and SentBy's before-count
  // advances by one per case.
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const auto& c : cases) {
    const auto req = SentBy(f, c.call);
    EXPECT_EQ(req.body, c.body) << c.name;
    EXPECT_EQ(req.Header("Content-Type"), "application/json") << c.name;
  }
}

// Get and Set must build the same target from the same workspace option. An unset option drops the
// query entirely, while an empty string still sends workspace=.
TEST(Requests, WorkspaceQuery) {
  struct Case {
    const char* name;
    OptString workspace;
    std::string target;
  } cases[] = {
      {"unset: no query at all", {}, "/api/workspace/layout"},
      {"blank becomes a plus", OptString("team a"), "/api/workspace/layout?workspace=team+a"},
      {"set but empty", OptString(""), "/api/workspace/layout?workspace="},
      {"reserved and non-ASCII bytes escaped, case kept", OptString("A&b=c+d/%~-_.\xC3\xA9 "),
       "/api/workspace/layout?workspace=A%26b%3Dc%2Bd%2F%25~-_.%C3%A9+"},
  };
  StubClient f;
  f.stub.OnAny(Teapot);
  // In the last case & = + / % are percent-encoded with upper-case hex and ~ - _ . stay literal.
  // The two UTF-8 bytes become %C3%A9 and the trailing blank becomes +.
  for (const auto& c : cases) {
    const auto get = SentBy(f, [&](const Client& cl) { (void)cl.WorkspaceLayoutGet(Bounded(), {c.workspace}); });
    EXPECT_EQ(get.method, "GET") << c.name;
    EXPECT_EQ(get.target, c.target) << c.name;
    const auto set = SentBy(f, [&](const Client& cl) {
      (void)cl.WorkspaceLayoutSet(Bounded(), WorkspaceLayoutWriteRequest{}, {c.workspace});
    });
    EXPECT_EQ(set.method, "PUT") << c.name;
    EXPECT_EQ(set.target, c.target) << c.name;
    // The body stays that of a default write request whatever the workspace, so the workspace
    // value goes only into the target.
    EXPECT_EQ(set.body, R"({"layout":{"focused":0,"panes":null},"revision":0})") << c.name;
  }
}

}  // namespace
}  // namespace trelm::generated::settingsapi
