// Two small schema records written the way the generator writes them, so
// that the tests exercise the runtime through the same calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkg/api/runtime/codec.h"
#include "pkg/api/runtime/decode.h"
#include "pkg/api/runtime/opt.h"
#include "pkg/api/runtime/validation.h"

namespace trelm::generated::testing {

// {"event_type": 1|2|3} (a 32-bit integer enumeration), required.
struct Block {
  int32_t EventType = 0;

  void Encode(rt::json::Writer& w) const {
    w.ObjStart();
    EncodeField(w, "event_type", EventType);
    w.ObjEnd();
  }
  rt::Error Decode(rt::json::Reader& r) {
    static const Keys<1> keys = {"event_type"};
    return DecodeObject(r, "Block", keys, std::bitset<1>(1),
                        [&](rt::json::Reader& fr, size_t) { return ReadValue(fr, EventType); });
  }
  rt::Error Validate() const {
    std::vector<FieldError> failures;
    if (EventType < 1 || EventType > 3) failures.push_back({"event_type", InvalidValue(EventType)});
    return ValidationFailure(std::move(failures));
  }
};

struct Message {
  OptNil<Block> Blocks;                          // "blocks", at most 4
  OptFloat32 Score;                              // "score", finite
  int64_t Seq = 0;                               // "seq", required, minimum 0
  std::optional<std::vector<std::string>> Tags;  // "tags", required list
  OptString Title;                               // "title", 1 to 5 code points
  RawJSON XRaw;                                  // "x_raw"

  static constexpr Keys<6> kKeys = {"blocks", "score", "seq", "tags", "title", "x_raw"};

  void Encode(rt::json::Writer& w) const {
    w.ObjStart();
    EncodeField(w, "blocks", Blocks);
    EncodeField(w, "score", Score);
    EncodeField(w, "seq", Seq);
    EncodeField(w, "tags", Tags);
    EncodeField(w, "title", Title);
    EncodeField(w, "x_raw", XRaw);
    w.ObjEnd();
  }
  rt::Error Decode(rt::json::Reader& r, UnknownKeys unknown = UnknownKeys::Refuse) {
    return DecodeObject(
        r, "Message", kKeys, std::bitset<6>(0b001100),
        [&](rt::json::Reader& fr, size_t i) -> rt::Error {
          switch (i) {
            case 0: return ReadValue(fr, Blocks);
            case 1: return ReadValue(fr, Score);
            case 2: return ReadValue(fr, Seq);
            case 3: return ReadValue(fr, Tags);
            case 4: return ReadValue(fr, Title);
            default: return ReadValue(fr, XRaw);
          }
        },
        unknown);
  }
  rt::Error Validate() const {
    std::vector<FieldError> failures;
    if (Blocks.Set && !Blocks.Null) {
      rt::Error e = Blocks.Value ? ValidateList(*Blocks.Value, 4) : ErrNilIsInvalid();
      if (e) failures.push_back({"blocks", e});
    }
    if (Score.Set) {
      if (rt::Error e = ValidateFinite(Score.Value)) failures.push_back({"score", e});
    }
    if (rt::Error e = ValidateInt(Seq, 0, std::nullopt)) failures.push_back({"seq", e});
    if (Title.Set) {
      if (rt::Error e = ValidateString(Title.Value, 1, 5)) failures.push_back({"title", e});
    }
    return ValidationFailure(std::move(failures));
  }
};

}  // namespace trelm::generated::testing
