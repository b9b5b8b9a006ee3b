// The records of the area as they read and write their JSON: required keys in
// field order, optional keys that may not be null, the three states of the
// nullable lists, nested failures, and the per-status error records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::remoteapi {
namespace {

// kMountKeys holds the nine required mount keys in the order the record writes them back, with no
// braces. It can then serve as input and as expected output alike.
constexpr char kMountKeys[] =
    R"("desired_state":"d","display_name":"n","last_transition_at":"t","machine_id":"m","observed_state":"o",)"
    R"("persistence":"p","portable_name":"pn","read_only":true,"volume_name":"v")";

// Mount appends extra straight after the volume_name pair, so any extra text must begin with a
// comma. For example Mount(R"(,"x":1)") ends in "volume_name":"v","x":1}, and Mount() alone is a
// record with only the required keys.
std::string Mount(std::string_view extra = "") { return std::string("{") + kMountKeys + std::string(extra) + "}"; }

// Each row names a case, the record to read, the input and the expected outcome. That outcome is
// either the JSON written back after the read, or "error: " followed by the read failure. Where
// input and output differ, the writer has re-sorted the keys. Where several required keys are
// missing, all of them are reported together in field order, not only the first.
TEST(Records, ReadAndWrittenBack) {
  // caps gives each required capability key its false or empty value. A false flag or an empty
  // string still counts as present and is written back, not dropped; reason_code is an optional
  // key that is kept too.
  const std::string caps =
      R"({"available":false,"backend":"","can_force_unmount":false,"can_mount_read_only":false,"can_reveal":false,)"
      R"("can_start_at_login":false,"has_local_path":false,"mount_kind":"","reason_code":"unsupported"})";
  // The edge cases in this table behave as follows. A null optional key fails and reports the byte
  // offset of the null. A key that differs only in case is refused as unknown. A repeated key
  // keeps its last value. Bytes after the first object are not read. For "second mount without
  // volume name", substr cuts Mount() just before ,"volume_name" and "}" closes it again, so only
  // that key is missing. The error is nested under "mounts" and gives no element index.
  // 9223372036854775807 is the largest int64 and reads back; one more is out of range, and 1.5 is
  // refused as not an integer.
  apitest::ExpectReads({
      {"mount without keys", RoundTrip<LocalMachineMount>, "{}",
       "error: invalid: desired_state (field required), display_name (field required), last_transition_at (field "
       "required), machine_id (field required), observed_state (field required), persistence (field required), "
       "portable_name (field required), read_only (field required), volume_name (field required)"},
      {"mount, required keys only", RoundTrip<LocalMachineMount>, Mount(), Mount()},
      {"mount path goes between machine and observed state", RoundTrip<LocalMachineMount>,
       Mount(R"(,"mount_path":"/V")"),
       R"({"desired_state":"d","display_name":"n","last_transition_at":"t","machine_id":"m","mount_path":"/V",)"
       R"("observed_state":"o","persistence":"p","portable_name":"pn","read_only":true,"volume_name":"v"})"},
      {"mount, empty error code kept", RoundTrip<LocalMachineMount>,
       Mount(R"(,"error_code":"","error_message":"e","filesystem":"f","last_success_at":"s")"),
       R"({"desired_state":"d","display_name":"n","error_code":"","error_message":"e","filesystem":"f",)"
       R"("last_success_at":"s","last_transition_at":"t","machine_id":"m","observed_state":"o","persistence":"p",)"
       R"("portable_name":"pn","read_only":true,"volume_name":"v"})"},
      {"mount, null optional key", RoundTrip<LocalMachineMount>, Mount(R"(,"mount_path":null)"),
       "error: decode LocalMachineMount: callback: decode field \"mount_path\": unexpected null at offset 190, want "
       "string"},
      {"mount, key in another case", RoundTrip<LocalMachineMount>, Mount(R"(,"Read_only":true)"),
       "error: decode LocalMachineMount: callback: unexpected field \"Read_only\""},
      {"mount, later key wins", RoundTrip<LocalMachineMount>, Mount(R"(,"machine_id":"m2")"),
       R"({"desired_state":"d","display_name":"n","last_transition_at":"t","machine_id":"m2","observed_state":"o",)"
       R"("persistence":"p","portable_name":"pn","read_only":true,"volume_name":"v"})"},
      {"mount followed by more bytes", RoundTrip<LocalMachineMount>, Mount() + R"( {"x":1})", Mount()},
      {"list, empty mounts", RoundTrip<LocalMountListResponse>, R"({"capabilities":)" + caps + R"(,"mounts":[]})",
       R"({"capabilities":)" + caps + R"(,"mounts":[]})"},
      {"list, null capabilities", RoundTrip<LocalMountListResponse>, R"({"capabilities":null,"mounts":[]})",
       "error: decode LocalMountListResponse: callback: decode field \"capabilities\": decode LocalMountCapabilities: "
       "unexpected null at offset 16, want object"},
      {"list, second mount without volume name", RoundTrip<LocalMountListResponse>,
       R"({"mounts":[)" + Mount() + "," + Mount().substr(0, Mount().find(R"(,"volume_name")")) + "}]}",
       "error: decode LocalMountListResponse: callback: decode field \"mounts\": callback: invalid: volume_name "
       "(field required)"},
      {"list, null mount", RoundTrip<LocalMountListResponse>, R"({"mounts":[null]})",
       "error: decode LocalMountListResponse: callback: decode field \"mounts\": callback: decode LocalMachineMount: "
       "unexpected null at offset 11, want object"},
      {"capabilities without keys", RoundTrip<LocalMountCapabilities>, "{}",
       "error: invalid: available (field required), backend (field required), can_force_unmount (field required), "
       "can_mount_read_only (field required), can_reveal (field required), can_start_at_login (field required), "
       "has_local_path (field required), mount_kind (field required)"},
      {"put request, open only", RoundTrip<LocalMountPutRequest>, R"({"open":true})",
       "error: invalid: persist (field required), read_only (field required)"},
      {"put request, flag as text", RoundTrip<LocalMountPutRequest>,
       R"({"open":"yes","persist":false,"read_only":false})",
       "error: decode LocalMountPutRequest: callback: decode field \"open\": unexpected string at offset 8, want bool"},
      {"machine without keys", RoundTrip<RemoteMachine>, "{}",
       "error: invalid: display_name (field required), id (field required), online (field required)"},
      {"machine, last seen between id and online", RoundTrip<RemoteMachine>,
       R"({"online":true,"last_seen_unix_ms":9223372036854775807,"id":"r","display_name":"R"})",
       R"({"display_name":"R","id":"r","last_seen_unix_ms":9223372036854775807,"online":true})"},
      {"machine, fractional last seen", RoundTrip<RemoteMachine>,
       R"({"display_name":"R","id":"r","online":true,"last_seen_unix_ms":1.5})",
       "error: decode RemoteMachine: callback: decode field \"last_seen_unix_ms\": number 1.5 at offset 63 is not an "
       "integer"},
      {"machine, last seen beyond 64 bits", RoundTrip<RemoteMachine>,
       R"({"display_name":"R","id":"r","online":true,"last_seen_unix_ms":9223372036854775808})",
       "error: decode RemoteMachine: callback: decode field \"last_seen_unix_ms\": int64 value "
       "9223372036854775808 out of range"},
      {"machine, null last seen", RoundTrip<RemoteMachine>,
       R"({"display_name":"R","id":"r","online":true,"last_seen_unix_ms":null})",
       "error: decode RemoteMachine: callback: decode field \"last_seen_unix_ms\": unexpected null at offset 63, want "
       "number"},
      {"machine, id in capitals", RoundTrip<RemoteMachine>, R"({"display_name":"R","ID":"r","online":true})",
       "error: decode RemoteMachine: callback: unexpected field \"ID\""},
      {"machine list without host", RoundTrip<RemoteMachinesResponse>, R"({"active":true,"machines":null})",
       R"({"active":true,"machines":null})"},
      {"machine list without machines", RoundTrip<RemoteMachinesResponse>, R"({"active":true,"host":"h"})",
       "error: invalid: machines (field required)"},
      {"sessions, empty", RoundTrip<RemoteMachineSessions>,
       R"({"machine_connected":false,"machine_id":"","sessions":[]})",
       R"({"machine_connected":false,"machine_id":"","sessions":[]})"},
      {"session without selector", RoundTrip<RemoteMachineSessions>,
       R"({"machine_connected":true,"machine_id":"r","sessions":[{"selector":"a"},{"title":"t"}]})",
       "error: decode RemoteMachineSessions: callback: decode field \"sessions\": callback: invalid: selector (field "
       "required)"},
      {"session, selector only", RoundTrip<RemoteMachineSession>, R"({"selector":""})", R"({"selector":""})"},
      {"session, count as text", RoundTrip<RemoteMachineSession>, R"({"selector":"s","message_count":"3"})",
       "error: decode RemoteMachineSession: callback: decode field \"message_count\": unexpected string at offset 32, "
       "want number"},
      {"project roots, null", RoundTrip<RemoteProjectRoots>,
       R"({"machine_connected":true,"machine_id":"r","roots":null})",
       R"({"machine_connected":true,"machine_id":"r","roots":null})"},
      {"project roots, missing", RoundTrip<RemoteProjectRoots>, R"({"machine_id":"r"})",
       "error: invalid: machine_connected (field required), roots (field required)"},
      {"project root, id only", RoundTrip<RemoteProjectRoot>, R"({"id":"p"})", R"({"id":"p"})"},
      {"project root, later key wins", RoundTrip<RemoteProjectRoot>, R"({"id":"p","path":"/a","path":"/b"})",
       R"({"id":"p","path":"/b"})"},
  });
}

// A successful read adds "type":"about:blank" when the body has no type. g, whose title was set by
// hand and whose read failed, writes no type at all.
TEST(ErrorRecords, ReadAsProblemDetails) {
  LocalMountsGetNotFound r;
  // Title is filled before the read to show that a successful read does not merge into earlier
  // field values.
  r.Title = OptString("old title");
  ASSERT_FALSE(r.UnmarshalJSON("{}"));
  EXPECT_FALSE(r.Title.IsSet()) << "the whole record is replaced";
  EXPECT_EQ(r.MarshalJSON(), R"({"type":"about:blank"})");

  RemoteMachinesListBadGateway g;
  g.Title = OptString("kept");
  // The "alias: decode ErrorModel" prefix shows the status record reading through a shared
  // ErrorModel shape. Offset 9 is the position of the 5 in {"title":5}, counting from the brace at
  // 0.
  EXPECT_EQ(g.UnmarshalJSON(R"({"title":5})").Text(),
            "alias: decode ErrorModel: callback: decode field \"title\": unexpected number at offset 9, want string");
  EXPECT_EQ(g.MarshalJSON(), R"({"title":"kept"})") << "a failed read keeps the record";
  // A direct read stops after the first object and reports success, so the second object's "b"
  // never replaces "a". A response body, by contrast, refuses such trailing data.
  ASSERT_FALSE(g.UnmarshalJSON(R"({"title":"a"} {"title":"b"})"));
  EXPECT_EQ(g.MarshalJSON(), R"({"title":"a","type":"about:blank"})") << "what follows the object is not read";

  // Two statuses with one body are two results.
  LocalMountsPutServiceUnavailable unavailable;
  LocalMountsPutInternalServerError internal;
  ASSERT_FALSE(unavailable.UnmarshalJSON(R"({"status":500})"));
  ASSERT_FALSE(internal.UnmarshalJSON(R"({"status":500})"));
  // Both records hold the same body, so only the index inside LocalMountsPutRes tells 503 from
  // 500. Callers must dispatch on the variant, not on the body's status field.
  EXPECT_EQ(unavailable.MarshalJSON(), internal.MarshalJSON());
  EXPECT_NE(LocalMountsPutRes(unavailable).index(), LocalMountsPutRes(internal).index());

  LocalMountsRevealConflict c;
  c.Errors.Set = true;  // present, not null, but no list
  // Validate reports a present field with no list in the same "invalid: name (reason)" form used
  // for missing required keys.
  EXPECT_EQ(c.Validate().Text(), "invalid: errors (nil is invalid value)");
}

}  // namespace
}  // namespace trelm::generated::remoteapi
