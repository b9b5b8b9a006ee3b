// A strict pull reader and a compact writer for JSON, one pass over the bytes
// with no document tree.
//
// Reader strictness (RFC 8259 grammar, nothing more): integers are literals
// only ("1.0", "1e2", "01" fail; "-0" is 0) and range-checked per width;
// float32 is parsed at single precision; numbers too large for their width
// fail (so NaN and infinities never come out), numbers too small to be told
// from zero read as zero; raw control characters in strings, invalid UTF-8,
// unknown escapes and \u escapes of lone surrogates fail (a valid pair is
// joined into one character); duplicate keys are reported in order like any
// other member; whatever follows the value is left for the caller (AtEnd
// tells). Objects and arrays nest at most kMaxDepth deep, so hostile input
// cannot exhaust the stack or memory of a caller that recurses per level.
//
// Reader errors name what was found, its byte offset and what was wanted:
// "unexpected number at offset 5, want string", "unexpected byte 'x' at
// offset 12, want ','", "unexpected end of input at offset 3, want value",
// "int32 value 2147483648 out of range".
//
// Writer escaping: '"', '\\' and control characters only (\b \f \n \r \t,
// others as \u00xx); '<', '>', '&', U+2028 and U+2029 stand as they are.
#pragma once

// Strings and member names are scanned sixteen bytes at a time: with SSE2
// on x86 and NEON on 64-bit Arm (little-endian, as the lane tricks below
// assume). A TRELM_POSIX build on x86 takes the scalar path instead, the one
// machines without either take, so that the test suite covers it too.
#if defined(__SSE2__) && !defined(TRELM_POSIX)
#define TRELM_JSON_SSE2 1
#define TRELM_JSON_SIMD 1
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
#define TRELM_JSON_NEON 1
#define TRELM_JSON_SIMD 1
#include <arm_neon.h>
#endif
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/json_number.h"
#include "internal/runtime/result.h"

namespace trelm::rt::json {

enum class Type { Invalid, String, Number, Null, Bool, Array, Object };

// The name used in error texts ("string", "number", "object", ...).
std::string_view TypeName(Type t);

namespace detail {

// A byte that ends a run of plain string text: a quote, a backslash, a
// control character, or a byte of a multi-byte UTF-8 sequence.
constexpr bool EndsPlainRun(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The first index from `i` on whose byte ends a plain run, or d.size(). Text
// is scanned sixteen bytes at a time where the machine allows.
inline size_t PlainRunEnd(std::string_view d, size_t i) {
#if defined(TRELM_JSON_SSE2)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= d.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.data() + i));
    // A signed comparison: bytes from 0x80 on are negative, so they count as
    // below 0x20 too.
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    if (const int mask = _mm_movemask_epi8(stop); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#elif defined(TRELM_JSON_NEON)
  const uint8x16_t quote = vdupq_n_u8('"');
  const uint8x16_t backslash = vdupq_n_u8('\\');
  const int8x16_t space = vdupq_n_s8(0x20);
  for (; i + 16 <= d.size(); i += 16) {
    const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(d.data() + i));
    // Signed as on x86: bytes from 0x80 on count as below 0x20.
    const uint8x16_t stop = vorrq_u8(vorrq_u8(vceqq_u8(v, quote), vceqq_u8(v, backslash)),
                                     vcltq_s8(vreinterpretq_s8_u8(v), space));
    // NEON has no byte mask: shifting each 16-bit lane right by four and
    // narrowing it to eight bits leaves four bits per byte, in byte order,
    // in one 64-bit word.
    const uint64_t nibbles =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(stop), 4)), 0);
    if (nibbles != 0) return i + static_cast<size_t>(std::countr_zero(nibbles)) / 4;
  }
#endif
  while (i < d.size() && !EndsPlainRun(static_cast<unsigned char>(d[i]))) ++i;
  return i;
}

inline uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

