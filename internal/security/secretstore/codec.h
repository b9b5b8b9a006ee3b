// The text forms of secret bytes in keychain items: standard Base64 with "="
// fill, and hexadecimal (only read).
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/result.h"

namespace trelm::secretstore {

std::string encodeBase64(std::string_view data);
// Strict standard Base64: fill to a multiple of four, no other characters
// (line breaks are skipped).
rt::Result<std::string> decodeBase64(std::string_view text);
// Pairs of hexadecimal digits, either case.
rt::Result<std::string> decodeHex(std::string_view text);

}  // namespace trelm::secretstore
