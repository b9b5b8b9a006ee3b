// The envelope contract on the wire: round trips, open enumerations,
// explicit versus implicit presence and unknown fields.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>

#include "pkg/proto/sdkcorev2/contract.h"

namespace trelm {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

// Renders bytes as lowercase hex, two digits per byte with the high nibble first, so 0xac becomes
// "ac". It is used to compare encoded messages against literal wire strings.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Sets every field of `m` to a non-zero value distinct per field; for the
// oneof only the member `oneof_member` (by field number). Nested messages
// are filled the same way, lists get two elements.
void Fill(Message& m, int oneof_member = 0) {
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Fields of a real oneof other than the chosen member are skipped. With the default 0, every
    // real-oneof field is skipped, since field numbers start at 1. Synthetic oneofs of optional
    // fields give null here, so those fields are filled.
    if (f->real_containing_oneof() != nullptr && f->number() != oneof_member) continue;
    const int n = f->number();
    // Repeated fields get two passes, singular fields one.
    for (int k = 0; k < (f->is_repeated() ? 2 : 1); ++k) {
      // k keeps the two list elements distinct, and é makes each string multi-byte UTF-8.
      const std::string text = f->name() + "-" + std::to_string(k) + "-é";
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING:
          f->is_repeated() ? r->AddString(&m, f, text) : r->SetString(&m, f, text);
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          // Subtracting the field number keeps values distinct per field, and a value below
          // -(2^40) needs more than 32 bits, so any narrowing on the wire would show as a
          // mismatch.
          f->is_repeated() ? r->AddInt64(&m, f, -(int64_t{1} << 40) - n)
                           : r->SetInt64(&m, f, -(int64_t{1} << 40) - n);
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          // The largest uint64 minus the field number sets the top bit.
          r->SetUInt64(&m, f, ~uint64_t{0} - n);
          break;
        case FieldDescriptor::CPPTYPE_INT32:
          r->SetInt32(&m, f, -1000 - n);
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          r->SetBool(&m, f, true);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          r->SetFloat(&m, f, 12.5f + static_cast<float>(n));
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          r->SetDouble(&m, f, 0.1 + n);
          break;
        case FieldDescriptor::CPPTYPE_ENUM:
          // 1 + n % 4 stays in 1..4 and is never the zero default; for example, field 6 gets 3.
          r->SetEnumValue(&m, f, 1 + n % 4);
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // Nested messages recurse with no oneof member chosen, so their real-oneof fields stay
          // unset.
          Fill(f->is_repeated() ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f));
          break;
        default:
          // Any other C++ type fails the test, so a new kind of field cannot pass while left
          // empty.
          ADD_FAILURE() << "field type not covered: " << f->full_name();
      }
    }
  }
}

// Every field of `m` (the chosen oneof member only) is present or non-empty.
void ExpectAllSet(const Message& m, int oneof_member = 0) {
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->real_containing_oneof() != nullptr && f->number() != oneof_member) continue;
    if (f->is_repeated()) {
      // Two elements, matching what Fill adds.
      EXPECT_EQ(r->FieldSize(m, f), 2) << f->full_name();
    } else {
      // For implicit-presence scalars, HasField is true only when the value is non-zero, which is
      // why Fill never writes zeros.
      EXPECT_TRUE(r->HasField(m, f)) << f->full_name();
    }
  }
}

// Serializes m and parses the bytes into a new instance from m.New(), owned by the caller.
// Failures are recorded with EXPECT, so the caller still receives whatever was parsed.
std::unique_ptr<Message> RoundTrip(const Message& m) {
  std::string bytes;
  EXPECT_TRUE(m.SerializeToString(&bytes));
  std::unique_ptr<Message> back(m.New());
  EXPECT_TRUE(back->ParseFromString(bytes)) << m.GetTypeName();
  return back;
}

