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

// Copies the bytes of a text. Most texts of a roster are a few dozen bytes,
// which two overlapping moves copy without a call.
[[gnu::always_inline]] inline void CopyText(uint8_t* to, const char* from, size_t n) {
  const auto pair = [&]<size_t W>() {
    uint8_t head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
  };
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    pair.template operator()<16>();
  } else if (n >= 8) {
    pair.template operator()<8>();
  } else if (n >= 4) {
    pair.template operator()<4>();
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(from[i]);
  }
}

constexpr uint32_t Tag(uint32_t field, WireType type) { return field << 3 | type; }

// Writes fields at a cursor into memory that Bound measured. A plain
// contract field is left out when it holds its zero value; an optional one
// is written whenever the answer had the key. Negative numbers take ten
// bytes, as the encoding of int64 and enums has them.
//
// Each write works on a local copy of the cursor and is inlined where the
// field number is a constant: bytes stored through uint8_t* may alias
// anything, so a cursor kept in memory would be reloaded after every byte.
class Put {
 public:
  explicit Put(uint8_t* at) : at_(at) {}

  template <uint32_t field>
  void Text(const std::string& s) {
    if (!s.empty()) Bytes(field, s);
  }
  template <uint32_t field>
  void Int(int64_t v) {
    if (v != 0) Varint(field, static_cast<uint64_t>(v));
  }
  template <uint32_t field>
  void Bool(bool v) {
    if (v) Varint(field, 1);
  }
  template <uint32_t field>
  void Optional(const generated::OptString& v) {
    if (v.IsSet()) Bytes(field, v.Value);
  }
  template <uint32_t field>
  void Optional(const generated::OptInt64& v) {
    if (v.IsSet()) Varint(field, static_cast<uint64_t>(v.Value));
  }
  template <uint32_t field>
  void Optional(const generated::OptBool& v) {
    if (v.IsSet()) Varint(field, v.Value ? 1 : 0);
  }
  template <uint32_t field>
  void Optional(const generated::OptFloat32& v) {
    if (!v.IsSet()) return;
    uint32_t bits;
    std::memcpy(&bits, &v.Value, sizeof bits);
    uint8_t* at = Raw(at_, Tag(field, kFixed32));
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
    at_ = at + 4;
  }

  // The head of a length-delimited field; its body follows.
  void Head(uint32_t field, size_t size) { at_ = Raw(Raw(at_, Tag(field, kLengthDelimited)), size); }
  uint8_t* end() const { return at_; }

 private:
  [[gnu::always_inline]] void Varint(uint32_t field, uint64_t v) { at_ = Raw(Raw(at_, Tag(field, kVarint)), v); }
  [[gnu::always_inline]] void Bytes(uint32_t field, std::string_view s) {
    uint8_t* at = Raw(Raw(at_, Tag(field, kLengthDelimited)), s.size());
    CopyText(at, s.data(), s.size());
    at_ = at + s.size();
  }
  [[gnu::always_inline]] static uint8_t* Raw(uint8_t* at, uint64_t v) {
    while (v >= 0x80) {
      *at++ = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    *at++ = static_cast<uint8_t>(v);
    return at;
  }

  uint8_t* at_;
};

// Counts bytes that Put writes at most for the same fields: every field as
// if it were written, and every number at its longest, so that the count is
// the sum of the texts' lengths and a constant, without a branch.
class Bound {
 public:
  template <uint32_t field>
  void Text(const std::string& s) {
    Bytes<field>(s);
  }
  template <uint32_t field>
  void Int(int64_t) {
    Number<field, kVarint, kMaxVarint>();
  }
  template <uint32_t field>
  void Bool(bool) {
    Number<field, kVarint, 1>();
  }
  template <uint32_t field>
  void Optional(const generated::OptString& v) {
    Bytes<field>(v.Value);
  }
  template <uint32_t field>
  void Optional(const generated::OptInt64&) {
    Number<field, kVarint, kMaxVarint>();
  }
  template <uint32_t field>
  void Optional(const generated::OptBool&) {
    Number<field, kVarint, 1>();
  }
  template <uint32_t field>
  void Optional(const generated::OptFloat32&) {
    Number<field, kFixed32, 4>();
  }
  size_t size() const { return n_; }

 private:
  static constexpr size_t kMaxVarint = 10;

  template <uint32_t field, WireType type, size_t value>
  void Number() {
    n_ += VarintSize(Tag(field, type)) + value;
  }
  template <uint32_t field>
  void Bytes(const std::string& s) {
    n_ += VarintSize(Tag(field, kLengthDelimited)) + kMaxVarint + s.size();
  }

