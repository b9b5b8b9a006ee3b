// What each operation sends: method, raw target with its escaped path
// segments and optional query, the exact body bytes (never checked before
// sending), the headers; whether the credential source is asked; the names
// its span carries.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::machapi {
namespace {

using Row = std::pair<std::string, OperationCase>;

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

// No operation of the area carries X-Machine-Pin or any header beyond the
// credential and the body's.
TEST(Requests, EveryOperationSendsItsRequest) {
  apitest::ExpectRequests(Rows(), [](const OperationCase& op) { return std::string(TemplateOf(op.name)); });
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
