#include "internal/sdkcore/roster_frame.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace trelm::sdkcore {
namespace {

// Wire types of the protobuf encoding.
enum WireType : uint32_t { kVarint = 0, kFixed32 = 5, kLengthDelimited = 2 };

// Field numbers of the contract messages written here.
constexpr uint32_t kEnvelopeID = 1;
constexpr uint32_t kEnvelopeKind = 2;
constexpr uint32_t kEnvelopeRoster = 21;
constexpr uint32_t kRosterEpoch = 1;
constexpr uint32_t kRosterSequence = 2;
constexpr uint32_t kRosterMachines = 3;

constexpr size_t VarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

constexpr uint32_t Tag(uint32_t field, WireType type) { return field << 3 | type; }

// Counts the bytes that Put would write.
class Sizer {
 public:
  void Varint(uint32_t field, uint64_t v) { n_ += VarintSize(Tag(field, kVarint)) + VarintSize(v); }
  void Fixed32(uint32_t field, uint32_t) { n_ += VarintSize(Tag(field, kFixed32)) + 4; }
  void Bytes(uint32_t field, std::string_view s) { Length(field, s.size()); }
  // The head of a length-delimited field whose body has `size` bytes, and that body.
  void Length(uint32_t field, size_t size) {
    n_ += VarintSize(Tag(field, kLengthDelimited)) + VarintSize(size) + size;
  }
  size_t size() const { return n_; }

 private:
  size_t n_ = 0;
};

// Writes fields at a cursor into memory that Sizer measured.
class Put {
 public:
  explicit Put(uint8_t* at) : at_(at) {}

  void Varint(uint32_t field, uint64_t v) {
    Raw(Tag(field, kVarint));
    Raw(v);
  }
  void Fixed32(uint32_t field, uint32_t v) {
    Raw(Tag(field, kFixed32));
    for (int i = 0; i < 4; ++i) *at_++ = static_cast<uint8_t>(v >> (8 * i));
  }
  void Bytes(uint32_t field, std::string_view s) {
    Head(field, s.size());
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  // The head of a length-delimited field; its body follows.
  void Head(uint32_t field, size_t size) {
    Raw(Tag(field, kLengthDelimited));
    Raw(size);
  }
  uint8_t* end() const { return at_; }

 private:
  void Raw(uint64_t v) {
    while (v >= 0x80) {
      *at_++ = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    *at_++ = static_cast<uint8_t>(v);
  }

  uint8_t* at_;
};

// A plain contract field is left out when it holds its zero value; an
// optional one is written whenever the answer had the key. Negative numbers
// take ten bytes, as the encoding of int64 and enums has them.
template <uint32_t field, class Out>
void Text(Out& out, const std::string& s) {
  if (!s.empty()) out.Bytes(field, s);
}
template <uint32_t field, class Out>
void Int(Out& out, int64_t v) {
  if (v != 0) out.Varint(field, static_cast<uint64_t>(v));
}
template <uint32_t field, class Out>
void Bool(Out& out, bool v) {
  if (v) out.Varint(field, 1);
}
template <uint32_t field, class Out>
void Optional(Out& out, const generated::OptString& v) {
  if (v.IsSet()) out.Bytes(field, v.Value);
}
template <uint32_t field, class Out>
void Optional(Out& out, const generated::OptInt64& v) {
  if (v.IsSet()) out.Varint(field, static_cast<uint64_t>(v.Value));
}
template <uint32_t field, class Out>
void Optional(Out& out, const generated::OptBool& v) {
  if (v.IsSet()) out.Varint(field, v.Value ? 1 : 0);
}
template <uint32_t field, class Out>
void Optional(Out& out, const generated::OptFloat32& v) {
  if (!v.IsSet()) return;
  uint32_t bits;
  std::memcpy(&bits, &v.Value, sizeof bits);
  out.Fixed32(field, bits);
}

// The fields of one MachineListItem in field-number order, the order of the
// message's own encoding. offline_reason and pin_unenforced are not carried.
template <class Out>
void Item(Out& out, const generated::MachineListItem& m) {
  Text<1>(out, m.MachineID);
  Text<2>(out, m.DisplayName);
  Text<3>(out, m.PortableName);
  Text<4>(out, m.FleetID);
  Bool<5>(out, m.Connected);
  Bool<6>(out, m.RequiresPin);
  Text<7>(out, m.LastSeenAt);
  Int<8>(out, m.Unread);
  Optional<9>(out, m.LastMessageFailed);
  Optional<10>(out, m.Os);
  Optional<11>(out, m.Architecture);
  Optional<12>(out, m.AgentVersion);
  Optional<13>(out, m.PublicKeyFingerprint);
  Optional<14>(out, m.PublicKeyStatus);
  Optional<15>(out, m.Presence);
  Optional<16>(out, m.ModelAlias);
  Optional<17>(out, m.MetricsReported);
  Optional<18>(out, m.MetricsCollectedAt);
  Optional<19>(out, m.CPUPercent);
  Optional<20>(out, m.MemoryPercent);
  Optional<21>(out, m.MemoryTotalBytes);
  Optional<22>(out, m.DiskPercent);
  Optional<23>(out, m.DiskTotalBytes);
  Optional<24>(out, m.OsVersion);
  Optional<25>(out, m.IPAddress);
  Optional<26>(out, m.UptimeSeconds);
  Optional<27>(out, m.Virtual);
  Optional<28>(out, m.IsCoordinator);
  Optional<29>(out, m.IsThisDevice);
}

}  // namespace

rt::Result<EncodedFrame> encodeRosterFrame(uint64_t id, const generated::MachineListSnapshot& snapshot) {
  // The roster's fields go out in one pass, each item sized and written
  // while its record is in the cache; the envelope's head, which holds the
  // roster's length, is put in front at the end.
  FrameBuilder out;
  {
    Sizer sizer;
    Text<kRosterEpoch>(sizer, snapshot.Epoch);
    Int<kRosterSequence>(sizer, snapshot.Sequence);
    if (rt::Error err = out.Grow(sizer.size(), 0)) return err;
    Put put(out.end());
    Text<kRosterEpoch>(put, snapshot.Epoch);
    Int<kRosterSequence>(put, snapshot.Sequence);
    out.Wrote(put.end());
  }
  if (snapshot.Machines) {
    const std::vector<generated::MachineListItem>& machines = *snapshot.Machines;
    for (size_t i = 0; i < machines.size(); ++i) {
      Sizer item;
      Item(item, machines[i]);
      Sizer field;
      field.Length(kRosterMachines, item.size());
      if (field.size() > out.room()) {
        // Moving the bytes is dear for a large roster: expect the rest of
        // the items to be as long as the ones so far, and a little more.
        const size_t each = i == 0 ? 0 : out.size() / i;
        if (rt::Error err = out.Grow(field.size(), out.size() + each * (machines.size() - i) / 8 * 9)) return err;
      }
      Put put(out.end());
      put.Head(kRosterMachines, item.size());
      Item(put, machines[i]);
      assert(put.end() == out.end() + field.size());
      out.Wrote(put.end());
    }
  }
  uint8_t head[FrameBuilder::kMaxHead];
  Put put(head);
  Int<kEnvelopeID>(put, static_cast<int64_t>(id));
  Int<kEnvelopeKind>(put, corev2::Envelope::KIND_RESPONSE);
  put.Head(kEnvelopeRoster, out.size());
  return std::move(out).Finish(std::string_view(reinterpret_cast<const char*>(head), static_cast<size_t>(put.end() - head)));
}

}  // namespace trelm::sdkcore
