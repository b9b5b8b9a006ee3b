// The catalogue records: required keys (also inside list elements and nested
// records), the nullable lists, the dependency map with its optional wrapper,
// and the folder scope that keeps any text but validates against its list.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::skillsapi {
namespace {

using apitest::RoundTrip;

// A detail with its required keys empty or false and `dependencies` (the
// member with its comma, or nothing) in its place.
std::string Detail(const std::string& dependencies) {
  // Keys are in ascending byte order, and the dependencies member lands between "body" and
  // "description". So Detail("") or any valid member reads back as the identical text, and one
  // call gives both input and expected output.
  return R"({"body":"",)" + dependencies +
         R"("description":"","integrity":"","model_invocable":false,"name":"","origin":"","trust":"",)"
         R"("user_invocable":false,"version":""})";
}

// Missing required keys are listed together in key order, joined by commas. Null capabilities fail
// during decoding, absent ones after it. reason_code is written only when it was read. source_url,
// an unlisted scope and a negative file size are kept as read. SkillDetail takes "context" without
// complaint, while a commit request refuses a key it does not know.
TEST(CatalogueRecords, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    // A function pointer, so one table can mix SkillSnapshot, SkillDetail, FileRecord and the
    // other records.
    std::string (*run)(std::string_view);
    std::string json, want;
  } cases[] = {
      {"snapshot, null skills", RoundTrip<SkillSnapshot>,
       R"({"skills":null,"capabilities":{"uninstall":false,"install":true}})",
       R"({"capabilities":{"install":true,"uninstall":false},"skills":null})"},
      {"snapshot, empty skills", RoundTrip<SkillSnapshot>,
       R"({"capabilities":{"install":false,"reason_code":"","uninstall":false},"skills":[]})",
       R"({"capabilities":{"install":false,"reason_code":"","uninstall":false},"skills":[]})"},
      {"snapshot without capabilities", RoundTrip<SkillSnapshot>, R"({"skills":[]})",
       "error: invalid: capabilities (field required)"},
      {"snapshot, null capabilities", RoundTrip<SkillSnapshot>, R"({"capabilities":null,"skills":[]})",
       "error: decode SkillSnapshot: callback: decode field \"capabilities\": decode SkillCapabilities: unexpected "
       "null at offset 16, want object"},
      {"snapshot, a skill with a name only", RoundTrip<SkillSnapshot>,
       R"({"capabilities":{"install":true,"uninstall":true},"skills":[{"name":"n"}]})",
       "error: decode SkillSnapshot: callback: decode field \"skills\": callback: invalid: description (field "
       "required), integrity (field required), origin (field required), trust (field required), version (field "
       "required)"},
      {"capabilities without uninstall", RoundTrip<SkillCapabilities>, R"({"install":true})",
       "error: invalid: uninstall (field required)"},
      {"summary with every key, out of order", RoundTrip<SkillSummary>,
       R"({"version":"1","updated_at":"u","trust":"t","source_url":"not a url","source_type":"git","origin":"o",)"
       R"("name":"n","integrity":"i","installed_at":"","description":"d","catalogue_version":"cv",)"
       R"("catalogue_slug":"cs"})",
       R"({"catalogue_slug":"cs","catalogue_version":"cv","description":"d","installed_at":"","integrity":"i",)"
       R"("name":"n","origin":"o","source_type":"git","source_url":"not a url","trust":"t","updated_at":"u",)"
       R"("version":"1"})"},
      {"detail, both flags false, no optional keys", RoundTrip<SkillDetail>, Detail(""), Detail("")},
      {"detail, nine keys missing", RoundTrip<SkillDetail>, R"({"context":"c"})",
       "error: invalid: body (field required), description (field required), integrity (field required), "
       "model_invocable (field required), name (field required), origin (field required), trust (field required), "
       "user_invocable (field required), version (field required)"},
      {"detail, a flag as text", RoundTrip<SkillDetail>, R"({"model_invocable":"no"})",
       "error: decode SkillDetail: callback: decode field \"model_invocable\": unexpected string at offset 19, want "
       "bool"},
      {"catalogue reference, empty", RoundTrip<SkillCatalogueRef>, "{}",
       "error: invalid: catalogue_id (field required), manifest_digest (field required), slug (field required), "
       "version (field required)"},
      {"commit request, empty token", RoundTrip<SkillCommitRequest>, R"({"preparation_token":""})",
       R"({"preparation_token":""})"},
      {"commit request with a key beyond its one", RoundTrip<SkillCommitRequest>,
       R"({"preparation_token":"","extra":1})",
       "error: decode SkillCommitRequest: callback: unexpected field \"extra\""},
      {"preparation, null files", RoundTrip<SkillInstallPreparation>,
       R"({"expires_at":"","files":null,"manifest_digest":"","preparation_token":"","skill":{"description":"",)"
       R"("integrity":"","name":"","origin":"","trust":"","version":""}})",
       R"({"expires_at":"","files":null,"manifest_digest":"","preparation_token":"","skill":{"description":"",)"
       R"("integrity":"","name":"","origin":"","trust":"","version":""}})"},
      {"preparation, a null file", RoundTrip<SkillInstallPreparation>, R"({"files":["a",null]})",
       "error: decode SkillInstallPreparation: callback: decode field \"files\": callback: unexpected null at offset "
       "14, want string"},
      {"preparation, skill without trust", RoundTrip<SkillInstallPreparation>,
       R"({"skill":{"description":"","integrity":"","name":"","origin":"","version":""}})",
       "error: decode SkillInstallPreparation: callback: decode field \"skill\": invalid: trust (field required)"},
      {"reveal body, empty", RoundTrip<AgentSkillsFolderRevealBody>, "{}", "{}"},
      {"reveal body, listed scope", RoundTrip<AgentSkillsFolderRevealBody>, R"({"scope":"project"})",
       R"({"scope":"project"})"},
      {"reveal body, scope outside the list", RoundTrip<AgentSkillsFolderRevealBody>, R"({"scope":"global"})",
       R"({"scope":"global"})"},
      {"reveal body, null scope", RoundTrip<AgentSkillsFolderRevealBody>, R"({"scope":null})",
       "error: decode AgentSkillsFolderRevealBody: callback: decode field \"scope\": unexpected null at offset 9, "
       "want string"},
      {"reveal body, numeric scope", RoundTrip<AgentSkillsFolderRevealBody>, R"({"scope":1})",
       "error: decode AgentSkillsFolderRevealBody: callback: decode field \"scope\": unexpected number at offset 9, "
       "want string"},
      {"file record, negative size", RoundTrip<FileRecord>, R"({"size":-1,"sha256":"","path":"p","mode":"0755"})",
       R"({"mode":"0755","path":"p","sha256":"","size":-1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

// Each case gives only the dependencies member, and Detail wraps it for reading. Offsets count
// across the whole detail: 26 is the byte right after "dependencies":, and 39 is where 2 starts in
// {"a":"1","b":2}.
TEST(Dependencies, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    std::string dependencies, want;
  } cases[] = {
      {"empty map", R"("dependencies":{},)", Detail(R"("dependencies":{},)")},
      {"a key given twice keeps the later value", R"("dependencies":{"a":"1","a":"2"},)",
       Detail(R"("dependencies":{"a":"2"},)")},
      // Entries are written in the map's own order, ascending bytes of their keys.
      {"written in key order", R"("dependencies":{"b":"1","a":"","B":"x","":"e"},)",
       Detail(R"("dependencies":{"":"e","B":"x","a":"","b":"1"},)")},
      {"free keys and values", R"("dependencies":{"pdf-tools >=1.2":"^1.2 \"q\"","é":"\n"},)",
       Detail(R"("dependencies":{"pdf-tools >=1.2":"^1.2 \"q\"","é":"\n"},)")},
      {"a value that is a number", R"("dependencies":{"a":"1","b":2},)",
       "error: decode SkillDetail: callback: decode field \"dependencies\": decode SkillDetailDependencies: "
       "callback: decode field \"b\": unexpected number at offset 39, want string"},
      {"null", R"("dependencies":null,)",
       "error: decode SkillDetail: callback: decode field \"dependencies\": decode SkillDetailDependencies: "
       "unexpected null at offset 26, want object"},
  };
  // Only the input is wrapped here; want already holds a full detail or an error text.
  for (const auto& c : cases) EXPECT_EQ(RoundTrip<SkillDetail>(Detail(c.dependencies)), c.want) << c.name;
}

