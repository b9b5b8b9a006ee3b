// What each operation sends: method, raw target with the slug escaped as one
// segment, query strings, headers and the exact body bytes; whether the
// credential source is asked; the names its span carries.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::servers {
namespace {

// Answers every request with status 418 and a short text body, so each call ends at once whatever
// the operation is; these tests judge only what the stub recorded and never the call's result.
testing::Reply Teapot(const testing::RecordedRequest&) {
  return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
}

TEST(Requests, EveryOperationSendsItsRequest) {
  apitest::ExpectEveryRequest(Operations(), [](const OperationCase& op) -> std::string {
    // The slug operations map to their path template with the {slug} placeholder left in, not to a
    // filled-in target.
    if (op.name == "AgentServersActivate") return "/api/agent/servers/{slug}/activate";
    if (op.name == "AgentServersRemove" || op.name == "AgentServersRename") return "/api/agent/servers/{slug}";
    // Every other operation's path is its case target cut at the first '?'. When there is no '?',
    // find gives npos and substr keeps the whole target.
    return op.target.substr(0, op.target.find('?'));
  });
}

// The one request that `call` makes.
testing::RecordedRequest SentBy(const StubClient& f, const std::function<void(const Client&)>& call) {
  // Counting before the call keeps the check right on a stub that already holds the requests of
  // earlier cases.
  const size_t before = f.stub.requests().size();
  call(*f.client);
  const auto got = f.stub.requests();
  // Exactly one new request must appear. The newest recorded request is returned, so a call that
  // sent two would still yield its last.
  EXPECT_EQ(got.size(), before + 1);
  return got.back();
}

// The three operations on one registry entry, called with `slug`.
void CallWithSlug(const Client& c, const std::string& slug) {
  (void)c.AgentServersRename(Bounded(), AgentServerRenameRequest{}, {slug});
  (void)c.AgentServersRemove(Bounded(), {slug});
  (void)c.AgentServersActivate(Bounded(), {slug});
}

// Each slug goes through all three registry operations and must arrive as exactly one path
// segment. A slash becomes %2F, so "a/b" cannot split into two segments, and a blank becomes %20
// rather than '+'. Escapes use upper-case hex, as in "é" to "%C3%A9". The control-byte slug is
// built with length 5 so its embedded NUL survives and is sent as %00. "..." passes through
// unchanged, while "." and ".." are refused in the next test.
TEST(Requests, SlugIsOneEscapedSegment) {
  struct Case {
    const char* name;
    std::string slug, escaped;
  } cases[] = {
      {"slash", "a/b", "a%2Fb"},
      {"blank, never a plus", "Lab Mac", "Lab%20Mac"},
      {"percent", "50%", "50%25"},
      {"non-ASCII letter, upper-case escapes", "é", "%C3%A9"},
      {"semicolon, comma, question mark, number sign", ";,?#", "%3B%2C%3F%23"},
      {"characters kept", "$&+:=@~-._", "$&+:=@~-._"},
      {"control bytes", std::string("a\tb\0c", 5), "a%09b%00c"},
      {"dots inside a longer slug", "...", "..."},
      {"empty slug", "", ""},
  };
  StubClient f;
  // One stub serves every case, so request indices are offset by the count taken before each case.
  f.stub.OnAny(Teapot);
  for (const auto& c : cases) {
    const size_t before = f.stub.requests().size();
    CallWithSlug(*f.client, c.slug);
    const auto got = f.stub.requests();
    // ASSERT ends the case before got[before + 2] is read when fewer than three requests arrived.
    ASSERT_EQ(got.size(), before + 3) << c.name;
    // PATCH, DELETE, POST follows the rename, remove, activate order of CallWithSlug.
    EXPECT_EQ(got[before].method, "PATCH");
    EXPECT_EQ(got[before].target, "/api/agent/servers/" + c.escaped) << c.name;
    EXPECT_EQ(got[before + 1].method, "DELETE");
    EXPECT_EQ(got[before + 1].target, "/api/agent/servers/" + c.escaped) << c.name;
    EXPECT_EQ(got[before + 2].method, "POST");
    EXPECT_EQ(got[before + 2].target, "/api/agent/servers/" + c.escaped + "/activate") << c.name;
  }
}

// A slug of exactly "." or ".." gives a path-encoding error that names the parameter, and each of
// the three operations returns the same text.
TEST(Requests, DotSlugsAreRefusedBeforeSending) {
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const std::string slug : {".", ".."}) {
    const std::string want = "error: encode path: path parameter \"slug\": \"" + slug +
                             "\" would address another resource";
    // A new recorder is used per slug and installed before the client is made. Its spans then hold
    // just that slug's three calls, and each must end with "BuildURL" as its status description.
    testing::TelemetryRecorder rec;
    rec.Install();
    const Client c = f.NewClientOnStub();
    EXPECT_EQ(Describe(c.AgentServersRename(Bounded(), AgentServerRenameRequest{}, {slug})), want);
    EXPECT_EQ(Describe(c.AgentServersRemove(Bounded(), {slug})), want);
    EXPECT_EQ(Describe(c.AgentServersActivate(Bounded(), {slug})), want);
    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 3u);
    for (const auto& span : spans) EXPECT_EQ(span.status_description, "BuildURL") << span.name;
  }
  // Checked after both slugs: no request reached the stub and the credential source was never
  // asked. The refusal therefore comes before sending and before any credential lookup.
  EXPECT_TRUE(f.stub.requests().empty());
  EXPECT_TRUE(f.source->asked().empty());
}

