// What each operation sends: method, raw target with its escaped path
// segments and optional query, the exact body bytes and no header beyond the
// credential and the body's; whether the credential source is asked; the
// names its span carries.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::machapi {
namespace {

// Headers the stub's server library adds to what it records.
const std::set<std::string> kServerAdded = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

struct Row {
  std::string label;
  OperationCase op;
};

// `base` called another way, and what it must send instead.
Row Variant(std::string label, std::string_view base, std::string target, std::optional<std::string> body,
            std::function<std::string(const Client&, const rt::Context&)> call) {
  OperationCase op = OperationNamed(base);
  op.target = std::move(target);
  op.body = std::move(body);
  op.call = std::move(call);
  return {std::move(label), std::move(op)};
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const auto& op : Operations()) rows.push_back({op.name, op});
  MachineFolderRevealBody emptyPath, longPath;
  longPath.SetPath(Repeat("d", 4097));  // fails its own Validate: sent all the same
  PtyOpenRequest emptyDir, dir;
  emptyDir.SetWorkingDir(OptString(""));
  dir.SetWorkingDir(OptString("~/src"));
  const std::vector<Row> variants = {
      Variant("refresh without open", "MachinesSystemAccessRefresh", "/api/admin/machines/m1/system-access/refresh",
              std::nullopt, Call(&Client::MachinesSystemAccessRefresh, MachinesSystemAccessRefreshParams{"m1", {}})),
      Variant("refresh with an empty open", "MachinesSystemAccessRefresh",
              "/api/admin/machines/m1/system-access/refresh?open=", std::nullopt,
              Call(&Client::MachinesSystemAccessRefresh, MachinesSystemAccessRefreshParams{"m1", OptString("")})),
      Variant("empty machine id", "MachinesSessions", "/api/admin/machines//sessions", std::nullopt,
              Call(&Client::MachinesSessions, MachinesSessionsParams{""})),
      Variant("characters a segment keeps", "MachinesInfo", "/api/admin/machines/-_.~$&+:=@/info", std::nullopt,
              Call(&Client::MachinesInfo, MachinesInfoParams{"-_.~$&+:=@"})),
      Variant("empty reveal path", "MachinesFolderReveal", "/api/machines/m/reveal-folder", R"({"path":""})",
              Call(&Client::MachinesFolderReveal, emptyPath, MachinesFolderRevealParams{"m"})),
      Variant("reveal path beyond its limit", "MachinesFolderReveal", "/api/machines/m/reveal-folder",
              R"({"path":")" + Repeat("d", 4097) + R"("})",
              Call(&Client::MachinesFolderReveal, longPath, MachinesFolderRevealParams{"m"})),
      Variant("terminal in an empty working directory", "MachinesTerminalsOpen", "/api/admin/machines/m/terminals",
              R"({"working_dir":""})", Call(&Client::MachinesTerminalsOpen, emptyDir, MachinesTerminalsOpenParams{"m"})),
      Variant("terminal in a working directory", "MachinesTerminalsOpen", "/api/admin/machines/m/terminals",
              R"({"working_dir":"~/src"})", Call(&Client::MachinesTerminalsOpen, dir, MachinesTerminalsOpenParams{"m"})),
      Variant("closing with empty ids", "MachinesTerminalsClose", "/api/admin/machines//terminals/", std::nullopt,
              Call(&Client::MachinesTerminalsClose, MachinesTerminalsCloseParams{"", ""})),
  };
  rows.insert(rows.end(), variants.begin(), variants.end());
  return rows;
}

TEST(Requests, EveryOperationSendsItsRequest) {
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
  });
  for (const auto& [label, op] : Rows()) {
    const size_t sent = f.stub.requests().size();
    const size_t asked = f.source->asked().size();
    testing::TelemetryRecorder rec;
    rec.Install();
    op.call(f.NewClientOnStub(), Bounded());
    auto got = f.stub.requests();
    ASSERT_EQ(got.size(), sent + 1) << label;
    const auto& req = got.back();
    EXPECT_EQ(req.method, op.method) << label;
    EXPECT_EQ(req.target, op.target) << label;
    EXPECT_EQ(req.body, op.body.value_or("")) << label;

    // Exactly these headers: in particular no X-Machine-Pin, which no
    // operation of this area carries, and no Content-Type without a body.
    std::multimap<std::string, std::string> headers;
    for (const auto& [k, v] : req.headers)
      if (!kServerAdded.count(k)) headers.emplace(k, v);
    std::multimap<std::string, std::string> want = {{"Host", "127.0.0.1:" + std::to_string(f.stub.port())},
                                                    {"Authorization", "Bearer tok-S3CRET"}};
    if (op.body) {
      want.emplace("Content-Type", "application/json");
      want.emplace("Content-Length", std::to_string(op.body->size()));
    } else if (op.method == "POST") {
      want.emplace("Content-Length", "0");
    }
    EXPECT_EQ(headers, want) << label;

    const auto names = f.source->asked();
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(asked), names.end()),
              std::vector<std::string>{op.name})
        << label;

    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 1u) << label;
    EXPECT_EQ(spans[0].name, op.name) << label;
    const std::vector<rt::telemetry::KeyValue> attrs = {
        {"oas.operation", op.id},
        {"http.request.method", op.method},
        {"url.template", std::string(TemplateOf(op.name))},
    };
    EXPECT_EQ(spans[0].attributes, attrs) << label;
  }
}

// The second path parameter of the terminal close is guarded like the first:
// a terminal id of "." or ".." would address the terminal list or the machine.
TEST(Requests, DotTerminalIdsAreRefusedBeforeSending) {
  StubClient f;
  for (const char* pty : {".", ".."}) {
    testing::TelemetryRecorder rec;
    rec.Install();
    auto res = f.NewClientOnStub().MachinesTerminalsClose(Bounded(), MachinesTerminalsCloseParams{"m1", pty});
    ASSERT_FALSE(res.ok()) << pty;
    EXPECT_EQ(res.error().Text(),
              std::string("encode path: path parameter \"ptyId\": \"") + pty + "\" would address another resource");
    ASSERT_EQ(rec.spans().size(), 1u);
    EXPECT_EQ(rec.spans()[0].status_description, "BuildURL");
  }
  EXPECT_TRUE(f.stub.requests().empty());
  EXPECT_TRUE(f.source->asked().empty());
}

}  // namespace
}  // namespace trelm::generated::machapi
