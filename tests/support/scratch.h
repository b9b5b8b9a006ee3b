// A scratch directory removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace trelm::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Writes `data` to `path`, creating parent directories.
void WriteFile(const std::filesystem::path& path, const std::string& data);
// The whole content of `path` ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

}  // namespace trelm::testing
