// What each skills operation makes of each answer: its success status and its
// documented error statuses give their variants, every other status (401
// and the success statuses of other operations included) is an error, with
// the exact error texts; and the two-step install, linked by the token only.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "harness.h"

namespace trelm::generated::skillsapi {
namespace {

using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::ProblemBody;
using apitest::ResultRow;
using apitest::Unexpected;

constexpr char kSnapshot[] = R"({"skills":null,"capabilities":{"uninstall":false,"install":true}})";
constexpr char kSnapshotOut[] = R"(SkillSnapshot {"capabilities":{"install":true,"uninstall":false},"skills":null})";
constexpr char kDetail[] =
    R"({"version":"","user_invocable":true,"trust":"t","origin":"","name":"","model_invocable":false,)"
    R"("integrity":"i","description":"d","body":"b"})";
constexpr char kDetailOut[] =
    R"(SkillDetail {"body":"b","description":"d","integrity":"i","model_invocable":false,"name":"","origin":"",)"
    R"("trust":"t","user_invocable":true,"version":""})";
constexpr char kSummary[] = R"({"description":"d","integrity":"i","name":"n","origin":"o","trust":"t","version":"v"})";
constexpr char kProject[] =
    R"({"commands":null,"description":"d","document":"","id":"p1","kind":"tool","name":"n","revision":"r1",)"
    R"("updated_at":"u","version":"v"})";
constexpr char kPack[] = R"({"archive_digest":"","digest":"","files":null,"size":-1})";

// A project whose report holds a snapshot with the given "commands" member.
std::string ProjectWithCommands(const std::string& commands) {
  return R"({"commands":[],"description":"d","document":"","id":"p1","kind":"tool","name":"n","report":{"issues":[],)"
         R"("snapshot":{)" +
         commands +
         R"("project":{"description":"","kind":"","name":"","root":"/r","version":""}},)"
         R"("strict":true,"valid":false},"revision":"r1","updated_at":"u","version":"v"})";
}

// The documented error statuses of each operation.
const std::vector<std::pair<std::string, std::vector<int>>>& DeclaredErrors() {
  static const std::vector<std::pair<std::string, std::vector<int>>> declared = {
      {"SkillsList", {500, 503}},
      {"SkillsDetail", {404, 422, 500, 503}},
      {"SkillsCatalogueInstallPrepare", {400, 413, 422, 500, 503}},
      {"SkillsCatalogueInstallCommit", {400, 413, 422, 500, 503}},
      {"SkillsUninstall", {400, 404, 422, 500, 503}},
      {"AgentsSkillsFolderReveal", {400, 403, 404, 422, 500, 503}},
      {"SkillAuthoringCapabilities", {403, 500, 503}},
      {"SkillAuthoringProjectsList", {403, 500, 503}},
      {"SkillAuthoringProjectsCreate", {400, 403, 409, 413, 422, 429, 500, 503}},
      {"SkillAuthoringProjectsGet", {403, 404, 422, 500, 503}},
      {"SkillAuthoringProjectsCheck", {403, 404, 422, 429, 500, 503}},
      {"SkillAuthoringInstructionsUpdate", {400, 403, 404, 409, 413, 422, 429, 500, 503}},
      {"SkillAuthoringProjectsPack", {400, 403, 404, 409, 422, 429, 500, 503}},
      {"SkillAuthoringProjectsPublish", {400, 403, 404, 409, 422, 429, 500, 503}},
  };
  return declared;
}

std::vector<ResultRow> Rows() {
  const std::string project = std::string("SkillAuthoringProject ") + kProject;
  std::vector<ResultRow> rows = {
      // Catalogue.
      {"SkillsList", 200, kJSON, kSnapshot, kSnapshotOut},
      {"SkillsList", 200, "application/json; charset=utf-8", kSnapshot, kSnapshotOut},
      {"SkillsList", 200, kJSON, std::string(kSnapshot) + " " + kSnapshot,
       "error: decode response: decode application/json: unexpected trailing data"},
      {"SkillsList", 200, kJSON, R"({"skills":[]})",
       "error: decode response: decode application/json: invalid: capabilities (field required)"},
      Unexpected("SkillsList", 404),
      Unexpected("SkillsList", 204),
      {"SkillsDetail", 200, kJSON, kDetail, kDetailOut},
      {"SkillsDetail", 200, kJSON,
       R"({"body":"b","description":"d","integrity":"i","model_invocable":true,"name":"n","origin":"o",)"
       R"("user_invocable":true,"version":"v"})",
       "error: decode response: decode application/json: invalid: trust (field required)"},
      {"SkillsDetail", 200, kProblemJSON, kDetail,
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"SkillsDetail", 404, kJSON, ProblemBody(404),
       "error: decode response: unexpected Content-Type: application/json"},
      {"SkillsDetail", 422, kProblemJSON, R"({"status":404})",
       R"(SkillsDetailUnprocessableEntity {"status":404,"type":"about:blank"})"},
      Unexpected("SkillsDetail", 400),
      Unexpected("SkillsDetail", 204),
      {"SkillsCatalogueInstallPrepare", 200, kJSON,
       std::string(R"({"expires_at":"","files":null,"manifest_digest":"m","preparation_token":"","skill":)") +
           kSummary + "}",
       std::string(R"(SkillInstallPreparation {"expires_at":"","files":null,"manifest_digest":"m",)"
                   R"("preparation_token":"","skill":)") +
           kSummary + "}"},
      {"SkillsCatalogueInstallPrepare", 200, kJSON,
       R"({"expires_at":"","files":[],"manifest_digest":"m","preparation_token":"","skill":null})",
       "error: decode response: decode application/json: decode SkillInstallPreparation: callback: decode field "
       "\"skill\": decode SkillSummary: unexpected null at offset 81, want object"},
      {"SkillsCatalogueInstallCommit", 200, kJSON, kDetail, kDetailOut},
      Unexpected("SkillsCatalogueInstallCommit", 201),
      // A 204 is judged by its status alone: its type is not looked at (for
      // one with a body, see below).
      {"SkillsUninstall", 204, "", "", "SkillsUninstallNoContent"},
      {"SkillsUninstall", 204, "text/plain", "", "SkillsUninstallNoContent"},
      Unexpected("SkillsUninstall", 200),
      {"AgentsSkillsFolderReveal", 204, kProblemJSON, "", "AgentsSkillsFolderRevealNoContent"},
      Unexpected("AgentsSkillsFolderReveal", 200),
      Unexpected("AgentsSkillsFolderReveal", 413),
      {"AgentsSkillsFolderReveal", 500, kJSON, ProblemBody(500),
       "error: decode response: unexpected Content-Type: application/json"},
      {"AgentsSkillsFolderReveal", 403, "", "", "error: decode response: parse media type: mime: no media type"},
      // Authoring.
      {"SkillAuthoringCapabilities", 200, kJSON,
       R"({"available":false,"check":false,"edit":false,"kinds":[],"max_document_bytes":-1,"pack":false,)"
       R"("publish":false,"test":false})",
       R"(SkillAuthoringCapabilities {"available":false,"check":false,"edit":false,"kinds":[],)"
       R"("max_document_bytes":-1,"pack":false,"publish":false,"test":false})"},
      {"SkillAuthoringCapabilities", 403, kJSON, ProblemBody(403),
       "error: decode response: unexpected Content-Type: application/json"},
      Unexpected("SkillAuthoringCapabilities", 404),
      Unexpected("SkillAuthoringCapabilities", 429),
      {"SkillAuthoringProjectsList", 200, kJSON, R"({"projects":null})", R"(SkillAuthoringListView {"projects":null})"},
      {"SkillAuthoringProjectsList", 200, kJSON, R"({"projects":[{"id":"p1","name":"n"}]})",
       "error: decode response: decode application/json: decode SkillAuthoringListView: callback: decode field "
       "\"projects\": callback: invalid: description (field required), kind (field required), updated_at (field "
       "required), version (field required)"},
      Unexpected("SkillAuthoringProjectsList", 422),
      // Creating answers 201 and only 201.
      {"SkillAuthoringProjectsCreate", 201, kJSON, kProject, project},
      {"SkillAuthoringProjectsCreate", 200, kJSON, kProject, "error: decode response: unexpected status code: 200"},
      {"SkillAuthoringProjectsGet", 200, kJSON, std::string(kProject) + "\r\n\t ", project},
      {"SkillAuthoringProjectsGet", 200, kProblemJSON, kProject,
       "error: decode response: unexpected Content-Type: application/problem+json"},
      Unexpected("SkillAuthoringProjectsGet", 201),
      Unexpected("SkillAuthoringProjectsGet", 409),
      Unexpected("SkillAuthoringProjectsGet", 429),
      // A decoded report always holds a list where it has an array, so it passes.
      {"SkillAuthoringProjectsCheck", 200, kJSON, ProjectWithCommands(R"("commands":[],)"),
       "SkillAuthoringProject " + ProjectWithCommands(R"("commands":[],)")},
      {"SkillAuthoringProjectsCheck", 200, kJSON, ProjectWithCommands(R"("commands":null,)"),
       "SkillAuthoringProject " + ProjectWithCommands(R"("commands":null,)")},
      Unexpected("SkillAuthoringProjectsCheck", 409),
      {"SkillAuthoringInstructionsUpdate", 200, kJSON, ProjectWithCommands(""),
       "SkillAuthoringProject " + ProjectWithCommands("")},
      {"SkillAuthoringInstructionsUpdate", 409, kProblemJSON, R"({"title":"stale","code":"rev"})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      {"SkillAuthoringProjectsPack", 200, kJSON, kPack, std::string("SkillAuthoringPackResult ") + kPack},
      {"SkillAuthoringProjectsPack", 200, kJSON,
       R"({"archive_digest":"a","digest":"d","files":[{"mode":"0644","path":"SKILL.md","size":3}],"size":3})",
       "error: decode response: decode application/json: decode SkillAuthoringPackResult: callback: decode field "
       "\"files\": callback: invalid: sha256 (field required)"},
      Unexpected("SkillAuthoringProjectsPack", 201),
      Unexpected("SkillAuthoringProjectsPack", 204),
      Unexpected("SkillAuthoringProjectsPack", 413),
      // A publish answer that reports a failure in its fields is still a result.
      {"SkillAuthoringProjectsPublish", 200, kJSON,
       R"({"state":"failed","version":"v","release_id":"","skill_slug":"s","next_action":"retry",)"
       R"("error_detail":"quota","error_code":"E_QUOTA"})",
       R"(SkillAuthoringPublishResult {"error_code":"E_QUOTA","error_detail":"quota","next_action":"retry",)"
       R"("release_id":"","skill_slug":"s","state":"failed","version":"v"})"},
      {"SkillAuthoringProjectsPublish", 200, kJSON,
       R"({"next_action":"n","release_id":"r","skill_slug":"s","version":"v"})",
       "error: decode response: decode application/json: invalid: state (field required)"},
      Unexpected("SkillAuthoringProjectsPublish", 413),
  };
  // 401 is documented by no operation, although all of them send the bearer credential.
  for (const auto& op : Operations()) rows.push_back(Unexpected(op.name, 401));
  apitest::AddDeclared(rows, DeclaredErrors());
  return rows;
}

TEST(Results, EveryOperationAndStatus) {
  size_t declared = 0;
  for (const auto& [op, statuses] : DeclaredErrors()) declared += statuses.size();
  EXPECT_EQ(declared, 77u);
  apitest::ExpectResults(Operations(), Rows());
}

// A body after a 204 would be read as the start of the next answer on the
// same connection, so each of these cases has a stub of its own.
TEST(Results, NoContentIgnoresTypeAndBody) {
  for (const char* op : {"SkillsUninstall", "AgentsSkillsFolderReveal"}) {
    for (const char* type : {"text/plain", kProblemJSON}) {
      StubClient f;
      f.stub.OnAny([&](const testing::RecordedRequest&) {
        return testing::Reply{204, {{"Content-Type", type}}, "{not json", nullptr, nullptr};
      });
      EXPECT_EQ(OperationNamed(op).call(*f.client, Bounded()), std::string(op) + "NoContent") << op << " " << type;
    }
  }
}

// The preparation's token is all that links the two calls: the caller takes
// it from the first answer and sends it back in the second body.
TEST(Results, InstallIsPreparedThenCommittedWithTheToken) {
  StubClient f;
  f.stub.On("POST", "/api/skills/install/prepare",
            testing::Reply{200,
                           {{"Content-Type", kJSON}},
                           std::string(R"({"expires_at":"2026-12-13T18:00:00Z","files":["SKILL.md","bin/run"],)"
                                       R"("manifest_digest":"sha256:ab12","preparation_token":"prep-1",)"
                                       R"("skill":)") +
                               kSummary + "}",
                           nullptr,
                           nullptr});
  f.stub.On("POST", "/api/skills/install/commit",
            testing::Reply{200, {{"Content-Type", kJSON}}, kDetail, nullptr, nullptr});

  SkillCatalogueRef ref;
  ref.CatalogueID = "official";
  ref.ManifestDigest = "sha256:ab12";
  ref.Slug = "pdf-tools";
  ref.Version = "1.2.0";
  auto prepared = f.client->SkillsCatalogueInstallPrepare(Bounded(), ref);
  ASSERT_TRUE(prepared.ok()) << prepared.error().Text();
  const auto* prep = std::get_if<SkillInstallPreparation>(&*prepared);
  ASSERT_NE(prep, nullptr) << Describe(prepared);
  EXPECT_EQ(prep->GetFiles(), (std::vector<std::string>{"SKILL.md", "bin/run"}));
  EXPECT_EQ(prep->GetSkill().GetName(), "n");

  SkillCommitRequest commit;
  commit.SetPreparationToken(prep->GetPreparationToken());
  auto committed = f.client->SkillsCatalogueInstallCommit(Bounded(), commit);
  EXPECT_EQ(Describe(committed), kDetailOut);

  const auto sent = f.stub.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body,
            R"({"catalogue_id":"official","manifest_digest":"sha256:ab12","slug":"pdf-tools","version":"1.2.0"})");
  EXPECT_EQ(sent[1].target, "/api/skills/install/commit");
  EXPECT_EQ(sent[1].body, R"({"preparation_token":"prep-1"})");
}

}  // namespace
}  // namespace trelm::generated::skillsapi
