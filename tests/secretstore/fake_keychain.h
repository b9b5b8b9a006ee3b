// A stand-in for the keychain tool: a shell script that keeps generic
// passwords as files (<dir>/items/<service>/<account>) and speaks the three
// commands the store uses. Every call is appended to <dir>/calls.
#pragma once

#include <filesystem>
#include <string>

namespace trelm::testing {

class FakeKeychain {
 public:
  explicit FakeKeychain(const std::filesystem::path& dir);

  const std::string& tool() const { return tool_; }

  // The stored value of an item, or "" when there is none.
  std::string Item(const std::string& service, const std::string& account) const;
  void PutItem(const std::string& service, const std::string& account, const std::string& value) const;
  bool HasItem(const std::string& service, const std::string& account) const;

  // Every command fails with an error that is not "could not be found".
  void FailAll(bool on) const { flag("fail-all", on); }
  // Writes ("-i") fail.
  void FailWrites(bool on) const { flag("fail-writes", on); }

  // The calls so far, one line of arguments per call.
  std::string Calls() const;

 private:
  void flag(const std::string& name, bool on) const;
  std::filesystem::path dir_;
  std::string tool_;
};

}  // namespace trelm::testing
