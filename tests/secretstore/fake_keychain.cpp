#include "secretstore/fake_keychain.h"

#include <sys/stat.h>

#include "support/scratch.h"

namespace trelm::testing {
namespace {

// The script parses the interactive command line with the shell's own word
// splitting, which follows the same single-quote rules as the real tool.
constexpr char kScript[] = R"SH(#!/bin/sh
dir="$(dirname "$0")"
echo "$*" >> "$dir/calls"
if [ -e "$dir/fail-all" ]; then echo "security: internal error" >&2; exit 1; fi
notfound() { echo "security: The specified item could not be found in the keychain." >&2; exit 44; }
case "$1" in
find-generic-password)
  # find-generic-password -s S -wa A
  f="$dir/items/$3/$5"
  [ -f "$f" ] || notfound
  cat "$f"; echo; exit 0 ;;
delete-generic-password)
  # delete-generic-password -s S -a A
  f="$dir/items/$3/$5"
  [ -f "$f" ] || notfound
  rm -f "$f"; echo "password has been deleted."; exit 0 ;;
-i)
  IFS= read -r line
  echo "stdin: $line" >> "$dir/calls"
  if [ -e "$dir/fail-writes" ]; then echo "security: write refused" >&2; exit 1; fi
  eval "set -- $line"
  [ "$1 $2" = "add-generic-password -U" ] || exit 2
  mkdir -p "$dir/items/$4"
  printf '%s' "$8" > "$dir/items/$4/$6"
  exit 0 ;;
esac
exit 2
)SH";

}  // namespace

FakeKeychain::FakeKeychain(const std::filesystem::path& dir) : dir_(dir) {
  std::filesystem::create_directories(dir_ / "items");
  tool_ = (dir_ / "security").string();
  WriteFile(tool_, kScript);
  ::chmod(tool_.c_str(), 0755);
}

std::string FakeKeychain::Item(const std::string& service, const std::string& account) const {
  return ReadFile(dir_ / "items" / service / account);
}

void FakeKeychain::PutItem(const std::string& service, const std::string& account,
                           const std::string& value) const {
  WriteFile(dir_ / "items" / service / account, value);
}

bool FakeKeychain::HasItem(const std::string& service, const std::string& account) const {
  return std::filesystem::exists(dir_ / "items" / service / account);
}

std::string FakeKeychain::Calls() const { return ReadFile(dir_ / "calls"); }

void FakeKeychain::flag(const std::string& name, bool on) const {
  if (on) {
    WriteFile(dir_ / name, "");
  } else {
    std::filesystem::remove(dir_ / name);
  }
}

}  // namespace trelm::testing
