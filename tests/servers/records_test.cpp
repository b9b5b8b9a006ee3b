// The records of the server administration area where the operations do not
// reach them: the request bodies read back, records written from their zero
// values, the three states of the log-file lines and of the log caller, and
// repeated keys.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::servers {
namespace {

TEST(Records, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    std::string (*run)(std::string_view);
    std::string json, want;
  } cases[] = {
      {"add request without url", RoundTrip<AgentServerAddRequest>, R"({"display_name":"d"})",
       "error: invalid: url (field required)"},
      {"add request, null password", RoundTrip<AgentServerAddRequest>, R"({"url":"u","enroll_password":null})",
       "error: decode AgentServerAddRequest: callback: decode field \"enroll_password\": unexpected null at offset "
       "29, want string"},
      {"add request, keys sorted on writing", RoundTrip<AgentServerAddRequest>,
       R"({"url":"","enroll_password":"","display_name":""})",
       R"({"display_name":"","enroll_password":"","url":""})"},
      {"rename request, empty", RoundTrip<AgentServerRenameRequest>, "{}", "{}"},
      {"rename request, repeated key: the last wins", RoundTrip<AgentServerRenameRequest>,
       R"({"display_name":"a","display_name":"b"})", R"({"display_name":"b"})"},
      {"rename request, unknown key", RoundTrip<AgentServerRenameRequest>, R"({"slug":"s"})",
       "error: decode AgentServerRenameRequest: callback: unexpected field \"slug\""},
      {"rename answer, repeated slug: the last wins", RoundTrip<AgentServerRenameResponse>,
       R"({"slug":"a","renamed":true,"slug":"b"})", R"({"renamed":true,"slug":"b"})"},
      {"agent config body, empty", RoundTrip<ServerAgentConfigInputBody>, "{}", "{}"},
      {"agent config body, null model", RoundTrip<ServerAgentConfigInputBody>, R"({"default_model":null})",
       "error: decode ServerAgentConfigInputBody: callback: decode field \"default_model\": unexpected null at "
       "offset 17, want string"},
      {"log entry at the 64-bit limits of time", RoundTrip<LogEntry>,
       R"({"event_type":"","message":"","severity":"","time":-9223372036854775808})",
       R"({"event_type":"","message":"","severity":"","time":-9223372036854775808})"},
      {"log entry, time below the 64-bit range", RoundTrip<LogEntry>,
       R"({"event_type":"","message":"","severity":"","time":-9223372036854775809})",
       "error: decode LogEntry: callback: decode field \"time\": int64 value -9223372036854775809 out of range"},
      {"log entry, null machine", RoundTrip<LogEntry>,
       R"({"event_type":"","machine_id":null,"message":"","severity":"","time":0})",
       "error: decode LogEntry: callback: decode field \"machine_id\": unexpected null at offset 30, want string"},
      {"log caller, empty", RoundTrip<LogCaller>, "{}", "{}"},
      {"log caller, null label", RoundTrip<LogCaller>, R"({"label":null})",
       "error: decode LogCaller: callback: decode field \"label\": unexpected null at offset 9, want string"},
      {"log list, null element", RoundTrip<ServerLogsOKApplicationJSON>, "[null]",
       "error: alias: callback: decode LogEntry: unexpected null at offset 1, want object"},
      {"tail answer, null lines", RoundTrip<LogfileTailResponse>, R"({"exists":false,"file":"","lines":null})",
       R"({"exists":false,"file":"","lines":null})"},
      {"tail answer, lines not a list", RoundTrip<LogfileTailResponse>, R"({"exists":false,"file":"","lines":"a"})",
       "error: decode LogfileTailResponse: callback: decode field \"lines\": unexpected string at offset 34, want "
       "array"},
      {"reachability answer, null pin", RoundTrip<ServerReachability>,
       R"({"mode":"m","pin":null,"reachable":true,"url":"u"})",
       "error: decode ServerReachability: callback: decode field \"pin\": unexpected null at offset 18, want string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

TEST(Records, ZeroValuesWriteEveryRequiredKeyAndNoOptionalOne) {
  EXPECT_EQ(ServerStatus{}.MarshalJSON(),
            R"({"bind_address":"","connected_agents":0,"fresh":false,"mode":"","pid":0,"pin_hex":"","public_url":"",)"
            R"("remote_sign_in":false,"restart_supported":false,"router_key_configured":false,"running":false,)"
            R"("started_at":0,"updated_at":0,"version":""})");
  EXPECT_EQ(ServerReachability{}.MarshalJSON(), R"({"mode":"","reachable":false,"url":""})");
  EXPECT_EQ(AgentServer{}.MarshalJSON(),
            R"({"active":false,"display_name":"","expired":false,"former_self":false,"has_auth":false,"kind":"",)"
            R"("self":false,"slug":"","title":"","tls":false,"url":""})");
  EXPECT_EQ(AgentServerActivateResponse{}.MarshalJSON(), R"({"activated":false,"slug":""})");
  EXPECT_EQ(AgentServerAddRequest{}.MarshalJSON(), R"({"url":""})");
  EXPECT_EQ(LogEntry{}.MarshalJSON(), R"({"event_type":"","message":"","severity":"","time":0})");
  EXPECT_EQ(AgentServersListOKApplicationJSON{}.MarshalJSON(), "null");
  EXPECT_EQ(ServerLogsOKApplicationJSON{}.MarshalJSON(), "null");
}

TEST(Records, TailLinesAbsentEmptyOrFilled) {
  LogfileTailResponse r;
  r.SetFile("f");
  EXPECT_EQ(r.MarshalJSON(), R"({"exists":false,"file":"f","lines":null})");
  r.SetLines(std::vector<std::string>{});
  EXPECT_EQ(r.MarshalJSON(), R"({"exists":false,"file":"f","lines":[]})");
  r.SetLines(std::vector<std::string>{"a", ""});
  EXPECT_EQ(r.MarshalJSON(), R"({"exists":false,"file":"f","lines":["a",""]})");

  // A null list read over a filled one leaves it absent.
  ASSERT_FALSE(r.UnmarshalJSON(R"({"exists":true,"file":"g","lines":null})"));
  EXPECT_FALSE(r.GetLines().has_value());
}

TEST(Records, LogCallerWrapper) {
  OptLogCaller caller;
  EXPECT_EQ(caller.MarshalJSON(), "null") << "unset";
  EXPECT_EQ(caller.UnmarshalJSON("null").Text(), "decode LogCaller: unexpected null at offset 0, want object");

  ASSERT_FALSE(caller.UnmarshalJSON(R"({"class":"c"})"));
  ASSERT_TRUE(caller.IsSet());
  EXPECT_EQ(caller.MarshalJSON(), R"({"class":"c"})");

  LogEntry entry;
  entry.SetCaller(caller);
  EXPECT_EQ(entry.MarshalJSON(), R"({"caller":{"class":"c"},"event_type":"","message":"","severity":"","time":0})");
  // A caller read over another replaces it whole.
  ASSERT_FALSE(entry.UnmarshalJSON(R"({"caller":{"label":"l"},"event_type":"","message":"","severity":"","time":0})"));
  EXPECT_EQ(entry.GetCaller().MarshalJSON(), R"({"label":"l"})");
  caller.Reset();
  EXPECT_EQ(caller.Or(LogCaller{OptString("x"), {}}).MarshalJSON(), R"({"class":"x"})");
}

}  // namespace
}  // namespace trelm::generated::servers
