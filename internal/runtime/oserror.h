// Failures of operating-system calls as error values: the operation, the
// path it worked on and the system's reason, with the errno kept so that
// callers can tell "does not exist" from other failures.
#pragma once

#include <string>

#include "internal/runtime/error.h"

namespace trelm::rt {

class OsError final : public ErrorNode {
 public:
  OsError(std::string op, std::string path, int err)
      : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  // "op path: reason", or "op: reason" without a path, or "reason" alone.
  std::string Text() const override;
  int Errno() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

// An OsError for `err` (an errno value).
Error SysError(std::string op, std::string path, int err);

// The errno of the first OsError in the chain, or 0 when there is none.
int ErrnoOf(const Error& e);

}  // namespace trelm::rt
