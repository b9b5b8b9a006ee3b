// What each operation sends: method, raw target with its escaped path
// segments and the job query, the machine PIN header, and the exact body
// bytes, which go out unvalidated.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/fake_http.h"

namespace trelm::generated::projectsapi {
namespace {

// Runs the shared request check over each case that Operations returns.
TEST(Requests, EveryOperationSendsItsRequest) { apitest::ExpectEveryRequest(Operations()); }

// Answers 418, a status no operation declares, so each call ends in an error after its request is
// recorded; these tests look only at what was sent.
testing::Reply Teapot(const testing::RecordedRequest&) { return testing::Reply{418, {}, "", nullptr, nullptr}; }

// Read from the request as the client hands it to the HTTP doer: the stub's
// server library trims header values and drops empty ones.
TEST(Requests, PinHeaderOnlyWhenSet) {
  struct Case {
    const char* name;
    OptString pin;
    std::vector<std::string> sent;
  } cases[] = {
      {"unset", OptString(), {}},
      {"set and empty", OptString(""), {""}},
      {"sent unchanged", OptString(" 12 34 "), {" 12 34 "}},
  };
  // A FakeDoer sees the rt::Request exactly as the client built it, before any server parsing, so
  // values with surrounding spaces and empty values can be checked; it answers every request with
  // 418 itself.
  auto doer = std::make_shared<testing::FakeDoer>([](const rt::Context&, const rt::Request&) {
    return rt::Result<rt::Response>(testing::MakeResponse(418, "", ""));
  });
  auto client = NewClient("http://127.0.0.1:1", apitest::TokenSource(), {WithClient(doer)});
  ASSERT_TRUE(client.ok());
  for (const auto& c : cases) {
    (void)client->ProjectsList(Bounded(), ProjectsListParams{"m1", c.pin});
    // Values lists every X-Machine-Pin value: an unset pin sends no header at all, while
    // OptString("") sends one empty value.
    EXPECT_EQ(doer->requests().back().header.Values("X-Machine-Pin"), c.sent) << c.name;
  }
}

// An unset job sends no query, while a set empty job still writes job_id=. The value is escaped as
// a query component: space becomes +, slash %2F, ampersand %26, equals %3D, and each byte of the
// two-byte é is percent-encoded.
TEST(Requests, JobQueryOnlyWhenSet) {
  struct Case {
    const char* name;
    OptString job;
    std::string target;
  } cases[] = {
      {"unset", OptString(), "/api/admin/machines/m/projects/p/health"},
      {"set and empty", OptString(""), "/api/admin/machines/m/projects/p/health?job_id="},
      {"escaped as a query component", OptString("a b/c&d=é"),
       "/api/admin/machines/m/projects/p/health?job_id=a+b%2Fc%26d%3D%C3%A9"},
  };
  StubClient f;
  f.stub.OnAny(Teapot);
  for (const auto& c : cases) {
    (void)f.client->ProjectHealthGet(Bounded(), ProjectHealthGetParams{"m", "p", c.job, OptString()});
    EXPECT_EQ(f.stub.requests().back().target, c.target) << c.name;
  }
}

// Each identifier is one path segment, even when empty; "." and ".." would
// address another resource and are refused before anything is sent.
TEST(Requests, IdentifiersAreOnePathSegment) {
  // Empty identifiers are not refused and leave doubled slashes; only exactly "." or ".." is
  // refused, so "..." goes out as an ordinary segment.
  StubClient f;
  f.stub.OnAny(Teapot);
  struct Case {
    const char* name;
    std::function<std::string(const Client&)> call;
    std::string want;  // the target, or the error
  } cases[] = {
      {"empty machine, list",
       [](const Client& c) { return Describe(c.ProjectsList(Bounded(), ProjectsListParams{})); },
       "/api/admin/machines//projects"},
      {"empty machine, health run",
       [](const Client& c) {
         return Describe(c.ProjectHealthRun(Bounded(), ProjectHealthRunRequest{}, ProjectHealthRunParams{}));
       },
       "/api/admin/machines//projects/health"},
      {"every identifier empty",
       [](const Client& c) {
         return Describe(c.ProjectFindingDispositionSet(Bounded(), ProjectFindingDispositionSetRequest{},
                                                        ProjectFindingDispositionSetParams{}));
       },
       "/api/admin/machines//projects//health//findings/"},
      {"fingerprint keeping : = @ and escaping ? # ; , %",
       [](const Client& c) {
         // Inside a path segment the characters : = @ stay literal, while ? # ; , and % are
         // percent-encoded, so the fingerprint stays one segment.
         return Describe(c.ProjectFindingDispositionSet(
             Bounded(), ProjectFindingDispositionSetRequest{},
             ProjectFindingDispositionSetParams{"m", "p", "j", "a:b=c@d?e#f;g,h%i", OptString()}));
       },
       "/api/admin/machines/m/projects/p/health/j/findings/a:b=c@d%3Fe%23f%3Bg%2Ch%25i"},
      {"project of dots beyond two",
       [](const Client& c) { return Describe(c.ProjectsUntrack(Bounded(), ProjectsUntrackParams{"m", "...", OptString()})); },
       "/api/admin/machines/m/projects/..."},
      {"machine \".\"", [](const Client& c) { return Describe(c.ProjectsList(Bounded(), ProjectsListParams{".", OptString()})); },
       "error: encode path: path parameter \"id\": \".\" would address another resource"},
      {"project \"..\"",
       [](const Client& c) {
         return Describe(c.ProjectsRename(Bounded(), ProjectRootRenameRequest{}, ProjectsRenameParams{"m", "..", OptString()}));
       },
       "error: encode path: path parameter \"projectId\": \"..\" would address another resource"},
      {"job \"..\"",
       [](const Client& c) {
         return Describe(c.ProjectHealthCancel(Bounded(), ProjectHealthCancelParams{"m", "p", "..", OptString()}));
       },
       "error: encode path: path parameter \"jobId\": \"..\" would address another resource"},
      {"fingerprint \".\"",
       [](const Client& c) {
         return Describe(c.ProjectFindingDispositionSet(Bounded(), ProjectFindingDispositionSetRequest{},
                                                        ProjectFindingDispositionSetParams{"m", "p", "j", ".", OptString()}));
       },
       "error: encode path: path parameter \"fingerprint\": \".\" would address another resource"},
  };
  for (const auto& c : cases) {
    // Rows whose want starts with "error: " must fail before sending, leaving the recorded count
    // at before; the others must add exactly one request, checked with ASSERT so that back() is
    // that request.
    const size_t before = f.stub.requests().size();
    const std::string got = c.call(*f.client);
    if (c.want.rfind("error: ", 0) == 0) {
      EXPECT_EQ(got, c.want) << c.name;
      EXPECT_EQ(f.stub.requests().size(), before) << c.name << ": nothing is sent";
    } else {
      ASSERT_EQ(f.stub.requests().size(), before + 1) << c.name;
      EXPECT_EQ(f.stub.requests().back().target, c.want) << c.name;
    }
  }
}

// The daemon judges request bodies: values that Validate refuses still go out.
TEST(Requests, BodiesAreSentUnvalidated) {
  StubClient f;
  f.stub.OnAny(Teapot);
  const std::string name(300, 'n');
  // ASSERT_TRUE here means Validate returned an error, since 300 characters exceed the 200 limit,
  // yet the body below carries the whole name.
  ASSERT_TRUE(ProjectRootRenameRequest{name}.Validate());
  (void)f.client->ProjectsRename(Bounded(), ProjectRootRenameRequest{name}, ProjectsRenameParams{"m", "p", OptString()});
  EXPECT_EQ(f.stub.requests().back().body, R"({"custom_name":")" + name + R"("})");

  // Both fields fail Validate, a negative revision and a state outside the list, and both are
  // still written into the body as given.
  ProjectFindingDispositionSetRequest d;
  d.ExpectedRevision = -1;
  d.State = ProjectFindingDispositionSetRequestState("closed");
  ASSERT_TRUE(d.Validate());
  (void)f.client->ProjectFindingDispositionSet(Bounded(), d, ProjectFindingDispositionSetParams{"m", "p", "j", "f", OptString()});
  EXPECT_EQ(f.stub.requests().back().body, R"({"expected_revision":-1,"state":"closed"})");

  (void)f.client->ProjectHealthRun(Bounded(), ProjectHealthRunRequest{}, ProjectHealthRunParams{"m", OptString()});
  EXPECT_EQ(f.stub.requests().back().body, R"({"project_root_id":""})");
}

}  // namespace
}  // namespace trelm::generated::projectsapi
