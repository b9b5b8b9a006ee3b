// What each operation sends: method, raw target with the machine or fleet id
// escaped as one segment, headers (the PINs of the searches travel in the
// body, never in a header), and the exact body bytes with only the options
// that are set; requests go out unvalidated.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::fleetapi {
namespace {

// Answers every request with status 418 and a short plain-text body; these tests look only at what
// the stub recorded, and the (void) casts discard whatever the client makes of this answer.
testing::Reply Teapot(const testing::RecordedRequest&) {
  return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
}

// The lambda gives the target each operation is checked against. The operations with an id in
// their path get their template with a literal {id}. The three enrollment-password operations are
// matched by name prefix, because rfind at position 0 is a starts-with test. Every other operation
// keeps op.target.
TEST(Requests, EveryOperationSendsItsRequest) {
  apitest::ExpectEveryRequest(Operations(), [](const OperationCase& op) -> std::string {
    if (op.name == "AdminMachineFileSearch") return "/api/admin/machines/{id}/file-search";
    if (op.name == "FleetsSessions") return "/api/fleets/{id}/sessions";
    if (op.name.rfind("FleetsEnrollmentPassword", 0) == 0) return "/api/fleets/{id}/enrollment-password";
    return op.target;
  });
}

// The five operations with an id in their path, called with `id`, and the
// targets they must reach with `escaped` in its place.
struct IDCall {
  // Calls one operation with the given id and discards its result; only the request the stub
  // records matters.
  std::function<void(const Client&, const std::string&)> call;
  // The expected method, and the fixed target text before and after the escaped id, so each
  // expected target is before + escaped + after.
  std::string method, before, after;
};
// Built once on first use as a function-local static, so every test gets the same five calls by
// reference.
const std::vector<IDCall>& IDCalls() {
  static const std::vector<IDCall> calls = {
      {[](const Client& c, const std::string& id) {
         (void)c.AdminMachineFileSearch(Bounded(), FileSearchRequest{}, {id});
       },
       "POST", "/api/admin/machines/", "/file-search"},
      {[](const Client& c, const std::string& id) { (void)c.FleetsEnrollmentPasswordClear(Bounded(), {id}); },
       "DELETE", "/api/fleets/", "/enrollment-password"},
      {[](const Client& c, const std::string& id) { (void)c.FleetsEnrollmentPasswordGet(Bounded(), {id}); }, "GET",
       "/api/fleets/", "/enrollment-password"},
      {[](const Client& c, const std::string& id) { (void)c.FleetsEnrollmentPasswordRotate(Bounded(), {id}); },
       "POST", "/api/fleets/", "/enrollment-password"},
      {[](const Client& c, const std::string& id) { (void)c.FleetsSessions(Bounded(), {id}); }, "GET", "/api/fleets/",
       "/sessions"},
  };
  return calls;
}

// Each id case runs through all five calls. For "a/b c" on FleetsSessions the expected target is
// "/api/fleets/a%2Fb%20c/sessions". The percent sign itself becomes %25, so "100%" cannot be read
// back as an escape. The control-bytes id is built with an explicit length of 5 so that its
// embedded NUL is kept. "..." differs from "." and "..", so it is sent as it is. The empty id
// leaves an empty segment, as in "/api/fleets//sessions".
TEST(Requests, IDIsOneEscapedSegment) {
  struct Case {
    const char* name;
    std::string id, escaped;
  } cases[] = {
      {"plain", "m-1", "m-1"},
      {"slash and blank", "a/b c", "a%2Fb%20c"},
      {"percent escaped again", "100%", "100%25"},
      {"characters kept", "k=v+w:1$&@~-._", "k=v+w:1$&@~-._"},
      {"non-ASCII letter, upper-case escapes", "\xC3\xA9", "%C3%A9"},
      {"query and fragment characters", "?#;,", "%3F%23%3B%2C"},
      {"control bytes", std::string("a\tb\0c", 5), "a%09b%00c"},
      {"dots inside a longer id", "...", "..."},
      {"empty id, empty segment", "", ""},
  };
  // One stub client serves every case, so recorded requests pile up. Each call is therefore judged
  // by the count before it and by the last request.
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const auto& c : cases) {
    for (const auto& call : IDCalls()) {
      const size_t before = f.stub.requests().size();
      call.call(*f.client, c.id);
      const auto got = f.stub.requests();
      // Exactly one new request per call; ASSERT stops the test here, so back() below is never
      // read from a request that was not sent.
      ASSERT_EQ(got.size(), before + 1) << c.name;
      EXPECT_EQ(got.back().method, call.method) << c.name;
      EXPECT_EQ(got.back().target, call.before + c.escaped + call.after) << c.name;
    }
  }
}

