// A configuration document as a small tree of text scalars and maps, read
// from YAML with the checks the configuration needs: keys are unique, map keys
// are scalars, and aliases cannot blow the tree up.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/runtime/result.h"

namespace trelm::config {

struct ValueMember;

struct Value {
  enum class Kind { Null, Scalar, Map, Seq };

  Kind kind = Kind::Null;
  std::string text;  // Scalar

  static Value Scalar(std::string text);
  static Value Map();

  bool IsNull() const { return kind == Kind::Null; }
  // The map's members, in document order.
  const std::vector<ValueMember>& Members() const { return members_; }
  // Empties the map and gives its members, in document order.
  std::vector<ValueMember> TakeMembers();
  // The member named `key` (exact match), or nullptr.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Replaces or appends the member `key`.
  void Put(std::string key, Value v);

 private:
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::vector<ValueMember> members_;
  // Position of each key in members_: a document may hold many thousands of
  // keys, and every lookup goes by key.
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> index_;
};

struct ValueMember {
  std::string key;
  Value value;
};

inline Value Value::Scalar(std::string text) {
  Value v;
  v.kind = Kind::Scalar;
  v.text = std::move(text);
  return v;
}

inline Value Value::Map() {
  Value v;
  v.kind = Kind::Map;
  return v;
}

// Parses the first YAML document of `text`. An empty document is Null.
// Duplicate keys, non-scalar keys, excessive aliasing and an alias inside the
// node it names are errors.
rt::Result<Value> ParseYAML(std::string_view text);

}  // namespace trelm::config