// Unset optional fields are left out of the body, but a field set to an empty string is still
// written. url is a plain string and is always written, even when empty. Keys appear in the order
// display_name, enroll_password, url, as the add cases show.
TEST(Requests, BodiesWriteSetFieldsOnly) {
  auto add = [](OptString name, OptString password, std::string url) {
    AgentServerAddRequest r;
    r.DisplayName = std::move(name);
    r.EnrollPassword = std::move(password);
    r.URL = std::move(url);
    return [r](const Client& c) { (void)c.AgentServersAdd(Bounded(), r); };
  };
  auto rename = [](OptString name, OptString password) {
    AgentServerRenameRequest r;
    r.DisplayName = std::move(name);
    r.EnrollPassword = std::move(password);
    return [r](const Client& c) { (void)c.AgentServersRename(Bounded(), r, {"s"}); };
  };
  auto config = [](OptString model, OptString runtime) {
    ServerAgentConfigInputBody r;
    r.DefaultModel = std::move(model);
    r.Runtime = std::move(runtime);
    return [r](const Client& c) { (void)c.ServerAgentConfig(Bounded(), r); };
  };
  struct Case {
    const char* name;
    std::function<void(const Client&)> call;
    std::string body;
  } cases[] = {
      {"add, url only", add({}, {}, "u"), R"({"url":"u"})"},
      {"add, empty url sent as it is", add({}, {}, ""), R"({"url":""})"},
      {"add, empty display name before url", add(OptString(""), {}, "u"), R"({"display_name":"","url":"u"})"},
      {"add, empty enrollment password", add({}, OptString(""), "u"), R"({"enroll_password":"","url":"u"})"},
      {"rename, nothing set", rename({}, {}), "{}"},
      {"rename, empty display name only", rename(OptString(""), {}), R"({"display_name":""})"},
      {"rename, password only", rename({}, OptString("p")), R"({"enroll_password":"p"})"},
      {"agent config, nothing set", config({}, {}), "{}"},
      {"agent config, runtime only", config({}, OptString("r")), R"({"runtime":"r"})"},
      {"agent config, model only", config(OptString("m"), {}), R"({"default_model":"m"})"},
  };
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const auto& c : cases) {
    const auto req = SentBy(f, c.call);
    EXPECT_EQ(req.body, c.body) << c.name;
    EXPECT_EQ(req.Header("Content-Type"), "application/json") << c.name;
    // Content-Length must equal the exact byte count of the body, e.g. "2" for "{}" and "11" for
    // {"url":"u"}.
    EXPECT_EQ(req.Header("Content-Length"), std::to_string(c.body.size())) << c.name;
  }
}

// Query parameters are written in name order, so limit, severity, type appear in that order
// whatever the argument order. A blank becomes '+' in a query, unlike the %20 in a path. The
// characters &, =, +, % and / are escaped, while '~' is kept. Unset parameters are left out, and
// with none set the target has no '?'. An empty string is still sent, as "severity=".
TEST(Requests, LogQueriesAreSortedAndFormEncoded) {
  // The int64 extremes must be written in full decimal, the minimum with its sign.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  auto logs = [](OptString severity, OptString type, OptInt64 limit) {
    return [=](const Client& c) { (void)c.ServerLogs(Bounded(), {severity, type, limit}); };
  };
  auto tail = [](OptString file, OptInt64 n) {
    return [=](const Client& c) { (void)c.ServerLogfileTail(Bounded(), {file, n}); };
  };
  struct Case {
    const char* name;
    std::function<void(const Client&)> call;
    std::string target;
  } cases[] = {
      {"logs, nothing set", logs({}, {}, {}), "/api/server/logs"},
      {"logs, names sorted", logs(OptString("error"), OptString("disk full"), OptInt64(50)),
       "/api/server/logs?limit=50&severity=error&type=disk+full"},
      {"logs, empty severity", logs(OptString(""), {}, {}), "/api/server/logs?severity="},
      {"logs, zero limit", logs({}, {}, OptInt64(0)), "/api/server/logs?limit=0"},
      {"logs, negative limit", logs({}, {}, OptInt64(-1)), "/api/server/logs?limit=-1"},
      {"logs, smallest limit", logs({}, {}, OptInt64(kMin)), "/api/server/logs?limit=-9223372036854775808"},
      {"logs, largest limit", logs({}, {}, OptInt64(kMax)), "/api/server/logs?limit=9223372036854775807"},
      {"logs, reserved characters", logs({}, OptString("a&b=c+d%e/f~g"), {}),
       "/api/server/logs?type=a%26b%3Dc%2Bd%25e%2Ff~g"},
      {"logs, non-ASCII", logs(OptString("é"), {}, {}), "/api/server/logs?severity=%C3%A9"},
      {"tail, nothing set", tail({}, {}), "/api/server/logfile/tail"},
      {"tail, file with slash and blank", tail(OptString("logs/my daemon.log"), {}),
       "/api/server/logfile/tail?file=logs%2Fmy+daemon.log"},
      {"tail, count only", tail({}, OptInt64(0)), "/api/server/logfile/tail?n=0"},
      {"tail, both", tail(OptString(""), OptInt64(-7)), "/api/server/logfile/tail?file=&n=-7"},
  };
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const auto& c : cases) {
    const auto req = SentBy(f, c.call);
    EXPECT_EQ(req.target, c.target) << c.name;
    // None of these operations carries a body, whatever the query.
    EXPECT_EQ(req.body, "") << c.name;
  }
}

}  // namespace
}  // namespace trelm::generated::servers
