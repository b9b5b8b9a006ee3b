// The records of the care area where their shapes matter: lists that are
// required but may be null, the three states of the fact families, optional
// keys that refuse null, the missing keys of a record reported together, and
// the nested validation texts of the lower bounds.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::careapi {
namespace {

using apitest::ExpectReads;
using apitest::Read;

// Bodies to build on: each is valid and written back exactly as it stands.
const std::string kFinding =
    R"({"coverage":"c","fingerprint":"f","lifecycle":"l","reason_code":"r","revision":0,"rule_id":"i",)"
    R"("rule_version":"v","schema_version":0,"severity":"s"})";
const std::string kRun =
    R"({"capability_version":"c","coverage":"c","finished_at":-1,"id":"i","policy_version":"p","schema_version":0,)"
    R"("started_at":-2,"terminal_state":"t"})";
const std::string kFacts = R"({"collected_at":1,"domains":null,"run_id":"r","schema_version":0})";
const std::string kProcess =
    R"({"candidate_id":"c","cpu_leader":true,"cpu_milli_percent":250000,"name":"n","pid":-1,"rss_bytes":0,)"
    R"("rss_leader":false,"started_at":-1})";
const std::string kStartupSource =
    R"({"coverage":"c","entries":[{"id":"","kind":"","label":"","scope":"","source_code":""}],"examined_count":0,)"
    R"("retained_count":0,"scope":"s","source_code":"sc","truncated":false})";
const std::string kStorageSource =
    R"({"class_code":"c","coverage":"c","eligibility":"e","entries_counted":0,"entries_examined":0,"error_count":0,)"
    R"("estimation_quality":"q","excluded_count":0,"lifecycle_code":"l","logical_bytes":0,"owner_code":"o",)"
    R"("source_code":"s","truncated":false})";
const std::string kScanSource =
    R"({"class_code":"c","coverage":"c","estimation_quality":"q","logical_bytes":0,"safety_class":"s",)"
    R"("source_code":"sc","truncated":true})";
const std::string kPlan =
    R"({"action_code":"a","created_at":1,"estimation_quality":"q","expires_at":0,"logical_bytes":0,"plan_id":"p",)"
    R"("provider_code":"pc","resource_code":"rc","state":"s"})";
const std::string kApproval =
    R"({"action_code":"a","action_family":"f","created_at":1,"display_name":"d","estimation_quality":"q",)"
    R"("expires_at":2,"id":"i","logical_bytes":0,"machine_id":"m","proposal":{"blast_radius":"","effects":null,)"
    R"("outcome":"","rollback":"","verification":"","why_now":""},"proposal_version":0,"provider_code":"p",)"
    R"("resource_code":"r","source_code":"s","status":"st"})";
const std::string kMachine =
    R"({"active_finding_count":-3,"connected":false,"diagnostic_capability":{"available":false},"display_name":"d",)"
    R"("freshness_state":"f","machine_id":"m","presence":"p","read_state":"r","relay_revision":0})";
const std::string kFleetFinding =
    R"({"coverage":"c","domain":"d","last_transition":"l","next_step_code":"n","presentation_code":"p",)"
    R"("projection_id":"pi","reason_code":"r","revision":0,"rule_code":"rc","rule_version":"rv","severity":"s",)"
    R"("transition_at":-5})";
const std::string kFleetSource =
    R"({"class":"c","coverage":"c","eligibility":"e","estimated_reclaim_bytes":9,"estimation_quality":"q",)"
    R"("logical_bytes":1,"source_code":"s","source_version":2147483647})";
const std::string kFamily =
    R"({"captured_at":1,"code":"c","coverage":"v","facts":[{"captured_at":-1,"code":"c","coverage":"v",)"
    R"("unit":"u","value":-5}],"freshness_state":"f"})";
// A machine detail: `extra` goes in front of the required keys.
std::string Detail(const std::string& extra = "", const std::string& findings = "null") {
  return "{" + extra +
         R"("active_finding_count":0,"connected":true,"diagnostic_capability":{"available":true,"reason_code":""},)"
         R"("display_name":"d","findings":)" +
         findings +
         R"(,"freshness_state":"f","machine_id":"m","presence":"p","read_state":"r","relay_read_at":0,)"
         R"("relay_revision":0,"schema_version":0})";
}

// `json` with the text `from` replaced by `to` once.
std::string With(std::string json, std::string_view from, std::string_view to) {
  const size_t at = json.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? json : json.replace(at, from.size(), to);
}

TEST(Records, ValidBodiesAreWrittenBackAsRead) {
  for (const auto& [name, run, json] :
       std::vector<std::tuple<const char*, std::string (*)(std::string_view), std::string>>{
           {"finding", Read<CareFinding>, kFinding},
           {"scan run", Read<CareScanRun>, kRun},
           {"facts", Read<CareFacts>, kFacts},
           {"process", Read<CareProcessAttribution>, kProcess},
           {"startup source", Read<CareStartupSource>, kStartupSource},
           {"storage source", Read<CareStorageSource>, kStorageSource},
           {"scan source", Read<CareCleanupScanSource>, kScanSource},
           {"plan", Read<CareCleanupPlan>, kPlan},
           {"approval", Read<CareApprovalView>, kApproval},
           {"machine summary", Read<FleetCareMachineSummary>, kMachine},
           {"fleet finding", Read<FleetCareFinding>, kFleetFinding},
           {"fleet storage source", Read<FleetCareStorageSource>, kFleetSource},
           {"fact family", Read<FleetCareFactFamily>, kFamily},
           {"machine detail", Read<FleetCareMachineDetail>, Detail()},
       })
    EXPECT_EQ(run(json), json) << name;
}

TEST(Records, LocalCareStatusAndFacts) {
  ExpectReads({
      {"null findings, nothing optional", Read<CareStatus>, R"({"findings_truncated":false,"findings":null})",
       R"({"findings":null,"findings_truncated":false})"},
      {"empty findings", Read<CareStatus>, R"({"findings":[],"findings_truncated":true})",
       R"({"findings":[],"findings_truncated":true})"},
      {"no keys", Read<CareStatus>, "{}",
       "error: invalid: findings (field required), findings_truncated (field required)"},
      {"unknown key", Read<CareStatus>, R"({"findings":[],"findings_truncated":true,"more":1})",
       "error: decode CareStatus: callback: unexpected field \"more\""},
      {"latest facts null", Read<CareStatus>, R"({"findings":null,"findings_truncated":false,"latest_facts":null})",
       "error: decode CareStatus: callback: decode field \"latest_facts\": decode CareFacts: unexpected null at "
       "offset 59, want object"},
      {"finding without severity", Read<CareStatus>,
       R"({"findings":[)" + With(kFinding, R"(,"severity":"s")", "") + R"(],"findings_truncated":false})",
       "error: decode CareStatus: callback: decode field \"findings\": callback: invalid: severity (field required)"},
      {"every bound broken", Read<CareStatus>,
       R"({"findings":[)" + kFinding + "," +
           With(With(kFinding, R"("revision":0)", R"("revision":-1)"), R"("schema_version":0)",
                R"("schema_version":-2)") +
           R"(],"findings_truncated":false,"latest_facts":)" +
           With(kFacts, "\"schema_version\":0", "\"schema_version\":-1") + R"(,"latest_run":)" +
           With(kRun, "\"schema_version\":0", "\"schema_version\":-3") + "}",
       "invalid: findings (invalid: [1] (invalid: revision (int: value -1 less than 0), schema_version (int: value -2 "
       "less than 0))), latest_facts (invalid: schema_version (int: value -1 less than 0)), latest_run (invalid: "
       "schema_version (int: value -3 less than 0))"},
      {"run without reason code but null", Read<CareScanRun>, With(kRun, "{", R"({"reason_code":null,)"),
       "error: decode CareScanRun: callback: decode field \"reason_code\": unexpected null at offset 15, want string"},
      {"run missing everything", Read<CareScanRun>, R"({"reason_code":""})",
       "error: invalid: capability_version (field required), coverage (field required), finished_at (field "
       "required), id (field required), policy_version (field required), schema_version (field required), "
       "started_at (field required), terminal_state (field required)"},
      {"facts without keys", Read<CareFacts>, "{}",
       "error: invalid: collected_at (field required), domains (field required), run_id (field required), "
       "schema_version (field required)"},
      {"facts without run id", Read<CareFacts>, With(kFacts, R"(,"run_id":"r")", ""),
       "error: invalid: run_id (field required)"},
      {"domain with null and empty facts", Read<CareFacts>,
       With(kFacts, R"("domains":null)",
            R"("domains":[{"code":"a","coverage":"","facts":null},{"facts":[],"code":"b","coverage":""}])"),
       With(kFacts, R"("domains":null)",
            R"("domains":[{"code":"a","coverage":"","facts":null},{"code":"b","coverage":"","facts":[]}])")},
      {"domain without facts", Read<CareDomainFacts>, R"({"code":"a","coverage":""})",
       "error: invalid: facts (field required)"},
      {"fact with negative value, no reason", Read<CareFact>,
       R"({"value":-5,"unit":"u","coverage":"c","code":"k","captured_at":-1})",
       R"({"captured_at":-1,"code":"k","coverage":"c","unit":"u","value":-5})"},
      {"fact with null reason", Read<CareFact>,
       R"({"captured_at":0,"code":"k","coverage":"c","reason_code":null,"unit":"u","value":0})",
       "error: decode CareFact: callback: decode field \"reason_code\": unexpected null at offset 57, want string"},
      {"fact with an extra key", Read<CareFact>,
       R"({"captured_at":0,"code":"k","coverage":"c","unit":"u","value":0,"Value":1})",
       "error: decode CareFact: callback: unexpected field \"Value\""},
  });
}

TEST(Records, Diagnostics) {
  const std::string startup =
      R"({"coverage":"c","examined_count":0,"retained_count":0,"sources":null,"truncated":false})";
  const std::string processes =
      R"({"coverage":"c","entries":null,"examined_count":0,"retained_count":0,"truncated":false})";
  const std::string diagnostic = R"({"capture_finished_at":2,"capture_started_at":1,"coverage":"c","processes":)" +
                                 processes + R"(,"scan_run_id":"r","schema_version":0,"startup":)" + startup +
                                 R"(,"trigger_code":"t"})";
  const std::string bad = With(kProcess, R"("rss_bytes":0)", R"("rss_bytes":-1)");
  ExpectReads({
      {"diagnostic, eight keys", Read<CareDiagnostic>, diagnostic, diagnostic},
      {"diagnostic without coverage and trigger", Read<CareDiagnostic>,
       With(With(diagnostic, R"("coverage":"c","processes")", R"("processes")"), R"(,"trigger_code":"t")", ""),
       "error: invalid: coverage (field required), trigger_code (field required)"},
      {"diagnostic with null reason", Read<CareDiagnostic>, With(diagnostic, "{", R"({"reason_code":null,)"),
       "error: decode CareDiagnostic: callback: decode field \"reason_code\": unexpected null at offset 15, want "
       "string"},
      {"diagnostic with null startup", Read<CareDiagnostic>, With(diagnostic, startup, "null"),
       "error: decode CareDiagnostic: callback: decode field \"startup\": decode CareStartupDiagnostic: unexpected "
       "null at offset 210, want object"},
      {"every section broken", Read<CareDiagnostic>,
       With(With(With(diagnostic, R"("entries":null)",
                      "\"entries\":[" + kProcess + "," + bad + "," + kProcess + "," + bad + "]"),
                 R"("scan_run_id":"r","schema_version":0)", R"("scan_run_id":"r","schema_version":-1)"),
            R"("sources":null)",
            "\"sources\":[" + kStartupSource + "," +
                With(kStartupSource, R"("retained_count":0)", R"("retained_count":-5)") + "]"),
       "invalid: processes (invalid: entries (invalid: [1] (invalid: rss_bytes (int: value -1 less than 0)), [3] "
       "(invalid: rss_bytes (int: value -1 less than 0)))), schema_version (int: value -1 less than 0), startup "
       "(invalid: sources (invalid: [1] (invalid: retained_count (int: value -5 less than 0))))"},
      {"process section counts", Read<CareProcessDiagnostic>,
       With(With(processes, R"("examined_count":0)", R"("examined_count":-1)"), R"("retained_count":0)",
            R"("retained_count":-2)"),
       "invalid: examined_count (int: value -1 less than 0), retained_count (int: value -2 less than 0)"},
      {"process section entries not a list", Read<CareProcessDiagnostic>,
       With(processes, R"("entries":null)", R"("entries":{})"),
       "error: decode CareProcessDiagnostic: callback: decode field \"entries\": unexpected object at offset 26, want "
       "array"},
      {"process without pid", Read<CareProcessDiagnostic>,
       With(processes, R"("entries":null)", "\"entries\":[" + With(kProcess, R"("pid":-1,)", "") + "]"),
       "error: decode CareProcessDiagnostic: callback: decode field \"entries\": callback: invalid: pid (field "
       "required)"},
      {"process section without coverage and truncated", Read<CareProcessDiagnostic>,
       R"({"entries":[],"examined_count":0,"retained_count":0})",
       "error: invalid: coverage (field required), truncated (field required)"},
      {"startup section, count past 32 bits", Read<CareStartupDiagnostic>,
       With(startup, R"("examined_count":0)", R"("examined_count":2147483648)"),
       "error: decode CareStartupDiagnostic: callback: decode field \"examined_count\": int32 value 2147483648 out of "
       "range"},
      {"startup entry without label", Read<CareStartupEntry>, R"({"id":"","kind":"","scope":"","source_code":""})",
       "error: invalid: label (field required)"},
      {"startup entry, key in other case", Read<CareStartupEntry>,
       R"({"id":"","kind":"","label":"","scope":"","Source_code":""})",
       "error: decode CareStartupEntry: callback: unexpected field \"Source_code\""},
  });
}

TEST(Records, StorageInventoryValidatesItsSourcesNested) {
  const std::string inventory =
      R"({"captured_at":-1,"coverage":"c","duration_millis":0,"entries_examined":4294967296,"finished_at":-1,)"
      R"("metadata_errors":0,"schema_version":0,"sources":null,"volume_free_bytes":9,"volume_total_bytes":1})";
  const std::string all_negative =
      R"({"class_code":"c","coverage":"c","eligibility":"e","entries_counted":-1,"entries_examined":-1,)"
      R"("error_count":-1,"estimated_reclaim_bytes":-1,"estimation_quality":"q","excluded_count":-1,)"
      R"("lifecycle_code":"l","logical_bytes":-1,"owner_code":"o","reported_allocated_bytes":-1,"source_code":"s",)"
      R"("truncated":false})";
  ExpectReads({
      {"null sources, 64-bit count past 32 bits, free above total", Read<CareStorageInventory>, inventory, inventory},
      {"empty sources", Read<CareStorageInventory>, With(inventory, "null", "[]"), With(inventory, "null", "[]")},
      {"second source with a negative error count", Read<CareStorageInventory>,
       With(inventory, "null",
            "[" + kStorageSource + "," + With(kStorageSource, R"("error_count":0)", R"("error_count":-2)") + "]"),
       "invalid: sources (invalid: [1] (invalid: error_count (int: value -2 less than 0)))"},
      {"every bound of the inventory", Read<CareStorageInventory>,
       R"({"captured_at":0,"coverage":"c","duration_millis":-1,"entries_examined":-2,"finished_at":0,)"
       R"("metadata_errors":-3,"schema_version":-4,"sources":[)" +
           all_negative + R"(],"volume_free_bytes":-1,"volume_total_bytes":-1})",
       "invalid: duration_millis (int: value -1 less than 0), entries_examined (int: value -2 less than 0), "
       "metadata_errors (int: value -3 less than 0), schema_version (int: value -4 less than 0), sources (invalid: "
       "[0] (invalid: entries_counted (int: value -1 less than 0), entries_examined (int: value -1 less than 0), "
       "error_count (int: value -1 less than 0), estimated_reclaim_bytes (int: value -1 less than 0), excluded_count "
       "(int: value -1 less than 0), logical_bytes (int: value -1 less than 0), reported_allocated_bytes (int: value "
       "-1 less than 0))), volume_free_bytes (int: value -1 less than 0), volume_total_bytes (int: value -1 less than "
       "0)"},
      {"schema version past 32 bits", Read<CareStorageInventory>,
       With(inventory, R"("schema_version":0)", R"("schema_version":4294967296)"),
       "error: decode CareStorageInventory: callback: decode field \"schema_version\": int32 value 4294967296 out of "
       "range"},
      {"inventory without captured_at and volume_total_bytes", Read<CareStorageInventory>,
       With(With(inventory, R"("captured_at":-1,)", ""), R"(,"volume_total_bytes":1)", ""),
       "error: invalid: captured_at (field required), volume_total_bytes (field required)"},
      {"inventory with null reason", Read<CareStorageInventory>,
       With(inventory, R"("schema_version")", R"("reason_code":null,"schema_version")"),
       "error: decode CareStorageInventory: callback: decode field \"reason_code\": unexpected null at offset 134, "
       "want string"},
      {"source without keys", Read<CareStorageSource>, "{}",
       "error: invalid: class_code (field required), coverage (field required), eligibility (field required), "
       "entries_counted (field required), entries_examined (field required), error_count (field required), "
       "estimation_quality (field required), excluded_count (field required), lifecycle_code (field required), "
       "logical_bytes (field required), owner_code (field required), source_code (field required), truncated (field "
       "required)"},
      {"source with zero estimates", Read<CareStorageSource>,
       With(kStorageSource, R"("source_code")", R"("reported_allocated_bytes":0,"source_code")"),
       With(kStorageSource, R"("source_code")", R"("reported_allocated_bytes":0,"source_code")")},
      {"source with null estimate", Read<CareStorageSource>,
       With(kStorageSource, R"("estimation_quality")", R"("estimated_reclaim_bytes":null,"estimation_quality")"),
       "error: decode CareStorageSource: callback: decode field \"estimated_reclaim_bytes\": unexpected null at "
       "offset 134, want number"},
      {"source with an extra key inside the inventory", Read<CareStorageInventory>,
       With(inventory, "null", "[" + With(kStorageSource, "{", R"({"owner":"",)") + "]"),
       "error: decode CareStorageInventory: callback: decode field \"sources\": callback: decode CareStorageSource: "
       "callback: unexpected field \"owner\""},
  });
}

TEST(Records, CleanupScanAndProposal) {
  const std::string scan = R"({"captured_at":0,"coverage":"c","finished_at":0,"schema_version":0,"sources":null})";
  ExpectReads({
      {"scan with zero total", Read<CareCleanupScan>, With(scan, "null", "null,\"total_estimated_reclaim_bytes\":0"),
       With(scan, "null", "null,\"total_estimated_reclaim_bytes\":0")},
      {"third source and total negative", Read<CareCleanupScan>,
       With(scan, "null",
            "[" + kScanSource + "," + kScanSource + "," +
                With(kScanSource, R"("logical_bytes":0)", R"("logical_bytes":-1)") +
                R"(],"total_estimated_reclaim_bytes":-1)"),
       "invalid: sources (invalid: [2] (invalid: logical_bytes (int: value -1 less than 0))), "
       "total_estimated_reclaim_bytes (int: value -1 less than 0)"},
      {"scan with null total", Read<CareCleanupScan>, With(scan, "null", "null,\"total_estimated_reclaim_bytes\":null"),
       "error: decode CareCleanupScan: callback: decode field \"total_estimated_reclaim_bytes\": unexpected null at "
       "offset 114, want number"},
      {"scan without captured_at and sources", Read<CareCleanupScan>,
       R"({"coverage":"c","finished_at":0,"schema_version":0})",
       "error: invalid: captured_at (field required), sources (field required)"},
      {"scan source with both sizes negative", Read<CareCleanupScanSource>,
       With(With(kScanSource, R"("logical_bytes":0)", R"("logical_bytes":-4)"), R"("estimation_quality")",
            R"("estimated_reclaim_bytes":-3,"estimation_quality")"),
       "invalid: estimated_reclaim_bytes (int: value -3 less than 0), logical_bytes (int: value -4 less than 0)"},
      {"propose request", Read<CareProposeRequest>, R"({"source_code":""})", R"({"source_code":""})"},
      {"proposal, accepted only", Read<CareCleanupProposal>, R"({"accepted":false})", R"({"accepted":false})"},
      {"proposal without accepted", Read<CareCleanupProposal>, R"({"reason_code":"r"})",
       "error: invalid: accepted (field required)"},
      {"proposal with null plan", Read<CareCleanupProposal>, R"({"accepted":true,"plan":null})",
       "error: decode CareCleanupProposal: callback: decode field \"plan\": decode CareCleanupPlan: unexpected null "
       "at offset 24, want object"},
      {"proposal with every key", Read<CareCleanupProposal>,
       R"({"reason_code":"","plan":)" + kPlan + R"(,"interaction_status":"s","interaction_id":"i","accepted":true})",
       R"({"accepted":true,"interaction_id":"i","interaction_status":"s","plan":)" + kPlan + R"(,"reason_code":""})"},
      {"a second plan is read into an empty one", Read<CareCleanupProposal>,
       R"({"accepted":true,"plan":)" +
           With(kPlan, R"("estimation_quality")", R"("estimated_reclaim_bytes":5,"estimation_quality")") +
           R"(,"plan":)" + kPlan + "}",
       R"({"accepted":true,"plan":)" + kPlan + "}"},
      {"plan without expires_at and state", Read<CareCleanupProposal>,
       R"({"accepted":true,"plan":)" + With(With(kPlan, R"("expires_at":0,)", ""), R"(,"state":"s")", "") + "}",
       "error: decode CareCleanupProposal: callback: decode field \"plan\": invalid: expires_at (field required), "
       "state (field required)"},
      {"plan with both sizes negative", Read<CareCleanupProposal>,
       R"({"accepted":true,"plan":)" +
           With(With(kPlan, R"("logical_bytes":0)", R"("logical_bytes":-1)"), R"("estimation_quality")",
                R"("estimated_reclaim_bytes":-2,"estimation_quality")") +
           "}",
       "invalid: plan (invalid: estimated_reclaim_bytes (int: value -2 less than 0), logical_bytes (int: value -1 "
       "less than 0))"},
  });
}

TEST(Records, Approvals) {
  const std::string list = R"({"approvals":null,"relay_read_at":0,"schema_version":0})";
  ExpectReads({
      {"null approvals", Read<CareApprovalList>, list, list},
      {"empty approvals", Read<CareApprovalList>, With(list, "null", "[]"), With(list, "null", "[]")},
      {"third approval and schema negative", Read<CareApprovalList>,
       R"({"approvals":[)" + kApproval + "," + kApproval + "," +
           With(kApproval, R"("logical_bytes":0)", R"("logical_bytes":-5)") +
           R"(],"relay_read_at":0,"schema_version":-1})",
       "invalid: approvals (invalid: [2] (invalid: logical_bytes (int: value -5 less than 0))), schema_version (int: "
       "value -1 less than 0)"},
      {"approval with every bound broken", Read<CareApprovalView>,
       With(With(With(kApproval, R"("logical_bytes":0)", R"("logical_bytes":-2)"), R"("proposal_version":0)",
                 R"("proposal_version":-3)"),
            R"("estimation_quality")", R"("estimated_reclaim_bytes":-1,"estimation_quality")"),
       "invalid: estimated_reclaim_bytes (int: value -1 less than 0), logical_bytes (int: value -2 less than 0), "
       "proposal_version (int: value -3 less than 0)"},
      {"approval with null estimate", Read<CareApprovalView>,
       With(kApproval, R"("estimation_quality")", R"("estimated_reclaim_bytes":null,"estimation_quality")"),
       "error: decode CareApprovalView: callback: decode field \"estimated_reclaim_bytes\": unexpected null at "
       "offset 99, want number"},
      {"approval without proposal", Read<CareApprovalView>,
       With(
           kApproval,
           R"("proposal":{"blast_radius":"","effects":null,"outcome":"","rollback":"","verification":"","why_now":""},)",
           ""),
       "error: invalid: proposal (field required)"},
      {"proposal without why_now", Read<CareApprovalView>, With(kApproval, R"(,"why_now":"")", ""),
       "error: decode CareApprovalView: callback: decode field \"proposal\": invalid: why_now (field required)"},
      {"approval with a note", Read<CareApprovalView>, With(kApproval, "{", R"({"note":"",)"),
       "error: decode CareApprovalView: callback: unexpected field \"note\""},
      {"effects with empty texts", Read<CareApprovalProposal>,
       R"({"blast_radius":"","effects":[{"class":"","target":""}],"outcome":"","rollback":"","verification":"","why_now":""})",
       R"({"blast_radius":"","effects":[{"class":"","target":""}],"outcome":"","rollback":"","verification":"","why_now":""})"},
      {"effect without keys", Read<CareApprovalEffect>, "{}",
       "error: invalid: class (field required), target (field required)"},
      {"decision request without note", Read<CareApprovalDecisionRequest>, R"({"decision":"x"})",
       R"({"decision":"x"})"},
      {"decision request with null note", Read<CareApprovalDecisionRequest>, R"({"decision":"x","note":null})",
       "error: decode CareApprovalDecisionRequest: callback: decode field \"note\": unexpected null at offset 23, "
       "want string"},
      {"decision result without keys", Read<CareApprovalDecisionResult>, R"({"reason_code":""})",
       "error: invalid: applied (field required), decision (field required), id (field required), status (field "
       "required)"},
  });
}

TEST(Records, FleetCareSnapshot) {
  const std::string snapshot = R"({"machines":null,"relay_read_at":0,"schema_version":0,"truncated":true})";
  const std::string scan =
      R"({"capability_version":"c","coverage":"v","finished_at":0,"policy_version":"p","terminal_state":"t"})";
  ExpectReads({
      {"null machines", Read<FleetCareSnapshot>, snapshot, snapshot},
      {"second machine and schema negative", Read<FleetCareSnapshot>,
       R"({"machines":[)" + kMachine + "," + With(kMachine, R"("relay_revision":0)", R"("relay_revision":-1)") +
           R"(],"relay_read_at":0,"schema_version":-1,"truncated":false})",
       "invalid: machines (invalid: [1] (invalid: relay_revision (int: value -1 less than 0))), schema_version (int: "
       "value -1 less than 0)"},
      {"schema version past 32 bits", Read<FleetCareSnapshot>,
       With(snapshot, R"("schema_version":0)", R"("schema_version":4294967296)"),
       "error: decode FleetCareSnapshot: callback: decode field \"schema_version\": int32 value 4294967296 out of "
       "range"},
      {"machine with scan and severity", Read<FleetCareMachineSummary>,
       With(kMachine, R"("machine_id")", "\"latest_scan\":" + scan + R"(,"machine_id")") + "",
       With(kMachine, R"("machine_id")", "\"latest_scan\":" + scan + R"(,"machine_id")")},
      {"machine with null scan", Read<FleetCareMachineSummary>, With(kMachine, "{", R"({"latest_scan":null,)"),
       "error: decode FleetCareMachineSummary: callback: decode field \"latest_scan\": decode FleetCareScan: "
       "unexpected null at offset 15, want object"},
      {"machine with null severity", Read<FleetCareMachineSummary>, With(kMachine, "{", R"({"worst_severity":null,)"),
       "error: decode FleetCareMachineSummary: callback: decode field \"worst_severity\": unexpected null at offset "
       "18, want string"},
      {"machine with an empty capability", Read<FleetCareMachineSummary>,
       With(kMachine, R"({"available":false})", "{}"),
       "error: decode FleetCareMachineSummary: callback: decode field \"diagnostic_capability\": invalid: available "
       "(field required)"},
      {"a second capability is read over the first", Read<FleetCareMachineSummary>,
       With(kMachine, R"({"available":false})",
            R"({"available":true,"reason_code":"r"},"diagnostic_capability":{"available":false})"),
       With(kMachine, R"({"available":false})", R"({"available":false,"reason_code":"r"})")},
      {"scan without finished_at and terminal_state", Read<FleetCareScan>,
       R"({"capability_version":"c","coverage":"v","policy_version":"p"})",
       "error: invalid: finished_at (field required), terminal_state (field required)"},
      {"capability with an extra key", Read<FleetCareDiagnosticCapability>, R"({"available":true,"reason":""})",
       "error: decode FleetCareDiagnosticCapability: callback: unexpected field \"reason\""},
  });
}

TEST(Records, FleetMachineDetail) {
  const std::string inventory =
      R"({"captured_at":0,"coverage":"c","finished_at":0,"freshness_state":"f","sources":null})";
  ExpectReads({
      // The three states of the fact families, each written back as read.
      {"fact families absent", Read<FleetCareMachineDetail>, Detail(), Detail()},
      {"fact families null", Read<FleetCareMachineDetail>, Detail(R"("fact_families":null,)"),
       Detail().insert(Detail().find("\"findings\""), R"("fact_families":null,)")},
      {"fact families empty", Read<FleetCareMachineDetail>, Detail(R"("fact_families":[],)"),
       Detail().insert(Detail().find("\"findings\""), R"("fact_families":[],)")},
      {"fact families with one family", Read<FleetCareMachineDetail>, Detail("\"fact_families\":[" + kFamily + "],"),
       Detail().insert(Detail().find("\"findings\""), "\"fact_families\":[" + kFamily + "],")},
      {"fact families not a list", Read<FleetCareMachineDetail>, Detail(R"("fact_families":{},)"),
       "error: decode FleetCareMachineDetail: callback: decode field \"fact_families\": unexpected object at offset "
       "17, want array"},
      {"fact without unit and value", Read<FleetCareMachineDetail>,
       Detail(R"("fact_families":[)" + With(kFamily, R"(,"unit":"u","value":-5)", "") + "],"),
       "error: decode FleetCareMachineDetail: callback: decode field \"fact_families\": callback: decode "
       "FleetCareFactFamily: callback: decode field \"facts\": callback: invalid: unit (field required), value (field "
       "required)"},
      {"fact with a fractional value", Read<FleetCareFact>,
       R"({"captured_at":0,"code":"c","coverage":"v","unit":"u","value":3.5})",
       "error: decode FleetCareFact: callback: decode field \"value\": number 3.5 at offset 62 is not an integer"},
      {"family with null and empty facts", Read<FleetCareFactFamily>,
       R"({"captured_at":0,"code":"c","coverage":"v","facts":null,"freshness_state":"f","reason_code":"r"})",
       R"({"captured_at":0,"code":"c","coverage":"v","facts":null,"freshness_state":"f","reason_code":"r"})"},
      {"family without facts", Read<FleetCareFactFamily>,
       R"({"captured_at":0,"code":"c","coverage":"v","freshness_state":"f"})",
       "error: invalid: facts (field required)"},
      {"no keys", Read<FleetCareMachineDetail>, "{}",
       "error: invalid: active_finding_count (field required), connected (field required), diagnostic_capability "
       "(field required), display_name (field required), findings (field required), freshness_state (field "
       "required), machine_id (field required), presence (field required), read_state (field required), "
       "relay_read_at (field required), relay_revision (field required), schema_version (field required)"},
      {"finding without severity and domain", Read<FleetCareFinding>,
       With(With(kFleetFinding, R"("domain":"d",)", ""), R"("severity":"s",)", ""),
       "error: invalid: domain (field required), severity (field required)"},
      {"every bound broken", Read<FleetCareMachineDetail>,
       With(With(Detail(R"("storage_inventory":)" +
                            With(inventory, "null",
                                 "[" + kFleetSource + "," + kFleetSource + "," +
                                     With(With(kFleetSource, R"("logical_bytes":1)", R"("logical_bytes":-1)"),
                                          R"("source_version":2147483647)", R"("source_version":-1)") +
                                     "]") +
                            ",",
                        "[" + With(kFleetFinding, R"("revision":0)", R"("revision":-1)") + "]"),
                 R"("relay_revision":0)", R"("relay_revision":-1)"),
            R"("schema_version":0)", R"("schema_version":-1)"),
       "invalid: findings (invalid: [0] (invalid: revision (int: value -1 less than 0))), relay_revision (int: value "
       "-1 less than 0), schema_version (int: value -1 less than 0), storage_inventory (invalid: sources (invalid: "
       "[2] (invalid: logical_bytes (int: value -1 less than 0), source_version (int: value -1 less than 0))))"},
      {"storage inventory with null", Read<FleetCareMachineDetail>, Detail(R"("storage_inventory":null,)"),
       "error: decode FleetCareMachineDetail: callback: decode field \"storage_inventory\": decode "
       "FleetCareStorageInventory: unexpected null at offset 21, want object"},
      {"inventory without keys", Read<FleetCareStorageInventory>, "{}",
       "error: invalid: captured_at (field required), coverage (field required), finished_at (field required), "
       "freshness_state (field required), sources (field required)"},
      {"source with every bound broken", Read<FleetCareStorageSource>,
       With(With(With(kFleetSource, R"("estimated_reclaim_bytes":9)", R"("estimated_reclaim_bytes":-1)"),
                 R"("logical_bytes":1)", R"("logical_bytes":-2,"reported_allocated_bytes":-3)"),
            R"("source_version":2147483647)", R"("source_version":-4)"),
       "invalid: estimated_reclaim_bytes (int: value -1 less than 0), logical_bytes (int: value -2 less than 0), "
       "reported_allocated_bytes (int: value -3 less than 0), source_version (int: value -4 less than 0)"},
      {"source version past 32 bits", Read<FleetCareStorageSource>, With(kFleetSource, "2147483647", "2147483648"),
       "error: decode FleetCareStorageSource: callback: decode field \"source_version\": int32 value 2147483648 out of "
       "range"},
      {"source without class, source code and version", Read<FleetCareStorageSource>,
       R"({"coverage":"c","eligibility":"e","estimation_quality":"q","logical_bytes":1})",
       "error: invalid: class (field required), source_code (field required), source_version (field required)"},
  });
}

TEST(Records, FactFamiliesWrapper) {
  FleetCareMachineDetail d;
  ASSERT_FALSE(d.UnmarshalJSON(Detail()));
  EXPECT_TRUE(d.FactFamilies.IsEmpty());

  // A null read over a list drops the list.
  d.FactFamilies.SetTo({FleetCareFactFamily{}});
  ASSERT_FALSE(d.UnmarshalJSON(Detail(R"("fact_families":null,)")));
  EXPECT_TRUE(d.FactFamilies.IsSet());
  EXPECT_TRUE(d.FactFamilies.IsNull());
  EXPECT_FALSE(d.FactFamilies.Get().second);
  EXPECT_FALSE(d.Validate());

  // Present and not null but without a list: only code can build it.
  d.FactFamilies.Set = true;
  d.FactFamilies.Null = false;
  d.FactFamilies.Value.reset();
  EXPECT_EQ(d.Validate().Text(), "invalid: fact_families (nil is invalid value)");
  EXPECT_NE(d.MarshalJSON().find(R"("fact_families":[],)"), std::string::npos) << d.MarshalJSON();

  OptNilFleetCareFactFamilyArray unset;
  EXPECT_EQ(unset.MarshalJSON(), "null");
  ASSERT_FALSE(unset.UnmarshalJSON("[]"));
  EXPECT_TRUE(unset.IsSet());
  EXPECT_FALSE(unset.IsNull());
  EXPECT_EQ(unset.MarshalJSON(), "[]");
}

TEST(Records, OptionalRecordWrappers) {
  OptCareFacts facts;
  EXPECT_EQ(facts.MarshalJSON(), "null");
  ASSERT_FALSE(facts.UnmarshalJSON(kFacts));
  EXPECT_EQ(facts.MarshalJSON(), kFacts);

  OptCareCleanupPlan plan;
  EXPECT_EQ(plan.MarshalJSON(), "null");
  EXPECT_EQ(plan.UnmarshalJSON("null").Text(), "decode CareCleanupPlan: unexpected null at offset 0, want object");

  OptFleetCareStorageInventory inventory;
  EXPECT_TRUE(inventory.UnmarshalJSON("null"));
  EXPECT_TRUE(inventory.IsSet()) << "a failed read leaves the wrapper set";

  OptFleetCareScan scan;
  FleetCareScan fallback;
  fallback.Coverage = "default";
  EXPECT_EQ(scan.Or(fallback).Coverage, "default");
  scan.SetTo(FleetCareScan{});
  EXPECT_EQ(scan.Or(fallback).Coverage, "");
}

// A per-status error type is ErrorModel under its own name: built from one
// and written like it.
TEST(ErrorRecords, ConvertWithoutLoss) {
  ErrorModel m;
  ASSERT_FALSE(m.UnmarshalJSON(R"({"detail":"d","errors":[{"location":"l","value":[1]}],"status":410})"));
  CareApprovalDecideGone gone(m);
  EXPECT_EQ(gone.MarshalJSON(), m.MarshalJSON());
  EXPECT_EQ(static_cast<const ErrorModel&>(gone), m);
}

}  // namespace
}  // namespace trelm::generated::careapi
