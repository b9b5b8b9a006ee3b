#include "internal/foundation/machinename/machinename.h"

#include <openssl/evp.h>

#include <cstdio>

#include "internal/foundation/machinename/unicode.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/strings.h"

namespace trelm::foundation::machinename {
namespace {

// Controls, line and paragraph separators, embedding, override and isolate
// controls: characters that break or reorder the text around a name.
bool refused(char32_t r) {
  return r <= 0x1F || (r >= 0x7F && r <= 0x9F) || r == 0x2028 || r == 0x2029 ||
         (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

rt::Error refusal(std::string_view code, char32_t rune = 0) {
  return rt::MakeError<ValidationError>(ErrorCode(code), rune);
}

// Reduces every run of `sep` to one.
std::string collapseSeparator(std::string s, char sep) {
  const char pair[] = {sep, sep};
  for (size_t at; (at = s.find(std::string_view(pair, 2))) != std::string::npos;) s.erase(at, 1);
  return s;
}

// Up to eight lower-case letters and digits of the machine id; when it has
// fewer than four, eight hex digits of a digest of the id and the raw name.
std::string shortStableID(std::string_view machineID, std::string_view raw) {
  std::string id;
  for (char c : rt::ToLower(machineID)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id.push_back(c);
    if (id.size() == 8) break;
  }
  if (id.size() >= 4) return id;
  std::string input(machineID);
  input.push_back('\0');
  input.append(raw);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha256(), nullptr) != 1) return id;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return hex;
}

}  // namespace

std::string ValidationError::Text() const {
  if (Code == EMPTY) return "machine display name is empty";
  if (Code == TOO_LONG) {
    return "machine display name exceeds " + std::to_string(kMaxGraphemes) +
           " characters or " + std::to_string(kMaxBytes) + " encoded bytes";
  }
  if (Code == INVALID_UTF8) return "machine display name is not valid UTF-8";
  if (Code == DISALLOWED_CHARACTER) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(Rune));
    return std::string("machine display name contains disallowed character U+") + hex;
  }
  return "machine display name is invalid";
}

rt::Result<std::string> Display(std::string_view name) {
  if (!rt::ValidUTF8(name)) return refusal(INVALID_UTF8);
  const std::string trimmed = toNFC(rt::TrimSpace(name));
  if (trimmed.empty()) return refusal(EMPTY);

  std::string built;
  bool spacePending = false;
  for (std::string_view rest = trimmed; !rest.empty();) {
    const auto d = rt::DecodeRune(rest);
    if (refused(d.rune)) return refusal(DISALLOWED_CHARACTER, d.rune);
    if (rt::IsSpace(d.rune)) {
      spacePending = spacePending || !built.empty();
    } else {
      if (spacePending) built.push_back(' ');
      spacePending = false;
      built.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }

  std::string result = toNFC(built);
  if (result.empty()) return refusal(EMPTY);
  if (result.size() > kMaxBytes) return refusal(TOO_LONG);
  if (graphemeEnds(result).size() > kMaxGraphemes) return refusal(TOO_LONG);
  return result;
}

std::string FallbackDisplay(std::string_view raw, std::string_view machineID) {
  if (auto ok = Display(raw); ok) return std::move(ok).value();

  std::string name;
  bool inBadRun = false;
  for (std::string_view rest = raw; !rest.empty();) {
    const auto d = rt::DecodeRune(rest);
    if (!d.valid) {
      if (!inBadRun) name.push_back('-');
      inBadRun = true;
    } else {
      inBadRun = false;
      if (refused(d.rune) || rt::IsSpace(d.rune)) {
        name.push_back('-');
      } else {
        name.append(rest.substr(0, d.size));
      }
    }
    rest.remove_prefix(d.size);
  }
  name = collapseSeparator(std::move(name), '-');
  const size_t first = name.find_first_not_of("- ");
  name = first == std::string::npos ? std::string()
                                    : name.substr(first, name.find_last_not_of("- ") - first + 1);

  if (name.empty()) {
    name = rt::TrimSpace(machineID).empty() ? "Machine"
                                            : "Machine " + shortStableID(machineID, raw);
  }
  name = TruncateGraphemes(toNFC(name), kMaxGraphemes);
  while (name.size() > kMaxBytes) {
    const auto ends = graphemeEnds(name);
    name.resize(ends.size() >= 2 ? ends[ends.size() - 2] : 0);
  }
  return name;
}

std::string TruncateGraphemes(std::string_view text, int n) {
  if (n <= 0) return {};
  const auto ends = graphemeEnds(text);
  if (static_cast<size_t>(n) >= ends.size()) return std::string(text);
  return std::string(text.substr(0, ends[static_cast<size_t>(n) - 1]));
}

}  // namespace trelm::foundation::machinename
