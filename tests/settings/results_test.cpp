// What each operation makes of each answer: the declared statuses give their
// variants, undeclared ones the unexpected-status error, or for the router
// key's status an ErrorModelStatusCode; the exact error texts, nested ones
// included; a declared status is no error for telemetry either.
#include <gtest/gtest.h>

#include <map>

#include "harness.h"

namespace trelm::generated::settingsapi {
namespace {

using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::kDecodeJSON;

using apitest::Declared;
using apitest::Default;
using apitest::ProblemBody;
using apitest::ResultRow;
using apitest::Unexpected;

// The offset of `needle` in `body`, as the JSON reader reports positions.
std::string At(const std::string& body, const std::string& needle) {
  // Only the first match counts, so needle must first occur where the failing value starts. For
  // {"layout":null,"revision":0} the needle null gives 10.
  const size_t pos = body.find(needle);
  EXPECT_NE(pos, std::string::npos) << needle << " in " << body;
  return std::to_string(pos);
}

// The four settings answer alike: one required key holding one JSON kind.
struct Setting {
  std::string name;      // operation prefix
  std::string response;  // the 200 record
  // The answer's one required key. AddSettingRows builds the member prefix "key": from it, and
  // that prefix's length fixes the offset of every wrong-kind value.
  std::string key;
  std::string good;                                        // a value of the key's kind
  std::string good_out;                                    // how it is written back
  std::string kind;                                        // the kind the reader wants
  std::vector<std::pair<std::string, std::string>> wrong;  // value, the kind the reader finds
};

// Adds the rows that a setting's Set and Status operations share, then the statuses that only Set
// declares: 400 and 422 give Set variants and are unexpected for Status. For each operation it
// covers content types with a charset, a trailing newline, a problem type or no type on 200, plus
// a missing key, each wrong kind, an extra key and trailing data. It also covers a problem body
// labelled plain JSON, the declared 500 and 503 variants, and undeclared statuses.
void AddSettingRows(std::vector<ResultRow>& rows, const Setting& s) {
  const std::string member = "\"" + s.key + "\":";
  const std::string ok = "{" + member + s.good + "}";
  const std::string out = s.response + " {" + member + s.good_out + "}";
  for (const std::string& op : {s.name + "Set", s.name + "Status"}) {
    rows.push_back({op, 200, "application/json; charset=utf-8", ok, out});
    rows.push_back({op, 200, kJSON, ok + "\n", out});
    rows.push_back(
        {op, 200, kProblemJSON, ok, "error: decode response: unexpected Content-Type: application/problem+json"});
    // With no Content-Type at all the media type cannot be parsed, and that is an error even on
    // 200.
    rows.push_back({op, 200, "", "", "error: decode response: parse media type: mime: no media type"});
    rows.push_back({op, 200, kJSON, "{}", kDecodeJSON + ("invalid: " + s.key + " (field required)")});
    // The wrong value starts just after the opening brace and the member prefix. For "enabled":
    // (10 bytes) the offset is 11; for "level": (8 bytes) it is 9.
    for (const auto& [value, found] : s.wrong)
      rows.push_back(
          {op, 200, kJSON, "{" + member + value + "}",
           kDecodeJSON + ("decode " + s.response + ": callback: decode field \"" + s.key + "\": unexpected " + found +
                          " at offset " + std::to_string(member.size() + 1) + ", want " + s.kind)});
    rows.push_back({op, 200, kJSON, "{" + member + s.good + ",\"extra\":1}",
                    kDecodeJSON + ("decode " + s.response + ": callback: unexpected field \"extra\"")});
    // A second JSON value after the record is rejected even though it is a complete, valid value.
    rows.push_back({op, 200, kJSON, ok + " {}", kDecodeJSON + std::string("unexpected trailing data")});
    // A problem body is rejected on its media type here: a 500 answer is expected as
    // application/problem+json, not application/json.
    rows.push_back(
        {op, 500, kJSON, ProblemBody(500), "error: decode response: unexpected Content-Type: application/json"});
    for (int status : {500, 503}) {
      rows.push_back(Declared(op, status, op + (status == 500 ? "InternalServerError" : "ServiceUnavailable")));
    }
    for (int status : {201, 204, 401, 404}) rows.push_back(Unexpected(op, status));
  }
  rows.push_back(Declared(s.name + "Set", 400, s.name + "SetBadRequest"));
  rows.push_back(Declared(s.name + "Set", 422, s.name + "SetUnprocessableEntity"));
  rows.push_back(Unexpected(s.name + "Status", 400));
  rows.push_back(Unexpected(s.name + "Status", 422));
}

// LogLevel's good value uses an escape, so the written record shows the decoded text. Its wrong
// kinds include bool, while the three switches share not_bool.
std::vector<ResultRow> SettingRows() {
  const std::vector<std::pair<std::string, std::string>> not_bool = {
      {"\"true\"", "string"}, {"1", "number"}, {"null", "null"}};
  const Setting settings[] = {
      {"LogLevel",
       "LogLevelResponse",
       "level",
       "\"\\u00e9 any text\"",
       "\"\xC3\xA9 any text\"",
       "string",
       {{"null", "null"}, {"1", "number"}, {"true", "bool"}}},
      {"OsBanners", "OsBannersResponse", "enabled", "true", "true", "bool", not_bool},
      {"Sound", "SoundResponse", "enabled", "false", "false", "bool", not_bool},
      {"Telemetry", "TelemetryResponse", "enabled", "true", "true", "bool", not_bool},
  };
  std::vector<ResultRow> rows;
  for (const auto& s : settings) AddSettingRows(rows, s);
  return rows;
}

// RouterKeyStatus declares no error statuses, so each non-200 answer goes through the default
// branch. Those errors are prefixed default (code N), and the body must still be a valid problem
// record. Set and Clear share the 200 record RouterKeyStatusResponse. An api_key key is rejected
// in that record and in the problem record alike. An empty problem body gets type about:blank
// filled in, while a type that is not a URI fails decoding.
std::vector<ResultRow> RouterKeyRows() {
  std::vector<ResultRow> rows = {
      {"RouterKeyStatus", 200, "application/json; charset=utf-8", R"({"configured":true})",
       R"(RouterKeyStatusResponse {"configured":true})"},
      {"RouterKeyStatus", 200, kProblemJSON, R"({"configured":true})",
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"RouterKeyStatus", 200, kJSON, "{}", std::string(kDecodeJSON) + "invalid: configured (field required)"},
      {"RouterKeyStatus", 200, kJSON, R"({"configured":true,"api_key":"k"})",
       std::string(kDecodeJSON) + "decode RouterKeyStatusResponse: callback: unexpected field \"api_key\""},
      {"RouterKeyStatus", 200, kJSON, R"({"configured":"yes"})",
       std::string(kDecodeJSON) +
           "decode RouterKeyStatusResponse: callback: decode field \"configured\": unexpected string at offset 14, "
           "want bool"},
      {"RouterKeyStatus", 200, kJSON, R"({"configured":false}{"configured":true})",
       std::string(kDecodeJSON) + "unexpected trailing data"},
      {"RouterKeyStatus", 404, "text/plain", "not found",
       "error: decode response: default (code 404): unexpected Content-Type: text/plain"},
      {"RouterKeyStatus", 500, kProblemJSON, R"({"title":"t"} x)",
       "error: decode response: default (code 500): decode application/problem+json: unexpected trailing data"},
      {"RouterKeyStatus", 503, kProblemJSON, R"({"title":"t","api_key":"k"})",
       "error: decode response: default (code 503): decode application/problem+json: decode ErrorModel: callback: "
       "unexpected field \"api_key\""},
      {"RouterKeyStatus", 204, "", "",
       "error: decode response: default (code 204): parse media type: mime: no media type"},

      {"RouterKeySet", 200, kJSON, R"({"configured":false})", R"(RouterKeyStatusResponse {"configured":false})"},
      {"RouterKeySet", 200, kJSON, R"({"configured":null})",
       std::string(kDecodeJSON) +
           "decode RouterKeyStatusResponse: callback: decode field \"configured\": unexpected null at offset 14, want "
           "bool"},
      {"RouterKeySet", 409, kJSON, ProblemBody(409),
       "error: decode response: unexpected Content-Type: application/json"},
      {"RouterKeySet", 422, kProblemJSON, R"({"title":"bad key","detail":"too short"})",
       R"(RouterKeySetUnprocessableEntity {"detail":"too short","title":"bad key","type":"about:blank"})"},

      {"RouterKeyClear", 200, kJSON, R"({"configured":false})", R"(RouterKeyStatusResponse {"configured":false})"},
      {"RouterKeyClear", 409, kProblemJSON, "{}", R"(RouterKeyClearConflict {"type":"about:blank"})"},
      {"RouterKeyClear", 409, kProblemJSON, R"({"type":"not a uri"})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: decode field "
       "\"type\": parse \"not a uri\": invalid URI for request"},
  };
  // Statuses that are undeclared for the other operations, 201 and the 4xx ones included, all
  // reach the default branch for RouterKeyStatus.
  for (int status : {400, 401, 404, 409, 422, 500, 201}) rows.push_back(Default("RouterKeyStatus", status));
  // Set declares all five statuses. Clear declares only 409, 500 and 503, so 400 and 422 are
  // unexpected for it. The reason map is static and built once across iterations.
  for (int status : {400, 409, 422, 500, 503}) {
    static const std::map<int, std::string> reasons = {{400, "BadRequest"},
                                                       {409, "Conflict"},
                                                       {422, "UnprocessableEntity"},
                                                       {500, "InternalServerError"},
                                                       {503, "ServiceUnavailable"}};
    rows.push_back(Declared("RouterKeySet", status, "RouterKeySet" + reasons.at(status)));
    if (status == 409 || status >= 500)
      rows.push_back(Declared("RouterKeyClear", status, "RouterKeyClear" + reasons.at(status)));
    else
      rows.push_back(Unexpected("RouterKeyClear", status));
  }
  // These four statuses stay undeclared for both Set and Clear.
  for (int status : {201, 204, 401, 404}) {
    rows.push_back(Unexpected("RouterKeySet", status));
    rows.push_back(Unexpected("RouterKeyClear", status));
  }
  return rows;
}

// A usage record with every key, in an order of the daemon's.
const std::string kRecord =
    R"({"total_tokens":10,"status":"ok","output_tokens":-3,"model":"m","input_tokens":9223372036854775807,)"
    R"("id":"u1","engine":"","created_at":-9223372036854775808,"cost_usd":0.0125,"cost_source":"router",)"
    R"("cache_write_tokens":0,"cache_read_tokens":2})";
// The same record written back: keys sorted, both int64 extremes kept exactly, and the empty
// engine kept as a present value.
const std::string kRecordOut =
    R"({"cache_read_tokens":2,"cache_write_tokens":0,"cost_source":"router","cost_usd":0.0125,)"
    R"("created_at":-9223372036854775808,"engine":"","id":"u1","input_tokens":9223372036854775807,"model":"m",)"
    R"("output_tokens":-3,"status":"ok","total_tokens":10})";
// The required keys of a usage record, `cost_usd` last and open.
const std::string kCostLast =
    R"({"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"","created_at":0,"id":"","input_tokens":0,)"
    R"("output_tokens":0,"status":"","total_tokens":0,"cost_usd":)";
// Wraps one or more record texts, already comma-joined, in a rows list.
std::string Usage(const std::string& record) { return R"({"rows":[)" + record + "]}"; }
// kCostLast ends with the open cost_usd member, so the raw number text given here is exactly what
// the reader sees, with no reformatting by the test.
std::string Cost(const std::string& cost) { return Usage(kCostLast + cost + "}"); }
// The expected text has keys in written order, with cost_usd between cost_source and created_at,
// holding the number as the writer must print it.
std::string CostOut(const std::string& cost) {
  return R"(UsageResponse {"rows":[{"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"","cost_usd":)" + cost +
         R"(,"created_at":0,"id":"","input_tokens":0,"output_tokens":0,"status":"","total_tokens":0}]})";
}

