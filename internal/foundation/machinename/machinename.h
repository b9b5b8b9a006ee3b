// Machine display names: text a user chooses and other machines show, kept
// safe to show anywhere (valid UTF-8 in NFC, no control or text-direction
// characters, single spaces, at most 64 grapheme clusters and 255 bytes).
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/error.h"
#include "internal/runtime/result.h"

namespace trelm::foundation::machinename {

inline constexpr int kMaxGraphemes = 64;
inline constexpr int kMaxBytes = 255;

// Why a name is refused.
using ErrorCode = std::string;
inline constexpr std::string_view EMPTY = "EMPTY";
inline constexpr std::string_view TOO_LONG = "TOO_LONG";
inline constexpr std::string_view INVALID_UTF8 = "INVALID_UTF8";
inline constexpr std::string_view DISALLOWED_CHARACTER = "DISALLOWED_CHARACTER";

// The refusal of a name; `Rune` is set for DISALLOWED_CHARACTER only.
class ValidationError : public rt::ErrorNode {
 public:
  ValidationError(ErrorCode code, char32_t rune = 0) : Code(std::move(code)), Rune(rune) {}
  std::string Text() const override;

  ErrorCode Code;
  char32_t Rune;
};

// The proposed name trimmed, with every inner run of white space as one
// space, in NFC; or a ValidationError for the first problem met.
rt::Result<std::string> Display(std::string_view name);

// A usable name from any text: Display's result when it accepts `raw`,
// otherwise `raw` with invalid bytes, refused characters and white space
// as single "-", cut to the limits; "Machine" (with a short id derived from
// `machineID` when there is one) when nothing is left. Never fails.
std::string FallbackDisplay(std::string_view raw, std::string_view machineID);

// The prefix of `text` holding its first `n` grapheme clusters; "" for n <= 0.
std::string TruncateGraphemes(std::string_view text, int n);

}  // namespace trelm::foundation::machinename
