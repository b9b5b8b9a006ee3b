// Optional values of the API schema types: a value with a presence flag
// (Opt), and an optional list that may also be sent as null (OptNil).
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace trelm::generated {

template <class T>
struct Opt {
  T Value{};
  bool Set = false;

  Opt() = default;
  // A set wrapper holding `v`.
  Opt(T v) : Value(std::move(v)), Set(true) {}  // NOLINT: implicit like assigning the value

  bool IsSet() const { return Set; }
  void Reset() {
    Value = T{};
    Set = false;
  }
  void SetTo(T v) {
    Value = std::move(v);
    Set = true;
  }
  // (value, true) when set; (zero value, false) otherwise.
  std::pair<T, bool> Get() const { return Set ? std::pair<T, bool>{Value, true} : std::pair<T, bool>{T{}, false}; }
  T Or(T d) const { return Set ? Value : std::move(d); }

  friend bool operator==(const Opt&, const Opt&) = default;
};

// Three states: unset; null (Set and Null, no list); present (Set, a list
// that may be empty).
template <class T>
struct OptNil {
  std::optional<std::vector<T>> Value;
  bool Set = false;
  bool Null = false;

  bool IsSet() const { return Set; }
  bool IsNull() const { return Null; }
  bool IsEmpty() const { return !Set && !Null; }
  void Reset() {
    Value.reset();
    Set = false;
    Null = false;
  }
  void SetTo(std::vector<T> v) {
    Value = std::move(v);
    Set = true;
    Null = false;
  }
  void SetToNull() {
    Value.reset();
    Set = true;
    Null = true;
  }
  // (the list, true) when set and not null; (no list, false) otherwise.
  std::pair<std::optional<std::vector<T>>, bool> Get() const {
    if (Set && !Null) return {Value, true};
    return {std::nullopt, false};
  }
  std::optional<std::vector<T>> Or(std::optional<std::vector<T>> d) const {
    return Set && !Null ? Value : std::move(d);
  }

  friend bool operator==(const OptNil&, const OptNil&) = default;
};

}  // namespace trelm::generated
