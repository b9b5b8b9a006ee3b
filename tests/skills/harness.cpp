#include "harness.h"

#include <functional>
#include <map>

namespace trelm::generated::skillsapi {
namespace {

using apitest::Call;

// Request values. The preparation token holds "S3CRET", like the bearer
// token, so that a test can look for it in error texts and logs.
SkillCatalogueRef CatalogueRef() {
  SkillCatalogueRef r;
  r.CatalogueID = "official";
  r.ManifestDigest = "sha256:ab12";
  r.Slug = "pdf-tools";
  r.Version = "1.2.0";
  return r;
}

SkillCommitRequest Commit() {
  SkillCommitRequest r;
  r.PreparationToken = "prep-S3CRET";
  return r;
}

// A scope outside the two listed values goes out unchanged: the body is not
// validated before it is sent.
AgentSkillsFolderRevealBody RevealBody() {
  AgentSkillsFolderRevealBody r;
  r.Scope = OptAgentSkillsFolderRevealBodyScope(AgentSkillsFolderRevealBodyScope("team"));
  return r;
}

SkillAuthoringCreateRequest Create() {
  SkillAuthoringCreateRequest r;
  r.Description = "";
  r.Kind = "tool";
  r.Name = "Résumé \"helper\"";
  return r;
}

SkillAuthoringUpdateRequest Update() {
  SkillAuthoringUpdateRequest r;
  r.Content = "# Steps\n\t1. read";
  r.ExpectedRevision = "rev-7";
  return r;
}

SkillAuthoringPublishRequest Publish() {
  SkillAuthoringPublishRequest r;
  r.ExpectedRevision = "rev-8";
  r.Visibility = "unlisted";
  return r;
}

}  // namespace

const std::vector<OperationCase>& Operations() {
  static const std::vector<OperationCase> ops = {
      {"AgentsSkillsFolderReveal", "agents_skills_folder_reveal", "POST",
       "/api/agents/code%20agent/skills-folder/reveal", true, R"({"scope":"team"})",
       Call(&Client::AgentsSkillsFolderReveal, RevealBody(), AgentsSkillsFolderRevealParams{"code agent"})},
      {"SkillAuthoringCapabilities", "skill_authoring_capabilities", "GET", "/api/skill-authoring/capabilities", true,
       std::nullopt, Call(&Client::SkillAuthoringCapabilities)},
      {"SkillAuthoringInstructionsUpdate", "skill_authoring_instructions_update", "PUT",
       "/api/skill-authoring/projects/p1/instructions", true,
       R"({"content":"# Steps\n\t1. read","expected_revision":"rev-7"})",
       Call(&Client::SkillAuthoringInstructionsUpdate, Update(), SkillAuthoringInstructionsUpdateParams{"p1"})},
      {"SkillAuthoringProjectsCheck", "skill_authoring_projects_check", "POST",
       "/api/skill-authoring/projects/p1/check", true, std::nullopt,
       Call(&Client::SkillAuthoringProjectsCheck, SkillAuthoringProjectsCheckParams{"p1"})},
      {"SkillAuthoringProjectsCreate", "skill_authoring_projects_create", "POST", "/api/skill-authoring/projects", true,
       "{\"description\":\"\",\"kind\":\"tool\",\"name\":\"R\xC3\xA9sum\xC3\xA9 \\\"helper\\\"\"}",
       Call(&Client::SkillAuthoringProjectsCreate, Create())},
      {"SkillAuthoringProjectsGet", "skill_authoring_projects_get", "GET",
       "/api/skill-authoring/projects/a$&+:=@~.b%3Bc%2Cd", true, std::nullopt,
       Call(&Client::SkillAuthoringProjectsGet, SkillAuthoringProjectsGetParams{"a$&+:=@~.b;c,d"})},
      {"SkillAuthoringProjectsList", "skill_authoring_projects_list", "GET", "/api/skill-authoring/projects", true,
       std::nullopt, Call(&Client::SkillAuthoringProjectsList)},
      {"SkillAuthoringProjectsPack", "skill_authoring_projects_pack", "POST",
       "/api/skill-authoring/projects/p%2F1%20/pack", true, R"({"expected_revision":""})",
       Call(&Client::SkillAuthoringProjectsPack, SkillAuthoringPackRequest{""},
            SkillAuthoringProjectsPackParams{"p/1 "})},
      {"SkillAuthoringProjectsPublish", "skill_authoring_projects_publish", "POST",
       "/api/skill-authoring/projects/p1/publish", true, R"({"expected_revision":"rev-8","visibility":"unlisted"})",
       Call(&Client::SkillAuthoringProjectsPublish, Publish(), SkillAuthoringProjectsPublishParams{"p1"})},
      {"SkillsCatalogueInstallCommit", "skills_catalogue_install_commit", "POST", "/api/skills/install/commit", true,
       R"({"preparation_token":"prep-S3CRET"})", Call(&Client::SkillsCatalogueInstallCommit, Commit())},
      {"SkillsCatalogueInstallPrepare", "skills_catalogue_install_prepare", "POST", "/api/skills/install/prepare", true,
       R"({"catalogue_id":"official","manifest_digest":"sha256:ab12","slug":"pdf-tools","version":"1.2.0"})",
       Call(&Client::SkillsCatalogueInstallPrepare, CatalogueRef())},
      {"SkillsDetail", "skills_detail", "GET", "/api/skills/a%2Fb%20c", true, std::nullopt,
       Call(&Client::SkillsDetail, SkillsDetailParams{"a/b c"})},
      {"SkillsList", "skills_list", "GET", "/api/skills", true, std::nullopt, Call(&Client::SkillsList)},
      {"SkillsUninstall", "skills_uninstall", "DELETE", "/api/skills/%C3%A9%3F%23%25", true, std::nullopt,
       Call(&Client::SkillsUninstall, SkillsUninstallParams{"\xC3\xA9?#%"})},
  };
  return ops;
}

const OperationCase& OperationNamed(std::string_view name) { return apitest::Named(Operations(), name); }

std::string UrlTemplate(const OperationCase& op) {
  static const std::map<std::string, std::string, std::less<>> templates = {
      {"AgentsSkillsFolderReveal", "/api/agents/{agent}/skills-folder/reveal"},
      {"SkillAuthoringInstructionsUpdate", "/api/skill-authoring/projects/{projectId}/instructions"},
      {"SkillAuthoringProjectsCheck", "/api/skill-authoring/projects/{projectId}/check"},
      {"SkillAuthoringProjectsGet", "/api/skill-authoring/projects/{projectId}"},
      {"SkillAuthoringProjectsPack", "/api/skill-authoring/projects/{projectId}/pack"},
      {"SkillAuthoringProjectsPublish", "/api/skill-authoring/projects/{projectId}/publish"},
      {"SkillsDetail", "/api/skills/{name}"},
      {"SkillsUninstall", "/api/skills/{name}"},
  };
  auto it = templates.find(op.name);
  return it == templates.end() ? op.target : it->second;
}

}  // namespace trelm::generated::skillsapi
