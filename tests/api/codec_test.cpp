// The generated schema types: JSON in, value or exact error out; value in,
// exact bytes out; validation texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "pkg/api/generated/core.gen.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/generated/system.gen.h"

namespace trelm::generated {
namespace {

// One row of the codec table. The fails and prefix flags pick which of the three checks in the
// loop below applies to the row.
struct Case {
  std::string name;
  std::function<rt::Error(std::string_view, std::string&)> run;  // decodes, then re-encodes into the string
  std::string in;
  std::string want;  // the bytes written back, or the error text
  // When set, want holds the error text and the written bytes are not compared.
  bool fails = false;
  bool prefix = false;  // the error text continues with the JSON reader's own words
};

// Builds a row whose runner decodes into a fresh T and writes MarshalJSON only when decoding
// succeeded, so a failed decode leaves the output string empty. The lambda captures nothing; only
// the template argument ties it to the type.
template <class T>
Case Roundtrip(std::string name, std::string in, std::string out) {
  return {std::move(name),
          [](std::string_view in, std::string& out) {
            // Value-initialized per call, so no row sees state left over from another.
            T v{};
            rt::Error e = v.UnmarshalJSON(in);
            if (!e) out = v.MarshalJSON();
            return e;
          },
          std::move(in), std::move(out)};
}

// Reuses Roundtrip's runner and stores the expected error text in want. Set prefix for errors
// whose tail is the JSON reader's own message, which the rows do not pin.
template <class T>
Case Fails(std::string name, std::string in, std::string err, bool prefix = false) {
  Case c = Roundtrip<T>(std::move(name), std::move(in), std::move(err));
  c.fails = true;
  c.prefix = prefix;
  return c;
}

// The seven required keys of ChatMessage in sorted order, which is also the order the encoder
// writes them, so it serves as both input and expected bytes. substr(1) drops the "{" so other
// keys can be put in front: R"({"attachments":null,)" + kMsg7.substr(1) is a complete object.
const std::string kMsg7 =
    R"({"author_id":"a","author_kind":"user","content":"hi","created_at":17,"id":"m1","role":"user","seq":3})";
// The eight required keys of MachineListItem, sorted. kItem8.substr(1, kItem8.size() - 12) drops
// the leading "{" and the 11-character tail "unread":0} so the row can end with its own unread
// value.
const std::string kItem8 =
    R"({"connected":false,"display_name":"","fleet_id":"f","last_seen_at":"t","machine_id":"m","portable_name":"p",)"
    R"("requires_pin":true,"unread":0})";
// A complete WebContractRange already in key order, used both nested inside BootstrapInfo and as
// the expected output of its own rows.
const std::string kWeb = R"({"current":3,"max_client":5,"min_client":1})";

// Each row decodes a JSON text and either compares the re-encoded bytes or the error text.
TEST(Codec, Table) {
  // The rows pin behaviours a change to the generated codecs must keep. Output keys are written
  // sorted whatever the input order, and a repeated scalar keeps its last value. Raw payload and
  // detail bytes are kept, with repeated payload objects merged. Unknown or differently cased keys
  // are refused. Optional keys refuse null while nullable lists keep it. ErrorModel gets
  // "about:blank" as its type when none is given. All missing required keys are reported together
  // in one error rather than stopping at the first.
  const Case cases[] = {
      // ChatMessage and its parts.
      Fails<ChatMessage>("message: every required key missing", "{}",
                         "invalid: author_id (field required), author_kind (field required), content (field "
                         "required), created_at (field required), id (field required), role (field required), seq "
                         "(field required)"),
      Roundtrip<ChatMessage>("message: required keys only", kMsg7, kMsg7),
      Roundtrip<ChatMessage>("message: keys in any order, written sorted",
                             R"({"seq":3,"role":"user","id":"m1","created_at":17,"content":"hi","author_kind":"user",)"
                             R"("author_id":"a","tool_call_id":"t","event_type":4})",
                             R"({"author_id":"a","author_kind":"user","content":"hi","created_at":17,"event_type":4,)"
                             R"("id":"m1","role":"user","seq":3,"tool_call_id":"t"})"),
      Roundtrip<ChatMessage>("message: null attachments stay null", R"({"attachments":null,)" + kMsg7.substr(1),
                             R"({"attachments":null,)" + kMsg7.substr(1)),
      Roundtrip<ChatMessage>("message: a scalar given twice keeps the second",
                             R"({"content":"first",)" + kMsg7.substr(1), kMsg7),
      Fails<ChatMessage>("message: attachment key in snake case",
                         R"({"attachments":[{"id":"1","mime_type":"x"}],)" + kMsg7.substr(1),
                         R"(decode ChatMessage: callback: decode field "attachments": callback: decode ChatAttachment: )"
                         R"(callback: unexpected field "mime_type")"),
      Fails<ChatMessage>("message: created_at as text", R"({"created_at":"17"})",
                         R"(decode ChatMessage: callback: decode field "created_at": )", true),
      Fails<ChatMessage>("message: optional key as null", R"({"tool_call_id":null})",
                         R"(decode ChatMessage: callback: decode field "tool_call_id": )", true),
      Roundtrip<ChatAttachment>("attachment: camel case keys",
                                R"({"id":"1","mimeType":"image/png","name":"a.png","sizeBytes":10,"type":"image","url":"u"})",
                                R"({"id":"1","mimeType":"image/png","name":"a.png","sizeBytes":10,"type":"image","url":"u"})"),
      Roundtrip<DurableChatBlock>("block: payload bytes kept exactly",
                                  R"({"event_type":9,"payload":{"c":null,"a":{"x": [1, 2.50]}}})",
                                  R"({"event_type":9,"payload":{"a":{"x": [1, 2.50]},"c":null}})"),
      Roundtrip<DurableChatBlock>("block: payload given twice merges",
                                  R"({"event_type":8,"payload":{"a":1,"b":2},"payload":{"b":3}})",
                                  R"({"event_type":8,"payload":{"a":1,"b":3}})"),
      Roundtrip<DurableChatBlock>("block: event type outside the list decodes", R"({"event_type":7,"payload":{}})",
                                  R"({"event_type":7,"payload":{}})"),
      Fails<DurableChatBlock>("block: no payload", R"({"event_type":8})", "invalid: payload (field required)"),
      Fails<DurableChatBlock>("block: payload as an array", R"({"event_type":8,"payload":[]})",
                              R"(decode DurableChatBlock: callback: decode field "payload": decode DurableChatBlockPayload: )",
                              true),

      // MachineListItem.
      Roundtrip<MachineListItem>("item: required keys only", kItem8, kItem8),
      Fails<MachineListItem>("item: two required keys missing",
                             R"({"connected":false,"display_name":"","fleet_id":"f","last_seen_at":"t",)"
                             R"("portable_name":"p","requires_pin":true})",
                             "invalid: machine_id (field required), unread (field required)"),
      Fails<MachineListItem>("item: 1.0 for an integer", R"({"unread":1.0})",
                             R"(decode MachineListItem: callback: decode field "unread": )", true),
      Roundtrip<MachineListItem>("item: negative unread, single-precision percentage beyond 100",
                                 R"({"cpu_percent":12.5,"memory_percent":250,)" + kItem8.substr(1, kItem8.size() - 12) +
                                     R"("unread":-1})",
                                 R"({"connected":false,"cpu_percent":12.5,"display_name":"","fleet_id":"f",)"
                                 R"("last_seen_at":"t","machine_id":"m","memory_percent":250,"portable_name":"p",)"
                                 R"("requires_pin":true,"unread":-1})"),
      Fails<MachineListItem>("item: optional key as null", R"({"os":null})",
                             R"(decode MachineListItem: callback: decode field "os": )", true),
      Fails<MachineListItem>("item: keys compare case-sensitively", R"({"Unread":1})",
                             R"(decode MachineListItem: callback: unexpected field "Unread")"),

      // ErrorModel and ErrorDetail.
      Roundtrip<ErrorModel>("problem: type defaults to about:blank", R"({"status":404,"title":"Not Found"})",
                            R"({"status":404,"title":"Not Found","type":"about:blank"})"),
      Roundtrip<ErrorModel>("problem: empty object", "{}", R"({"type":"about:blank"})"),
      Roundtrip<ErrorModel>("problem: own type and absolute-path instance",
                            R"({"instance":"/api/admin/machines/m1","type":"https://e.example/p"})",
                            R"({"instance":"/api/admin/machines/m1","type":"https://e.example/p"})"),
      Roundtrip<ErrorModel>("problem: null errors", R"({"errors":null})", R"({"errors":null,"type":"about:blank"})"),
      Roundtrip<ErrorModel>("problem: empty errors", R"({"errors":[]})", R"({"errors":[],"type":"about:blank"})"),
      Roundtrip<ErrorModel>("problem: detail values kept byte for byte",
                            R"({"errors":[{"location":"body.x","value":{"a" : [true]}},{"value":null},{}]})",
                            R"({"errors":[{"location":"body.x","value":{"a" : [true]}},{"value":null},{}],)"
                            R"("type":"about:blank"})"),
      Fails<ErrorModel>("problem: extension member", R"({"title":"t","code":7})",
                        R"(decode ErrorModel: callback: unexpected field "code")"),
      Fails<ErrorModel>("problem: relative instance", R"({"instance":"m1"})",
                        R"(decode ErrorModel: callback: decode field "instance": parse "m1": invalid URI for request)"),
      Fails<ErrorModel>("problem: empty type", R"({"type":""})",
                        R"(decode ErrorModel: callback: decode field "type": parse "": empty url)"),

      // BootstrapInfo and its parts.
      Roundtrip<BootstrapInfo>("bootstrap: null capabilities",
                               R"({"bundle_id":"b","capabilities":null,"web_contract":)" + kWeb + "}",
                               R"({"bundle_id":"b","capabilities":null,"web_contract":)" + kWeb + "}"),
      Roundtrip<BootstrapInfo>("bootstrap: empty capabilities, empty update",
                               R"({"web_contract":)" + kWeb + R"(,"update":{},"capabilities":[],"bundle_id":""})",
                               R"({"bundle_id":"","capabilities":[],"update":{},"web_contract":)" + kWeb + "}"),
      Fails<BootstrapInfo>("bootstrap: capabilities missing", R"({"bundle_id":"b","web_contract":)" + kWeb + "}",
                           "invalid: capabilities (field required)"),
      Fails<BootstrapInfo>("bootstrap: two required keys missing", R"({"capabilities":["a"]})",
                           "invalid: bundle_id (field required), web_contract (field required)"),
      Fails<BootstrapInfo>("bootstrap: null update", R"({"update":null})",
                           R"(decode BootstrapInfo: callback: decode field "update": decode BootstrapUpdate: )", true),
      Fails<BootstrapInfo>("bootstrap: undeclared key inside web_contract",
                           R"({"web_contract":{"current":1,"extra":2}})",
                           R"(decode BootstrapInfo: callback: decode field "web_contract": decode WebContractRange: )"
                           R"(callback: unexpected field "extra")"),
      Roundtrip<WebContractRange>("web contract: written in key order", R"({"min_client":1,"current":3,"max_client":5})",
                                  kWeb),
      Fails<WebContractRange>("web contract: only max_client", R"({"max_client":5})",
                              "invalid: current (field required), min_client (field required)"),
      Fails<WebContractRange>("web contract: string for an integer", R"({"current":"3"})",
                              R"(decode WebContractRange: callback: decode field "current": )", true),
      Fails<WebContractRange>("web contract: null", "null", "decode WebContractRange: ", true),

      // MachineListSnapshot and the message list.
      Roundtrip<MachineListSnapshot>("snapshot: null machines", R"({"epoch":"e","machines":null,"sequence":1})",
                                     R"({"epoch":"e","machines":null,"sequence":1})"),
      Roundtrip<MachineListSnapshot>("snapshot: empty machines", R"({"epoch":"e","machines":[],"sequence":-2})",
                                     R"({"epoch":"e","machines":[],"sequence":-2})"),
      Fails<MachineListSnapshot>("snapshot: machines missing", R"({"epoch":"e","sequence":1})",
                                 "invalid: machines (field required)"),
      Fails<MachineListSnapshot>("snapshot: an element lacks keys", R"({"machines":[{"connected":true}]})",
                                 R"(decode MachineListSnapshot: callback: decode field "machines": callback: invalid: )"
                                 R"(display_name (field required), fleet_id (field required), last_seen_at (field )"
                                 R"(required), machine_id (field required), portable_name (field required), )"
                                 R"(requires_pin (field required), unread (field required))"),
      Roundtrip<MachinesMessagesOKApplicationJSON>("messages: null", "null", "null"),
      Roundtrip<MachinesMessagesOKApplicationJSON>("messages: one", "[" + kMsg7 + "]", "[" + kMsg7 + "]"),
      Fails<MachinesMessagesOKApplicationJSON>("messages: an object", "{}", "alias: ", true),
  };
  // EXPECT rather than ASSERT, so every row is checked even after one fails, and the row name
  // labels each failure.
  for (const auto& c : cases) {
    std::string out;
    rt::Error err = c.run(c.in, out);
    if (!c.fails) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
      EXPECT_EQ(out, c.want) << c.name;
    } else if (c.prefix) {
      // substr clamps to the text's length, so a text shorter than the prefix fails this
      // comparison. The next check then demands that something follows the prefix, since those
      // rows expect the reader's own words there.
      EXPECT_EQ(err.Text().substr(0, c.want.size()), c.want) << c.name << ": " << err.Text();
      EXPECT_GT(err.Text().size(), c.want.size()) << c.name;
    } else {
      // Rows without prefix must match the whole error text exactly.
      EXPECT_EQ(err.Text(), c.want) << c.name;
    }
  }
}

// A float that is not finite has no JSON number form: encoding writes null, while Validate reports
// it as a float rule failure.
TEST(Codec, NonFiniteFloatsAreWrittenAsNullAndRefusedByValidate) {
  MachineListItem item;
  item.CPUPercent.SetTo(std::numeric_limits<float>::quiet_NaN());
  item.DiskPercent.SetTo(-std::numeric_limits<float>::infinity());
  // 250 is finite and gets no entry in the expected text, so this percentage has no upper bound
  // checked.
  item.MemoryPercent.SetTo(250);
  const std::string bytes = item.MarshalJSON();
  // The two keys are adjacent because keys are written sorted and no other set key falls between
  // cpu_percent and disk_percent.
  EXPECT_NE(bytes.find(R"("cpu_percent":null,"disk_percent":null)"), std::string::npos) << bytes;
  // Entries follow the field order shown: cpu_percent before disk_percent, each with its own
  // cause.
  EXPECT_EQ(item.Validate().Text(),
            "invalid: cpu_percent (float: value NaN is not a number), disk_percent (float: value -Inf is infinite)");

  MachineListSnapshot snap;
  // emplace(6) fills the list with six default items. Items 0, 1, 3 and 4 produce no entries even
  // though their required texts are empty, because Validate checks rules while required keys are
  // checked by the decoder.
  snap.Machines.emplace(6);
  (*snap.Machines)[2].CPUPercent.SetTo(std::numeric_limits<float>::quiet_NaN());
  (*snap.Machines)[5].MemoryPercent.SetTo(std::numeric_limits<float>::infinity());
  // Three levels nest: the machines field, then the element index, then the element's own field.
  EXPECT_EQ(snap.Validate().Text(),
            "invalid: machines (invalid: [2] (invalid: cpu_percent (float: value NaN is not a number)), [5] (invalid: "
            "memory_percent (float: value +Inf is infinite)))");
  // A default snapshot, whose list is unset, validates with no error.
  EXPECT_FALSE(MachineListSnapshot().Validate());
}

// Checks list length, element rules and the null and unset states of ChatMessage's lists.
TEST(Codec, ChatMessageValidation) {
  // Builds a message whose Blocks list holds one block per given event type, each with an empty
  // payload.
  auto message = [](std::vector<int32_t> types) {
    ChatMessage m;
    std::vector<DurableChatBlock> blocks;
    for (int32_t t : types) blocks.push_back({DurableChatBlockEventType(t), {}});
    m.Blocks.SetTo(std::move(blocks));
    return m;
  };
  // 64 blocks is exactly the maximum, and 13 is a listed event type, so nothing fails.
  EXPECT_FALSE(message(std::vector<int32_t>(64, 13)).Validate());
  // Every block here holds the unlisted type 7, yet only the length is reported.
  EXPECT_EQ(message(std::vector<int32_t>(65, 7)).Validate().Text(),
            "invalid: blocks (array: len 65 greater than maximum 64)")
      << "a list over its maximum is not walked";
  // 7 and 14 lie outside 8..13. The valid block at index 1 gets no entry, and the failing ones
  // keep their original indexes [0] and [2].
  EXPECT_EQ(message({7, 8, 14}).Validate().Text(),
            "invalid: blocks (invalid: [0] (invalid: event_type (invalid value: 7)), [2] (invalid: event_type "
            "(invalid value: 14)))");

  // Lists set to null are valid; only the state set to a non-null value with no list is refused.
  ChatMessage nulls;
  nulls.Attachments.SetToNull();
  nulls.Blocks.SetToNull();
  EXPECT_FALSE(nulls.Validate());
  ChatMessage no_list;  // set, not null, without a list: a state only a caller makes
  // Setting the flag directly, without a value, gives the "nil is invalid value" state the decoder
  // itself never produces.
  no_list.Attachments.Set = true;
  no_list.Blocks.Set = true;
  EXPECT_EQ(no_list.Validate().Text(), "invalid: attachments (nil is invalid value), blocks (nil is invalid value)");

  // The default first message passes, so only index 1 appears in the error.
  MachinesMessagesOKApplicationJSON list(std::vector<ChatMessage>{ChatMessage(), message({7})});
  EXPECT_EQ(list.Validate().Text(), "invalid: [1] (invalid: blocks (invalid: [0] (invalid: event_type (invalid value: 7))))");
  // An empty default list has no elements to fail.
  EXPECT_FALSE(MachinesMessagesOKApplicationJSON().Validate());
}

// Checks the string and integer enumerations: value order, decoding of unknown values and the
// error texts they produce.
TEST(Codec, Enumerations) {
  std::vector<std::string> texts;
  // AllValues keeps the order of the listed values, not alphabetical order.
  for (const auto& v : ConnectionOutcome::AllValues()) texts.push_back(v.Value);
  EXPECT_EQ(texts, (std::vector<std::string>{"no_process", "starting", "connecting", "connected", "reconnecting",
                                             "auth_failed", "unreachable", "stopped_by_user", "no_credential",
                                             "degraded"}));
  ConnectionOutcome o;
  // JSON decoding takes any string, even an unlisted one, and writes it back unchanged; only
  // Validate and MarshalText refuse it.
  ASSERT_FALSE(o.UnmarshalJSON(R"("hibernating")"));
  EXPECT_EQ(o.MarshalJSON(), R"("hibernating")");
  // Validate prints the value bare, while MarshalText quotes it.
  EXPECT_EQ(o.Validate().Text(), "invalid value: hibernating");
  EXPECT_EQ(o.MarshalText().error().Text(), R"(invalid value: "hibernating")");
  // UnmarshalText accepts only a listed value, compared case-sensitively, as the refused
  // "Connected" shows.
  ASSERT_FALSE(o.UnmarshalText("connected"));
  EXPECT_EQ(o, ConnectionOutcomeConnected);
  EXPECT_EQ(o.UnmarshalText("Connected").Text(), R"(invalid value: "Connected")");
  EXPECT_EQ(o, ConnectionOutcomeConnected) << "a refused text leaves the value";
  EXPECT_EQ(*o.MarshalText(), "connected");
  // JSON null is not a valid enumeration value.
  EXPECT_FALSE(ConnectionOutcome("").UnmarshalJSON("null").ok());

  std::vector<int32_t> ints;
  for (const auto& v : DurableChatBlockEventType::AllValues()) ints.push_back(v.Value);
  // The integer enumeration lists 8 through 13, so 7 and 14 are outside it.
  EXPECT_EQ(ints, (std::vector<int32_t>{8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(DurableChatBlockEventType(14).Validate().Text(), "invalid value: 14");
  EXPECT_FALSE(DurableChatBlockEventType8.Validate());
}

// Checks an optional object wrapper: null when unset, the object's own bytes once set, and its
// state after a failed decode.
TEST(Codec, OptionalObjects) {
  OptBootstrapUpdate u;
  // An unset wrapper encodes as null; once set, even an empty object is written out.
  EXPECT_EQ(u.MarshalJSON(), "null");
  u.SetTo(BootstrapUpdate());
  EXPECT_EQ(u.MarshalJSON(), "{}");
  OptBootstrapUpdate v;
  // The object decoder refuses null, so this decode returns an error.
  EXPECT_TRUE(v.UnmarshalJSON("null"));
  EXPECT_TRUE(v.IsSet()) << "decoding marks the wrapper set before reading";
  // Reset clears the mark left by the failed decode; the second member of Get then reports no
  // value.
  v.Reset();
  EXPECT_EQ(v.Get().second, false);
}

}  // namespace
}  // namespace trelm::generated

namespace trelm::generated {
namespace {

// clearFields leaves a record as a new one, whatever its fields hold: texts,
// optional texts, numbers and flags, lists, nested and optional records.
TEST(Codec, ClearedRecordsEqualNewOnes) {
  // Decodes a record with every field filled, so that clearFields has something to clear in each
  // of them.
  MachineListItem m;
  ASSERT_FALSE(m.UnmarshalJSON(
      R"({"agent_version":"a","architecture":"arm64","connected":true,"cpu_percent":1.5,"disk_percent":2.5,)"
      R"("disk_total_bytes":3,"display_name":"Studio","fleet_id":"fleet-0123456789abcdef","ip_address":"10.0.0.1",)"
      R"("is_coordinator":true,"is_this_device":false,"last_message_failed":true,"last_seen_at":"2026-12-13T14:22:00Z",)"
      R"("machine_id":"m-1000000-0123456789abcdef","memory_percent":4.5,"memory_total_bytes":5,)"
      R"("metrics_collected_at":"2026-12-13T14:21:58Z","metrics_reported":true,"model_alias":"default",)"
      R"("offline_reason":"asleep","os":"darwin","os_version":"15.2","pin_unenforced":true,"portable_name":"studio",)"
      R"("presence":"online","public_key_fingerprint":"SHA256:0123456789abcdef","public_key_status":"trusted",)"
      R"("requires_pin":true,"unread":7,"uptime_seconds":86400,"virtual":true})"));
  m.clearFields();
  // The comparison covers every field, so any field clearFields misses makes the records differ.
  EXPECT_EQ(m, MachineListItem{});

  // BootstrapInfo adds a list, a nested record and an optional nested record to the fields being
  // cleared.
  BootstrapInfo b;
  ASSERT_FALSE(b.UnmarshalJSON(
      R"({"bundle_id":"b","capabilities":["x","y"],"update":{"current_version":"1","new_version":"2","phase":"p"},)"
      R"("version":"v","web_contract":{"current":2,"max_client":3,"min_client":1}})"));
  b.clearFields();
  EXPECT_EQ(b, BootstrapInfo{});
}

}  // namespace
}  // namespace trelm::generated
