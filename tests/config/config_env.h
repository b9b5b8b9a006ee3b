// Shared pieces of the configuration tests: an injected environment, and the
// per-user configuration directory of a scratch HOME that the whole test
// program uses (the per-user paths are computed once per process).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "internal/lifecycle/config/config.h"

namespace trelm::config::testing {

// An environment holding exactly `vars`.
Env MapEnv(std::map<std::string, std::string> vars);

// The per-user configuration directory of the test program's scratch HOME.
std::filesystem::path UserConfigDir();

// Writes servers/<slug>.yaml into the per-user configuration directory.
void WriteServerEntry(const std::string& slug, const std::string& yaml);

// Removes the servers directory and config.yaml of the per-user
// configuration directory after each test.
class UserConfigTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

}  // namespace trelm::config::testing
