// What each skills operation sends: method, raw target with its escaped path
// parameter, headers, the exact body bytes (none for the check, a POST
// without body), the credential and the span's names.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::skillsapi {
namespace {

TEST(Requests, EveryOperationSendsItsRequest) { apitest::ExpectEveryRequest(Operations(), UrlTemplate); }

// An empty value is neither refused nor filled in; an unset scope is an
// empty object.
TEST(Requests, EmptyValuesAreSentAsTheyAre) {
  struct Case {
    std::function<std::string(const Client&, const rt::Context&)> call;
    std::string method, target, body;
  } cases[] = {
      {apitest::Call(&Client::SkillsDetail, SkillsDetailParams{""}), "GET", "/api/skills/", ""},
      {apitest::Call(&Client::SkillsUninstall, SkillsUninstallParams{""}), "DELETE", "/api/skills/", ""},
      {apitest::Call(&Client::SkillAuthoringProjectsPack, SkillAuthoringPackRequest{"r"},
                     SkillAuthoringProjectsPackParams{""}),
       "POST", "/api/skill-authoring/projects//pack", R"({"expected_revision":"r"})"},
      {apitest::Call(&Client::AgentsSkillsFolderReveal, AgentSkillsFolderRevealBody{},
                     AgentsSkillsFolderRevealParams{""}),
       "POST", "/api/agents//skills-folder/reveal", "{}"},
      {apitest::Call(&Client::SkillsCatalogueInstallCommit, SkillCommitRequest{}), "POST", "/api/skills/install/commit",
       R"({"preparation_token":""})"},
  };
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) { return testing::Reply{204, {}, "", nullptr, nullptr}; });
  for (const auto& c : cases) {
    c.call(*f.client, Bounded());
    ASSERT_FALSE(f.stub.requests().empty());
    const auto req = f.stub.requests().back();
    EXPECT_EQ(req.method, c.method) << c.target;
    EXPECT_EQ(req.target, c.target);
    EXPECT_EQ(req.body, c.body) << c.target;
  }
}

// Every operation needs the bearer credential: one the source declines
// fails the call before anything is sent.
TEST(Requests, ADeclinedCredentialSendsNothing) {
  StubClient f(std::make_shared<RecordingSource>(rt::Wrap("no token yet", ErrSkipCredential())));
  for (const auto& op : Operations())
    EXPECT_EQ(op.call(*f.client, Bounded()), "error: security requirement is not satisfied") << op.name;
  EXPECT_EQ(f.source->asked().size(), Operations().size());
  EXPECT_TRUE(f.stub.requests().empty());
}

// ".." would turn the uninstall of one skill into a DELETE of another path.
TEST(Requests, DotSegmentNamesAreRefusedBeforeSending) {
  StubClient f;
  EXPECT_EQ(Describe(f.client->SkillsUninstall(Bounded(), SkillsUninstallParams{".."})),
            "error: encode path: path parameter \"name\": \"..\" would address another resource");
  EXPECT_EQ(Describe(f.client->SkillAuthoringProjectsCheck(Bounded(), SkillAuthoringProjectsCheckParams{"."})),
            "error: encode path: path parameter \"projectId\": \".\" would address another resource");
  EXPECT_TRUE(f.stub.requests().empty());
}

}  // namespace
}  // namespace trelm::generated::skillsapi
