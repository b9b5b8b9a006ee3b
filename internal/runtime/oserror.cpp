/*
 * Builds the message of an OsError from its operation, path and errno, and makes or inspects such
 * errors.
 */
#include "internal/runtime/oserror.h"

#include <cctype>
#include <cstring>

namespace trelm::rt {

std::string OsError::Text() const {
  std::string reason = std::strerror(errno_);
  // strerror's "No such file or directory" becomes "no such file or directory".
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string out = op_;
  // The space appears only when both parts are present; with no op, a path alone gives "path:
  // reason".
  if (!path_.empty()) out += (out.empty() ? "" : " ") + path_;
  if (!out.empty()) out += ": ";
  return out + reason;
}

Error SysError(std::string op, std::string path, int err) {
  return MakeError<OsError>(std::move(op), std::move(path), err);
}

int ErrnoOf(const Error& e) {
  const OsError* os = e.As<OsError>();
  return os ? os->Errno() : 0;
}

}  // namespace trelm::rt