// The rows pin how numbers are written. 1E-7 prints as 1e-7 and 1e21 as 1e+21.
// 123456789012345678901 is below 1e21, so it stays plain, rounded to the nearest double:
// 123456789012345680000. 1e400 exceeds the double range and fails decoding instead of becoming
// infinity.
std::vector<ResultRow> UsageRows() {
  // An error inside a list element is prefixed with the rows field and a callback step before the
  // element's own decode text.
  const std::string in_record = "decode UsageResponse: callback: decode field \"rows\": callback: ";
  const std::string null_model = Usage(R"({"model":null})");
  const std::string text_cost = Cost("\"0.1\"}");
  // A null rows is accepted and written back as null, while an absent rows key is a missing
  // required field. A null element is rejected as not an object. A record missing several keys
  // lists all of them in one error, in alphabetical order.
  std::vector<ResultRow> rows = {
      {"UsageList", 200, "application/json; charset=utf-8", R"({"rows":null})", R"(UsageResponse {"rows":null})"},
      {"UsageList", 200, kJSON, R"({"rows":[]})", R"(UsageResponse {"rows":[]})"},
      {"UsageList", 200, kJSON, Usage(kRecord + "," + kRecord),
       "UsageResponse {\"rows\":[" + kRecordOut + "," + kRecordOut + "]}"},
      // Costs in the JSON notation: plain from 1e-6 to below 1e21, else exponent form.
      {"UsageList", 200, kJSON, Cost("0.000001"), CostOut("0.000001")},
      {"UsageList", 200, kJSON, Cost("1E-7"), CostOut("1e-7")},
      {"UsageList", 200, kJSON, Cost("123456789012345678901"), CostOut("123456789012345680000")},
      {"UsageList", 200, kJSON, Cost("1e21"), CostOut("1e+21")},
      {"UsageList", 200, kJSON, Cost("-0.1"), CostOut("-0.1")},
      {"UsageList", 200, kJSON, Cost("1.7976931348623157e308"), CostOut("1.7976931348623157e+308")},
      {"UsageList", 200, kJSON, Cost("1e400"),
       kDecodeJSON + in_record +
           "decode UsageRecord: callback: decode field \"cost_usd\": float64 value 1e400 out of range"},
      {"UsageList", 200, kJSON, text_cost,
       kDecodeJSON + in_record +
           "decode UsageRecord: callback: decode field \"cost_usd\": unexpected string at offset " +
           At(text_cost, "\"0.1\"") + ", want number"},
      {"UsageList", 200, kJSON, "{}", std::string(kDecodeJSON) + "invalid: rows (field required)"},
      {"UsageList", 200, kJSON, R"({"rows":{}})",
       std::string(kDecodeJSON) +
           "decode UsageResponse: callback: decode field \"rows\": unexpected object at offset 8, want array"},
      {"UsageList", 200, kJSON, R"({"rows":[null]})",
       kDecodeJSON + in_record + "decode UsageRecord: unexpected null at offset 9, want object"},
      {"UsageList", 200, kJSON, null_model,
       kDecodeJSON + in_record + "decode UsageRecord: callback: decode field \"model\": unexpected null at offset " +
           At(null_model, "null") + ", want string"},
      {"UsageList", 200, kJSON,
       Usage(R"({"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"",)"
             R"("cost_usd":0,"created_at":0,"input_tokens":0,"output_tokens":0,)"
             R"("total_tokens":0})"),
       kDecodeJSON + in_record + "invalid: id (field required), status (field required)"},
      {"UsageList", 200, kJSON, Usage("{}"),
       kDecodeJSON + in_record +
           "invalid: cache_read_tokens (field required), cache_write_tokens (field required), cost_source (field "
           "required), cost_usd (field required), created_at (field required), id (field required), input_tokens "
           "(field required), output_tokens (field required), status (field required), total_tokens (field "
           "required)"},
      {"UsageList", 200, kJSON, Usage(R"({"tokens":1})"),
       kDecodeJSON + in_record + "decode UsageRecord: callback: unexpected field \"tokens\""},
      {"UsageList", 200, kJSON, R"({"rows":[]} [])", std::string(kDecodeJSON) + "unexpected trailing data"},
      {"UsageList", 503, kJSON, ProblemBody(503), "error: decode response: unexpected Content-Type: application/json"},
      Declared("UsageList", 500, "UsageListInternalServerError"),
      Declared("UsageList", 503, "UsageListServiceUnavailable"),
  };
  // Unlike the router key's status, undeclared statuses here give the unexpected-status error
  // rather than a default variant.
  for (int status : {201, 204, 400, 401, 404, 409}) rows.push_back(Unexpected("UsageList", status));
  return rows;
}

