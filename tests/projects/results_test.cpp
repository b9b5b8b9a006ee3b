// What each operation makes of each answer: the declared statuses give their
// variants, every other status an error (no operation of the area has a
// default answer), with the exact error texts; a job answer is validated.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::projectsapi {
namespace {

// Keys in an arbitrary input order; kRootOut is the same root as the client writes it, with its
// keys sorted.
constexpr char kRoot[] =
    R"({"root_url":"file:///src/app","path":"/src/app","machine_connected":false,"id":"p1","display_name":"app"})";
constexpr char kRootOut[] =
    R"({"display_name":"app","id":"p1","machine_connected":false,"path":"/src/app","root_url":"file:///src/app"})";

// The revision goes last so extra follows it; extra may repeat a key and the later value wins,
// which is how the cancel row's state becomes cancelled.
std::string Job(std::string_view revision, std::string_view extra = "") {
  return R"({"state":"done","project_root_id":"p1","machine_connected":true,"id":"j1","findings":[],)"
         R"("disposition_revision":)" +
         std::string(revision) + std::string(extra) + "}";
}
// The expected Describe text for a decoded job: the variant's type name, a space, then its JSON
// with sorted keys.
std::string JobOut(std::string_view revision) {
  return R"(ProjectHealthJobView {"disposition_revision":)" + std::string(revision) +
         R"(,"findings":[],"id":"j1","machine_connected":true,"project_root_id":"p1","state":"done"})";
}

// The statuses each operation declares; the success status first.
const apitest::StatusTable kDeclared = {
    {"ProjectsList", {200, 403, 422, 500, 501, 503}},
    {"ProjectsTrack", {200, 400, 403, 404, 422, 429, 500, 501, 503}},
    {"ProjectsRename", {200, 400, 403, 404, 422, 429, 500, 501, 503}},
    {"ProjectsUntrack", {200, 403, 422, 429, 500, 501, 503}},
    {"ProjectHealthRun", {202, 400, 403, 409, 422, 424, 429, 500, 501, 503}},
    {"ProjectHealthGet", {200, 403, 404, 422, 500, 501, 503}},
    {"ProjectHealthCancel", {200, 403, 404, 409, 422, 500, 501, 503}},
    {"ProjectFindingDispositionSet", {200, 400, 403, 404, 409, 422, 500, 501, 503}},
};

std::vector<ResultRow> Answers() {
  // Each row is operation, HTTP status, Content-Type, body and expected Describe text. The media
  // type is matched case-insensitively and a charset parameter is accepted; trailing whitespace is
  // allowed but a second value is an error. Success statuses need application/json and error
  // statuses application/problem+json, and a problem's status field is kept even when it differs
  // from the HTTP status. A decoded job is then validated, so revision -1 is refused while
  // 9223372036854775807, the largest int64, passes.
  std::vector<ResultRow> rows = {
      {"ProjectsList", 200, "Application/JSON; charset=utf-8", std::string(R"({"projects":[)") + kRoot + "]}",
       std::string(R"(ProjectRootListView {"projects":[)") + kRootOut + "]}"},
      {"ProjectsList", 200, kJSON, R"({"projects":null})", R"(ProjectRootListView {"projects":null})"},
      {"ProjectsList", 200, kJSON, R"({"projects":[]})" "\n  ", R"(ProjectRootListView {"projects":[]})"},
      {"ProjectsList", 200, kJSON, R"({"projects":[]}{})",
       "error: decode response: decode application/json: unexpected trailing data"},
      {"ProjectsList", 200, kProblemJSON, R"({"projects":[]})",
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"ProjectsList", 200, "", "", "error: decode response: parse media type: mime: no media type"},
      {"ProjectsList", 403, kJSON, apitest::ProblemBody(403),
       "error: decode response: unexpected Content-Type: application/json"},
      {"ProjectsList", 403, kProblemJSON, R"({"status":500})",
       R"(ProjectsListForbidden {"status":500,"type":"about:blank"})"},
      {"ProjectsTrack", 200, kJSON, kRoot, std::string("ProjectRootView ") + kRootOut},
      {"ProjectsTrack", 400, kProblemJSON, R"({"errors":[{"location":"body.path","value":""}]})",
       R"(ProjectsTrackBadRequest {"errors":[{"location":"body.path","value":""}],"type":"about:blank"})"},
      {"ProjectsRename", 200, kJSON,
       R"({"display_name":"d","id":"p","machine_connected":true,"path":"/","root_url":"u","custom_name":"",)"
       R"("created_at":"c","last_seen_at":"l","observed_at":"o"})",
       R"(ProjectRootView {"created_at":"c","custom_name":"","display_name":"d","id":"p","last_seen_at":"l",)"
       R"("machine_connected":true,"observed_at":"o","path":"/","root_url":"u"})"},
      {"ProjectsRename", 200, kJSON, R"({"id":"p","owner":"x"})",
       "error: decode response: decode application/json: decode ProjectRootView: callback: unexpected field "
       "\"owner\""},
      {"ProjectsUntrack", 200, kJSON, R"({"removed":false})", R"(ProjectRootUntrackView {"removed":false})"},
      {"ProjectsUntrack", 422, kProblemJSON, "{}", R"(ProjectsUntrackUnprocessableEntity {"type":"about:blank"})"},
      {"ProjectHealthRun", 202, kJSON, Job("0"), JobOut("0")},
      {"ProjectHealthRun", 202, kJSON, Job("-1"),
       "error: decode response: validate: invalid: disposition_revision (int: value -1 less than 0)"},
      {"ProjectHealthRun", 424, kProblemJSON, R"({"detail":"no agent"})",
       R"(ProjectHealthRunFailedDependency {"detail":"no agent","type":"about:blank"})"},
      {"ProjectHealthGet", 200, kJSON, Job("9223372036854775807"), JobOut("9223372036854775807")},
      {"ProjectHealthGet", 200, kJSON, "", "error: decode response: decode application/json: decode ProjectHealthJobView: unexpected end of input at "
       "offset 0, want object"},
      {"ProjectHealthCancel", 200, kJSON, Job("2", R"(,"state":"cancelled")"),
       R"(ProjectHealthJobView {"disposition_revision":2,"findings":[],"id":"j1","machine_connected":true,)"
       R"("project_root_id":"p1","state":"cancelled"})"},
      {"ProjectFindingDispositionSet", 200, kJSON, Job("4"), JobOut("4")},
      {"ProjectFindingDispositionSet", 409, kProblemJSON, R"({"errors":null,"title":"revision moved"})",
       R"(ProjectFindingDispositionSetConflict {"errors":null,"title":"revision moved","type":"about:blank"})"},
  };
  // Rows built from kDeclared are added to these hand-written ones before the table is returned.
  AddStatusTable(rows, kDeclared);
  return rows;
}

// Runs every row of Answers through the operations that Operations returns.
TEST(Results, EveryOperationAndStatus) { apitest::ExpectResults(Operations(), Answers()); }

}  // namespace
}  // namespace trelm::generated::projectsapi
