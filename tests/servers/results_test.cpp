// What each operation makes of each answer: the declared statuses give their
// variants, undeclared ones an ErrorModelStatusCode (operations with a default
// answer) or the unexpected-status error (the registry operations), with the
// exact error texts; a declared status is no error for telemetry either.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::servers {
namespace {

using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::kDecodeJSON;

using apitest::Declared;
using apitest::Default;
using apitest::ProblemBody;
using apitest::ProblemOut;
using apitest::ResultRow;
using apitest::Unexpected;

// The input lists its eleven keys in reverse name order. kServerOut is the same object as the
// description prints it, keys sorted by name, so the listing row shows that output order does not
// follow input order. The row that sends all keys but tls fails with only "tls (field required)".
// Even empty strings and false values satisfy the other required keys, so presence, not content,
// is what is checked.
constexpr char kServer[] =
    R"({"url":"https://h:1","tls":true,"title":"T","slug":"lab","self":false,"kind":"agent","has_auth":true,)"
    R"("former_self":false,"expired":false,"display_name":"Lab","active":true})";
// kServerOut is spliced between "AgentServersListOKApplicationJSON [" and "]" in the first listing
// row, so a listing is described as its variant name, a space and the JSON array of decoded
// servers. A null body gives the same variant with null rather than an error, and an empty array
// gives "[]". The list row whose element is an empty object reports all eleven keys missing, in
// name order, inside one message.
constexpr char kServerOut[] =
    R"({"active":true,"display_name":"Lab","expired":false,"former_self":false,"has_auth":true,"kind":"agent",)"
    R"("self":false,"slug":"lab","title":"T","tls":true,"url":"https://h:1"})";

// Every key of ServerStatus at an edge: 64-bit limits, empty strings.
constexpr char kStatus[] =
    R"({"web_bundle":"","version":"1.2","updated_at":9223372036854775807,"storage_refusal":"full","started_at":)"
    R"(-9223372036854775808,"running":true,"router_url":"http://r","router_key_configured":false,)"
    R"("restart_supported":true,"remote_sign_in":false,"public_url":"","public_refusal":"no","platform_url":"p",)"
    R"("pin_hex":"00ff","pid":0,"mode":"local","fresh":true,"engine_error":"e","engine":"x","deploy_mode":"d",)"
    R"("connected_agents":-1,"bind_address":"127.0.0.1:63141"})";
// The described ServerStatus is prefixed by its type name and a space, with keys sorted by name
// and every value kept exactly: the int64 extremes, empty strings, connected_agents of -1 and
// pin_hex as plain text. The rows built on kStatusRequired append a value and the closing brace.
// 9223372036854775807, the int64 maximum, decodes and is printed back, while 9223372036854775808,
// one past it, fails as out of range. The empty-object row lists the fourteen required keys,
// showing that the optional ones such as engine are left out.
constexpr char kStatusOut[] =
    R"(ServerStatus {"bind_address":"127.0.0.1:63141","connected_agents":-1,"deploy_mode":"d","engine":"x",)"
    R"("engine_error":"e","fresh":true,"mode":"local","pid":0,"pin_hex":"00ff","platform_url":"p",)"
    R"("public_refusal":"no","public_url":"","remote_sign_in":false,"restart_supported":true,)"
    R"("router_key_configured":false,"router_url":"http://r","running":true,)"
    R"("started_at":-9223372036854775808,"storage_refusal":"full","updated_at":9223372036854775807,)"
    R"("version":"1.2","web_bundle":""})";
// The required keys of ServerStatus, with `connected_agents` last.
constexpr char kStatusRequired[] =
    R"({"bind_address":"b","fresh":false,"mode":"m","pid":1,"pin_hex":"","public_url":"","remote_sign_in":false,)"
    R"("restart_supported":false,"router_key_configured":false,"running":false,"started_at":0,"updated_at":0,)"
    R"("version":"v","connected_agents":)";

// kEntry deliberately leaves its object open. Each log row appends further fields and the closing
// brace, e.g. ,"caller":{}} to add an empty caller, or just "}" for an entry with no caller.
// kEntry is 61 characters, so in "[" + kEntry + ,"caller":null}] the comma sits at 62, "caller"
// spans 63 to 70, the colon is at 71 and null starts at 72. That is the offset the null-caller
// error reports, counted from the start of the body.
constexpr char kEntry[] = R"({"time":1,"severity":"info","message":"m","event_type":"boot")";

// Builds the table in three stages: rows written by hand, the declared error statuses of the five
// registry operations, then generated rows for statuses no operation declares. A written row gives
// the operation, status, Content-Type, body and expected description. The description is either
// the variant name followed by the value as JSON with sorted keys, or an error text. Unexpected
// fills rows for undeclared statuses of registry operations, and Default fills rows for the other
// eight operations, whose every status but 200 is the default answer.
std::vector<ResultRow> Rows() {
  // Media types match case-insensitively and may carry parameters such as charset. An empty
  // Content-Type fails as having no media type, and for a default answer the text gains a "default
  // (code N)" prefix. A declared error status must come as application/problem+json, and a problem
  // body gains "type":"about:blank" when absent. Whitespace after the value is accepted, but a
  // second value is trailing data. Missing required fields are listed together; unknown fields and
  // nulls for strings or bools are refused. Offsets count from the body start: in
  // {"added":"yes",...} the string starts at 9.
  std::vector<ResultRow> rows = {
      // The registry listing: a list that may be null.
      {"AgentServersList", 200, kJSON, std::string("[") + kServer + "]",
       std::string("AgentServersListOKApplicationJSON [") + kServerOut + "]"},
      {"AgentServersList", 200, kJSON, "null", "AgentServersListOKApplicationJSON null"},
      {"AgentServersList", 200, "Application/JSON", "[]", "AgentServersListOKApplicationJSON []"},
      {"AgentServersList", 200, kJSON,
       R"([{"active":true,"display_name":"","expired":false,"former_self":false,"has_auth":false,"kind":"",)"
       R"("self":false,"slug":"","title":"","url":""}])",
       std::string(kDecodeJSON) + "alias: callback: invalid: tls (field required)"},
      {"AgentServersList", 200, kJSON, "[{}]",
       std::string(kDecodeJSON) +
           "alias: callback: invalid: active (field required), display_name (field required), expired (field "
           "required), former_self (field required), has_auth (field required), kind (field required), self (field "
           "required), slug (field required), title (field required), tls (field required), url (field required)"},
      {"AgentServersList", 200, kJSON, R"([{"port":1}])",
       std::string(kDecodeJSON) + "alias: callback: decode AgentServer: callback: unexpected field \"port\""},
      {"AgentServersList", 200, kJSON, "{}",
       std::string(kDecodeJSON) + "alias: unexpected object at offset 0, want array"},
      {"AgentServersList", 200, "", "", "error: decode response: parse media type: mime: no media type"},
      {"AgentServersList", 500, kProblemJSON, R"({"title":"down"})",
       R"(AgentServersListInternalServerError {"title":"down","type":"about:blank"})"},
      {"AgentServersList", 500, kProblemJSON, R"({"title":"down","code":7})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      Unexpected("AgentServersList", 404, "text/plain"),
      Unexpected("AgentServersList", 401),

      // Adding a server.
      {"AgentServersAdd", 200, kJSON, R"({"slug":"lab","added":true})",
       R"(AgentServerAddResponse {"added":true,"slug":"lab"})"},
      {"AgentServersAdd", 200, kJSON, R"({"added":false,"slug":""} {})",
       std::string(kDecodeJSON) + "unexpected trailing data"},
      {"AgentServersAdd", 200, kJSON, R"({"added":"yes","slug":"s"})",
       std::string(kDecodeJSON) +
           "decode AgentServerAddResponse: callback: decode field \"added\": unexpected string at offset 9, want "
           "bool"},
      {"AgentServersAdd", 409, "application/problem+json; charset=utf-8", ProblemBody(409),
       "AgentServersAddConflict " + ProblemOut(409)},
      {"AgentServersAdd", 409, kJSON, ProblemBody(409),
       "error: decode response: unexpected Content-Type: application/json"},
      Unexpected("AgentServersAdd", 404),
      Unexpected("AgentServersAdd", 202, ""),

      // Renaming.
      {"AgentServersRename", 200, "application/json; charset=utf-8", R"({"slug":"s","renamed":false})",
       R"(AgentServerRenameResponse {"renamed":false,"slug":"s"})"},
      {"AgentServersRename", 200, kJSON, "{\"renamed\":true,\"slug\":\"s\"}\n",
       R"(AgentServerRenameResponse {"renamed":true,"slug":"s"})"},
      {"AgentServersRename", 200, kProblemJSON, R"({"renamed":true,"slug":"s"})",
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"AgentServersRename", 200, kJSON, "{}",
       std::string(kDecodeJSON) + "invalid: renamed (field required), slug (field required)"},
      {"AgentServersRename", 200, kJSON, R"({"renamed":true})",
       std::string(kDecodeJSON) + "invalid: slug (field required)"},
      {"AgentServersRename", 200, kJSON, R"({"renamed":true,"slug":"s","old":"o"})",
       std::string(kDecodeJSON) + "decode AgentServerRenameResponse: callback: unexpected field \"old\""},
      {"AgentServersRename", 200, kJSON, R"({"renamed":true,"slug":null})",
       std::string(kDecodeJSON) +
           "decode AgentServerRenameResponse: callback: decode field \"slug\": unexpected null at offset 23, want "
           "string"},
      {"AgentServersRename", 400, kJSON, ProblemBody(400),
       "error: decode response: unexpected Content-Type: application/json"},
      Unexpected("AgentServersRename", 409),

      // Removal: the one registry operation with a 409.
      {"AgentServersRemove", 200, kJSON, R"({"slug":"s","removed":true})",
       R"(AgentServerRemoveResponse {"removed":true,"slug":"s"})"},
      {"AgentServersRemove", 200, kJSON, R"({"slug":"s"})",
       std::string(kDecodeJSON) + "invalid: removed (field required)"},
      {"AgentServersRemove", 200, kJSON, R"({"removed":"yes","slug":"s"})",
       std::string(kDecodeJSON) +
           "decode AgentServerRemoveResponse: callback: decode field \"removed\": unexpected string at offset 11, "
           "want bool"},
      {"AgentServersRemove", 404, kProblemJSON, "[]",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: unexpected array at "
       "offset 0, want object"},

      // Activation: no 404.
      {"AgentServersActivate", 200, kJSON, R"({"activated":true,"slug":"s"})",
       R"(AgentServerActivateResponse {"activated":true,"slug":"s"})"},
      {"AgentServersActivate", 200, kJSON, R"({"activated":1,"slug":"s"})",
       std::string(kDecodeJSON) +
           "decode AgentServerActivateResponse: callback: decode field \"activated\": unexpected number at offset "
           "13, want bool"},
      {"AgentServersActivate", 503, kProblemJSON,
       R"({"instance":"/x","errors":[{"message":"m","value":[1]}],"detail":"d"})",
       R"(AgentServersActivateServiceUnavailable {"detail":"d","errors":[{"message":"m","value":[1]}],)"
       R"("instance":"/x","type":"about:blank"})"},
      Unexpected("AgentServersActivate", 404, "text/html"),
      Unexpected("AgentServersActivate", 409),

      // Daemon server control: every status but 200 is the default answer.
      {"ServerStart", 200, "application/json; charset=utf-8", R"({"starting":true})",
       R"(ServerStartResponse {"starting":true})"},
      {"ServerStart", 200, kJSON, R"({"starting":false})", R"(ServerStartResponse {"starting":false})"},
      {"ServerStart", 200, "text/plain", R"({"starting":true})",
       "error: decode response: unexpected Content-Type: text/plain"},
      {"ServerStart", 200, "", "",
       "error: decode response: parse media type: mime: no media type"},
      {"ServerStart", 200, kJSON, R"({"starting":true,"extra":1})",
       std::string(kDecodeJSON) + "decode ServerStartResponse: callback: unexpected field \"extra\""},
      {"ServerStart", 202, "", "", "error: decode response: default (code 202): parse media type: mime: no media type"},
      {"ServerStart", 204, "", "", "error: decode response: default (code 204): parse media type: mime: no media type"},
      {"ServerStart", 500, kJSON, ProblemBody(500),
       "error: decode response: default (code 500): unexpected Content-Type: application/json"},
      Default("ServerStart", 404),
      Default("ServerStart", 202),
      {"ServerStop", 200, kJSON, R"({"stopping":true}{})", std::string(kDecodeJSON) + "unexpected trailing data"},
      {"ServerStop", 200, kJSON, "{\"stopping\":true} \r\n\t", R"(ServerStopResponse {"stopping":true})"},
      {"ServerStop", 200, kJSON, R"({"stopping":null})",
       std::string(kDecodeJSON) +
           "decode ServerStopResponse: callback: decode field \"stopping\": unexpected null at offset 12, want bool"},
      {"ServerStop", 502, "text/html", "<p>bad gateway</p>",
       "error: decode response: default (code 502): unexpected Content-Type: text/html"},
      {"ServerStop", 500, kProblemJSON, R"({"title":"t"} x)",
       "error: decode response: default (code 500): decode application/problem+json: unexpected trailing data"},
      Default("ServerStop", 503),
      {"ServerStatus", 200, kJSON, kStatus, kStatusOut},
      {"ServerStatus", 200, kJSON, std::string(kStatusRequired) + "9223372036854775807}",
       R"(ServerStatus {"bind_address":"b","connected_agents":9223372036854775807,"fresh":false,"mode":"m",)"
       R"("pid":1,"pin_hex":"","public_url":"","remote_sign_in":false,"restart_supported":false,)"
       R"("router_key_configured":false,"running":false,"started_at":0,"updated_at":0,"version":"v"})"},
      {"ServerStatus", 200, kJSON, std::string(kStatusRequired) + "9223372036854775808}",
       std::string(kDecodeJSON) +
           "decode ServerStatus: callback: decode field \"connected_agents\": int64 value 9223372036854775808 out of "
           "range"},
      {"ServerStatus", 200, kJSON, "{}",
       std::string(kDecodeJSON) +
           "invalid: bind_address (field required), connected_agents (field required), fresh (field required), mode "
           "(field required), pid (field required), pin_hex (field required), public_url (field required), "
           "remote_sign_in (field required), restart_supported (field required), router_key_configured (field "
           "required), running (field required), started_at (field required), updated_at (field required), version "
           "(field required)"},
      {"ServerStatus", 200, kJSON, R"({"pid":"42"})",
       std::string(kDecodeJSON) +
           "decode ServerStatus: callback: decode field \"pid\": unexpected string at offset 7, want number"},
      {"ServerStatus", 200, kJSON, R"({"engine":null})",
       std::string(kDecodeJSON) +
           "decode ServerStatus: callback: decode field \"engine\": unexpected null at offset 10, want string"},
      Default("ServerStatus", 401),
      {"ServerReachability", 200, kJSON, R"({"url":"u","reachable":false,"mode":"lan"})",
       R"(ServerReachability {"mode":"lan","reachable":false,"url":"u"})"},
      {"ServerReachability", 200, kJSON,
       R"({"url":"","status":"ok","reachable":true,"pin":"1234","note":"","mode":"m","listen":"l","cert":"c"})",
       R"(ServerReachability {"cert":"c","listen":"l","mode":"m","note":"","pin":"1234","reachable":true,)"
       R"("status":"ok","url":""})"},
      {"ServerReachability", 200, kJSON, R"({"mode":"m","url":"u"})",
       std::string(kDecodeJSON) + "invalid: reachable (field required)"},
      Default("ServerReachability", 404),

      // The agent.
      {"ServerAgent", 200, "APPLICATION/JSON",
       R"({"runtime_ready":false,"runtime":"r","inference_configured":true,"default_model":"","available":true})",
       R"(ServerAgent {"available":true,"default_model":"","inference_configured":true,"runtime":"r",)"
       R"("runtime_ready":false})"},
      {"ServerAgent", 200, kJSON, R"({"available":true,"default_model":"","inference_configured":true,"runtime":"r"})",
       std::string(kDecodeJSON) + "invalid: runtime_ready (field required)"},
      {"ServerAgent", 200, kJSON, R"({"default_model":"","inference_configured":true,"runtime_ready":true})",
       std::string(kDecodeJSON) + "invalid: available (field required), runtime (field required)"},
      {"ServerAgent", 200, kJSON, R"({"gpu":true})",
       std::string(kDecodeJSON) + "decode ServerAgent: callback: unexpected field \"gpu\""},
      {"ServerAgent", 200, kJSON, R"({"default_model":null})",
       std::string(kDecodeJSON) +
           "decode ServerAgent: callback: decode field \"default_model\": unexpected null at offset 17, want string"},
      {"ServerAgent", 201, kJSON, R"({"available":true})",
       "error: decode response: default (code 201): unexpected Content-Type: application/json"},
      Default("ServerAgent", 201),
      {"ServerAgent", 500, "text/html", "<p>oops</p>",
       "error: decode response: default (code 500): unexpected Content-Type: text/html"},
      {"ServerAgentConfig", 200, kJSON, "{}", "ServerAgentConfigResponse {}"},
      {"ServerAgentConfig", 200, kJSON, R"({"runtime":"b","default_model":"a"})",
       R"(ServerAgentConfigResponse {"default_model":"a","runtime":"b"})"},
      {"ServerAgentConfig", 200, kJSON, R"({"runtime":null})",
       std::string(kDecodeJSON) +
           "decode ServerAgentConfigResponse: callback: decode field \"runtime\": unexpected null at offset 11, want "
           "string"},
      {"ServerAgentConfig", 200, kJSON, "{} {}", std::string(kDecodeJSON) + "unexpected trailing data"},
      Default("ServerAgentConfig", 404),

      // Logs.
      {"ServerLogs", 200, kJSON, "null", "ServerLogsOKApplicationJSON null"},
      {"ServerLogs", 200, kJSON, "[]", "ServerLogsOKApplicationJSON []"},
      {"ServerLogs", 200, kJSON,
       std::string("[") + kEntry + R"(,"caller":{}},)" + kEntry +
           R"(,"machine_id":"m1","caller":{"label":"l","class":""}},)" + kEntry + "}]",
       R"(ServerLogsOKApplicationJSON [{"caller":{},"event_type":"boot","message":"m","severity":"info","time":1},)"
       R"({"caller":{"class":"","label":"l"},"event_type":"boot","machine_id":"m1","message":"m","severity":"info",)"
       R"("time":1},{"event_type":"boot","message":"m","severity":"info","time":1}])"},
      {"ServerLogs", 200, kJSON, std::string("[") + kEntry + R"(,"caller":null}])",
       std::string(kDecodeJSON) +
           "alias: callback: decode LogEntry: callback: decode field \"caller\": decode LogCaller: unexpected null at "
           "offset 72, want object"},
      {"ServerLogs", 200, kJSON, std::string("[") + kEntry + R"(,"caller":{"file":"f"}}])",
       std::string(kDecodeJSON) +
           "alias: callback: decode LogEntry: callback: decode field \"caller\": decode LogCaller: callback: "
           "unexpected field \"file\""},
      {"ServerLogs", 200, kJSON, std::string("[") + kEntry + R"(,"level":2}])",
       std::string(kDecodeJSON) + "alias: callback: decode LogEntry: callback: unexpected field \"level\""},
      {"ServerLogs", 200, kJSON, R"([{"event_type":"e","message":"m","severity":"s"}])",
       std::string(kDecodeJSON) + "alias: callback: invalid: time (field required)"},
      {"ServerLogs", 200, kJSON, R"([{"event_type":"e","time":1}])",
       std::string(kDecodeJSON) + "alias: callback: invalid: message (field required), severity (field required)"},
      {"ServerLogs", 200, kJSON, R"([{"event_type":"e","message":"m","severity":"s","time":1.5}])",
       std::string(kDecodeJSON) +
           "alias: callback: decode LogEntry: callback: decode field \"time\": number 1.5 at offset 55 is not an "
           "integer"},
      {"ServerLogs", 200, kJSON, R"([{"event_type":"e","message":"m","severity":"s","time":"1"}])",
       std::string(kDecodeJSON) +
           "alias: callback: decode LogEntry: callback: decode field \"time\": unexpected string at offset 55, want "
           "number"},
      {"ServerLogs", 200, kJSON, R"({"entries":[]})",
       std::string(kDecodeJSON) + "alias: unexpected object at offset 0, want array"},
      Default("ServerLogs", 503),
      {"ServerLogfileTail", 200, kJSON, R"({"lines":null,"file":"daemon.log","exists":false})",
       R"(LogfileTailResponse {"exists":false,"file":"daemon.log","lines":null})"},
      {"ServerLogfileTail", 200, kJSON, R"({"exists":true,"file":"f","lines":[]})",
       R"(LogfileTailResponse {"exists":true,"file":"f","lines":[]})"},
      {"ServerLogfileTail", 200, kJSON, R"({"exists":true,"file":"f","lines":["a","","\u00e9"]})",
       "LogfileTailResponse {\"exists\":true,\"file\":\"f\",\"lines\":[\"a\",\"\",\"\xC3\xA9\"]}"},
      {"ServerLogfileTail", 200, kJSON, R"({"exists":true,"file":"f"})",
       std::string(kDecodeJSON) + "invalid: lines (field required)"},
      {"ServerLogfileTail", 200, kJSON, R"({"exists":true,"file":"f","lines":["a",null]})",
       std::string(kDecodeJSON) +
           "decode LogfileTailResponse: callback: decode field \"lines\": callback: unexpected null at offset 39, "
           "want string"},
      Default("ServerLogfileTail", 503),
  };
  // The declared error statuses of the registry operations, each with its own
  // record type.
  const apitest::StatusTable declared = {
      {"AgentServersList", {500, 503}},
      {"AgentServersAdd", {400, 409, 422, 500, 503}},
      {"AgentServersRename", {400, 404, 422, 500, 503}},
      {"AgentServersRemove", {400, 404, 409, 422, 500, 503}},
      {"AgentServersActivate", {400, 422, 500, 503}},
  };
  // AddDeclared receives the rows and this table. The loops below walk the same table, so every
  // operation listed here also gets rows for 201, 204, 401 and 403, statuses none of the five
  // declares. This includes success codes other than 200, which for these operations count as
  // unexpected rather than as a success. The 404 rows for List, Add and Activate and the 409 rows
  // for Rename and Activate are written by hand above, because those statuses are declared by some
  // registry operations but not by these.
  apitest::AddDeclared(rows, declared);
  // Statuses none of them declares, other successes included.
  for (const auto& [op, statuses] : declared)
    for (int status : {201, 204, 401, 403}) rows.push_back(Unexpected(op, status));
  // The other operations give the default answer for every status but 200.
  for (const char* op : {"ServerStart", "ServerStop", "ServerStatus", "ServerReachability", "ServerAgent",
                         "ServerAgentConfig", "ServerLogs", "ServerLogfileTail"})
    for (int status : {201, 400, 500}) rows.push_back(Default(op, status));
  // The loops add 5 × 4 = 20 unexpected-status rows for the registry operations and 8 × 3 = 24
  // default rows for the others. These come on top of the hand-written rows and whatever
  // AddDeclared appended. An operation or status added to either list therefore grows the table,
  // so each new row needs an expected text that ExpectResults can match.
  return rows;
}

// One test runs the whole table against the operation list through ExpectResults, so a failing row
// is reported inside this single test.
TEST(Results, EveryOperationAndStatus) { apitest::ExpectResults(Operations(), Rows()); }

}  // namespace
}  // namespace trelm::generated::servers
