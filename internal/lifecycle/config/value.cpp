#include "internal/lifecycle/config/value.h"

#include <yaml-cpp/yaml.h>

#include <utility>

#include "internal/runtime/gofmt.h"

namespace trelm::config {
namespace {

// Aliases share nodes in the parsed document, so a few lines can name an
// exponential number of nodes; the conversion stops past this many.
constexpr size_t kMaxNodes = 100000;
// An alias inside the node it names ("a: &a [*a]") makes the document a
// cycle, which the conversion would follow until the stack runs out. The
// parser itself refuses nesting deeper than about 500 levels, so only a
// cycle reaches this bound; it keeps the recursion's stack far below a
// thread's even where frames are large (about 5 KiB per level in sanitizer
// builds).
constexpr size_t kMaxDepth = 512;

struct Converter {
  size_t visited = 0;

  rt::Result<Value> Convert(const YAML::Node& n, size_t depth = 0) {
    if (++visited > kMaxNodes) return rt::Error::New("yaml: document contains excessive aliasing");
    if (depth > kMaxDepth) {
      return rt::Error::New("yaml: line " + std::to_string(n.Mark().line + 1) +
                            ": document nests too deeply or an alias contains itself");
    }
    switch (n.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return Value();
      case YAML::NodeType::Scalar:
        return Value::Scalar(n.Scalar());
      case YAML::NodeType::Sequence: {
        for (const auto& item : n) {
          auto v = Convert(item, depth + 1);
          if (!v.ok()) return v.error();
        }
        Value seq;
        seq.kind = Value::Kind::Seq;
        return seq;
      }
      case YAML::NodeType::Map: {
        Value map = Value::Map();
        for (const auto& kv : n) {
          if (!kv.first.IsScalar() && !kv.first.IsNull()) {
            return rt::Error::New("yaml: line " + std::to_string(kv.first.Mark().line + 1) +
                                  ": mapping key is not a scalar");
          }
          std::string key = kv.first.IsScalar() ? kv.first.Scalar() : std::string();
          if (map.Find(key) != nullptr) {
            return rt::Error::New("yaml: line " + std::to_string(kv.first.Mark().line + 1) +
                                  ": mapping key " + rt::Quote(key) + " already defined");
          }
          auto v = Convert(kv.second, depth + 1);
          if (!v.ok()) return v.error();
          map.Put(std::move(key), std::move(*v));
        }
        return map;
      }
    }
    return Value();
  }
};

}  // namespace

std::vector<ValueMember> Value::TakeMembers() {
  index_.clear();
  return std::exchange(members_, {});
}

const Value* Value::Find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &members_[it->second].value;
}

Value* Value::Find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).Find(key));
}

void Value::Put(std::string key, Value v) {
  auto [it, fresh] = index_.try_emplace(key, members_.size());
  if (!fresh) {
    members_[it->second].value = std::move(v);
    return;
  }
  members_.push_back({std::move(key), std::move(v)});
}

rt::Result<Value> ParseYAML(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
    return Converter().Convert(root);
  } catch (const std::exception& e) {
    return rt::Error::New(e.what());
  }
}

}  // namespace trelm::config
