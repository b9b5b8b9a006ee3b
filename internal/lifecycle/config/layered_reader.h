// A configuration reader in layers. For one key path (lower-case segments
// joined by "."), the value comes from the first layer that has one:
//   1. the automatic environment variable: prefix, "_", the path in upper
//      case with "." replaced by "_" (daemon.log_level → TRELM_DAEMON_LOG_LEVEL);
//   2. the variable bound to the path by name;
//   3. the value at the path in the YAML file;
//   4. the default registered at the path.
// Only set, non-empty variables count. Defaults are whole values per
// top-level key, and a top-level key that the file gives replaces its
// default as a whole: a group in the file is not completed from its default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/foundation/envknob/envknob.h"
#include "internal/lifecycle/config/value.h"
#include "internal/runtime/error.h"

namespace trelm::config {

class LayeredReader {
 public:
  LayeredReader(std::string file, std::string envPrefix, foundation::envknob::Lookup env);

  void SetDefault(std::string_view key, Value value);
  void BindEnv(std::string_view key, std::string var);
  // Reads the file as YAML whatever its name. A missing file, or one that
  // cannot exist because a component of its path is no directory, leaves the
  // file layer empty; any other failure is returned.
  rt::Error ReadInConfig();

  // The value of `key` by the layers above, or nothing.
  std::optional<Value> Get(std::string_view key) const;
  // A variable, the file or a default at exactly this path has a value.
  bool IsSet(std::string_view key) const;
  // The file gives this path.
  bool InConfig(std::string_view key) const;

  // Every key the reader knows (the defaults' keys, every path the file
  // gives, the bound keys) with its value, as one tree for decoding.
  Value AllSettings() const;

 private:
  std::optional<std::string> EnvFor(const std::string& key) const;
  const Value* FileAt(const std::string& key) const;

  std::string file_;
  std::string prefix_;
  foundation::envknob::Lookup env_;
  Value fileLayer_ = Value::Map();
  std::vector<std::pair<std::string, Value>> defaults_;
  std::vector<std::pair<std::string, std::string>> bindings_;
};

}  // namespace trelm::config