TEST(Contract, EveryMessageRoundTripsWithEveryFieldSet) {
  const auto* file = corev2::Envelope::descriptor()->file();
  EXPECT_EQ(file->package(), "trelm.core.v2");
  // These counts fix the schema's shape: adding or removing a message or enum in the file makes
  // the test fail until the numbers are updated.
  ASSERT_EQ(file->message_type_count(), 18);
  ASSERT_EQ(file->enum_type_count(), 3);
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    const Message* proto = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
    // Once per oneof member; messages without a oneof once. Real oneofs come
    // before the synthetic ones of optional fields.
    std::vector<int> members = {0};
    // Only the first oneof declaration is used. A message with a real oneof runs once per member
    // of it; others run once with member 0.
    if (d->real_oneof_decl_count() > 0) {
      members.clear();
      for (int k = 0; k < d->oneof_decl(0)->field_count(); ++k) {
        members.push_back(d->oneof_decl(0)->field(k)->number());
      }
    }
    for (int member : members) {
      SCOPED_TRACE(d->full_name() + " member " + std::to_string(member));
      std::unique_ptr<Message> m(proto->New());
      Fill(*m, member);
      std::unique_ptr<Message> back = RoundTrip(*m);
      // Equality after the round trip, together with ExpectAllSet, shows no field was dropped or
      // altered on the wire.
      EXPECT_TRUE(MessageDifferencer::Equals(*m, *back));
      ExpectAllSet(*back, member);
    }
  }
}

TEST(Contract, EnvelopeWireBytesFollowTheFieldNumbers) {
  struct Case {
    const char* name;
    corev2::Envelope env;
    const char* hex;
  };
  corev2::Envelope ask;
  ask.set_id(300);
  ask.set_kind(corev2::Envelope::KIND_REQUEST);
  ask.mutable_ask_machine_req()->set_machine_id("m");
  // Per the case comment below, this empty pin still appears inside options, so pin is encoded
  // even when empty.
  ask.mutable_ask_machine_req()->mutable_options()->set_pin("");
  corev2::Envelope err;
  err.set_id(1);
  err.set_kind(corev2::Envelope::KIND_ERROR);
  err.mutable_error()->set_code(corev2::ERROR_CODE_NOT_FOUND);
  err.mutable_error()->set_http_status(404);
  corev2::Envelope roster;
  roster.set_id(2);
  roster.set_kind(corev2::Envelope::KIND_RESPONSE);
  // cpu_percent 0 is likewise written, as the roster case comment shows.
  roster.mutable_machine_roster_snapshot()->add_machines()->set_cpu_percent(0);
  const Case cases[] = {
      // id 300, kind 1, field 30 {machine_id "m", options {pin ""}}
      {"ask", ask, "08ac021001f201070a016d1a020a00"},
      // id 1, kind 5, field 100 {code 4, http_status 404}
      {"error", err, "08011005a2060508041894 03"},
      // id 2, kind 2, field 21 {machines [{cpu_percent 0}]}
      {"roster", roster, "08021002aa01081a069d0100000000"},
  };
  for (const auto& c : cases) {
    std::string want = c.hex;
    // Spaces in the expected hex only aid reading and are removed before comparing.
    std::erase(want, ' ');
    EXPECT_EQ(Hex(c.env.SerializeAsString()), want) << c.name;
  }
}