// The bare map and its optional wrapper treat an existing value differently when reading, and
// SkillDetail follows the wrapper.
TEST(Dependencies, TheMapAddsToWhatItHoldsTheWrapperStartsAfresh) {
  // Starting with one entry shows whether a read adds to it or replaces it.
  SkillDetailDependencies map{{"x", "1"}};
  ASSERT_FALSE(map.UnmarshalJSON(R"({"y":"2"})"));
  // The bare map merges, keeping x from before and adding y from the text.
  EXPECT_EQ(map, (SkillDetailDependencies{{"x", "1"}, {"y", "2"}}));

  OptSkillDetailDependencies opt(SkillDetailDependencies{{"x", "1"}});
  // The optional wrapper instead starts from an empty map, so x is gone after the read.
  ASSERT_FALSE(opt.UnmarshalJSON(R"({"y":"2"})"));
  EXPECT_EQ(opt.Value, (SkillDetailDependencies{{"y", "2"}}));

  // A detail read over one that held dependencies holds the new ones only.
  SkillDetail detail;
  detail.SetDependencies(OptSkillDetailDependencies(SkillDetailDependencies{{"x", "1"}}));
  // SkillDetail reads its dependencies through the wrapper, so the old entry is replaced here too.
  ASSERT_FALSE(detail.UnmarshalJSON(Detail(R"("dependencies":{"y":"2"},)")));
  EXPECT_EQ(detail.GetDependencies().Value, (SkillDetailDependencies{{"y", "2"}}));

  const SkillDetailDependencies fallback{{"d", "1"}};
  OptSkillDetailDependencies unset;
  EXPECT_EQ(unset.MarshalJSON(), "null");
  // An unset wrapper writes null on its own, and Or hands back the fallback in its place.
  EXPECT_EQ(unset.Or(fallback), fallback);
  // A set but empty map writes {}, so set-empty and unset stay apart in the text.
  EXPECT_EQ(OptSkillDetailDependencies(SkillDetailDependencies{}).MarshalJSON(), "{}");
}