// For "." and ".." every operation with an id must fail while building its URL. No request reaches
// the stub, and each refused call leaves one span whose status description names that step.
TEST(Requests, DotIDsAreRefusedBeforeSending) {
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const std::string id : {".", ".."}) {
    // A fresh recorder per id, installed before the client is built, so spans below holds only
    // this id's five calls.
    testing::TelemetryRecorder rec;
    rec.Install();
    const Client c = f.NewClientOnStub();
    // The id is quoted inside the message, e.g. for "..": path parameter "id": ".." would address
    // another resource.
    const std::string want = "error: encode path: path parameter \"id\": \"" + id + "\" would address another resource";
    EXPECT_EQ(Describe(c.AdminMachineFileSearch(Bounded(), FileSearchRequest{}, {id})), want);
    EXPECT_EQ(Describe(c.FleetsEnrollmentPasswordClear(Bounded(), {id})), want);
    EXPECT_EQ(Describe(c.FleetsEnrollmentPasswordGet(Bounded(), {id})), want);
    EXPECT_EQ(Describe(c.FleetsEnrollmentPasswordRotate(Bounded(), {id})), want);
    EXPECT_EQ(Describe(c.FleetsSessions(Bounded(), {id})), want);
    const auto spans = rec.spans();
    // One span per refused call: five calls, five spans.
    ASSERT_EQ(spans.size(), 5u);
    for (const auto& span : spans) EXPECT_EQ(span.status_description, "BuildURL") << span.name;
  }
  // Checked after both ids: neither the stub nor f.source saw anything.
  EXPECT_TRUE(f.stub.requests().empty());
  EXPECT_TRUE(f.source->asked().empty());
}

// Builds a fleet search call. It fills the required Pattern with "a", lets the case set its
// options, then captures the request by value so the returned call owns its own copy after this
// function returns.
std::function<void(const Client&)> Fleet(std::function<void(FleetFileSearchRequest&)> set) {
  FleetFileSearchRequest r;
  r.Pattern = "a";
  set(r);
  return [r](const Client& c) { (void)c.AdminFleetFileSearch(Bounded(), r); };
}

// Same pattern for the machine search: Pattern "notes", machine id fixed to "m", so only the body
// varies.
std::function<void(const Client&)> Machine(std::function<void(FileSearchRequest&)> set) {
  FileSearchRequest r;
  r.Pattern = "notes";
  set(r);
  return [r](const Client& c) { (void)c.AdminMachineFileSearch(Bounded(), r, {"m"}); };
}

// Session search with only Query set before the case's options.
std::function<void(const Client&)> Sessions(std::function<void(SessionSearchRequest&)> set) {
  SessionSearchRequest r;
  r.Query = "a";
  set(r);
  return [r](const Client& c) { (void)c.AdminSessionSearch(Bounded(), r); };
}

// The probe has no required field. Passing {} leaves DeadlineMs unset, and the expected body is
// then "{}".
std::function<void(const Client&)> Probe(OptInt64 deadline) {
  PubsubRoundTripRequest r;
  r.DeadlineMs = deadline;
  return [r](const Client& c) { (void)c.FleetPubsubRoundtrip(Bounded(), r); };
}

// A list wrapper that is set and not null but holds no list.
OptNilStringArray SetWithoutList() {
  OptNilStringArray a;
  a.Set = true;
  return a;
}

