#include "harness.h"

namespace trelm::generated::projectsapi {
namespace {

const std::multimap<std::string, std::string> kPinHeader = {{"X-Machine-Pin", kPin}};

ProjectFindingDispositionSetRequest Disposition() {
  ProjectFindingDispositionSetRequest r;
  r.ExpectedRevision = 3;
  r.State = ProjectFindingDispositionSetRequestStateIgnored;
  return r;
}

ProjectHealthRunRequest Run() {
  ProjectHealthRunRequest r;
  r.Force = OptBool(false);
  r.ProjectRootID = "p1";
  return r;
}

}  // namespace

// Bodies go out unvalidated: the empty path of the track request is below
// its minimum length.
const std::vector<OperationCase>& Operations() {
  static const std::vector<OperationCase> ops = {
      {"ProjectFindingDispositionSet", "project_finding_disposition_set", "PATCH",
       "/api/admin/machines/m1/projects/p1/health/j1/findings/sha:ab=c%3F%23", true,
       R"({"expected_revision":3,"state":"ignored"})",
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.ProjectFindingDispositionSet(
             ctx, Disposition(), ProjectFindingDispositionSetParams{"m1", "p1", "j1", "sha:ab=c?#", OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects/{projectId}/health/{jobId}/findings/{fingerprint}"},
      {"ProjectHealthCancel", "project_health_cancel", "DELETE", "/api/admin/machines/m1/projects/p1/health/j%201",
       true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.ProjectHealthCancel(ctx, ProjectHealthCancelParams{"m1", "p1", "j 1", OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects/{projectId}/health/{jobId}"},
      {"ProjectHealthGet", "project_health_get", "GET", "/api/admin/machines/m1/projects/a%2Fb%20c/health?job_id=a+b%2Fc",
       true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         return Describe(
             c.ProjectHealthGet(ctx, ProjectHealthGetParams{"m1", "a/b c", OptString("a b/c"), OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects/{projectId}/health"},
      {"ProjectHealthRun", "project_health_run", "POST", "/api/admin/machines/mac%201/projects/health", true,
       R"({"force":false,"project_root_id":"p1"})",
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.ProjectHealthRun(ctx, Run(), ProjectHealthRunParams{"mac 1", OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects/health"},
      {"ProjectsList", "projects_list", "GET", "/api/admin/machines/mac%201/projects", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.ProjectsList(ctx, ProjectsListParams{"mac 1", OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects"},
      {"ProjectsRename", "projects_rename", "PATCH", "/api/admin/machines/m1/projects/p1", true,
       R"({"custom_name":"My \"app\""})",
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.ProjectsRename(ctx, ProjectRootRenameRequest{"My \"app\""},
                                          ProjectsRenameParams{"m1", "p1", OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects/{projectId}"},
      {"ProjectsTrack", "projects_track", "POST", "/api/admin/machines/m1/projects", true, R"({"path":""})",
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.ProjectsTrack(ctx, ProjectRootTrackRequest{""}, ProjectsTrackParams{"m1", OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects"},
      {"ProjectsUntrack", "projects_untrack", "DELETE", "/api/admin/machines/m/projects/p%2F7", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.ProjectsUntrack(ctx, ProjectsUntrackParams{"m", "p/7", OptString(kPin)}));
       },
       kPinHeader, "/api/admin/machines/{id}/projects/{projectId}"},
  };
  return ops;
}

}  // namespace trelm::generated::projectsapi