TEST(Contract, NumbersOutsideAnEnumerationSurviveARoundTrip) {
  // Each number, and kind 9, must parse back unchanged and re-serialize to identical bytes, as
  // proto3 enums keep values they do not name.
  for (int number : {6, 15, 1 << 20, -1}) {
    corev2::Envelope env;
    env.set_kind(static_cast<corev2::Envelope::Kind>(9));
    env.mutable_ask_event()->set_event_type(static_cast<corev2::AgentEventType>(number));
    std::string bytes = env.SerializeAsString();
    corev2::Envelope back;
    ASSERT_TRUE(back.ParseFromString(bytes));
    EXPECT_EQ(back.kind(), 9);
    EXPECT_EQ(back.ask_event().event_type(), number);
    EXPECT_EQ(back.SerializeAsString(), bytes);
  }
  // The other two enumerations are checked the same way, with one unnamed number each.
  corev2::AskStreamError se;
  se.set_code(static_cast<corev2::AskStreamErrorCode>(7));
  corev2::ErrorInfo ei;
  ei.set_code(static_cast<corev2::ErrorCode>(13));
  corev2::AskStreamError se_back;
  corev2::ErrorInfo ei_back;
  ASSERT_TRUE(se_back.ParseFromString(se.SerializeAsString()));
  ASSERT_TRUE(ei_back.ParseFromString(ei.SerializeAsString()));
  EXPECT_EQ(se_back.code(), 7);
  EXPECT_EQ(ei_back.code(), 13);
}

// Explicit-presence fields set to zero or empty are written and read back as present, while
// siblings never set stay absent. Calling mutable_update() or mutable_web_contract() alone makes
// the empty sub-message present.
TEST(Contract, OptionalZeroValuesArePresentAfterARoundTrip) {
  corev2::ListMachineMessagesRequest list;
  list.set_limit(0);
  list.set_session("");
  corev2::MachineListItem item;
  item.set_os("");
  item.set_last_message_failed(false);
  item.set_cpu_percent(0);
  item.set_uptime_seconds(0);
  corev2::ErrorInfo info;
  info.set_http_status(0);
  corev2::SystemBootstrapResponse boot;
  boot.mutable_update();
  boot.mutable_web_contract();
  corev2::AskDone done;
  done.set_cost_usd(0);

  corev2::ListMachineMessagesRequest list_back;
  corev2::MachineListItem item_back;
  corev2::ErrorInfo info_back;
  corev2::SystemBootstrapResponse boot_back;
  corev2::AskDone done_back;
  ASSERT_TRUE(list_back.ParseFromString(list.SerializeAsString()));
  ASSERT_TRUE(item_back.ParseFromString(item.SerializeAsString()));
  ASSERT_TRUE(info_back.ParseFromString(info.SerializeAsString()));
  ASSERT_TRUE(boot_back.ParseFromString(boot.SerializeAsString()));
  ASSERT_TRUE(done_back.ParseFromString(done.SerializeAsString()));
  EXPECT_TRUE(list_back.has_limit());
  EXPECT_TRUE(list_back.has_session());
  EXPECT_TRUE(item_back.has_os());
  EXPECT_TRUE(item_back.has_last_message_failed());
  EXPECT_TRUE(item_back.has_cpu_percent());
  EXPECT_TRUE(item_back.has_uptime_seconds());
  EXPECT_FALSE(item_back.has_memory_percent());
  EXPECT_TRUE(info_back.has_http_status());
  EXPECT_FALSE(info_back.has_details_json());
  EXPECT_TRUE(boot_back.has_update());
  EXPECT_FALSE(boot_back.update().has_phase());
  EXPECT_TRUE(boot_back.has_web_contract());
  EXPECT_FALSE(boot_back.has_version());
  EXPECT_TRUE(done_back.has_cost_usd());
}

// Implicit-presence fields set to their zero value encode to nothing, so each message is zero
// bytes. Parsing an empty buffer gives the defaults and no payload.
TEST(Contract, ImplicitZeroValuesAreAbsentOnTheWire) {
  corev2::AskDone done;
  done.set_success(false);
  done.set_text("");
  corev2::MachineListItem item;
  item.set_unread(0);
  item.set_connected(false);
  corev2::Envelope env;
  env.set_id(0);
  env.set_kind(corev2::Envelope::KIND_UNSPECIFIED);
  corev2::AskEvent event;
  event.set_event_type(corev2::AGENT_EVENT_TYPE_UNSPECIFIED);
  EXPECT_EQ(done.ByteSizeLong(), 0u);
  EXPECT_EQ(item.ByteSizeLong(), 0u);
  EXPECT_EQ(env.ByteSizeLong(), 0u);
  EXPECT_EQ(event.ByteSizeLong(), 0u);

  corev2::Envelope back;
  ASSERT_TRUE(back.ParseFromString(""));
  EXPECT_EQ(back.id(), 0u);
  EXPECT_EQ(back.kind(), corev2::Envelope::KIND_UNSPECIFIED);
  EXPECT_EQ(back.payload_case(), corev2::Envelope::PAYLOAD_NOT_SET);
}