// Get and Set decode the same view record, so both get the same rows; only Set declares 409.
// Errors nest one prefix per level: view, layout field, document's panes list, pane's tabs list,
// tab. A negative revision decodes but then fails the validate step with the text that Validate
// gives in the records tests.
std::vector<ResultRow> LayoutRows() {
  const std::string view = "decode WorkspaceLayoutView: callback: ";
  const std::string in_layout = view + "decode field \"layout\": ";
  const std::string in_panes =
      in_layout + "decode WorkspaceLayoutDocument: callback: decode field \"panes\": callback: ";
  // Each bad body is kept in a variable so At can find its bad value's offset in that very text.
  // The updated_at row below instead hard-codes 63, the byte index where its null begins.
  const std::string null_layout = R"({"layout":null,"revision":0})";
  const std::string null_pane = R"({"layout":{"focused":0,"panes":[null]},"revision":0})";
  const std::string null_tab = R"({"layout":{"focused":0,"panes":[{"tabs":[null]}]},"revision":0})";
  const std::string null_direction = R"({"layout":{"direction":null,"focused":0,"panes":null},"revision":0})";
  const std::string text_focused = R"({"layout":{"focused":"1","panes":null},"revision":0})";
  std::vector<ResultRow> rows;
  for (const char* name : {"WorkspaceLayoutGet", "WorkspaceLayoutSet"}) {
    const std::string op = name;
    // The second row shows the view accepts keys in any order, an int64-max revision, a negative
    // focus and updated_at, and empty tab strings. It also accepts panes whose tabs are a list,
    // null or empty, and trailing whitespace, and everything is written back sorted.
    std::vector<ResultRow> common = {
        {op, 200, "application/json; charset=utf-8", R"({"revision":0,"layout":{"panes":null,"focused":0}})",
         R"(WorkspaceLayoutView {"layout":{"focused":0,"panes":null},"revision":0})"},
        {op, 200, kJSON,
         R"({"updated_at":-1,"revision":9223372036854775807,"layout":{"panes":[{"tabs":[{"session_selector":"s",)"
         R"("machine_id":"m"},{"machine_id":"","session_selector":""}],"active_id":"nowhere"},{"tabs":null},)"
         R"({"tabs":[]}],"focused":-7,"direction":"any \"text\""}})"
         "\n\t",
         R"(WorkspaceLayoutView {"layout":{"direction":"any \"text\"","focused":-7,"panes":[{"active_id":"nowhere",)"
         R"("tabs":[{"machine_id":"m","session_selector":"s"},{"machine_id":"","session_selector":""}]},)"
         R"({"tabs":null},{"tabs":[]}]},"revision":9223372036854775807,"updated_at":-1})"},
        {op, 200, kJSON, R"({"layout":{"focused":0,"panes":null},"revision":-1})",
         "error: decode response: validate: invalid: revision (int: value -1 less than 0)"},
        {op, 200, kJSON, R"({"revision":0})", std::string(kDecodeJSON) + "invalid: layout (field required)"},
        {op, 200, kJSON, R"({"layout":{"focused":0,"panes":null}})",
         std::string(kDecodeJSON) + "invalid: revision (field required)"},
        {op, 200, kJSON, null_layout,
         kDecodeJSON + in_layout + "decode WorkspaceLayoutDocument: unexpected null at offset " +
             At(null_layout, "null") + ", want object"},
        {op, 200, kJSON, R"({"layout":{"panes":[]},"revision":0})",
         kDecodeJSON + in_layout + "invalid: focused (field required)"},
        {op, 200, kJSON, R"({"layout":{},"revision":0})",
         kDecodeJSON + in_layout + "invalid: focused (field required), panes (field required)"},
        {op, 200, kJSON, R"({"layout":{"focused":0,"panes":[{}]},"revision":0})",
         kDecodeJSON + in_panes + "invalid: tabs (field required)"},
        {op, 200, kJSON, null_pane,
         kDecodeJSON + in_panes + "decode WorkspaceLayoutPane: unexpected null at offset " + At(null_pane, "null") +
             ", want object"},
        {op, 200, kJSON, null_tab,
         kDecodeJSON + in_panes +
             "decode WorkspaceLayoutPane: callback: decode field \"tabs\": callback: decode WorkspaceLayoutTab: "
             "unexpected null at offset " +
             At(null_tab, "null") + ", want object"},
        {op, 200, kJSON,
         R"({"layout":{"focused":0,"panes":[{"tabs":[{"machine_id":"m","session_selector":"s","title":"t"}]}]},)"
         R"("revision":0})",
         kDecodeJSON + in_panes +
             "decode WorkspaceLayoutPane: callback: decode field \"tabs\": callback: decode WorkspaceLayoutTab: "
             "callback: unexpected field \"title\""},
        {op, 200, kJSON, R"({"layout":{"focused":0,"panes":[{"tabs":[{"machine_id":"m"}]}]},"revision":0})",
         kDecodeJSON + in_panes +
             "decode WorkspaceLayoutPane: callback: decode field \"tabs\": callback: invalid: session_selector "
             "(field required)"},
        {op, 200, kJSON, R"({"layout":{"focused":0,"panes":null},"revision":0,"updated_at":null})",
         kDecodeJSON + view + "decode field \"updated_at\": unexpected null at offset 63, want number"},
        {op, 200, kJSON, null_direction,
         kDecodeJSON + in_layout +
             "decode WorkspaceLayoutDocument: callback: decode field \"direction\": unexpected "
             "null at offset " +
             At(null_direction, "null") + ", want string"},
        {op, 200, kJSON, text_focused,
         kDecodeJSON + in_layout +
             "decode WorkspaceLayoutDocument: callback: decode field \"focused\": unexpected "
             "string at offset " +
             At(text_focused, "\"1\"") + ", want number"},
        {op, 200, kJSON, R"({"layout":{"focused":0,"panes":null},"revision":0,"workspace":"w"})",
         kDecodeJSON + view + "unexpected field \"workspace\""},
        {op, 200, kJSON, R"({"layout":{"focused":0,"panes":null},"revision":0} {})",
         std::string(kDecodeJSON) + "unexpected trailing data"},
        {op, 200, kProblemJSON, R"({"layout":{"focused":0,"panes":null},"revision":0})",
         "error: decode response: unexpected Content-Type: application/problem+json"},
        {op, 400, kJSON, ProblemBody(400), "error: decode response: unexpected Content-Type: application/json"},
    };
    rows.insert(rows.end(), common.begin(), common.end());
    // The five statuses that both layout operations declare; being static, the map is built once,
    // and its order yields rows in ascending status.
    static const std::map<int, std::string> reasons = {{400, "BadRequest"},
                                                       {403, "Forbidden"},
                                                       {422, "UnprocessableEntity"},
                                                       {500, "InternalServerError"},
                                                       {501, "NotImplemented"}};
    for (const auto& [status, reason] : reasons) rows.push_back(Declared(op, status, op + reason));
    // 503, which UsageList declares, is unexpected for both layout operations.
    for (int status : {201, 204, 401, 404, 503}) rows.push_back(Unexpected(op, status));
  }
  // 409 is the only tested status on which the two layout operations differ.
  rows.push_back(Declared("WorkspaceLayoutSet", 409, "WorkspaceLayoutSetConflict"));
  rows.push_back(Unexpected("WorkspaceLayoutGet", 409));
  return rows;
}

// Each row names an operation, a status, a content type and a body, plus the text the call must
// yield; every table runs against the same Operations table.
TEST(Results, Settings) { apitest::ExpectResults(Operations(), SettingRows()); }
TEST(Results, RouterKey) { apitest::ExpectResults(Operations(), RouterKeyRows()); }
TEST(Results, Usage) { apitest::ExpectResults(Operations(), UsageRows()); }
TEST(Results, WorkspaceLayout) { apitest::ExpectResults(Operations(), LayoutRows()); }

}  // namespace
}  // namespace trelm::generated::settingsapi
