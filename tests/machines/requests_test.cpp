// What each operation sends: method, raw target with its escaped path
// segments and optional query, the exact body bytes (never checked before
// sending), the headers; whether the credential source is asked; the names
// its span carries.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::machapi {
namespace {

// `base` called another way, and what it must send instead.
OperationCase Variant(std::string_view base, std::string target, std::optional<std::string> body,
                      std::function<std::string(const Client&, const rt::Context&)> call) {
  OperationCase op = OperationNamed(base);
  op.target = std::move(target);
  op.body = std::move(body);
  op.call = std::move(call);
  return op;
}

std::vector<OperationCase> Cases() {
  std::vector<OperationCase> cases = Operations();
  MachineFolderRevealBody emptyPath, longPath;
  longPath.SetPath(Repeat("d", 4097));  // fails its own Validate: sent all the same
  PtyOpenRequest emptyDir, dir;
  emptyDir.SetWorkingDir(OptString(""));
  dir.SetWorkingDir(OptString("~/src"));
  const std::vector<OperationCase> variants = {
      // "open" unset: no query, no "?"; set but empty: the name and "=".
      Variant("MachinesSystemAccessRefresh", "/api/admin/machines/m1/system-access/refresh", std::nullopt,
              Call(&Client::MachinesSystemAccessRefresh, MachinesSystemAccessRefreshParams{"m1", {}})),
      Variant("MachinesSystemAccessRefresh", "/api/admin/machines/m1/system-access/refresh?open=", std::nullopt,
              Call(&Client::MachinesSystemAccessRefresh, MachinesSystemAccessRefreshParams{"m1", OptString("")})),
      // An empty id is an empty segment; the characters a segment keeps stay.
      Variant("MachinesSessions", "/api/admin/machines//sessions", std::nullopt,
              Call(&Client::MachinesSessions, MachinesSessionsParams{""})),
      Variant("MachinesInfo", "/api/admin/machines/-_.~$&+:=@/info", std::nullopt,
              Call(&Client::MachinesInfo, MachinesInfoParams{"-_.~$&+:=@"})),
      Variant("MachinesTerminalsClose", "/api/admin/machines//terminals/", std::nullopt,
              Call(&Client::MachinesTerminalsClose, MachinesTerminalsCloseParams{"", ""})),
      // Bodies go out as they are: an empty path, one beyond its limit, an
      // empty but present working directory.
      Variant("MachinesFolderReveal", "/api/machines/m/reveal-folder", R"({"path":""})",
              Call(&Client::MachinesFolderReveal, emptyPath, MachinesFolderRevealParams{"m"})),
      Variant("MachinesFolderReveal", "/api/machines/m/reveal-folder", R"({"path":")" + Repeat("d", 4097) + R"("})",
              Call(&Client::MachinesFolderReveal, longPath, MachinesFolderRevealParams{"m"})),
      Variant("MachinesTerminalsOpen", "/api/admin/machines/m/terminals", R"({"working_dir":""})",
              Call(&Client::MachinesTerminalsOpen, emptyDir, MachinesTerminalsOpenParams{"m"})),
      Variant("MachinesTerminalsOpen", "/api/admin/machines/m/terminals", R"({"working_dir":"~/src"})",
              Call(&Client::MachinesTerminalsOpen, dir, MachinesTerminalsOpenParams{"m"})),
  };
  cases.insert(cases.end(), variants.begin(), variants.end());
  return cases;
}

// No operation of the area carries X-Machine-Pin or any header beyond the
// credential and the body's.
TEST(Requests, EveryOperationSendsItsRequest) {
  apitest::ExpectEveryRequest(Cases(), [](const OperationCase& op) { return std::string(TemplateOf(op.name)); });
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