// Getters on an unset sub-message return default instances all the way down without creating them,
// so has_ stays false. Only a mutable_ call selects a payload, and choosing list_machines_req
// leaves ask_machine_req unset.
TEST(Contract, AbsentMessagesReadAsZeroThroughChains) {
  corev2::Envelope env;
  EXPECT_EQ(env.ask_machine_req().options().pin(), "");
  EXPECT_EQ(env.ask_machine_req().options().attachment_ids_size(), 0);
  EXPECT_FALSE(env.has_ask_machine_req());
  env.mutable_list_machines_req();
  EXPECT_EQ(env.payload_case(), corev2::Envelope::kListMachinesReq);
  EXPECT_FALSE(env.has_ask_machine_req());
}

TEST(Contract, UnknownFieldsAreKeptAndReEncoded) {
  // id 7, then field 999 (varint 5) and field 12 (bytes "x"), both unknown.
  const std::string bytes = std::string("\x08\x07", 2) + "\xb8\x3e\x05" + "\x62\x01x";
  corev2::Envelope env;
  ASSERT_TRUE(env.ParseFromString(bytes));
  EXPECT_EQ(env.id(), 7u);
  EXPECT_EQ(env.payload_case(), corev2::Envelope::PAYLOAD_NOT_SET);
  // Unknown fields are kept in the order they were parsed, so re-serializing reproduces the input
  // bytes exactly.
  EXPECT_EQ(env.SerializeAsString(), bytes);
}

// The numbering has a gap: 6 is not valid although 7 and 14 are defined. ErrorCode_Parse maps the
// full enum name to 12.
TEST(Contract, EnumerationNamesAndNumbers) {
  EXPECT_EQ(corev2::AgentEventType_Name(corev2::AGENT_EVENT_TYPE_CANCELLED),
            "AGENT_EVENT_TYPE_CANCELLED");
  EXPECT_EQ(corev2::AGENT_EVENT_TYPE_CANCELLED, 7);
  EXPECT_EQ(corev2::AGENT_EVENT_TYPE_ASK_USER, 14);
  EXPECT_FALSE(corev2::AgentEventType_IsValid(6));
  corev2::ErrorCode code{};
  ASSERT_TRUE(corev2::ErrorCode_Parse("ERROR_CODE_PROTOCOL", &code));
  EXPECT_EQ(code, 12);
  EXPECT_EQ(corev2::Envelope::Kind_Name(corev2::Envelope::KIND_ERROR), "KIND_ERROR");
}

}  // namespace
}  // namespace trelm

namespace trelm {
namespace {

// The schema is registered under its own path and package, as client
// libraries that look descriptors up by name expect.
TEST(Contract, SchemaIsRegisteredUnderItsOwnName) {
  const auto* file = corev2::Envelope::descriptor()->file();
  EXPECT_EQ(file->name(), "trelm/core/v2/contract.proto");
  EXPECT_EQ(file->package(), "trelm.core.v2");
  EXPECT_EQ(corev2::Envelope::descriptor()->full_name(), "trelm.core.v2.Envelope");
  EXPECT_EQ(file->message_type_count(), 18);
  EXPECT_EQ(file->enum_type_count(), 3);
  // The schema file declares no services.
  EXPECT_EQ(file->service_count(), 0);
}

}  // namespace
}  // namespace trelm
