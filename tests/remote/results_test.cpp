// What each operation makes of each answer: the declared statuses give their
// variants, every other status an error (no operation of the area has a
// default answer), with the exact error texts.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/fake_http.h"

namespace trelm::generated::remoteapi {
namespace {

// Keys out of order on the wire; written back in byte order.
constexpr char kMount[] =
    R"({"volume_name":"Mac 1","read_only":false,"portable_name":"mac-1","persistence":"session",)"
    R"("observed_state":"mounted","machine_id":"m1","last_transition_at":"2026-01-02T03:04:05Z",)"
    R"("display_name":"Mac 1","desired_state":"mounted","mount_path":"/Volumes/Mac 1"})";
// kMountOut is kMount with its keys in write order. mount_path falls between machine_id and
// observed_state.
constexpr char kMountOut[] =
    R"({"desired_state":"mounted","display_name":"Mac 1","last_transition_at":"2026-01-02T03:04:05Z",)"
    R"("machine_id":"m1","mount_path":"/Volumes/Mac 1","observed_state":"mounted","persistence":"session",)"
    R"("portable_name":"mac-1","read_only":false,"volume_name":"Mac 1"})";
// kCapabilities is already in write order, so it appears unchanged in both the bodies and the
// expected texts.
constexpr char kCapabilities[] =
    R"({"available":true,"backend":"fuse","can_force_unmount":false,"can_mount_read_only":true,"can_reveal":true,)"
    R"("can_start_at_login":false,"has_local_path":true,"mount_kind":"network"})";

// The statuses each operation declares; the success status first.
const apitest::StatusTable kDeclared = {
    {"LocalMountsDelete", {200, 403, 409, 422, 500, 501, 503, 504}},
    {"LocalMountsGet", {200, 403, 404, 422, 500, 503}},
    {"LocalMountsList", {200, 403, 500, 503}},
    {"LocalMountsPut", {200, 400, 403, 404, 409, 422, 500, 501, 503, 504}},
    {"LocalMountsReveal", {204, 403, 404, 409, 422, 500, 501, 503}},
    {"RemoteMachineProjectsList", {200, 409, 422, 500, 502, 503}},
    {"RemoteMachineSessionsList", {200, 409, 422, 500, 502, 503}},
    {"RemoteMachinesList", {200, 500, 502, 503}},
};

// Each row gives an operation, a status, a Content-Type, a body and the expected Describe text:
// the variant name plus its JSON, or the error text. The media type is matched without regard to
// case and with parameters such as charset ignored. Problem JSON on a 200 or plain JSON on a 500
// is refused, and an empty header fails to parse. Trailing whitespace is accepted but a second
// value is refused. A problem body's own status is kept as sent, and unknown problem fields are
// refused.
std::vector<ResultRow> Answers() {
  std::vector<ResultRow> rows = {
      {"LocalMountsDelete", 200, kJSON, kMount, std::string("LocalMachineMount ") + kMountOut},
      {"LocalMountsGet", 200, "application/json; charset=utf-8", kMount,
       std::string("LocalMachineMount ") + kMountOut},
      {"LocalMountsPut", 200, "Application/JSON", kMount, std::string("LocalMachineMount ") + kMountOut},
      {"LocalMountsGet", 200, kProblemJSON, kMount,
       "error: decode response: unexpected Content-Type: application/problem+json"},
      {"LocalMountsGet", 200, "", "", "error: decode response: parse media type: mime: no media type"},
      {"LocalMountsGet", 200, kJSON, std::string(kMount) + " {}",
       "error: decode response: decode application/json: unexpected trailing data"},
      {"LocalMountsGet", 200, kJSON, std::string(kMount) + " \n", std::string("LocalMachineMount ") + kMountOut},
      {"LocalMountsGet", 200, kJSON, R"({"machine_id":"m1"})",
       "error: decode response: decode application/json: invalid: desired_state (field required), display_name "
       "(field required), last_transition_at (field required), observed_state (field required), persistence (field "
       "required), portable_name (field required), read_only (field required), volume_name (field required)"},
      // The body's status is the daemon's word; the variant tells the HTTP status.
      {"LocalMountsGet", 404, kProblemJSON, R"({"status":400})",
       R"(LocalMountsGetNotFound {"status":400,"type":"about:blank"})"},
      {"LocalMountsGet", 500, kJSON, apitest::ProblemBody(500),
       "error: decode response: unexpected Content-Type: application/json"},
      {"LocalMountsGet", 403, kProblemJSON, R"({"title":"t","code":7})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      {"LocalMountsList", 200, kJSON, std::string(R"({"mounts":null,"capabilities":)") + kCapabilities + "}",
       std::string(R"(LocalMountListResponse {"capabilities":)") + kCapabilities + R"(,"mounts":null})"},
      {"LocalMountsList", 200, kJSON,
       std::string(R"({"capabilities":)") + kCapabilities + R"(,"mounts":[)" + kMount + "]}",
       std::string(R"(LocalMountListResponse {"capabilities":)") + kCapabilities + R"(,"mounts":[)" + kMountOut +
           "]}"},
      {"LocalMountsList", 503, kProblemJSON, "{}", R"(LocalMountsListServiceUnavailable {"type":"about:blank"})"},
      {"LocalMountsDelete", 409, kProblemJSON, R"({"errors":null})",
       R"(LocalMountsDeleteConflict {"errors":null,"type":"about:blank"})"},
      {"LocalMountsPut", 422, kProblemJSON, R"({"errors":[]})",
       R"(LocalMountsPutUnprocessableEntity {"errors":[],"type":"about:blank"})"},
      {"LocalMountsReveal", 204, "", "", "LocalMountsRevealNoContent"},
      {"LocalMountsReveal", 200, kJSON, "{}", "error: decode response: unexpected status code: 200"},
      {"RemoteMachinesList", 200, kJSON,
       R"({"machines":[{"online":false,"id":"r1","display_name":"R"},{"display_name":"S","id":"r2","online":true,)"
       R"("last_seen_unix_ms":-1,"os":"darwin","architecture":"arm64","device_type":"laptop"}],"active":true})",
       R"(RemoteMachinesResponse {"active":true,"machines":[{"display_name":"R","id":"r1","online":false},)"
       R"({"architecture":"arm64","device_type":"laptop","display_name":"S","id":"r2","last_seen_unix_ms":-1,)"
       R"("online":true,"os":"darwin"}]})"},
      {"RemoteMachinesList", 200, kJSON, R"({"active":false,"host":"","machines":[]})",
       R"(RemoteMachinesResponse {"active":false,"host":"","machines":[]})"},
      {"RemoteMachineSessionsList", 200, kJSON,
       R"({"machine_id":"r1","machine_connected":false,"sessions":[{"selector":"s1","message_count":3,)"
       R"("updated_at":1700000000000,"title":"T","engine":"e","model":"m","working_dir":"/w","project_root_id":"p"}]})",
       R"(RemoteMachineSessions {"machine_connected":false,"machine_id":"r1","sessions":[{"engine":"e",)"
       R"("message_count":3,"model":"m","project_root_id":"p","selector":"s1","title":"T","updated_at":1700000000000,)"
       R"("working_dir":"/w"}]})"},
      {"RemoteMachineSessionsList", 200, kJSON, R"({"machine_id":"r1","machine_connected":true,"sessions":null})",
       R"(RemoteMachineSessions {"machine_connected":true,"machine_id":"r1","sessions":null})"},
      {"RemoteMachineProjectsList", 200, kJSON,
       R"({"roots":[{"id":"p1"},{"path":"/src","id":"p2","display_name":"src","custom_name":""}],)"
       R"("machine_id":"r1","machine_connected":true})",
       R"(RemoteProjectRoots {"machine_connected":true,"machine_id":"r1","roots":[{"id":"p1"},{"custom_name":"",)"
       R"("display_name":"src","id":"p2","path":"/src"}]})"},
      {"RemoteMachineProjectsList", 502, "application/problem+json; charset=utf-8",
       R"({"type":"https://x.example/p","detail":"relay down","instance":"/i/1"})",
       R"(RemoteMachineProjectsListBadGateway {"detail":"relay down","instance":"/i/1","type":"https://x.example/p"})"},
  };
  // Adds rows built from kDeclared to the hand-written ones, so statuses beyond those above are
  // checked as well.
  AddStatusTable(rows, kDeclared);
  return rows;
}

// Checks every row of Answers() against the operation it names in Operations().
TEST(Results, EveryOperationAndStatus) { apitest::ExpectResults(Operations(), Answers()); }

// Reveal's 204 is judged by its status alone: whatever body and media type
// come with it are neither read as the answer nor refused, only drained.
TEST(Results, RevealNoContentIgnoresItsBody) {
  struct Case {
    const char* name;
    std::string content_type;
    std::vector<std::string> body;
  } cases[] = {
      {"no content type, empty", "", {}},
      {"HTML", "text/html", {"<p>done</p>"}},
      {"malformed JSON", "application/json", {"not", " json"}},
  };
  for (const auto& c : cases) {
    // The ScriptedBody shares closes and read with the test. After the call they show how often
    // the body was closed and how many bytes were taken from it.
    auto closes = std::make_shared<std::atomic<int>>(0);
    auto read = std::make_shared<std::atomic<size_t>>(0);
    // The doer captures c by reference. It is used only within the same iteration, and each
    // iteration builds a fresh doer and client, so no count carries over to the next case.
    auto doer = std::make_shared<testing::FakeDoer>([&](const rt::Context&, const rt::Request&) {
      return rt::Result<rt::Response>(testing::MakeResponse(
          204, c.content_type, std::make_unique<testing::ScriptedBody>(c.body, rt::Error(), closes, read)));
    });
    // The doer answers every request itself, so this address is never dialled.
    auto client = NewClient("http://127.0.0.1:1", apitest::TokenSource(), {WithClient(doer)});
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(Describe(client->LocalMountsReveal(Bounded(), LocalMountsRevealParams{"m1"})),
              "LocalMountsRevealNoContent")
        << c.name;
    // The body is closed exactly once, even though nothing in it was used as the answer.
    EXPECT_EQ(closes->load(), 1) << c.name;
    size_t total = 0;
    // total is the sum of the scripted pieces, for example 3 + 5 = 8 for "not" and " json". Equal
    // counts mean the body was read to its end before the call returned.
    for (const auto& piece : c.body) total += piece.size();
    EXPECT_EQ(read->load(), total) << c.name << ": drained after the call";
  }
}

}  // namespace
}  // namespace trelm::generated::remoteapi
