// Reading whole files, and replacing a file's content so that readers see
// either the old or the new bytes, never a mixture, and concurrent writers
// never share a temporary file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/runtime/error.h"
#include "internal/runtime/result.h"

namespace trelm::rt {

// The whole content of `path`; failures are OsErrors ("open <path>: ...",
// "read <path>: ..."), so ErrnoOf tells a missing file (ENOENT).
Result<std::string> ReadFile(const std::string& path);

// Creates `path` and any missing parents with `mode` (before the umask);
// an existing directory is success. Failures read "mkdir <path>: ...".
Error MkdirAll(const std::string& path, mode_t mode);

// The step of ReplaceFile that failed, the temporary file's path (empty when
// it could not be created) and the cause.
struct ReplaceFailure {
  enum class Step { Create, Write, Rename };
  Step step;
  std::string tempPath;
  Error cause;
};

// Writes `data` to a new file in the directory of `path`, named after
// `pattern` with its last "*" replaced by a random string (appended when the
// pattern has none), created exclusively with `mode`; syncs and closes it and
// renames it over `path`, then syncs the directory. The temporary file never
// stays behind after a failure.
std::optional<ReplaceFailure> ReplaceFile(const std::string& path, std::string_view data,
                                          std::string_view pattern, mode_t mode);

}  // namespace trelm::rt