// Every body lists exactly the options that are set, with keys in byte order whatever order they
// were set in; include_hidden, max_depth, pattern is an example. Set-to-null goes out as null, and
// an empty list or map goes out as [] or {}. long_pattern is 513 * 2 = 1026 'x' characters, sent
// untouched.
TEST(Requests, BodiesWriteSetOptionsOnly) {
  const std::string long_pattern(513 * 2, 'x');
  struct Case {
    const char* name;
    std::function<void(const Client&)> call;
    std::string body;
  } cases[] = {
      {"fleet, pattern only", Fleet([](auto&) {}), R"({"pattern":"a"})"},
      {"fleet, empty pattern", Fleet([](auto& r) { r.Pattern = ""; }), R"({"pattern":""})"},
      {"fleet, every option",
       Fleet([](auto& r) {
         // Empty string and false values are still written, because being set, not being
         // non-empty, decides inclusion.
         r.CaseSensitive = OptBool(true);
         r.IncludeHidden = OptBool(false);
         r.MachineIds.SetTo({"m"});
         r.MachinePins = OptFleetFileSearchRequestMachinePins(FleetFileSearchRequestMachinePins{{"m", "1"}});
         r.MaxResults = OptInt64(5);
         r.Path = OptString("");
         r.SearchContent = OptBool(false);
         r.SearchFilenames = OptBool(true);
       }),
       R"({"case_sensitive":true,"include_hidden":false,"machine_ids":["m"],"machine_pins":{"m":"1"},)"
       R"("max_results":5,"path":"","pattern":"a","search_content":false,"search_filenames":true})"},
      {"fleet, null machine list", Fleet([](auto& r) { r.MachineIds.SetToNull(); }),
       R"({"machine_ids":null,"pattern":"a"})"},
      {"fleet, empty machine list", Fleet([](auto& r) { r.MachineIds.SetTo({}); }),
       R"({"machine_ids":[],"pattern":"a"})"},
      {"fleet, empty PIN map", Fleet([](auto& r) { r.MachinePins.SetTo({}); }),
       R"({"machine_pins":{},"pattern":"a"})"},
      {"fleet, negative result limit sent as it is", Fleet([](auto& r) { r.MaxResults = OptInt64(-1); }),
       R"({"max_results":-1,"pattern":"a"})"},
      {"machine, pattern only", Machine([](auto&) {}), R"({"pattern":"notes"})"},
      {"machine, zero depth and hidden false before the pattern",
       Machine([](auto& r) {
         // Zero and false are set values, so both appear in the body.
         r.MaxDepth = OptInt32(0);
         r.IncludeHidden = OptBool(false);
       }),
       R"({"include_hidden":false,"max_depth":0,"pattern":"notes"})"},
      {"machine, out-of-bounds limits sent unvalidated",
       Machine([](auto& r) {
         // Depth 100 and a limit of -1 go out exactly as given; the client checks no bounds.
         r.MaxDepth = OptInt32(100);
         r.MaxResults = OptInt32(-1);
       }),
       R"({"max_depth":100,"max_results":-1,"pattern":"notes"})"},
      {"machine, overlong pattern sent unvalidated", Machine([&](auto& r) { r.Pattern = long_pattern; }),
       R"({"pattern":")" + long_pattern + R"("})"},
      {"machine, both lists in their three states",
       Machine([](auto& r) {
         // Exclude paths set to an empty list gives []. Include extensions keeps its empty-string
         // element. The third state, unset, is shown by the "pattern only" case.
         r.ExcludePaths.SetTo({});
         r.IncludeExtensions.SetTo({"md", ""});
       }),
       R"({"exclude_paths":[],"include_extensions":["md",""],"pattern":"notes"})"},
      {"machine, every option",
       Machine([](auto& r) {
         r.CaseSensitive = OptBool(false);
         // Both lists set to null are written as null, not left out.
         r.ExcludePaths.SetToNull();
         r.IncludeExtensions.SetToNull();
         r.IncludeHidden = OptBool(true);
         r.MaxDepth = OptInt32(64);
         r.MaxResults = OptInt32(200);
         r.Path = OptString("~/a");
         r.SearchContent = OptBool(true);
         r.SearchFilenames = OptBool(false);
       }),
       R"({"case_sensitive":false,"exclude_paths":null,"include_extensions":null,"include_hidden":true,)"
       R"("max_depth":64,"max_results":200,"path":"~/a","pattern":"notes","search_content":true,)"
       R"("search_filenames":false})"},
      {"sessions, query only", Sessions([](auto&) {}), R"({"query":"a"})"},
      {"sessions, machine list without a list sent as an empty array",
       Sessions([](auto& r) { r.MachineIds = SetWithoutList(); }), R"({"machine_ids":[],"query":"a"})"},
      {"sessions, null sources", Sessions([](auto& r) { r.Sources.SetToNull(); }), R"({"query":"a","sources":null})"},
      {"sessions, every option",
       Sessions([](auto& r) {
         r.Cursor = OptString("");
         r.DeadlineMs = OptInt64(0);
         // A negative limit and a zero deadline are written as they stand.
         r.Limit = OptInt64(-5);
         r.MachineIds.SetToNull();
         // The map is given with "b" before "a" but is written as "a" then "b".
         r.MachinePins = OptSessionSearchRequestMachinePins(SessionSearchRequestMachinePins{{"b", "2"}, {"a", "1"}});
         // The largest int64 value, 9223372036854775807, is written with all of its digits.
         r.PerMachineLimit = OptInt64(9223372036854775807);
         r.Sources.SetTo({"chat", "terminal"});
       }),
       R"({"cursor":"","deadline_ms":0,"limit":-5,"machine_ids":null,"machine_pins":{"a":"1","b":"2"},)"
       R"("per_machine_limit":9223372036854775807,"query":"a","sources":["chat","terminal"]})"},
      {"probe, no deadline: no default applied", Probe({}), "{}"},
      {"probe, deadline", Probe(OptInt64(2500)), R"({"deadline_ms":2500})"},
      {"probe, deadline below its bound sent unvalidated", Probe(OptInt64(50)), R"({"deadline_ms":50})"},
  };
  // The shared stub again, so each case compares against the request count before its call.
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const auto& c : cases) {
    const size_t before = f.stub.requests().size();
    c.call(*f.client);
    const auto got = f.stub.requests();
    ASSERT_EQ(got.size(), before + 1) << c.name;
    EXPECT_EQ(got.back().body, c.body) << c.name;
    EXPECT_EQ(got.back().Header("Content-Type"), "application/json") << c.name;
    // Content-Length must equal the body's byte count. For {"pattern":"a"} that is 15, and for the
    // probe's "{}" it is 2.
    EXPECT_EQ(got.back().Header("Content-Length"), std::to_string(c.body.size())) << c.name;
    // Even the cases that set machine pins send no PIN header.
    EXPECT_FALSE(got.back().HasHeader("X-Machine-Pin")) << c.name;
  }
}

}  // namespace
}  // namespace trelm::generated::fleetapi
