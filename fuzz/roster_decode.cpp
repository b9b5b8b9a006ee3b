// The generated decoders take a member's key in place when the input writes
// it compactly (`,"key":`) and it is one of the keys they declare; any other
// form goes the general way (ObjNext, then a search of the key table). This
// target decodes every input as a machine roster twice: as given, and with a
// space after each '{' and ',' outside strings, which sends every key the
// general way without changing what the text means. Both must reach the same
// verdict and, on success, the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/api/generated/machines.gen.h"

namespace {

std::string Spaced(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  bool inString = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    out.push_back(c);
    if (inString) {
      if (c == '\\' && i + 1 < in.size()) {
        out.push_back(in[++i]);
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == ',') {
      out.push_back(' ');
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  trelm::generated::MachineListSnapshot direct, general;
  const trelm::rt::Error directErr = direct.UnmarshalJSON(in);
  const trelm::rt::Error generalErr = general.UnmarshalJSON(Spaced(in));
  if (static_cast<bool>(directErr) != static_cast<bool>(generalErr)) std::abort();
  if (!directErr && direct.MarshalJSON() != general.MarshalJSON()) std::abort();
  return 0;
}