  size_t n_ = 0;
};

// The fields of one MachineListItem in field-number order, the order of the
// message's own encoding. offline_reason and pin_unenforced are not carried.
template <class Out>
void Item(Out& out, const generated::MachineListItem& m) {
  out.template Text<1>(m.MachineID);
  out.template Text<2>(m.DisplayName);
  out.template Text<3>(m.PortableName);
  out.template Text<4>(m.FleetID);
  out.template Bool<5>(m.Connected);
  out.template Bool<6>(m.RequiresPin);
  out.template Text<7>(m.LastSeenAt);
  out.template Int<8>(m.Unread);
  out.template Optional<9>(m.LastMessageFailed);
  out.template Optional<10>(m.Os);
  out.template Optional<11>(m.Architecture);
  out.template Optional<12>(m.AgentVersion);
  out.template Optional<13>(m.PublicKeyFingerprint);
  out.template Optional<14>(m.PublicKeyStatus);
  out.template Optional<15>(m.Presence);
  out.template Optional<16>(m.ModelAlias);
  out.template Optional<17>(m.MetricsReported);
  out.template Optional<18>(m.MetricsCollectedAt);
  out.template Optional<19>(m.CPUPercent);
  out.template Optional<20>(m.MemoryPercent);
  out.template Optional<21>(m.MemoryTotalBytes);
  out.template Optional<22>(m.DiskPercent);
  out.template Optional<23>(m.DiskTotalBytes);
  out.template Optional<24>(m.OsVersion);
  out.template Optional<25>(m.IPAddress);
  out.template Optional<26>(m.UptimeSeconds);
  out.template Optional<27>(m.Virtual);
  out.template Optional<28>(m.IsCoordinator);
  out.template Optional<29>(m.IsThisDevice);
}

// The roster's own fields, ahead of its items.
template <class Out>
void Roster(Out& out, const generated::MachineListSnapshot& s) {
  out.template Text<kRosterEpoch>(s.Epoch);
  out.template Int<kRosterSequence>(s.Sequence);
}

// An item's length goes in front of its fields but is known only once they
// are written: they are written after room for a two-byte length, the one
// that items of 128 bytes to 16 KiB have, and moved when it takes another.
constexpr size_t kItemTag = VarintSize(Tag(kRosterMachines, kLengthDelimited));
constexpr size_t kLengthRoom = 2;
constexpr size_t kMaxLength = 5;  // a varint of a length up to 2 GiB

// A large roster's records are no longer in the cache when they are
// written, and their fields are read out of order, so the processor does
// not fetch them ahead by itself: the record a few items on is asked for
// while this one is written.
constexpr size_t kFetchAhead = 8;

void FetchRecord(const generated::MachineListItem& m) {
  const char* at = reinterpret_cast<const char*>(&m);
#pragma GCC unroll 16
  for (size_t line = 0; line < sizeof m; line += 64) __builtin_prefetch(at + line);
}

}  // namespace

rt::Result<EncodedFrame> encodeRosterFrame(uint64_t id, const generated::MachineListSnapshot& snapshot) {
  // The roster goes out in one pass, each item measured and written while
  // its record is in the cache; the envelope's head, which holds the
  // roster's length, is put in front at the end.
  FrameBuilder out;
  {
    Bound bound;
    Roster(bound, snapshot);
    if (rt::Error err = out.Grow(bound.size(), 0)) return err;
    Put put(out.end());
    Roster(put, snapshot);
    out.Wrote(put.end());
  }
  if (snapshot.Machines) {
    const std::vector<generated::MachineListItem>& machines = *snapshot.Machines;
    for (size_t i = 0; i < machines.size(); ++i) {
      if (i + kFetchAhead < machines.size()) FetchRecord(machines[i + kFetchAhead]);
      Bound bound;
      Item(bound, machines[i]);
      const size_t most = kItemTag + kMaxLength + bound.size();
      if (most > out.room()) {
        // Moving the bytes is dear for a large roster: expect the rest of
        // the items to be as long as the ones so far, and a little more.
        const size_t each = i == 0 ? 0 : out.size() / i;
        if (rt::Error err = out.Grow(most, out.size() + each * (machines.size() - i) / 8 * 9)) return err;
      }
      uint8_t* const item = out.end();
      uint8_t* const fields = item + kItemTag + kLengthRoom;
      Put put(fields);
      Item(put, machines[i]);
      const size_t length = static_cast<size_t>(put.end() - fields);
      assert(length <= bound.size());
      const size_t lengthSize = VarintSize(length);
      if (lengthSize != kLengthRoom) std::memmove(fields + lengthSize - kLengthRoom, fields, length);
      Put head(item);
      head.Head(kRosterMachines, length);
      out.Wrote(head.end() + length);
    }
  }
  uint8_t head[FrameBuilder::kMaxHead];
  Put put(head);
  put.Int<kEnvelopeID>(static_cast<int64_t>(id));
  put.Int<kEnvelopeKind>(corev2::Envelope::KIND_RESPONSE);
  put.Head(kEnvelopeRoster, out.size());
  return std::move(out).Finish(std::string_view(reinterpret_cast<const char*>(head), static_cast<size_t>(put.end() - head)));
}

}  // namespace trelm::sdkcore
