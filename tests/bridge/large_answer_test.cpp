// Requests are refused past 4 MiB, answers are not: a daemon answer that
// maps to an envelope larger than any request reaches the client whole, on
// both ways an answer is encoded (the roster written straight from its
// records, other answers encoded from a message).
#include <gtest/gtest.h>

#include <functional>

#include "support/bridge.h"

namespace trelm::testing {
namespace {

constexpr size_t kRequestLimit = 4 * 1024 * 1024;
constexpr int kItems = 100;
const std::string kLongText(60 * 1024, 'x');  // 100 of them: about 6 MiB

std::string RosterJSON() {
  std::string out = R"({"epoch":"e","sequence":1,"machines":[)";
  for (int i = 0; i < kItems; ++i) {
    if (i > 0) out += ",";
    out += R"({"machine_id":"m)" + std::to_string(i) + R"(","display_name":")" + kLongText +
           R"(","portable_name":"p","fleet_id":"f","connected":true,"requires_pin":false,)"
           R"("last_seen_at":"t","unread":0})";
  }
  return out + "]}";
}

std::string MessagesJSON() {
  std::string out = "[";
  for (int i = 0; i < kItems; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"c)" + std::to_string(i) + R"(","seq":)" + std::to_string(i) +
           R"(,"author_kind":"agent","author_id":"m","role":"assistant","content":")" + kLongText +
           R"(","created_at":1})";
  }
  return out + "]";
}

TEST(BridgeLargeAnswer, AnswersPastTheRequestLimitArriveWhole) {
  struct Case {
    const char* name;
    corev2::Envelope request;
    std::string path;
    std::string body;
    const char* id_prefix;
    // Id and text of each item of the answer, in order.
    std::function<std::vector<std::string>(const corev2::Envelope&)> texts;
  } cases[] = {
      {"roster", MachinesRequest(1), "/api/admin/machines/snapshot", RosterJSON(), "m",
       [](const corev2::Envelope& env) {
         std::vector<std::string> out;
         for (const auto& m : env.machine_roster_snapshot().machines()) out.push_back(m.machine_id() + m.display_name());
         return out;
       }},
      {"messages", MessagesRequest(1, "m"), "/api/admin/machines/m/messages", MessagesJSON(), "c",
       [](const corev2::Envelope& env) {
         std::vector<std::string> out;
         for (const auto& m : env.machine_message_list().messages()) out.push_back(m.id() + m.content());
         return out;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubDaemon stub;
    stub.On("GET", c.path, JSONReply(200, c.body));
    stub.On("GET", "/api/bootstrap",
            JSONReply(200, R"({"bundle_id":"b","capabilities":[],"version":"1",)"
                           R"("web_contract":{"current":2,"min_client":1,"max_client":3},"update":{"phase":"ready"}})"));
    Bridge b(StubEnv(stub));
    ASSERT_TRUE(b.Send(c.request));
    auto env = b.Next();
    ASSERT_TRUE(env) << b.proc().Stderr();
    EXPECT_EQ(env->kind(), corev2::Envelope::KIND_RESPONSE);
    EXPECT_GT(env->ByteSizeLong(), kRequestLimit);
    const std::vector<std::string> texts = c.texts(*env);
    ASSERT_EQ(texts.size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
      ASSERT_EQ(texts[i], c.id_prefix + std::to_string(i) + kLongText) << i;
    }
    // The stream stays in step: the next answer follows.
    ASSERT_TRUE(b.Send(BootstrapRequest(2)));
    auto next = b.Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id(), 2u);
    EXPECT_EQ(next->kind(), corev2::Envelope::KIND_RESPONSE);
    EXPECT_EQ(b.Finish(), 0);
  }
}

}  // namespace
}  // namespace trelm::testing
