// What each care operation sends: method, raw target with its escaping, the
// query and the PIN header when given, the exact body bytes (none and no
// Content-Type on the bodyless POSTs), the credential and the span names.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "harness.h"
#include "support/fake_http.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::careapi {
namespace {

// Headers the stub's server library adds to what it records.
const std::set<std::string> kServerAdded = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

// Operation names mapped to unexpanded path templates, which the first test expects as the
// url.template span attribute; placeholders such as {id} stay literal, and several names share one
// template. Each name in Operations() needs an entry, since at() throws when one is missing.
const std::map<std::string, std::string> kTemplates = {
    {"AdminCareList", "/api/admin/care"},
    {"AdminMachineCareDiagnosticRun", "/api/admin/machines/{id}/care/diagnostics"},
    {"AdminMachineCareGet", "/api/admin/machines/{id}/care"},
    {"CareApprovalDecide", "/api/care/approvals/{id}/decision"},
    {"CareApprovalsList", "/api/care/approvals"},
    {"LocalCareCleanupPropose", "/api/local/care/cleanup-propose"},
    {"LocalCareCleanupScanGet", "/api/local/care/cleanup-scan"},
    {"LocalCareCleanupScanRun", "/api/local/care/cleanup-scan"},
    {"LocalCareDiagnosticGet", "/api/local/care/diagnostics/{scanRunId}"},
    {"LocalCareDiagnosticRun", "/api/local/care/diagnostics"},
    {"LocalCareStatus", "/api/local/care/status"},
    {"LocalCareStorageInventoryGet", "/api/local/care/storage-inventory"},
    {"LocalCareStorageInventoryRun", "/api/local/care/storage-inventory"},
};

// One request: the operation's usual case, or another call of it whose
// target, body or PIN header differs.
struct Sent {
  // The case to run; its target and body are the exact bytes the stub must record.
  OperationCase op;
  // Headers expected on top of the ones every request carries; empty for most requests.
  std::multimap<std::string, std::string> extra_headers;
};

// Builds an AdminMachineCareDiagnosticRun request with chosen params and a chosen expected header
// set, so the PIN header can be expected or not per call.
template <class Params>
Sent DiagnosticRun(std::string target, Params params, std::multimap<std::string, std::string> extra) {
  OperationCase op = OperationNamed("AdminMachineCareDiagnosticRun");
  op.target = std::move(target);
  op.call = [params](const Client& c, const rt::Context& ctx) {
    return Describe(c.AdminMachineCareDiagnosticRun(ctx, params));
  };
  return {op, std::move(extra)};
}

// Copies the named operation's usual case and replaces its target, body and call. The extra header
// set is empty, so these variants must not send the PIN header.
Sent Variant(const char* name, std::string target, std::optional<std::string> body,
             std::function<std::string(const Client&, const rt::Context&)> call) {
  OperationCase op = OperationNamed(name);
  op.target = std::move(target);
  op.body = std::move(body);
  op.call = std::move(call);
  return {op, {}};
}

// The usual case of every operation, followed by variants that probe query encoding, path escaping
// and body serialization.
std::vector<Sent> Requests() {
  std::vector<Sent> out;
  for (const auto& op : Operations()) {
    Sent s{op, {}};
    // Only the usual diagnostic-run case expects the PIN header; the variants built with
    // DiagnosticRun below pass unset pins and expect none.
    if (op.name == "AdminMachineCareDiagnosticRun") s.extra_headers.emplace("X-Machine-Pin", kPin);
    out.push_back(std::move(s));
  }
  // Leaving the limit unset must drop the query entirely, while zero and negative values must
  // still be sent, as in ?limit=0 and ?limit=-1.
  auto limit = [](const char* target, std::optional<int64_t> n) {
    AdminCareListParams p;
    if (n) p.Limit = OptInt64(*n);
    return Variant("AdminCareList", target, std::nullopt,
                   [p](const Client& c, const rt::Context& ctx) { return Describe(c.AdminCareList(ctx, p)); });
  };
  out.push_back(limit("/api/admin/care", std::nullopt));
  out.push_back(limit("/api/admin/care?limit=0", 0));
  out.push_back(limit("/api/admin/care?limit=-1", -1));

  out.push_back(DiagnosticRun("/api/admin/machines/m-1/care/diagnostics",
                              AdminMachineCareDiagnosticRunParams{"m-1", OptString()}, {}));
  // The slash and space in the id are escaped, as a%2Fb%20c, so the id stays one path segment.
  out.push_back(DiagnosticRun("/api/admin/machines/a%2Fb%20c/care/diagnostics",
                              AdminMachineCareDiagnosticRunParams{"a/b c", OptString()}, {}));

  auto diagnostic = [](std::string target, std::string id) {
    return Variant("LocalCareDiagnosticGet", std::move(target), std::nullopt,
                   [id](const Client& c, const rt::Context& ctx) {
                     return Describe(c.LocalCareDiagnosticGet(ctx, LocalCareDiagnosticGetParams{id}));
                   });
  };
  out.push_back(diagnostic("/api/local/care/diagnostics/a%2Fb%20c", "a/b c"));
  // An empty id still produces the slash, with nothing after it.
  out.push_back(diagnostic("/api/local/care/diagnostics/", ""));
  // The sub-delimiters $&+:=@ and the unreserved characters ~-_. pass through unchanged, while ?,
  // ;, , and % become %3F, %3B, %2C and %25.
  out.push_back(diagnostic("/api/local/care/diagnostics/x$&+:=@~-_.y%3F%3B%2C%25", "x$&+:=@~-_.y?;,%"));

  auto decide = [](std::string target, std::string body, std::string id, CareApprovalDecisionRequest req) {
    return Variant("CareApprovalDecide", std::move(target), std::move(body),
                   [id, req](const Client& c, const rt::Context& ctx) {
                     return Describe(c.CareApprovalDecide(ctx, req, CareApprovalDecideParams{id}));
                   });
  };
  out.push_back(decide("/api/care/approvals/ap-1/decision", R"({"decision":"deny"})", "ap-1",
                       CareApprovalDecisionRequest{"deny", OptString()}));
  // An empty but set note is serialized as "note":"", whereas the unset note in the case above is
  // left out of the body.
  out.push_back(decide("/api/care/approvals/x%2Fy/decision", R"({"decision":"","note":""})", "x/y",
                       CareApprovalDecisionRequest{"", OptString("")}));
  // An empty id leaves two adjacent slashes in the target.
  out.push_back(decide("/api/care/approvals//decision", R"({"decision":"approve"})", "",
                       CareApprovalDecisionRequest{"approve", OptString()}));

  out.push_back(Variant("AdminMachineCareGet", "/api/admin/machines/a%2Fb%20c/care", std::nullopt,
                        [](const Client& c, const rt::Context& ctx) {
                          return Describe(c.AdminMachineCareGet(ctx, AdminMachineCareGetParams{"a/b c"}));
                        }));
  // An empty source_code is still written into the body.
  out.push_back(Variant("LocalCareCleanupPropose", "/api/local/care/cleanup-propose", R"({"source_code":""})",
                        [](const Client& c, const rt::Context& ctx) {
                          return Describe(c.LocalCareCleanupPropose(ctx, CareProposeRequest{""}));
                        }));
  return out;
}

TEST(Requests, EveryOperationSendsItsRequest) {
  StubClient f;
  // Every request gets a 418 reply, so each call fails while decoding, after the request has been
  // sent and recorded.
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
  });
  for (const auto& [op, extra] : Requests()) {
    const std::string name = op.name + " " + op.target;
    // The stub and the credential source are shared across iterations, so both counts are taken
    // before the call and only what this call added is checked.
    const size_t sent = f.stub.requests().size();
    const size_t asked = f.source->asked().size();
    testing::TelemetryRecorder rec;
    rec.Install();
    // A fresh client is built for each call, and only the described result is compared.
    EXPECT_EQ(op.call(f.NewClientOnStub(), Bounded()), "error: decode response: unexpected status code: 418") << name;
    auto got = f.stub.requests();
    ASSERT_EQ(got.size(), sent + 1) << name;
    const auto& req = got.back();
    EXPECT_EQ(req.method, op.method) << name;
    EXPECT_EQ(req.target, op.target) << name;
    EXPECT_EQ(req.body, op.body.value_or("")) << name;

    std::multimap<std::string, std::string> headers;
    // Headers added by the server library are filtered out, so the comparison covers only what the
    // client sent.
    for (const auto& [k, v] : req.headers)
      if (!kServerAdded.count(k)) headers.emplace(k, v);
    std::multimap<std::string, std::string> want = extra;
    want.emplace("Host", "127.0.0.1:" + std::to_string(f.stub.port()));
    want.emplace("Authorization", "Bearer tok-S3CRET");
    if (op.body) {
      want.emplace("Content-Type", "application/json");
      want.emplace("Content-Length", std::to_string(op.body->size()));
    } else if (op.method != "GET") {
      want.emplace("Content-Length", "0");  // a POST without body: no Content-Type
    }
    EXPECT_EQ(headers, want) << name;

    const auto names = f.source->asked();
    // The slice after the earlier count must hold exactly this operation's name, which shows the
    // credential source was asked once, for this operation.
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(asked), names.end()),
              std::vector<std::string>{op.name})
        << name;

    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 1u) << name;
    EXPECT_EQ(spans[0].name, op.name);
    // The attributes are compared as an ordered vector, so their order matters as well as their
    // values.
    const std::vector<rt::telemetry::KeyValue> attrs = {
        {"oas.operation", op.id},
        {"http.request.method", op.method},
        {"url.template", kTemplates.at(op.name)},
    };
    EXPECT_EQ(spans[0].attributes, attrs) << name;
  }
}

