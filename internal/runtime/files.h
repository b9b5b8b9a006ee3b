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

// Size caps for ReadFile, each fitting the files it reads.
inline constexpr size_t kMaxConfigFileSize = 1 << 20;  // YAML configuration files
inline constexpr size_t kMaxSmallFileSize = 64 << 10;   // status, cache and marker records

// The whole content of `path`, which must be a regular file of at most
// `maxBytes` bytes. System failures are OsErrors ("open <path>: ...",
// "read <path>: ..."), so ErrnoOf tells a missing file (ENOENT); another kind
// of file fails with "read <path>: not a regular file" (a directory with
// EISDIR), a larger one with "read <path>: file too large (over N bytes)".
// A FIFO or device is never opened for blocking reads.
Result<std::string> ReadFile(const std::string& path, size_t maxBytes);

// The failure of a read says the file does not exist, or cannot exist
// because a component of its path is not a directory.
bool IsMissing(const Error& e);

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

// Removes the files of `dir` that ReplaceFile would name after `pattern`: the
// temporary files of writers that died before their rename. Only a caller
// that knows no other writer of these files is at work (it holds their lock)
// may call it. Failures are ignored.
void RemoveStaleTemps(const std::string& dir, std::string_view pattern);

}  // namespace trelm::rt