#if defined(TRELM_JSON_SSE2)
// Thirty-two bytes of input, loaded once to be compared with several names.
struct Block32 {
  __m128i lo, hi;
};
inline Block32 Load32(const char* p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))};
}
// A bit for each byte of `in`, bit i for byte i, set where it equals byte i
// of `want` (32 bytes, 16-byte aligned).
inline uint32_t SameBytes(const Block32& in, const char* want) {
  const __m128i* w = reinterpret_cast<const __m128i*>(want);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(in.lo, _mm_load_si128(w)))) |
         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(in.hi, _mm_load_si128(w + 1)))) << 16;
}
#elif defined(TRELM_JSON_NEON)
struct Block32 {
  uint8x16_t lo, hi;
};
inline Block32 Load32(const char* p) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  return {vld1q_u8(b), vld1q_u8(b + 16)};
}
inline uint32_t SameBytes(const Block32& in, const char* want) {
  const uint8_t* w = reinterpret_cast<const uint8_t*>(want);
  // Each equal byte keeps its bit within its group of eight; three pairwise
  // additions sum each group into one byte: groups 0-3 of the 32 bytes end
  // up in bytes 0-3, which read as one little-endian word.
  static constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bit = vld1q_u8(kBit);
  const uint8x16_t lo = vandq_u8(vceqq_u8(in.lo, vld1q_u8(w)), bit);
  const uint8x16_t hi = vandq_u8(vceqq_u8(in.hi, vld1q_u8(w + 16)), bit);
  uint8x16_t sum = vpaddq_u8(lo, hi);
  sum = vpaddq_u8(sum, sum);
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u32(vreinterpretq_u32_u8(sum), 0);
}
#endif

}  // namespace detail

// A member name declared ahead, which Reader::TakeKnownKey compares in place
// with the input instead of scanning the key first. Its first and last eight
// bytes are packed into words as loads of the input give them, so that a
// name of up to sixteen bytes is compared with two loads.
class KnownKey {
 public:
  constexpr KnownKey(std::string_view text) : text_(text), span_(text.size()) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      // A quote, a backslash or a control character would be read as
      // something else in the input, and the input's UTF-8 must be checked:
      // a name holding any of them is never matched in place (its span is
      // longer than any input), only after the general scan.
      if (detail::EndsPlainRun(static_cast<unsigned char>(text[i]))) span_ = kNever;
    }
    for (size_t i = 0; i < 8 && i < n; ++i) {
      head_ |= Packed(text[i], i);
      mask_ |= Packed('\xff', i);
    }
    for (size_t i = 0; n >= 8 && i < 8; ++i) tail_ |= Packed(text[n - 8 + i], i);
    if (span_ == kNever) return;
    // `,"name":`, as compact JSON writes a member after the first.
    follow_size_ = n + 4;
    const size_t compared = follow_size_ < sizeof follow_ ? follow_size_ : sizeof follow_;
    for (size_t i = 0; i < compared; ++i) {
      follow_[i] = i == 0 ? ',' : i == 1 || i == n + 2 ? '"' : i == n + 3 ? ':' : text[i - 2];
    }
    follow_mask_ = compared == 32 ? ~uint32_t{0} : (uint32_t{1} << compared) - 1;
  }
  constexpr std::string_view text() const { return text_; }

  // Whether the `left` bytes at `p`, at least eight and the first eight
  // loaded as `head`, start with this name, its closing quote and a colon.
  // Most names differ in their first bytes, which one masked comparison of
  // the word loaded once for every name tells.
  bool At(uint64_t head, const char* p, size_t left) const {
    if ((head & mask_) != head_) return false;
    const size_t n = span_;
    if (left < n + 2 || p[n] != '"' || p[n + 1] != ':') return false;
    return n <= 8 || (detail::Load8(p + n - 8) == tail_ && (n <= 16 || Bytes(p)));
  }
#if defined(TRELM_JSON_SIMD)
  // Whether the `left` bytes at `p`, at least 32 and the first 32 loaded as
  // `in`, start with `,"name":`.
  bool Follows(const char* p, size_t left, const detail::Block32& in) const {
    const uint32_t same = detail::SameBytes(in, follow_);
    if ((same & follow_mask_) != follow_mask_) return false;
    return follow_size_ <= sizeof follow_ || FollowsLong(p, left);
  }
