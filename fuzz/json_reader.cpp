// The JSON reader on arbitrary bytes: Skip, Raw and the typed reads never
// crash or read out of bounds, a value that Skip accepts comes back whole
// from Raw, a string that reads back is written and read again unchanged,
// and a number reads as a full conversion of its text gives it.
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "internal/runtime/floatparse.h"
#include "internal/runtime/json.h"

namespace {

using trelm::rt::Error;
using trelm::rt::Result;
using trelm::rt::json::Reader;
using trelm::rt::json::Type;
using trelm::rt::json::Writer;

// A full conversion of `text` into `v`: std::from_chars, or for floating
// point where the standard library has none, the conversion that the
// reader's general road uses.
template <class T>
std::from_chars_result Convert(std::string_view text, T& v) {
  const char* const first = text.data();
  const char* const last = first + text.size();
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, v);
#else
  if constexpr (std::is_floating_point_v<T>) {
    return trelm::rt::FromChars(first, last, v);
  } else {
    return std::from_chars(first, last, v);
  }
#endif
}

// `read` of the number `text` at `at` against a full conversion: an integer
// read succeeds exactly when the text converts whole and in range, a float
// read gives the same bits wherever the conversion is in range, and a value
// read ends where the number does.
template <class T>
void SameAsConversion(const Reader& at, std::string_view text, Result<T> (Reader::*read)()) {
  Reader r = at;
  const Result<T> got = (r.*read)();
  T want{};
  const auto fc = Convert(text, want);
  // from_chars reads no sign for unsigned types; "-0" is zero to the reader.
  const bool negativeZero = std::is_unsigned_v<T> && text == "-0";
  const bool converts = negativeZero || (fc.ec == std::errc() && fc.ptr == text.data() + text.size());
  if (got.ok() && r.Offset() != at.Offset() + text.size()) std::abort();
  if constexpr (std::is_integral_v<T>) {
    if (got.ok() != converts || (got.ok() && *got != want)) std::abort();
  } else if (converts) {
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    if (!got.ok() || std::bit_cast<Bits>(*got) != std::bit_cast<Bits>(want)) std::abort();
  }
}

// Walks any value with the typed reads, the way decoders do.
Error Walk(Reader& r) {
  switch (r.Next()) {
    case Type::Object:
      return r.Obj([](Reader& rr, std::string_view) { return Walk(rr); });
    case Type::Array:
      return r.Arr([](Reader& rr) { return Walk(rr); });
    case Type::String: {
      auto s = r.Str();
      if (!s.ok()) return s.error();
      Writer w;
      w.Str(*s);
      Reader back(w.data());
      auto again = back.Str();
      if (!again.ok() || *again != *s || !back.AtEnd()) std::abort();
      return {};
    }
    case Type::Number: {
      // Range failures are the typed reads' own; the grammar is Skip's.
      Reader number = r;
      auto text = number.Raw();
      if (!text.ok()) return text.error();
      Reader at = r;
      at.Next();  // past white space, where the number starts
      SameAsConversion(at, *text, &Reader::Int32);
      SameAsConversion(at, *text, &Reader::Int64);
      SameAsConversion(at, *text, &Reader::UInt64);
      SameAsConversion(at, *text, &Reader::Float32);
      SameAsConversion(at, *text, &Reader::Float64);
      return r.Skip();
    }
    case Type::Bool:
      return r.Bool().error();
    case Type::Null:
      return r.Null();
    case Type::Invalid:
      break;
  }
  return r.Skip();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  Reader skip(in);
  Error skipped = skip.Skip();

  Reader raw(in);
  auto value = raw.Raw();
  if (value.ok() != !skipped) std::abort();
  if (value.ok()) {
    // The raw bytes are one value on their own.
    Reader again(*value);
    if (again.Skip() || !again.AtEnd()) std::abort();
  }

  Reader walk(in);
  Error walked = Walk(walk);
  if (!walked != !skipped) std::abort();  // typed reads accept what Skip accepts
  (void)walk.AtEnd();
  return 0;
}
