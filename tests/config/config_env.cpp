#include "config/config_env.h"

#include <cstdlib>
#include <memory>

#include "internal/foundation/paths/paths.h"
#include "support/scratch.h"

namespace trelm::config::testing {
namespace {

// Points HOME at a scratch directory before any test computes the per-user
// paths, and puts it back at the end.
class ScratchHome : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    home_ = std::make_unique<trelm::testing::ScratchDir>();
    setenv("HOME", home_->str().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    home_.reset();
  }

 private:
  std::unique_ptr<trelm::testing::ScratchDir> home_;
  std::optional<std::string> saved_;
};

[[maybe_unused]] auto* const kScratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

}  // namespace

Env MapEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::filesystem::path UserConfigDir() { return foundation::paths::Paths().ConfigDir; }

void WriteServerEntry(const std::string& slug, const std::string& yaml) {
  trelm::testing::WriteFile(UserConfigDir() / "servers" / (slug + ".yaml"), yaml);
}

void UserConfigTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(UserConfigDir() / "servers", ec);
  std::filesystem::remove(UserConfigDir() / "config.yaml", ec);
}

}  // namespace trelm::config::testing