#endif
  // The bytes of `,"name":`.
  size_t FollowSize() const { return follow_size_; }
  // The same where fewer than eight bytes are left.
  bool AtEnd(const char* p, size_t left) const {
    const size_t n = span_;
    return left >= n + 2 && p[n] == '"' && p[n + 1] == ':' && Bytes(p);
  }

 private:
  static constexpr size_t kNever = ~size_t{0} / 4;

  // Byte `c` at index `i` of a word loaded from memory.
  static constexpr uint64_t Packed(char c, size_t i) {
    const size_t shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
    return uint64_t{static_cast<unsigned char>(c)} << shift;
  }
  bool Bytes(const char* p) const { return std::string_view(p, text_.size()) == text_; }
  // Follows for a name of more than 28 bytes, whose first 28 matched, or one
  // never matched in place.
  bool FollowsLong(const char* p, size_t left) const {
    return follow_size_ != kNever && left >= follow_size_ && Bytes(p + 2) && p[follow_size_ - 2] == '"' &&
           p[follow_size_ - 1] == ':';
  }

  std::string_view text_;
  size_t span_;        // the bytes to match: the name's length, or kNever
  // `,"name":` up to its 32nd byte, zero-padded, and a bit for each of its
  // bytes there; a name never matched in place has no bit set and the size
  // kNever, which FollowsLong refuses.
  alignas(16) char follow_[32] = {};
  uint32_t follow_mask_ = 0;
  size_t follow_size_ = kNever;
  uint64_t head_ = 0;  // the first eight bytes, or fewer, zero-padded
  uint64_t mask_ = 0;  // the bytes of head_ that belong to the name
  uint64_t tail_ = 0;  // the last eight bytes, for names of eight or more
};

class Reader {
 public:
  static constexpr int kMaxDepth = 512;

  explicit Reader(std::string_view data) : data_(data) {}

  // The type of the next value after whitespace; Invalid at the end of the
  // input or on a byte that starts no value. Consumes nothing but whitespace.
  Type Next();

  Result<std::string> Str();
  // Reads a string into `out`, reusing its capacity; after a failure `out`
  // may hold part of the text.
  Error StrInto(std::string& out) {
    if (std::string_view v; TakePlainString(v)) {
      AssignText(out, v);
      return {};
    }
    return StrIntoSlow(out);
  }
  // Reads a string without copying when it holds no escapes; the view is
  // valid until the next call on this reader.
  Result<std::string_view> StrView();
  Result<int32_t> Int32();
  Result<int64_t> Int64();
  Result<uint64_t> UInt64();
  Result<float> Float32();
  Result<double> Float64();
  Result<bool> Bool();
  // The same reads into `v`, which a failure leaves as it was: decoders
  // store the value in place instead of passing it through a Result.
  Error Int32Into(int32_t& v) { return TakeShortNumber(v) ? Error() : ReadNumber(v); }
  Error Int64Into(int64_t& v) { return TakeShortNumber(v) ? Error() : ReadNumber(v); }
  Error UInt64Into(uint64_t& v) { return TakeShortNumber(v) ? Error() : ReadNumber(v); }
  Error Float32Into(float& v) { return TakeShortNumber(v) ? Error() : ReadNumber(v); }
  Error Float64Into(double& v) { return TakeShortNumber(v) ? Error() : ReadNumber(v); }
  Error BoolInto(bool& v) {
    if (const auto b = detail::ShortBool(data_, pos_)) {
      v = b->first;
      pos_ += b->second;
      return {};
    }
    return ReadBool(v);
  }
  Error Null();

  // The exact bytes of the next value (fully validated), copied out by the caller.
  Result<std::string_view> Raw();
  // Reads past the next value, validating it.
  Error Skip();

