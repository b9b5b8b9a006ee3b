// The JSON reader on arbitrary bytes: Skip, Raw and the typed reads never
// crash or read out of bounds, a value that Skip accepts comes back whole
// from Raw, and a string that reads back is written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/runtime/json.h"

namespace {

using trelm::rt::Error;
using trelm::rt::json::Reader;
using trelm::rt::json::Type;
using trelm::rt::json::Writer;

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
      Reader i32 = r, i64 = r, u64 = r, f32 = r, f64 = r;
      (void)i32.Int32();
      (void)i64.Int64();
      (void)u64.UInt64();
      (void)f32.Float32();
      (void)f64.Float64();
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
