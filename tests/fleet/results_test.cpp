// What each operation makes of each answer: the declared statuses give their
// variants; an undeclared status gives the unexpected-status error for the
// searches and the probe, an ErrorModelStatusCode for the fleet operations,
// which have a default answer; with the exact error texts.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "harness.h"
#include "support/fake_http.h"

namespace trelm::generated::fleetapi {
namespace {

using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::kDecodeJSON;

using apitest::Declared;
using apitest::Default;
using apitest::ProblemBody;
using apitest::ResultRow;
using apitest::Unexpected;

// Valid answers, with their keys in byte order so that they read back as they stand.
const std::string kFleetHit =
    R"({"content_matches":[{"line":"a b","line_number":1,"match_end":3,"match_start":2}],"is_dir":false,)"
    R"("machine_id":"m","match_type":"content","mod_time":-1,"name":"n","path":"/p","score":0.5,"size":0})";
// Each constant lists its keys in byte order, so the described value, which the rows expect to be
// written in that order, reads back identical to the input.
const std::string kFleetSource = R"({"machine_id":"m","result_count":1,"status":"ok","truncated":false})";
// content_matches is explicitly null here, and the row expects the null to survive decoding.
const std::string kMatch =
    R"({"content_matches":null,"entry":{"is_dir":true,"mod_time":0,"name":"d","path":"/d","size":4096},)"
    R"("match_type":"name"})";
// Used inside kSessionAnswer as the one hit.
const std::string kSessionHit =
    R"({"completeness":"full","created_at":1700000000000,"machine_id":"m","message_id":"x","role":"user",)"
    R"("score":12.25,"snippet":"s","source_kind":"chat","source_seq":7,"source_truncated":false})";
// A source with status "skipped" and a zero count, used as the answer's only source.
const std::string kSessionSource =
    R"({"result_count":0,"source_kind":"chat","status":"skipped","truncated":false})";
// A complete session answer nesting kSessionHit and kSessionSource. The SessionSearchRows cases
// edit it with text replacement, so the replaced substrings must appear in it.
const std::string kSessionAnswer =
    R"({"complete":true,"hits":[)" + kSessionHit + R"(],"query":"q","schema_version":0,)"
    R"("selection_truncated":false,"semantic_status":"off","sources":[)" + kSessionSource + "]}";
// A delivered verdict with one hop; provider is written last because of byte order.
const std::string kVerdict =
    R"({"client":"c","delivered":true,"hops":[{"ms":0.25,"name":"publish"}],"latency_ms":1.5,"probe_id":"p",)"
    R"("provider":"nats"})";
// Its final character is the closing brace, which FleetsSessions rows strip with substr(0, size -
// 1) to append an extra field.
const std::string kMachine =
    R"({"connected":true,"display_name":"d","fleet_id":"f","last_seen_at":"t","machine_id":"m",)"
    R"("portable_name":"p","requires_pin":false,"unread":0})";

// Prefixes the shared decode-error text to a cause, giving the expected text for a 200 answer
// whose JSON fails to decode.
std::string Dec(const std::string& cause) { return kDecodeJSON + cause; }

// Each row names the operation, status, Content-Type and body, then the text Describe must give.
// An answer with keys out of order comes back sorted. The media type is matched case-insensitively
// and its charset parameter is ignored. Trailing whitespace is accepted, but a second JSON value
// is trailing data.
std::vector<ResultRow> FleetSearchRows() {
  // The answer has one hit and one source. complete false and selection_truncated true are echoed
  // as given.
  const std::string answer =
      R"({"complete":false,"hits":[)" + kFleetHit + R"(],"selection_truncated":true,"sources":[)" + kFleetSource + "]}";
  // More fleet search rows. problem+json is refused on a 200 answer, and a missing Content-Type
  // fails media-type parsing. An empty hit lists every missing required field, and 1e400 overflows
  // float64. reason_code may be absent but not null. A 400 problem gets type "about:blank" filled
  // in; an unknown problem field "code" is rejected; a 413 keeps body status 500 as written.
  return {
      {"AdminFleetFileSearch", 200, kJSON, answer, "FleetFileSearchResponse " + answer},
      {"AdminFleetFileSearch", 200, kJSON,
       R"({"sources":[],"selection_truncated":false,"hits":null,"complete":true})",
       R"(FleetFileSearchResponse {"complete":true,"hits":null,"selection_truncated":false,"sources":[]})"},
      {"AdminFleetFileSearch", 200, "Application/JSON; charset=utf-8", answer, "FleetFileSearchResponse " + answer},
      {"AdminFleetFileSearch", 200, kJSON, answer + "\n \t", "FleetFileSearchResponse " + answer},
      {"AdminFleetFileSearch", 200, kJSON, answer + "{}", Dec("unexpected trailing data")},
      {"AdminFleetFileSearch", 200, kProblemJSON, answer,
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"AdminFleetFileSearch", 200, "", "", "error: decode response: parse media type: mime: no media type"},
      {"AdminFleetFileSearch", 200, kJSON, R"({"complete":true,"hits":null,"selection_truncated":false})",
       Dec("invalid: sources (field required)")},
      {"AdminFleetFileSearch", 200, kJSON,
       R"({"complete":true,"hits":[{}],"selection_truncated":false,"sources":null})",
       Dec("decode FleetFileSearchResponse: callback: decode field \"hits\": callback: invalid: is_dir (field "
           "required), machine_id (field required), match_type (field required), mod_time (field required), name "
           "(field required), path (field required), score (field required), size (field required)")},
      {"AdminFleetFileSearch", 200, kJSON,
       R"({"complete":true,"hits":[)" + kFleetHit + "," +
           kFleetHit.substr(0, kFleetHit.find("\"score\":")) + R"("score":1e400,"size":0}],)" +
           R"("selection_truncated":false,"sources":null})",
       Dec("decode FleetFileSearchResponse: callback: decode field \"hits\": callback: decode FleetFileSearchHit: "
           "callback: decode field \"score\": float64 value 1e400 out of range")},
      {"AdminFleetFileSearch", 200, kJSON,
       R"({"complete":true,"hits":null,"selection_truncated":false,"sources":[{"machine_id":"m","result_count":1,)"
       R"("status":"ok","truncated":false,"reason_code":null}]})",
       Dec("decode FleetFileSearchResponse: callback: decode field \"sources\": callback: decode "
           "FleetFileSearchSourceStatus: callback: decode field \"reason_code\": unexpected null at offset 149, want "
           "string")},
      {"AdminFleetFileSearch", 400, kProblemJSON, R"({"title":"bad pattern"})",
       R"(AdminFleetFileSearchBadRequest {"title":"bad pattern","type":"about:blank"})"},
      {"AdminFleetFileSearch", 400, kJSON, R"({"title":"bad pattern"})",
       "error: decode response: unexpected Content-Type: application/json"},
      {"AdminFleetFileSearch", 400, kProblemJSON, R"({"title":"t","code":7})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      {"AdminFleetFileSearch", 413, kProblemJSON, R"({"status":500,"errors":[]})",
       R"(AdminFleetFileSearchRequestEntityTooLarge {"errors":[],"status":500,"type":"about:blank"})"},
  };
}

// The machine search answer has no default for undeclared statuses. Its 404 is declared and needs
// problem+json, and plain JSON on it is refused.
std::vector<ResultRow> MachineSearchRows() {
  // One match with a directory entry of size 4096.
  const std::string result =
      R"({"matches":[)" + kMatch + R"(],"search_duration_ms":12,"search_path":"/","total_count":1,"truncated":false})";
  // matches null, a negative duration and an empty search path are all accepted. An empty object
  // lists all five required fields. An entry without size fails inside the nested match.
  return {
      {"AdminMachineFileSearch", 200, kJSON, result, "FileSearchResult " + result},
      {"AdminMachineFileSearch", 200, kJSON,
       R"({"matches":null,"search_duration_ms":-1,"search_path":"","total_count":0,"truncated":true})",
       R"(FileSearchResult {"matches":null,"search_duration_ms":-1,"search_path":"","total_count":0,"truncated":true})"},
      {"AdminMachineFileSearch", 200, kJSON, "{}",
       Dec("invalid: matches (field required), search_duration_ms (field required), search_path (field required), "
           "total_count (field required), truncated (field required)")},
      {"AdminMachineFileSearch", 200, kJSON,
       R"({"matches":[{"entry":{"is_dir":true,"mod_time":0,"name":"d","path":"/d"},"match_type":"name"}],)"
       R"("search_duration_ms":1,"search_path":"/","total_count":1,"truncated":false})",
       Dec("decode FileSearchResult: callback: decode field \"matches\": callback: decode FileSearchMatch: callback: "
           "decode field \"entry\": invalid: size (field required)")},
      {"AdminMachineFileSearch", 404, kProblemJSON, R"({"detail":"no machine m"})",
       R"(AdminMachineFileSearchNotFound {"detail":"no machine m","type":"about:blank"})"},
      {"AdminMachineFileSearch", 404, kJSON, R"({"detail":"no machine m"})",
       "error: decode response: unexpected Content-Type: application/json"},
  };
}

// next_cursor is added just before "query" so the keys stay in byte order and the answer reads
// back unchanged.
std::vector<ResultRow> SessionSearchRows() {
  // Replaces the first occurrence of from in a copy of json. from must occur, because
  // std::string::replace throws std::out_of_range when find returns npos.
  auto with = [](std::string json, std::string_view from, std::string_view to) {
    return json.replace(json.find(from), from.size(), to);
  };
  // schema_version -1 decodes but fails the later validate step, so its text has no decode prefix.
  // 2147483648 is one past the int32 maximum and fails during decoding. Removing sources makes it
  // a missing required field. A 400 answer needs problem+json.
  return {
      {"AdminSessionSearch", 200, kJSON, kSessionAnswer, "SessionSearchResponse " + kSessionAnswer},
      {"AdminSessionSearch", 200, kJSON, with(kSessionAnswer, R"("query")", R"("next_cursor":"n2","query")"),
       "SessionSearchResponse " + with(kSessionAnswer, R"("query")", R"("next_cursor":"n2","query")")},
      {"AdminSessionSearch", 200, kJSON, with(kSessionAnswer, R"("schema_version":0)", R"("schema_version":-1)"),
       "error: decode response: validate: invalid: schema_version (int: value -1 less than 0)"},
      {"AdminSessionSearch", 200, kJSON,
       with(kSessionAnswer, R"("schema_version":0)", R"("schema_version":2147483648)"),
       Dec("decode SessionSearchResponse: callback: decode field \"schema_version\": int32 value 2147483648 out of "
           "range")},
      {"AdminSessionSearch", 200, kJSON, with(kSessionAnswer, ",\"sources\":[" + kSessionSource + "]", ""),
       Dec("invalid: sources (field required)")},
      {"AdminSessionSearch", 200, kProblemJSON, kSessionAnswer,
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"AdminSessionSearch", 400, kJSON, ProblemBody(400),
       "error: decode response: unexpected Content-Type: application/json"},
  };
}

// The probe verdict: error is optional and appears when present, out-of-order keys are sorted,
// hops is required, and an empty hop object lists both of its fields.
std::vector<ResultRow> ProbeRows() {
  // 501 is one of the probe's declared statuses, so it gives its own variant when the body is
  // problem+json.
  return {
      {"FleetPubsubRoundtrip", 200, kJSON, kVerdict, "PubsubRoundTripVerdict " + kVerdict},
      {"FleetPubsubRoundtrip", 200, kJSON,
       R"({"provider":"","probe_id":"","latency_ms":-2,"hops":null,"error":"timeout","delivered":false,"client":""})",
       R"(PubsubRoundTripVerdict {"client":"","delivered":false,"error":"timeout","hops":null,"latency_ms":-2,)"
       R"("probe_id":"","provider":""})"},
      {"FleetPubsubRoundtrip", 200, kJSON,
       R"({"client":"c","delivered":true,"latency_ms":1,"probe_id":"p","provider":"x"})",
       Dec("invalid: hops (field required)")},
      {"FleetPubsubRoundtrip", 200, kJSON,
       R"({"client":"c","delivered":true,"hops":[{"ms":1,"name":"a"},{}],"latency_ms":1,"probe_id":"p",)"
       R"("provider":"x"})",
       Dec("decode PubsubRoundTripVerdict: callback: decode field \"hops\": callback: invalid: ms (field required), "
           "name (field required)")},
      {"FleetPubsubRoundtrip", 501, kProblemJSON, R"({"title":"no pub/sub"})",
       R"(FleetPubsubRoundtripNotImplemented {"title":"no pub/sub","type":"about:blank"})"},
      {"FleetPubsubRoundtrip", 501, kJSON, R"({"title":"no pub/sub"})",
       "error: decode response: unexpected Content-Type: application/json"},
  };
}

// The four fleet operations: every status but their own success is the
// default answer.
std::vector<ResultRow> FleetRows() {
  // A valid enrollment-password answer, shared by the Get, Rotate and Clear rows.
  const std::string password = R"({"enrollment_password":"pw","fleet_id":"f"})";
  // Clear succeeds only with 204, whatever Content-Type is given. A 200 is not its success, so it
  // is read as the default answer. problem+json gives ErrorModelStatusCode 200, and JSON gives an
  // error tagged "default (code 200)". The default answer keeps the HTTP status as its code, e.g.
  // 404 with a body status of 500. A 204 is not Get's success, so with no media type it fails.
  std::vector<ResultRow> rows = {
      {"FleetsEnrollmentPasswordClear", 204, "", "", "FleetsEnrollmentPasswordClearNoContent"},
      {"FleetsEnrollmentPasswordClear", 204, "text/html", "", "FleetsEnrollmentPasswordClearNoContent"},
      {"FleetsEnrollmentPasswordClear", 200, kProblemJSON, ProblemBody(200),
       R"(ErrorModelStatusCode 200 {"status":200,"title":"t","type":"about:blank"})"},
      {"FleetsEnrollmentPasswordClear", 200, kJSON, password,
       "error: decode response: default (code 200): unexpected Content-Type: application/json"},
      {"FleetsEnrollmentPasswordGet", 200, kJSON, password, "EnrollmentPasswordResponse " + password},
      {"FleetsEnrollmentPasswordGet", 200, kJSON, R"({"fleet_id":"","enrollment_password":""})",
       R"(EnrollmentPasswordResponse {"enrollment_password":"","fleet_id":""})"},
      {"FleetsEnrollmentPasswordGet", 200, kJSON, R"({"fleet_id":"f"})",
       Dec("invalid: enrollment_password (field required)")},
      {"FleetsEnrollmentPasswordGet", 200, kJSON, "{}",
       Dec("invalid: enrollment_password (field required), fleet_id (field required)")},
      {"FleetsEnrollmentPasswordGet", 200, kJSON, R"({"enrollment_password":"pw","fleet_id":"f","rotated_at":1})",
       Dec("decode EnrollmentPasswordResponse: callback: unexpected field \"rotated_at\"")},
      {"FleetsEnrollmentPasswordGet", 404, kProblemJSON, R"({"title":"no fleet"})",
       R"(ErrorModelStatusCode 404 {"title":"no fleet","type":"about:blank"})"},
      {"FleetsEnrollmentPasswordGet", 404, kProblemJSON, R"({"status":500})",
       R"(ErrorModelStatusCode 404 {"status":500,"type":"about:blank"})"},
      {"FleetsEnrollmentPasswordGet", 500, kProblemJSON, "{}", R"(ErrorModelStatusCode 500 {"type":"about:blank"})"},
      {"FleetsEnrollmentPasswordGet", 500, kProblemJSON, "",
       "error: decode response: default (code 500): decode application/problem+json: decode ErrorModel: unexpected "
       "end of input at offset 0, want object"},
      {"FleetsEnrollmentPasswordGet", 204, "", "",
       "error: decode response: default (code 204): parse media type: mime: no media type"},
      {"FleetsEnrollmentPasswordGet", 409, kProblemJSON, R"({"title":"t","password":"x"})",
       "error: decode response: default (code 409): decode application/problem+json: decode ErrorModel: callback: "
       "unexpected field \"password\""},
      {"FleetsEnrollmentPasswordRotate", 200, kJSON, password, "EnrollmentPasswordResponse " + password},
      {"FleetsEnrollmentPasswordRotate", 200, kJSON, R"({"enrollment_password":"pw"})",
       Dec("invalid: fleet_id (field required)")},
      {"FleetsEnrollmentPasswordRotate", 502, "text/html", "<p>bad gateway</p>",
       "error: decode response: default (code 502): unexpected Content-Type: text/html"},
      {"FleetsSessions", 200, kJSON, "[" + kMachine + "," + kMachine + "]",
       "FleetsSessionsOKApplicationJSON [" + kMachine + "," + kMachine + "]"},
      {"FleetsSessions", 200, kJSON, "null", "FleetsSessionsOKApplicationJSON null"},
      {"FleetsSessions", 200, kJSON, "[]", "FleetsSessionsOKApplicationJSON []"},
      {"FleetsSessions", 200, kJSON, R"({"sessions":[]})", Dec("alias: unexpected object at offset 0, want array")},
      {"FleetsSessions", 200, kJSON, "[" + kMachine + R"(,{"connected":true}])",
       Dec("alias: callback: invalid: display_name (field required), fleet_id (field required), last_seen_at (field "
           "required), machine_id (field required), portable_name (field required), requires_pin (field required), "
           "unread (field required)")},
      {"FleetsSessions", 200, kJSON, "[" + kMachine.substr(0, kMachine.size() - 1) + R"(,"cpu_percent":"1"}])",
       Dec("alias: callback: decode MachineListItem: callback: decode field \"cpu_percent\": unexpected string at "
           "offset 155, want number")},
      {"FleetsSessions", 200, kJSON, "[] []", Dec("unexpected trailing data")},
  };
  // Each fleet operation also gets a Default row for eight more statuses, including 201 and 404,
  // since everything but its own success is the default answer.
  for (const char* op : {"FleetsEnrollmentPasswordClear", "FleetsEnrollmentPasswordGet",
                         "FleetsEnrollmentPasswordRotate", "FleetsSessions"})
    for (int status : {201, 400, 401, 403, 404, 409, 500, 503}) rows.push_back(Default(op, status));
  return rows;
}

// Gathers every operation's rows, then appends the generated rows for the operations without a
// default answer.
std::vector<ResultRow> Rows() {
  std::vector<ResultRow> rows;
  // Each part function returns a fresh vector, so its rows are moved out rather than copied.
  for (auto part : {FleetSearchRows, MachineSearchRows, SessionSearchRows, ProbeRows, FleetRows})
    for (auto& row : part()) rows.push_back(std::move(row));

  // Reason suffixes appended to the operation name to form the declared variant's name, e.g.
  // AdminMachineFileSearch with 404 gives AdminMachineFileSearchNotFound. reasons.at throws if a
  // declared status is missing here.
  const std::map<int, std::string> reasons = {
      {400, "BadRequest"},          {401, "Unauthorized"},        {403, "Forbidden"},
      {404, "NotFound"},            {413, "RequestEntityTooLarge"}, {422, "UnprocessableEntity"},
      {429, "TooManyRequests"},     {500, "InternalServerError"}, {501, "NotImplemented"},
      {503, "ServiceUnavailable"},
  };
  // The operations without a default answer: each declared error status gives
  // its own record, everything else fails, other successes included.
  const std::vector<std::pair<std::string, std::vector<int>>> declared = {
      {"AdminFleetFileSearch", {400, 401, 403, 413, 422, 429, 500, 503}},
      {"AdminMachineFileSearch", {400, 401, 403, 404, 413, 422, 429, 500, 503}},
      {"AdminSessionSearch", {400, 401, 403, 413, 422, 429, 500, 503}},
      {"FleetPubsubRoundtrip", {400, 422, 500, 501}},
  };
  // Every declared status gets a Declared row. 201, 204, 409 and 502 are undeclared for all four
  // operations, so each gives the unexpected-status error.
  for (const auto& [op, statuses] : declared) {
    for (int status : statuses) rows.push_back(Declared(op, status, op + reasons.at(status)));
    for (int status : {201, 204, 409, 502}) rows.push_back(Unexpected(op, status));
  }
  // 404 is undeclared for the fleet and session searches, while the machine search declares it.
  for (const char* op : {"AdminFleetFileSearch", "AdminSessionSearch"}) rows.push_back(Unexpected(op, 404));
  // The probe declares only 400, 422, 500 and 501, so these five statuses are unexpected for it.
  for (int status : {401, 403, 404, 429, 503}) rows.push_back(Unexpected("FleetPubsubRoundtrip", status));
  // 501 is undeclared for the machine search; this row also passes text/html as its Content-Type.
  rows.push_back(Unexpected("AdminMachineFileSearch", 501, "text/html"));
  return rows;
}

// Runs every row against every operation.
TEST(Results, EveryOperationAndStatus) { apitest::ExpectResults(Operations(), Rows()); }

// HTTP gives a 204 no body, so the decoder alone shows that it reads neither
// the body nor the media type of one.
TEST(Results, ClearedAnswerIsNotRead) {
  // Includes a Content-Type that cannot be parsed, which must not matter for a 204.
  for (const char* content_type : {"", "text/html", "not a media type"}) {
    // The body holds invalid JSON, so any attempt to decode it would fail and show up in the
    // result.
    auto body = std::make_unique<testing::ScriptedBody>(std::vector<std::string>{"{broken"});
    // A raw pointer is kept before ownership moves into the response, so the read count can still
    // be checked; it stays valid while resp lives in this iteration.
    const testing::ScriptedBody* seen = body.get();
    rt::Response resp = testing::MakeResponse(204, content_type, std::move(body));
    EXPECT_EQ(Describe(decodeFleetsEnrollmentPasswordClearResponse(resp)), "FleetsEnrollmentPasswordClearNoContent")
        << content_type;
    // Zero bytes consumed shows the decoder never touched the body.
    EXPECT_EQ(seen->consumed(), 0u) << content_type;
  }
}

}  // namespace
}  // namespace trelm::generated::fleetapi