// The stub does not record a header with an empty value, so the PIN
// header is looked at as the client hands the request to its HTTP doer.
TEST(Requests, PinHeaderOnlyWhenSetAndUnchanged) {
  // The cases separate three states: unset sends no header, an empty pin sends one empty value,
  // and surrounding blanks are kept as given.
  struct Case {
    const char* name;
    OptString pin;
    std::vector<std::string> want;
  } cases[] = {
      {"unset", OptString(), {}},
      {"empty", OptString(""), {""}},
      {"blanks kept", OptString(" 12 34 "), {" 12 34 "}},
  };
  for (const auto& c : cases) {
    // The fake doer records the request before any server could drop the empty value, and answers
    // 418 without network I/O.
    auto doer = std::make_shared<testing::FakeDoer>([](const rt::Context&, const rt::Request&) {
      return rt::Result<rt::Response>(testing::MakeResponse(418, "text/plain", "no"));
    });
    auto client = NewClient("http://127.0.0.1:1", TokenSource(), {WithClient(doer)});
    ASSERT_TRUE(client.ok());
    // The result is discarded; only the request handed to the doer is inspected.
    static_cast<void>(client->AdminMachineCareDiagnosticRun(Bounded(), AdminMachineCareDiagnosticRunParams{"m", c.pin}));
    ASSERT_EQ(doer->requests().size(), 1u) << c.name;
    EXPECT_EQ(doer->requests()[0].header.Values("X-Machine-Pin"), c.want) << c.name;
  }
}

