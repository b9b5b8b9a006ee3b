#include "internal/security/secretstore/keyring.h"

#include "internal/runtime/gofmt.h"
#include "internal/runtime/strings.h"
#include "internal/security/secretstore/codec.h"
#include "internal/security/secretstore/tool.h"

namespace trelm::secretstore {
namespace {

// Prefixes of the stored values: the current Base64 form, and the older
// hexadecimal form that is still read.
constexpr std::string_view kBase64Marker = "trelm-b64:";
constexpr std::string_view kHexMarker = "trelm-hex:";

// The longest command line the tool's interactive mode accepts.
constexpr size_t kMaxCommandLine = 4096;

constexpr std::string_view kNotFoundPhrase = "could not be found";

bool holdsControl(std::string_view s) {
  while (!s.empty()) {
    rt::DecodedRune r = rt::DecodeRune(s);
    if (r.valid && (r.rune < 0x20 || (r.rune >= 0x7f && r.rune <= 0x9f))) return true;
    s.remove_prefix(r.size);
  }
  return false;
}

}  // namespace

std::string quoteForTool(std::string_view s) {
  if (s.empty()) return "''";
  bool plain = true;
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// A control character (a line break above all) would end or split the one
// command line of the interactive mode, so such names are never written.
// Reading and deleting pass the names as arguments of their own, with no
// shell in between, and take any name: an item of such a name stays
// readable and can be cleared.
rt::Error osKeyring::checkNames(const std::string& account) const {
  if (holdsControl(service_)) {
    return rt::Error::New("secretstore: service " + rt::Quote(service_) + " holds a control character");
  }
  if (holdsControl(account)) {
    return rt::Error::New("secretstore: account " + rt::Quote(account) + " holds a control character");
  }
  return {};
}

rt::Result<std::string> osKeyring::Get(const std::string& account) {
  ToolRun run = runToolCombined({tool_, "find-generic-password", "-s", service_, "-wa", account});
  if (run.err) {
    if (run.output.find(kNotFoundPhrase) != std::string::npos) return ErrNotFound();
    return run.err;
  }
  std::string_view value = rt::TrimSpace(run.output);
  if (value.substr(0, kBase64Marker.size()) == kBase64Marker) {
    return decodeBase64(value.substr(kBase64Marker.size()));
  }
  if (value.substr(0, kHexMarker.size()) == kHexMarker) {
    return decodeHex(value.substr(kHexMarker.size()));
  }
  return std::string(value);
}

rt::Error osKeyring::Set(const std::string& account, const std::string& secret) {
  if (rt::Error e = checkNames(account)) return e;
  std::string stored = std::string(kBase64Marker) + encodeBase64(secret);
  std::string line = "add-generic-password -U -s " + quoteForTool(service_) + " -a " +
                     quoteForTool(account) + " -w " + quoteForTool(stored) + "\n";
  if (line.size() > kMaxCommandLine) return rt::Error::New("data passed to Set was too big");
  return runToolWithInput({tool_, "-i"}, line);
}

rt::Error osKeyring::Delete(const std::string& account) {
  ToolRun run = runToolCombined({tool_, "delete-generic-password", "-s", service_, "-a", account});
  if (run.output.find(kNotFoundPhrase) != std::string::npos) return {};
  return run.err;
}

}  // namespace trelm::secretstore
