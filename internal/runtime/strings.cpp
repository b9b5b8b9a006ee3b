#include "internal/runtime/strings.h"

#include <unicode/uchar.h>

#include "internal/runtime/gofmt.h"

namespace trelm::rt {

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// Length of the last UTF-8 sequence of `s` when it decodes to a valid rune.
DecodedRune LastRune(std::string_view s) {
  for (size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    auto d = DecodeRune(s.substr(s.size() - n));
    if (d.valid && d.size == n) return d;
  }
  return {0xFFFD, 1, false};
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = DecodeRune(s);
    if (!d.valid || !IsSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    auto d = LastRune(s);
    if (!d.valid || !IsSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      s.remove_prefix(1);
      continue;
    }
    auto d = DecodeRune(s);
    AppendUTF8(out, d.valid ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.rune)))
                            : char32_t{0xFFFD});
    s.remove_prefix(d.size);
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto da = DecodeRune(a);
    auto db = DecodeRune(b);
    a.remove_prefix(da.size);
    b.remove_prefix(db.size);
    if (da.rune == db.rune) continue;
    if (u_foldCase(static_cast<UChar32>(da.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(db.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  return a.empty() && b.empty();
}

}  // namespace trelm::rt