  // Reads one object. `fn(Reader&, std::string_view key) -> Error` is called
  // for each member in document order and must read the member's value; the
  // key view is valid only during the call. A failure of `fn` ends the read
  // and comes back as "callback: <cause>".
  template <class F>
  Error Obj(F&& fn);
  // Reads one array; `fn(Reader&) -> Error` reads each element. A failure of
  // `fn` comes back as "callback: <cause>".
  template <class F>
  Error Arr(F&& fn);
  // "callback: <cause>", the failure of a member or element read by a caller.
  static Error CallbackFailure(Error cause) { return Error::Wrap("callback", std::move(cause)); }

  // Low-level object/array walking used by Obj and Arr.
  Error ObjStart();
  // Reads the separator and the next key with its colon; false at "}". The
  // key stays valid while its value is read, nested objects included, until
  // the next ObjNext of the same object.
  Result<bool> ObjNext(std::string_view& key) {
    if (TakeCompactKey(key)) return true;
    return ObjNextSlow(key);
  }
  // Takes the next member's key and its colon when it is written compactly
  // (`,"key":`, or `"key":` for the first member) and is one of keys[0..n):
  // returns its index. Returns n, having consumed nothing, for any other key,
  // form or byte; ObjNext then reads what is there.
  [[gnu::always_inline]] size_t TakeKnownKey(const KnownKey* keys, size_t n) {
    const size_t quote = n == 0 ? kNone : CompactKeyQuote();
    if (quote == kNone) return n;
    const size_t at = quote + 1;
    const size_t left = data_.size() - at;
    const char* const p = data_.data() + at;
    size_t k = 0;
    if (left >= 8) {
      const uint64_t head = detail::Load8(p);
      while (k < n && !keys[k].At(head, p, left)) ++k;
    } else {
      while (k < n && !keys[k].AtEnd(p, left)) ++k;
    }
    if (k < n) {
      pos_ = at + keys[k].text().size() + 2;
      open_.back().first = false;
    }
    return k;
  }
  // TakeKnownKey for a member after the first, right after the previous
  // member's value was read (the object is the innermost one open): the
  // input's next 32 bytes are compared with each candidate's `,"key":` at
  // once.
  [[gnu::always_inline]] size_t TakeNextKnownKey(const KnownKey* keys, size_t n) {
#if defined(TRELM_JSON_SIMD)
    assert(!open_.empty() && open_.back().object && !open_.back().first);
    const size_t left = data_.size() - pos_;
    if (left >= 32) {
      const char* const p = data_.data() + pos_;
      const detail::Block32 in = detail::Load32(p);
      size_t k = 0;
      while (k < n && !keys[k].Follows(p, left, in)) ++k;
      if (k < n) pos_ += keys[k].FollowSize();
      return k;
    }
#endif
    return TakeKnownKey(keys, n);
  }
  Error ArrStart();
  // Reads the separator before the next element; false at "]".
  Result<bool> ArrNext();

