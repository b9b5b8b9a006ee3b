// What each operation makes of each answer: the roster and chat operations
// read every undocumented status as the problem default, the inspection and
// terminal operations give each documented error status its own record and
// fail on any other; 204 answers are not read; success records with rules are
// validated, with the exact texts of nested failures.
#include <gtest/gtest.h>

#include <map>

#include "harness.h"
#include "support/fake_http.h"

namespace trelm::generated::machapi {
namespace {

using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::Declared;
using apitest::Default;
using apitest::ProblemBody;
using apitest::ProblemOut;
using apitest::Unexpected;
using Row = apitest::ResultRow;

// The smallest information body that decodes and validates: disks and network_interfaces must be
// present even as null, since the row with only collected_at fails with "field required" for both.
// No optional numeric field is set, so the non-negative rules have nothing to reject. The expected
// text prints the keys in alphabetical order, not in the order sent.
constexpr char kInfo[] = R"({"network_interfaces":null,"disks":null,"collected_at":"t"})";
// Carries every field the "{}" row reports as required, with values the validation rows accept:
// home is non-empty, schema_version is exactly 1 (0 fails as less than 1, 2 as greater than 1),
// and the suggested directory kind is "src", where "music" is refused.
constexpr char kEnvironment[] =
    R"({"suggested_directories":[{"path":"/h/src","kind":"src"}],"schema_version":1,"path_separator":"/",)"
    R"("machine_id":"m","home":"/h","collected_at":"t"})";

// Each hand-written row gives the operation name, the status, the Content-Type, the body bytes and
// the expected printed outcome. The rows for documented error statuses are appended after them
// from the declared table.
std::vector<Row> Rows() {
  // An outcome is either the result type name followed by its record as JSON with sorted keys, or
  // "error: " followed by the chain of failing steps. Offsets in decode errors are zero-based byte
  // positions in the body. For example, in the session row with "title":null, the characters
  // before null take up bytes 0 to 57, so the message says offset 58. In the ActiveSession row,
  // the string "yes" starts at byte 30.
  std::vector<Row> rows = {
      // Roster and chat: one success status and the problem default.
      {"MachinesSnapshot", 200, kJSON, R"({"sequence":2,"machines":null,"epoch":"e"})",
       R"(MachineListSnapshot {"epoch":"e","machines":null,"sequence":2})"},
      Default("MachinesSnapshot", 404),
      {"MachinesMessages", 200, kJSON, "[]", "MachinesMessagesOKApplicationJSON []"},
      Default("MachinesMessages", 500),
      {"MachinesSessions", 200, kJSON,
       R"([{"updated_at":5,"selector":"s","message_count":0,"title":"T"},{"unread":-1,"working_dir":"",)"
       R"("updated_at":0,"status":"idle","selector":"","project_root_id":"p","model":"m","message_count":9,"engine":"e"}])",
       R"(MachinesSessionsOKApplicationJSON [{"message_count":0,"selector":"s","title":"T","updated_at":5},)"
       R"({"engine":"e","message_count":9,"model":"m","project_root_id":"p","selector":"","status":"idle",)"
       R"("unread":-1,"updated_at":0,"working_dir":""}])"},
      {"MachinesSessions", 200, kJSON, "null", "MachinesSessionsOKApplicationJSON null"},
      {"MachinesSessions", 200, kJSON, R"([{"selector":"s"}])",
       "error: decode response: decode application/json: alias: callback: invalid: message_count (field required), "
       "updated_at (field required)"},
      {"MachinesSessions", 200, kJSON, R"([{"message_count":1,"selector":"s","updated_at":1,"title":null}])",
       "error: decode response: decode application/json: alias: callback: decode MachineSessionView: callback: decode "
       "field \"title\": unexpected null at offset 58, want string"},
      {"MachinesSessions", 200, kJSON, "{}",
       "error: decode response: decode application/json: alias: unexpected object at offset 0, want array"},
      Default("MachinesSessions", 404),
      {"MachinesActiveSession", 200, kJSON, R"({"machine_id":"m","connected":false,"agent_session_id":""})",
       R"(ActiveSession {"agent_session_id":"","connected":false,"machine_id":"m"})"},
      {"MachinesActiveSession", 200, kJSON, R"({"machine_id":"m","connected":"yes","agent_session_id":"a"})",
       "error: decode response: decode application/json: decode ActiveSession: callback: decode field \"connected\": "
       "unexpected string at offset 30, want bool"},
      {"MachinesActiveSession", 204, "", "",
       "error: decode response: default (code 204): parse media type: mime: no media type"},
      {"MachinesActiveSession", 500, "text/html", "<p>down</p>",
       "error: decode response: default (code 500): unexpected Content-Type: text/html"},
      Default("MachinesActiveSession", 404),
      Default("MachinesActiveSession", 409),
      // The 204 of the read marker is taken without reading headers or body.
      {"MachinesMarkRead", 204, "application/problem+json; x", "", "MachinesMarkReadNoContent"},
      {"MachinesMarkRead", 204, "", "", "MachinesMarkReadNoContent"},
      Default("MachinesMarkRead", 200),
      {"MachinesMarkRead", 200, kJSON, "{}",
       "error: decode response: default (code 200): unexpected Content-Type: application/json"},
      {"MachinesMarkRead", 409, kProblemJSON, ProblemBody(500), "ErrorModelStatusCode 409 " + ProblemOut(500)},
      {"MachineChatCount", 200, kJSON, R"({"machine_id":"m","chat_count":3})",
       R"(MachineDeleteCountResponse {"chat_count":3,"machine_id":"m"})"},
      {"MachineChatCount", 200, kJSON, R"({"chat_count":3,"machine_id":"m"} {})",
       "error: decode response: decode application/json: unexpected trailing data"},
      {"MachineChatCount", 200, kJSON, R"({"machine_id":"m"})",
       "error: decode response: decode application/json: invalid: chat_count (field required)"},
      Default("MachineChatCount", 409),

      // Information: validated, documented errors only.
      {"MachinesInfo", 200, kJSON, kInfo, R"(MachineInfoView {"collected_at":"t","disks":null,"network_interfaces":null})"},
      {"MachinesInfo", 200, "Application/JSON; charset=utf-8",
       R"({"uptime_seconds":0,"load_average":[0.5,1.25,2],"disks":[{"used_percent":250,"mount":"/"}],)"
       R"("network_interfaces":[{"name":"en0","addresses":null}],"collected_at":"t","boot_time":-1,"cpu_cores":-2})",
       R"(MachineInfoView {"boot_time":-1,"collected_at":"t","cpu_cores":-2,"disks":[{"mount":"/","used_percent":250}],)"
       R"("load_average":[0.5,1.25,2],"network_interfaces":[{"addresses":null,"name":"en0"}],"uptime_seconds":0})"},
      {"MachinesInfo", 200, kJSON, R"({"collected_at":"t","disks":null,"network_interfaces":null,"memory_total_bytes":-1})",
       "error: decode response: validate: invalid: memory_total_bytes (int: value -1 less than 0)"},
      {"MachinesInfo", 200, kJSON,
       R"({"collected_at":"t","disks":[{"mount":"/"},{"mount":"/d","free_bytes":-5,"used_bytes":-1}],)"
       R"("network_interfaces":[],"uptime_seconds":-9})",
       "error: decode response: validate: invalid: disks (invalid: [1] (invalid: free_bytes (int: value -5 less than "
       "0), used_bytes (int: value -1 less than 0))), uptime_seconds (int: value -9 less than 0)"},
      {"MachinesInfo", 200, kJSON, R"({"collected_at":"t"})",
       "error: decode response: decode application/json: invalid: disks (field required), network_interfaces (field "
       "required)"},
      {"MachinesInfo", 200, kJSON, R"({"collected_at":"t","disks":null,"network_interfaces":null,"gpu":"x"})",
       "error: decode response: decode application/json: decode MachineInfoView: callback: unexpected field \"gpu\""},
      {"MachinesInfo", 500, "text/html", "<p>down</p>", "error: decode response: unexpected Content-Type: text/html"},
      Unexpected("MachinesInfo", 401),
      Unexpected("MachinesInfo", 404),
      Unexpected("MachinesInfo", 409),

      // Environment: validated, the schema version exactly 1.
      {"MachinesEnvironment", 200, kJSON, kEnvironment,
       R"(MachineEnvironmentView {"collected_at":"t","home":"/h","machine_id":"m","path_separator":"/",)"
       R"("schema_version":1,"suggested_directories":[{"kind":"src","path":"/h/src"}]})"},
      {"MachinesEnvironment", 200, kJSON,
       R"({"collected_at":"t","home":"/h","machine_id":"m","path_separator":"/","schema_version":2,)"
       R"("suggested_directories":null})",
       "error: decode response: validate: invalid: schema_version (int: value 2 greater than 1)"},
      {"MachinesEnvironment", 200, kJSON,
       R"({"collected_at":"t","home":"","machine_id":"m","path_separator":"/","schema_version":0,)"
       R"("suggested_directories":[{"kind":"music","path":"/m"}]})",
       "error: decode response: validate: invalid: home (string: len 0 less than minimum 1), schema_version (int: "
       "value 0 less than 1), suggested_directories (invalid: [0] (invalid: kind (invalid value: music)))"},
      {"MachinesEnvironment", 200, kJSON, "{}",
       "error: decode response: decode application/json: invalid: collected_at (field required), home (field "
       "required), machine_id (field required), path_separator (field required), schema_version (field required), "
       "suggested_directories (field required)"},
      Unexpected("MachinesEnvironment", 404),
      Unexpected("MachinesEnvironment", 409),

      // System access: 204 only, never read.
      {"MachinesSystemAccessRefresh", 204, "text/html", "", "MachinesSystemAccessRefreshNoContent"},
      {"MachinesSystemAccessRefresh", 204, "", "", "MachinesSystemAccessRefreshNoContent"},
      Unexpected("MachinesSystemAccessRefresh", 200),
      Unexpected("MachinesSystemAccessRefresh", 404),
      Unexpected("MachinesSystemAccessRefresh", 502),
      Unexpected("MachinesSystemAccessRefresh", 504),

      {"MachinesFolderReveal", 204, kJSON, "", "MachinesFolderRevealNoContent"},
      Unexpected("MachinesFolderReveal", 200),
      Unexpected("MachinesFolderReveal", 401),

      // Terminals: success records without rules, returned as read.
      {"MachinesTerminalsList", 200, kJSON, R"({"sessions":null,"max":4})", R"(PTYSessions {"max":4,"sessions":null})"},
      {"MachinesTerminalsList", 200, kJSON,
       R"({"max":-1,"sessions":[{"working_dir":"/w","pty_id":"p1","created_at":7},{"pty_id":""}]})",
       R"(PTYSessions {"max":-1,"sessions":[{"created_at":7,"pty_id":"p1","working_dir":"/w"},{"pty_id":""}]})"},
      {"MachinesTerminalsList", 200, kJSON, R"({"max":1,"sessions":[{"pty_id":"p1"},{"created_at":1}]})",
       "error: decode response: decode application/json: decode PTYSessions: callback: decode field \"sessions\": "
       "callback: invalid: pty_id (field required)"},
      {"MachinesTerminalsList", 403, kJSON, ProblemBody(403),
       "error: decode response: unexpected Content-Type: application/json"},
      Unexpected("MachinesTerminalsList", 502),
      {"MachinesTerminalsOpen", 200, kJSON, R"({"pty_id":"p"})", R"(PTYSession {"pty_id":"p"})"},
      {"MachinesTerminalsOpen", 200, kJSON, R"({"pty_id":"p","created_at":null})",
       "error: decode response: decode application/json: decode PTYSession: callback: decode field \"created_at\": "
       "unexpected null at offset 27, want number"},
      {"MachinesTerminalsOpen", 400, "application/problem+json; charset=utf-8", R"({"errors":[]})",
       R"(MachinesTerminalsOpenBadRequest {"errors":[],"type":"about:blank"})"},
      {"MachinesTerminalsOpen", 404, kProblemJSON, R"({"errors":null,"status":400})",
       R"(MachinesTerminalsOpenNotFound {"errors":null,"status":400,"type":"about:blank"})"},
      {"MachinesTerminalsOpen", 409, kProblemJSON, R"({"title":"t","code":1})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      Unexpected("MachinesTerminalsOpen", 401),
      Unexpected("MachinesTerminalsOpen", 504),
      {"MachinesTerminalsClose", 200, kJSON, R"({"closed":false})", R"(PtyCloseResponse {"closed":false})"},
      {"MachinesTerminalsClose", 200, kJSON, R"({"closed":"true"})",
       "error: decode response: decode application/json: decode PtyCloseResponse: callback: decode field "
       "\"closed\": unexpected string at offset 10, want bool"},
      Unexpected("MachinesTerminalsClose", 400),
      Unexpected("MachinesTerminalsClose", 409),
  };
  // Every documented error status, each with its own record type.
  const std::vector<std::pair<std::string, std::vector<int>>> declared = {
      {"MachinesInfo", {403, 422, 500, 501, 503}},
      {"MachinesEnvironment", {403, 422, 500, 501, 503}},
      {"MachinesSystemAccessRefresh", {400, 403, 422, 500, 501, 503}},
      {"MachinesFolderReveal", {400, 403, 404, 409, 422, 500, 501, 503}},
      {"MachinesTerminalsList", {403, 404, 422, 500, 501, 503}},
      {"MachinesTerminalsOpen", {400, 403, 404, 409, 422, 500, 501, 503}},
      {"MachinesTerminalsClose", {403, 404, 422, 500, 501, 503}},
  };
  // Maps each status to the suffix that names its record type, so MachinesTerminalsOpen with 409
  // expects MachinesTerminalsOpenConflict. Every status listed in declared must have an entry
  // here: reasons.at throws std::out_of_range for a missing one, and that stops Rows before any
  // check runs.
  const std::map<int, std::string> reasons = {
      {400, "BadRequest"},          {403, "Forbidden"},           {404, "NotFound"},
      {409, "Conflict"},            {422, "UnprocessableEntity"}, {500, "InternalServerError"},
      {501, "NotImplemented"},      {503, "ServiceUnavailable"},
  };
  // Adds one Declared row for each operation and status pair, in the order the table lists them:
  // 5, 5, 6, 8, 6, 8 and 6 statuses, so 44 rows in all, after the hand-written rows.
  for (const auto& [op, statuses] : declared)
    for (int status : statuses) rows.push_back(Declared(op, status, op + reasons.at(status)));
  return rows;
}

// Each row finds its operation by the name in its first field, so a name that matches none of
// Operations() cannot be checked against a call.
TEST(Results, EveryOperationAndStatus) { apitest::ExpectResults(Operations(), Rows()); }

// A 204 that comes with a body (which HTTP forbids, so the stub daemon cannot
// send it) is still the empty variant: nothing parses the body or its type;
// the worker only drains and closes it.
TEST(Results, NoContentWithABodyIsNotRead) {
  // Each of these three operations has a NoContent outcome in the table for a 204 answer. Here the
  // same kind of answer is given a body and a Content-Type that would otherwise fail.
  for (const char* op : {"MachinesMarkRead", "MachinesSystemAccessRefresh", "MachinesFolderReveal"}) {
    // Counts how often the scripted body is closed and is read after the call returns. It is
    // shared with the body so that it is still there after the client drops the response. It is
    // atomic because, by the test's own comment, a worker closes the body.
    auto closes = std::make_shared<std::atomic<int>>(0);
    // Answers every request with the same scripted response, whatever the context or request
    // holds. The [&] capture refers to this iteration's counter, and the doer lives only within
    // the iteration, so it never sees a later one.
    auto doer =
        std::make_shared<testing::FakeDoer>([&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
          // "text/html; broken" is a type that other rows show being turned into errors ("parse
          // media type" for MachinesActiveSession, "unexpected Content-Type" for text/html). The
          // two chunks "not" and " json" together are not JSON either. So a NoContent result is
          // only possible if neither the type nor the body was looked at.
          return testing::MakeResponse(
              204, "text/html; broken",
              std::make_unique<testing::ScriptedBody>(std::vector<std::string>{"not", " json"}, rt::Error(), closes));
        });
    // The base address only serves to build targets. Requests go to the fake doer passed through
    // WithClient, and the token source supplies the credential the operations ask for.
    auto client = NewClient("http://127.0.0.1:1", apitest::TokenSource(), {WithClient(doer)});
    // Stops this test if construction failed, since the next line dereferences the client.
    ASSERT_TRUE(client.ok());
    // The expected outcome is only the operation name plus "NoContent", with no record after it.
    // This is the same text the table rows expect for a bodiless 204.
    EXPECT_EQ(OperationNamed(op).call(*client, Bounded()), std::string(op) + "NoContent") << op;
    // Exactly one close: the unread body is still released, and it is not closed a second time.
    EXPECT_EQ(closes->load(), 1) << op;
  }
}

}  // namespace
}  // namespace trelm::generated::machapi