// A scope is free text with a fixed list of accepted values. Decoding and MarshalJSON keep any
// text, while Validate, MarshalText and UnmarshalText check it against the list.
TEST(FolderScope, TextFormsAndValidation) {
  // AllValues lists user, then project: the only values the checks below accept.
  auto all = AgentSkillsFolderRevealBodyScope::AllValues();
  ASSERT_EQ(all, (std::vector<AgentSkillsFolderRevealBodyScope>{AgentSkillsFolderRevealBodyScopeUser,
                                                                AgentSkillsFolderRevealBodyScopeProject}));
  EXPECT_EQ(all[0].Value, "user");
  // all holds its own elements, so this write changes only the local copy.
  all[0].Value = "changed";
  EXPECT_EQ(AgentSkillsFolderRevealBodyScope::AllValues()[0].Value, "user") << "a fresh list each time";

  // A scope can be built from any text; nothing checks it at construction.
  const AgentSkillsFolderRevealBodyScope team("team");
  EXPECT_EQ(team.Validate().Text(), "invalid value: team");
  // MarshalText refuses the unlisted text and quotes it in the error, whereas Validate shows it
  // bare.
  EXPECT_EQ(team.MarshalText().error().Text(), "invalid value: \"team\"");
  // MarshalJSON writes the unlisted text without checking it, which is why "global" survived the
  // round trip above.
  EXPECT_EQ(team.MarshalJSON(), R"("team")");
  EXPECT_FALSE(AgentSkillsFolderRevealBodyScopeProject.Validate());
  EXPECT_EQ(*AgentSkillsFolderRevealBodyScopeProject.MarshalText(), "project");

  // Starting from project shows that a refused read leaves the value as it was.
  AgentSkillsFolderRevealBodyScope scope = AgentSkillsFolderRevealBodyScopeProject;
  // Matching is exact, so "User" with a capital letter is refused.
  EXPECT_EQ(scope.UnmarshalText("User").Text(), "invalid value: \"User\"");
  EXPECT_EQ(scope, AgentSkillsFolderRevealBodyScopeProject) << "a refused text leaves the value";
  // A listed text is accepted and replaces the held value.
  EXPECT_FALSE(scope.UnmarshalText("user"));
  EXPECT_EQ(scope, AgentSkillsFolderRevealBodyScopeUser);

  EXPECT_EQ(OptAgentSkillsFolderRevealBodyScope().MarshalJSON(), "null");
  EXPECT_EQ(OptAgentSkillsFolderRevealBodyScope(AgentSkillsFolderRevealBodyScopeUser).MarshalJSON(), R"("user")");

  // Each case sets the scope on a fresh body and checks the Validate text; an empty want means no
  // error.
  struct Case {
    const char* name;
    OptAgentSkillsFolderRevealBodyScope scope;
    std::string want;
  } cases[] = {
      {"unset", {}, ""},
      {"user", AgentSkillsFolderRevealBodyScopeUser, ""},
      {"project", AgentSkillsFolderRevealBodyScopeProject, ""},
      {"outside the list", AgentSkillsFolderRevealBodyScope("global"), "invalid: scope (invalid value: global)"},
      {"empty", AgentSkillsFolderRevealBodyScope(""), "invalid: scope (invalid value: )"},
  };
  for (const auto& c : cases) {
    AgentSkillsFolderRevealBody body;
    body.SetScope(c.scope);
    // An unset scope is not checked. A set one must be in the list, and "" is not, so the empty
    // case fails with nothing after the colon, wrapped as "invalid: scope (...)".
    EXPECT_EQ(body.Validate().Text(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace trelm::generated::skillsapi
