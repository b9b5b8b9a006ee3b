// A configuration document as a small tree of text scalars and maps, read
// from YAML with the checks the configuration needs: keys are unique, map keys
// are scalars, and aliases cannot blow the tree up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/result.h"

namespace trelm::config {

struct ValueMember;

struct Value {
  enum class Kind { Null, Scalar, Map, Seq };

  Kind kind = Kind::Null;
  std::string text;                                    // Scalar
  std::vector<ValueMember> members;  // Map, in document order

  static Value Scalar(std::string text);
  static Value Map();

  bool IsNull() const { return kind == Kind::Null; }
  // The member named `key` (exact match), or nullptr.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Replaces or appends the member `key`.
  void Put(std::string key, Value v);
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
