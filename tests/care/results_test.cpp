// What each care operation makes of each answer: the documented statuses
// give their variants (the success record or the operation's own per-status
// error type), every other status is an error of the call, since no care
// operation has a default answer; media types, problem bodies and a success
// record that fails its checks, with the exact error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "harness.h"
#include "support/fake_http.h"

namespace trelm::generated::careapi {
namespace {

using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::ProblemBody;
using apitest::ResultRow;

// The smallest valid success body of each operation, written back as it is
// read (keys in their written order).
const std::map<std::string, std::pair<std::string, std::string>> kSuccess = {
    {"AdminCareList",
     {R"({"machines":[],"relay_read_at":0,"schema_version":1,"truncated":false})", "FleetCareSnapshot"}},
    {"AdminMachineCareGet",
     {R"({"active_finding_count":0,"connected":true,"diagnostic_capability":{"available":false},"display_name":"d",)"
      R"("findings":null,"freshness_state":"f","machine_id":"m","presence":"p","read_state":"r","relay_read_at":0,)"
      R"("relay_revision":0,"schema_version":0})",
      "FleetCareMachineDetail"}},
    {"CareApprovalDecide",
     {R"({"applied":false,"decision":"","id":"ap-1","status":"x"})", "CareApprovalDecisionResult"}},
    {"CareApprovalsList", {R"({"approvals":null,"relay_read_at":0,"schema_version":0})", "CareApprovalList"}},
    {"LocalCareCleanupPropose", {R"({"accepted":false})", "CareCleanupProposal"}},
    {"LocalCareStatus", {R"({"findings":null,"findings_truncated":false})", "CareStatus"}},
};

const char kDiagnostic[] =
    R"({"capture_finished_at":2,"capture_started_at":1,"coverage":"full",)"
    R"("processes":{"coverage":"c","entries":[],"examined_count":0,"retained_count":0,"truncated":false},)"
    R"("scan_run_id":"r","schema_version":1,)"
    R"("startup":{"coverage":"c","examined_count":0,"retained_count":0,"sources":null,"truncated":false},)"
    R"("trigger_code":"t"})";
const char kInventory[] =
    R"({"captured_at":1,"coverage":"c","duration_millis":0,"entries_examined":0,"finished_at":2,"metadata_errors":0,)"
    R"("schema_version":1,"sources":[],"volume_free_bytes":0,"volume_total_bytes":0})";
const char kScan[] = R"({"captured_at":1,"coverage":"c","finished_at":2,"schema_version":0,"sources":null})";

// The success body and record of an operation.
std::pair<std::string, std::string> Success(const std::string& op) {
  if (op.find("Diagnostic") != std::string::npos) return {kDiagnostic, "CareDiagnostic"};
  if (op.find("StorageInventory") != std::string::npos) return {kInventory, "CareStorageInventory"};
  if (op.find("CleanupScan") != std::string::npos) return {kScan, "CareCleanupScan"};
  return kSuccess.at(op);
}

// The documented error statuses of each operation.
const apitest::StatusTable kDeclared = {
    {"AdminCareList", {400, 422, 500, 503}},
    {"AdminMachineCareDiagnosticRun", {403, 409, 422, 500, 502, 503, 504}},
    {"AdminMachineCareGet", {404, 422, 500, 503}},
    {"CareApprovalDecide", {400, 403, 404, 409, 410, 422, 500, 503}},
    {"CareApprovalsList", {403, 500, 503}},
    {"LocalCareCleanupPropose", {400, 403, 422, 500, 503, 504}},
    {"LocalCareCleanupScanGet", {403, 404, 500, 503, 504}},
    {"LocalCareCleanupScanRun", {403, 500, 503, 504}},
    {"LocalCareDiagnosticGet", {400, 403, 404, 422, 500, 503, 504}},
    {"LocalCareDiagnosticRun", {403, 500, 503, 504}},
    {"LocalCareStatus", {403, 500, 503, 504}},
    {"LocalCareStorageInventoryGet", {403, 404, 500, 503, 504}},
    {"LocalCareStorageInventoryRun", {403, 500, 503, 504}},
};

// The error statuses every operation is tried with: each is its declared
// result or an error of the call.
const std::vector<int> kErrorStatuses = {400, 401, 403, 404, 409, 410, 422, 500, 502, 503, 504};

std::vector<ResultRow> Rows() {
  std::vector<ResultRow> rows = {
      {"LocalCareStatus", 200, "application/json; charset=utf-8", R"({"findings":[],"findings_truncated":true} )",
       R"(CareStatus {"findings":[],"findings_truncated":true})"},
      {"LocalCareStatus", 200, kProblemJSON, ProblemBody(200),
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"LocalCareStatus", 200, kJSON, R"({"findings":null,"findings_truncated":false}{})",
       "error: decode response: decode application/json: unexpected trailing data"},
      {"LocalCareStatus", 200, kJSON, R"({"findings":null})",
       "error: decode response: decode application/json: invalid: findings_truncated (field required)"},
      {"LocalCareStatus", 200, kJSON, R"({"findings":null,"findings_truncated":false,"latest_run":null})",
       "error: decode response: decode application/json: decode CareStatus: callback: decode field \"latest_run\": "
       "decode CareScanRun: unexpected null at offset 57, want object"},
      {"LocalCareStatus", 200, kJSON,
       R"({"findings":[{"coverage":"c","fingerprint":"f","lifecycle":"l","reason_code":"r","revision":-1,)"
       R"("rule_id":"i","rule_version":"v","schema_version":0,"severity":"s"}],"findings_truncated":false})",
       "error: decode response: validate: invalid: findings (invalid: [0] (invalid: revision (int: value -1 less "
       "than 0)))"},
      {"LocalCareStatus", 403, kProblemJSON, "{}", R"(LocalCareStatusForbidden {"type":"about:blank"})"},
      {"LocalCareStatus", 403, kProblemJSON, R"({"status":418,"errors":null})",
       R"(LocalCareStatusForbidden {"errors":null,"status":418,"type":"about:blank"})"},
      {"LocalCareStatus", 403, kJSON, ProblemBody(403),
       "error: decode response: unexpected Content-Type: application/json"},
      {"LocalCareStatus", 403, kProblemJSON, R"({"title":"t","code":1})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      {"LocalCareStatus", 500, kProblemJSON, R"({"type":"x/y"})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: decode field "
       "\"type\": parse \"x/y\": invalid URI for request"},
      {"LocalCareStatus", 503, kProblemJSON, R"({"title":null})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: decode field "
       "\"title\": unexpected null at offset 9, want string"},
      {"LocalCareStatus", 504, kProblemJSON, R"({"errors":[]} {"title":"t"})",
       "error: decode response: decode application/problem+json: unexpected trailing data"},
      {"AdminCareList", 503, "Application/Problem+JSON; charset=utf-8", R"({"instance":"/i","detail":"d"})",
       R"(AdminCareListServiceUnavailable {"detail":"d","instance":"/i","type":"about:blank"})"},
      {"AdminCareList", 503, kJSON, ProblemBody(503),
       "error: decode response: unexpected Content-Type: application/json"},
      {"AdminCareList", 200, kJSON, "{}",
       "error: decode response: decode application/json: invalid: machines (field required), relay_read_at (field "
       "required), schema_version (field required), truncated (field required)"},
      // The decision's answer has no rules: it comes back as it was read.
      {"CareApprovalDecide", 200, kJSON, R"({"status":"","id":"","decision":"maybe","applied":true,"reason_code":""})",
       R"(CareApprovalDecisionResult {"applied":true,"decision":"maybe","id":"","reason_code":"","status":""})"},
      {"CareApprovalDecide", 200, kJSON, R"({"applied":true,"decision":"d","id":"i"})",
       "error: decode response: decode application/json: invalid: status (field required)"},
      {"CareApprovalDecide", 200, kJSON, R"({"applied":true,"decision":"d","id":"i","status":"s","note":"n"})",
       "error: decode response: decode application/json: decode CareApprovalDecisionResult: callback: unexpected "
       "field \"note\""},
      {"CareApprovalDecide", 400, kJSON, ProblemBody(400),
       "error: decode response: unexpected Content-Type: application/json"},
      {"CareApprovalsList", 200, "text/plain", "ok", "error: decode response: unexpected Content-Type: text/plain"},
      {"LocalCareDiagnosticRun", 200, kJSON,
       R"({"capture_finished_at":2,"capture_started_at":1,"processes":null,"scan_run_id":"r"})",
       "error: decode response: decode application/json: decode CareDiagnostic: callback: decode field "
       "\"processes\": decode CareProcessDiagnostic: unexpected null at offset 60, want object"},
      {"LocalCareStorageInventoryGet", 200, kProblemJSON, kInventory,
       "error: decode response: unexpected Content-Type: application/problem+json"},
  };
  apitest::AddDeclared(rows, kDeclared);
  for (const auto& [op, statuses] : kDeclared) {
    const auto [body, record] = Success(op);
    rows.push_back({op, 200, kJSON, body, record + " " + body});
    for (int status : kErrorStatuses) {
      if (std::find(statuses.begin(), statuses.end(), status) == statuses.end()) {
        rows.push_back(apitest::Unexpected(op, status));
      }
    }
    rows.push_back({op, 201, kJSON, body, "error: decode response: unexpected status code: 201"});
  }
  return rows;
}

TEST(Results, EveryOperationAndStatus) { apitest::ExpectResults(Operations(), Rows()); }

// The stub always names a media type; an answer without one comes through a
// fake doer.
TEST(Results, AnswerWithoutMediaType) {
  for (int status : {200, 403}) {
    auto doer = std::make_shared<testing::FakeDoer>([status](const rt::Context&, const rt::Request&) {
      return rt::Result<rt::Response>(testing::MakeResponse(status, "", "{}"));
    });
    auto client = NewClient("http://127.0.0.1:1", TokenSource(), {WithClient(doer)});
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(Describe(client->LocalCareStatus(Bounded())),
              "error: decode response: parse media type: mime: no media type")
        << status;
  }
}

}  // namespace
}  // namespace trelm::generated::careapi
