// The records of the two areas: how they read and write their JSON where it
// matters (required keys, the camelCase attachment key, nullable member lists,
// the four states of an optional nullable member list, optional keys that
// refuse null), and the checks of the display-name answer and the creation
// request.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::convapi {
namespace {

// Each row names a record type, the JSON it reads and either the JSON it writes back or the error
// text. A missing required key is reported as "(field required)". An optional string key refuses
// null. A repeated key keeps its last value. A key that belongs to another record is refused.
// Written keys come out sorted by name, whatever their order on input.
TEST(Records, MachineAdministration) {
  // Error offsets are 0-based byte positions of the offending value. In the agent_peer row, the
  // opening brace is byte 0, and "display_name" plus its empty value, a comma,
  // "effective_display_name" plus its empty value and another comma bring "agent_peer": to byte
  // 59, so null is at 60. The unknown agent_state "paused" survives the round trip because reading
  // does not run Validate.
  apitest::ExpectReads({
      {"display name answer without keys", RoundTrip<MachineDisplayNameResponse>, "{}",
       "error: invalid: display_name (field required), effective_display_name (field required)"},
      {"display name answer, optional key null", RoundTrip<MachineDisplayNameResponse>,
       R"({"display_name":"","effective_display_name":"","agent_peer":null})",
       "error: decode MachineDisplayNameResponse: callback: decode field \"agent_peer\": unexpected null at offset "
       "60, want string"},
      {"display name answer keeps an unknown state", RoundTrip<MachineDisplayNameResponse>,
       R"({"agent_state":"paused","display_name":"","effective_display_name":""})",
       R"({"agent_state":"paused","display_name":"","effective_display_name":""})"},
      {"display name answer, repeated key", RoundTrip<MachineDisplayNameResponse>,
       R"({"relay_name":"a","display_name":"x","effective_display_name":"y","relay_name":"b"})",
       R"({"display_name":"x","effective_display_name":"y","relay_name":"b"})"},
      {"display name answer with a key of another record", RoundTrip<MachineDisplayNameResponse>,
       R"({"display_name":"","effective_display_name":"","armed":true})",
       "error: decode MachineDisplayNameResponse: callback: unexpected field \"armed\""},
      {"PIN status, false and empty", RoundTrip<MachinePinStatusResponse>, R"({"machine_id":"","armed":false})",
       R"({"armed":false,"machine_id":""})"},
      {"PIN status without machine", RoundTrip<MachinePinStatusResponse>, R"({"armed":true})",
       "error: invalid: machine_id (field required)"},
      {"run receipt without request", RoundTrip<RunCancelReceipt>, R"({"cancelled":false})",
       "error: invalid: request_id (field required)"},
      {"PIN request without PIN", RoundTrip<SetMachinePinRequest>, "{}", "error: invalid: pin (field required)"},
      {"PIN request with a further key", RoundTrip<SetMachinePinRequest>, R"({"pin":"1","extra":1})",
       "error: decode SetMachinePinRequest: callback: unexpected field \"extra\""},
      {"display name request, null name", RoundTrip<SetMachineDisplayNameRequest>, R"({"display_name":null})",
       "error: decode SetMachineDisplayNameRequest: callback: decode field \"display_name\": unexpected null at "
       "offset 16, want string"},
  });
}

// Validate checks agent_state only when it is set, comparing it with the known values
// case-sensitively. The error quotes the value as it stands, so the empty value leaves nothing
// after "invalid value: ".
TEST(Records, MachineDisplayNameResponseValidatesTheAgentState) {
  struct Case {
    const char* name;
    // A default-constructed OptConnectionOutcome, as in the "no state" row, is unset.
    OptConnectionOutcome state;
    std::string want;
  } cases[] = {
      {"no state", {}, ""},
      {"connected", OptConnectionOutcome(ConnectionOutcomeConnected), ""},
      {"capitalised", OptConnectionOutcome(ConnectionOutcome("Connected")),
       "invalid: agent_state (invalid value: Connected)"},
      {"empty", OptConnectionOutcome(ConnectionOutcome("")), "invalid: agent_state (invalid value: )"},
  };
  // Each case starts from a fresh record whose display names are empty strings. Validate then
  // reports nothing unless agent_state is wrong, so empty required strings pass.
  for (const auto& c : cases) {
    MachineDisplayNameResponse r;
    r.SetAgentState(c.state);
    EXPECT_EQ(r.Validate().Text(), c.want) << c.name;
  }
  // An unset optional enum writes JSON null, and a set one writes its value as a quoted string.
  EXPECT_EQ(OptConnectionOutcome().MarshalJSON(), "null");
  EXPECT_EQ(OptConnectionOutcome(ConnectionOutcomeDegraded).MarshalJSON(), R"("degraded")");
}

// Times must be JSON integers: 1.5 fails as "not an integer" and "1" as an unexpected string. Both
// errors point at offset 14, right after the 13 bytes of `{"created_at":`. Key names are
// case-sensitive. An error inside a list element carries its own "callback:" prefix inside the
// outer field's. A list alias reports only "alias: callback:" and gives no index.
TEST(Records, Conversations) {
  // AttachmentListItem uses the camelCase key modifiedAt and refuses any other key.
  // 9007199254740993 is 2^53+1, which a double cannot hold, and it still round-trips exactly. An
  // explicit "members":null is kept, but an absent members key is refused. Text after a complete
  // object is ignored at this level. In a creation request, kind is required, title refuses null,
  // and members may be null or empty.
  apitest::ExpectReads({
      {"conversation without keys", RoundTrip<Conversation>, "{}",
       "error: invalid: created_at (field required), fleet_id (field required), id (field required), kind (field "
       "required), last_message_at (field required), title (field required)"},
      {"conversation, time with a fraction", RoundTrip<Conversation>,
       R"({"created_at":1.5,"fleet_id":"","id":"","kind":"","last_message_at":0,"title":""})",
       "error: decode Conversation: callback: decode field \"created_at\": number 1.5 at offset 14 is not an "
       "integer"},
      {"conversation, time in quotes", RoundTrip<Conversation>,
       R"({"created_at":"1","fleet_id":"","id":"","kind":"","last_message_at":0,"title":""})",
       "error: decode Conversation: callback: decode field \"created_at\": unexpected string at offset 14, want "
       "number"},
      {"conversation read from null", RoundTrip<Conversation>, "null",
       "error: decode Conversation: unexpected null at offset 0, want object"},
      {"conversation, repeated key", RoundTrip<Conversation>,
       R"({"title":"a","created_at":1,"fleet_id":"","id":"","kind":"","last_message_at":0,"title":"b"})",
       R"({"created_at":1,"fleet_id":"","id":"","kind":"","last_message_at":0,"title":"b"})"},
      {"conversation, key in another case", RoundTrip<Conversation>,
       R"({"Title":"a","created_at":1,"fleet_id":"","id":"","kind":"","last_message_at":0,"title":"b"})",
       "error: decode Conversation: callback: unexpected field \"Title\""},
      {"conversation with members, without members", RoundTrip<ConversationWithMembers>,
       R"({"created_at":1,"fleet_id":"","id":"","kind":"","last_message_at":0,"title":""})",
       "error: invalid: members (field required)"},
      {"conversation with members, second member without id", RoundTrip<ConversationWithMembers>,
       R"({"created_at":1,"fleet_id":"","id":"","kind":"","last_message_at":0,"title":"",)"
       R"("members":[{"added_at":1,"id":"u","kind":"k"},{"added_at":2,"kind":"k"}]})",
       "error: decode ConversationWithMembers: callback: decode field \"members\": callback: invalid: id (field "
       "required)"},
      {"member, null kind", RoundTrip<ConversationMember>, R"({"added_at":1,"id":"u","kind":null})",
       "error: decode ConversationMember: callback: decode field \"kind\": unexpected null at offset 30, want "
       "string"},
      {"attachment", RoundTrip<AttachmentListItem>, R"({"modifiedAt":9007199254740993})",
       R"({"modifiedAt":9007199254740993})"},
      {"attachment without its key", RoundTrip<AttachmentListItem>, "{}",
       "error: invalid: modifiedAt (field required)"},
      {"attachment with a size", RoundTrip<AttachmentListItem>, R"({"modifiedAt":1,"size":2})",
       "error: decode AttachmentListItem: callback: unexpected field \"size\""},
      {"conversation list, third without title", RoundTrip<ConversationsListOKApplicationJSON>,
       R"([{"created_at":1,"fleet_id":"","id":"a","kind":"","last_message_at":0,"title":""},)"
       R"({"created_at":1,"fleet_id":"","id":"b","kind":"","last_message_at":0,"title":""},)"
       R"({"created_at":1,"fleet_id":"","id":"c","kind":"","last_message_at":0}])",
       "error: alias: callback: invalid: title (field required)"},
      {"member list absent", RoundTrip<AddMembersInputBody>, R"({"members":null})", R"({"members":null})"},
      {"member list missing", RoundTrip<AddMembersInputBody>, "{}", "error: invalid: members (field required)"},
      {"member with a further key", RoundTrip<MemberInput>, R"({"id":"u","kind":"k","role":"r"})",
       "error: decode MemberInput: callback: unexpected field \"role\""},
      {"member followed by more text", RoundTrip<MemberInput>, R"({"kind":"k","id":"u"} tail)",
       R"({"id":"u","kind":"k"})"},
      {"read marker, seq only", RoundTrip<MarkReadRequest>, R"({"seq":1})",
       "error: invalid: last_seq (field required)"},
      {"read marker with a third key", RoundTrip<MarkReadRequest>, R"({"last_seq":0,"seq":1,"at":2})",
       "error: decode MarkReadRequest: callback: unexpected field \"at\""},
      {"read marker, seq as text", RoundTrip<MarkReadRequest>, R"({"last_seq":0,"seq":"1"})",
       "error: decode MarkReadRequest: callback: decode field \"seq\": unexpected string at offset 20, want number"},
      {"rename, name twice", RoundTrip<RenameConversationRequest>, R"({"name":"a","name":"b"})", R"({"name":"b"})"},
      {"creation, kind only", RoundTrip<CreateConversationRequest>, R"({"kind":"dm"})", R"({"kind":"dm"})"},
      {"creation, null members", RoundTrip<CreateConversationRequest>, R"({"members":null,"kind":""})",
       R"({"kind":"","members":null})"},
      {"creation, empty members and title", RoundTrip<CreateConversationRequest>,
       R"({"title":"","members":[],"kind":"k"})", R"({"kind":"k","members":[],"title":""})"},
      {"creation, null title", RoundTrip<CreateConversationRequest>, R"({"kind":"k","title":null})",
       "error: decode CreateConversationRequest: callback: decode field \"title\": unexpected null at offset 20, "
       "want string"},
      {"creation, title only", RoundTrip<CreateConversationRequest>, R"({"title":"t"})",
       "error: invalid: kind (field required)"},
      {"creation, member with a further key", RoundTrip<CreateConversationRequest>,
       R"({"kind":"k","members":[{"id":"u","kind":"k","x":1}]})",
       "error: decode CreateConversationRequest: callback: decode field \"members\": callback: decode MemberInput: "
       "callback: unexpected field \"x\""},
  });
}

// UnmarshalJSON returns an error value that tests false on success, which is why the successful
// reads sit under ASSERT_FALSE.
TEST(Records, FailedListReadKeepsTheList) {
  ConversationsListOKApplicationJSON list;
  ASSERT_FALSE(list.UnmarshalJSON("[]"));
  // The element lacks required keys, so the read fails. The lines below show the list still holds
  // the empty value from the previous successful read.
  EXPECT_TRUE(list.UnmarshalJSON(R"([{"title":""}])"));
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  // Reading null succeeds and leaves the list with no value, which is different from an empty
  // list.
  ASSERT_FALSE(list.UnmarshalJSON("null"));
  EXPECT_FALSE(list.has_value());
}

// Reading into an existing record sets only the keys present in the JSON. A reused record
// therefore keeps older values, such as this title, for every key the new text leaves out.
TEST(Records, ReadingDoesNotClearUnseenKeys) {
  CreateConversationRequest r;
  r.SetTitle(OptString("kept"));
  ASSERT_FALSE(r.UnmarshalJSON(R"({"kind":"k"})"));
  EXPECT_EQ(r.MarshalJSON(), R"({"kind":"k","title":"kept"})");
}

// The member list of a creation request: unset, null, a list (possibly
// empty), or set without a list, which only a caller can make and which
// Validate refuses.
TEST(OptNilMemberInputArray, FourStates) {
  // Each variable is brought into one state, and noList is left with Set true and no list.
  OptNilMemberInputArray unset, null, empty, some, noList;
  null.SetToNull();
  empty.SetTo({});
  some.SetTo({MemberInput{"u", "user"}});
  // Setting the flag directly is the only way to get a set value that holds no list. Reading JSON
  // never produces it.
  noList.Set = true;
  struct Case {
    const char* name;
    const OptNilMemberInputArray& v;
    std::string json;  // MarshalJSON
    std::string body;  // the creation request around it
    // isEmpty is true only for the unset value: null counts as set and not empty.
    bool isEmpty, isNull, got;
    std::string validate;
  } cases[] = {
      {"unset", unset, "null", R"({"kind":"k"})", true, false, false, ""},
      {"null", null, "null", R"({"kind":"k","members":null})", false, true, false, ""},
      {"empty list", empty, "[]", R"({"kind":"k","members":[]})", false, false, true, ""},
      {"one member", some, R"([{"id":"u","kind":"user"}])", R"({"kind":"k","members":[{"id":"u","kind":"user"}]})",
       false, false, true, ""},
      {"set without a list", noList, "[]", R"({"kind":"k","members":[]})", false, false, true,
       "invalid: members (nil is invalid value)"},
  };
  // Each value is written on its own and then inside a creation request. Unset drops the members
  // key from the body, null writes "members":null, and the set-without-list state writes [] just
  // like an empty list.
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.MarshalJSON(), c.json) << c.name;
    EXPECT_EQ(c.v.IsEmpty(), c.isEmpty) << c.name;
    EXPECT_EQ(c.v.IsNull(), c.isNull) << c.name;
    // Get reports true for every set, non-null state, including the one that holds no list.
    EXPECT_EQ(c.v.Get().second, c.got) << c.name;
    CreateConversationRequest r;
    r.SetKind("k");
    r.SetMembers(c.v);
    EXPECT_EQ(r.MarshalJSON(), c.body) << c.name;
    EXPECT_EQ(r.Validate().Text(), c.validate) << c.name;
  }

  // Reading null marks the value as both set and null, so Get reports nothing held.
  OptNilMemberInputArray read;
  ASSERT_FALSE(read.UnmarshalJSON("null"));
  EXPECT_TRUE(read.IsSet());
  EXPECT_TRUE(read.IsNull());
  EXPECT_FALSE(read.Get().second);
  // Reading [] into the same value clears the null flag left by the previous read.
  ASSERT_FALSE(read.UnmarshalJSON("[]"));
  EXPECT_FALSE(read.IsNull());
  auto [list, ok] = read.Get();
  EXPECT_TRUE(ok);
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  // Or returns its fallback only when nothing is held. Here it returns the held empty list.
  EXPECT_EQ(read.Or(std::nullopt), list);
  // An element's error is wrapped in a "decode MemberInput" prefix. The offset is 7 because
  // `[{"id":` takes bytes 0 to 6 and the number 1 starts at byte 7.
  EXPECT_EQ(read.UnmarshalJSON(R"([{"id":1,"kind":"k"}])").Text(),
            "callback: decode MemberInput: callback: decode field \"id\": unexpected number at offset 7, want string");
}

}  // namespace
}  // namespace trelm::generated::convapi
