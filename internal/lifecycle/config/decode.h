// Decoding configuration trees into records by field key, and encoding
// records into trees (for the loader's defaults). Text converts to the
// field's type: decimal numbers, true/false or 1/0, duration texts (a bare
// number counts as nanoseconds), RFC 3339 timestamps.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "internal/lifecycle/config/fields.h"
#include "internal/lifecycle/config/value.h"
#include "internal/runtime/error.h"

namespace trelm::config::decode {

rt::Error Into(const Value& v, const std::string& path, std::string& out);
rt::Error Into(const Value& v, const std::string& path, bool& out);
rt::Error Into(const Value& v, const std::string& path, int& out);
rt::Error Into(const Value& v, const std::string& path, int64_t& out);
rt::Error Into(const Value& v, const std::string& path, double& out);
rt::Error Into(const Value& v, const std::string& path, Duration& out);
rt::Error Into(const Value& v, const std::string& path, std::optional<bool>& out);
rt::Error Into(const Value& v, const std::string& path, std::optional<Timestamp>& out);
rt::Error Into(const Value& v, const std::string& path, ServerKind& out);

// "decoding <path>: expected a map, got ..." for a value that is no map.
rt::Error NotAMap(const Value& v, const std::string& path);
std::string Join(const std::string& path, std::string_view key);

template <class T>
rt::Error Into(const Value& v, const std::string& path, T& rec);
template <class T>
rt::Error Into(const Value& v, const std::string& path, std::map<std::string, T>& out);

template <class T>
rt::Error Into(const Value& v, const std::string& path, std::map<std::string, T>& out) {
  if (v.kind != Value::Kind::Map) return NotAMap(v, path);
  for (const auto& [key, member] : v.Members()) {
    T item{};
    if (!member.IsNull()) {
      if (rt::Error e = Into(member, Join(path, key), item)) return e;
    }
    out[key] = std::move(item);
  }
  return {};
}

// A record: each field whose key the map holds (and not as null) is decoded;
// keys that no field takes are ignored.
template <class T>
rt::Error Into(const Value& v, const std::string& path, T& rec) {
  if (v.kind != Value::Kind::Map) return NotAMap(v, path);
  rt::Error err;
  auto visit = [&](std::string_view key, auto& field) {
    if (err) return;
    const Value* m = v.Find(key);
    if (m == nullptr || m->IsNull()) return;
    err = Into(*m, Join(path, key), field);
  };
  fields::Fields(visit, rec);
  return err;
}

Value Encode(const std::string& s);
Value Encode(bool b);
Value Encode(int i);
Value Encode(int64_t i);
Value Encode(double d);
Value Encode(Duration d);
Value Encode(const std::optional<bool>& b);  // absent is Null

template <class T>
Value Encode(const T& rec);
template <class T>
Value Encode(const std::map<std::string, T>& m);

template <class T>
Value Encode(const std::map<std::string, T>& m) {
  Value out = Value::Map();
  for (const auto& [k, item] : m) out.Put(k, Encode(item));
  return out;
}

template <class T>
Value Encode(const T& rec) {
  Value out = Value::Map();
  T copy = rec;
  auto visit = [&](std::string_view key, auto& field) {
    Value f = Encode(field);
    if (!f.IsNull()) out.Put(std::string(key), std::move(f));
  };
  fields::Fields(visit, copy);
  return out;
}

}  // namespace trelm::config::decode