TEST(Requests, NothingIsSentWithoutTheCredential) {
  struct Case {
    const char* name;
    rt::Result<generated::BearerAuth> answer;
    std::string want;
  } cases[] = {
      {"failing source", rt::Error::New("keychain locked"),
       "error: security \"BearerAuth\": security source \"BearerAuth\": keychain locked"},
      {"source asking to skip", ErrSkipCredential(), "error: security requirement is not satisfied"},
  };
  for (const auto& c : cases) {
    // The source gives the same answer for every operation, either an error or a request to skip
    // the credential.
    StubClient f(std::make_shared<RecordingSource>(c.answer));
    for (const auto& op : Operations()) {
      testing::TelemetryRecorder rec;
      rec.Install();
      // Both answers must fail the call before sending, each with its own message, while the
      // span's status description names the security scheme in both.
      EXPECT_EQ(op.call(f.NewClientOnStub(), Bounded()), c.want) << c.name << ", " << op.name;
      const auto spans = rec.spans();
      ASSERT_EQ(spans.size(), 1u) << op.name;
      EXPECT_EQ(spans[0].status_description, "Security:BearerAuth") << c.name << ", " << op.name;
    }
    // The stub received no requests, yet the source was asked once per operation.
    EXPECT_TRUE(f.stub.requests().empty()) << c.name;
    EXPECT_EQ(f.source->asked().size(), Operations().size()) << c.name;
  }
}

}  // namespace
}  // namespace trelm::generated::careapi