  // True when nothing but whitespace remains.
  bool AtEnd();
  size_t Offset() const { return pos_; }
  // The bytes not read yet, white space included.
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  // A number of the short form right at the read position, read into `v`
  // when T holds it exactly; false, with nothing consumed, for anything else
  // (white space, other forms, errors), which ReadNumber reads or refuses.
  template <class T>
  bool TakeShortNumber(T& v) {
    const std::optional<detail::ShortNumber> s = detail::ScanShortNumber(data_, pos_);
    if (!s) return false;
    std::optional<T> value;
    if constexpr (std::is_floating_point_v<T>) {
      value = detail::ShortFloat<T>(*s);
    } else {
      value = detail::ShortInteger<T>(*s);
    }
    if (!value) return false;
    v = *value;
    pos_ = s->end;
    return true;
  }
  // The general road of the reads into a field.
  Error ReadNumber(int32_t& v);
  Error ReadNumber(int64_t& v);
  Error ReadNumber(uint64_t& v);
  Error ReadNumber(float& v);
  Error ReadNumber(double& v);
  Error ReadBool(bool& v);
  // One open container: its kind and whether a member was read yet.
  struct Level {
    bool object;
    bool first;
  };
  // Compact JSON puts the separator, the key and its colon side by side:
  // `,"key":`. A key of plain text in that form is taken with one scan; any
  // other form (white space, escapes, UTF-8, the closing brace, an error)
  // is left to ObjNextSlow, from the same position.
  bool TakeCompactKey(std::string_view& key) {
    const size_t quote = CompactKeyQuote();
    if (quote == kNone) return false;
    const size_t end = PlainStringEnd(quote);
    if (end == kNone || end + 1 >= data_.size() || data_[end + 1] != ':') return false;
    key = data_.substr(quote + 1, end - quote - 1);
    pos_ = end + 2;
    open_.back().first = false;
    return true;
  }
  // A string of plain text right at the read position (no white space, no
  // escapes, no UTF-8), as a view into the input; false for any other form,
  // which the general road reads or refuses.
  bool TakePlainString(std::string_view& v) {
    const size_t end = PlainStringEnd(pos_);
    if (end == kNone) return false;
    v = data_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    return true;
  }
  static constexpr size_t kNone = std::string_view::npos;
  // Where the next member's key opens when the separator and the key's
  // quote stand side by side (`,"`, or `"` for the first member) in an open
  // object; kNone for anything else.
  size_t CompactKeyQuote() const {
    if (open_.empty()) return kNone;
    const Level& top = open_.back();
    const size_t quote = pos_ + !top.first;
    if (!top.object || quote >= data_.size() || data_[quote] != '"' || (!top.first && data_[pos_] != ',')) {
      return kNone;
    }
    return quote;
  }
  // The closing quote of a string of plain text opened at `quote`, or kNone
  // when there is no quote there or the text holds anything else.
  size_t PlainStringEnd(size_t quote) const {
    if (quote >= data_.size() || data_[quote] != '"') return kNone;
    const size_t end = detail::PlainRunEnd(data_, quote + 1);
    return end < data_.size() && data_[end] == '"' ? end : kNone;
  }
  static void AssignText(std::string& out, std::string_view v);
  Result<bool> ObjNextSlow(std::string_view& key);
  Error StrIntoSlow(std::string& out);

  std::string_view data_;
  size_t pos_ = 0;
  std::vector<Level> open_;
  // Per nesting level, the unescaped key when it held escapes: a nested
  // object's keys never overwrite the key of the member that holds it. A
  // deque, so that growing it moves no text that a key view points into.
  std::deque<std::string> key_scratch_;
  std::string str_scratch_;  // unescaped StrView text when it held escapes
  friend struct ReaderImpl;
};

template <class F>
Error Reader::Obj(F&& fn) {
  if (Error e = ObjStart()) return e;
  for (;;) {
    std::string_view key;
    auto more = ObjNext(key);
    if (!more.ok()) return more.error();
    if (!*more) return {};
    if (Error e = fn(*this, key)) return CallbackFailure(std::move(e));
  }
}

template <class F>
Error Reader::Arr(F&& fn) {
  if (Error e = ArrStart()) return e;
  for (;;) {
    auto more = ArrNext();
    if (!more.ok()) return more.error();
    if (!*more) return {};
    if (Error e = fn(*this)) return CallbackFailure(std::move(e));
  }
}

// Compact writer: commas and colons are placed automatically.
class Writer {
 public:
  void ObjStart();
  void ObjEnd();
  void ArrStart();
  void ArrEnd();
  // Writes the key of the next member and its colon.
  void Field(std::string_view key);

  void Str(std::string_view s);  // invalid UTF-8 is written as U+FFFD
  void Int(int64_t v);
  void UInt(uint64_t v);
  void Float32(float v);   // shortest text that reads back; null when not finite
  void Float64(double v);  // shortest text that reads back; null when not finite
  void Bool(bool v);
  void Null();
  // Bytes of one JSON value, written unchanged.
  void Raw(std::string_view bytes);

  const std::string& data() const { return buf_; }
  std::string Take() { return std::move(buf_); }

 private:
  void Sep();
  std::string buf_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace trelm::rt::json
