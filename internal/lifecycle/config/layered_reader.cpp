/*
 * Resolves configuration keys through environment variables, bound variables, the YAML file and
 * registered defaults, using lower-cased dotted paths throughout. ReadInConfig loads the file into
 * a case-folded tree, and Get, IsSet and InConfig walk the layers again on every call. AllSettings
 * resolves each known key with Get and writes it at its path: defaults first, then the file's
 * leaves, then bound keys, so deeper paths overwrite entries inside a group placed earlier.
 */
#include "internal/lifecycle/config/layered_reader.h"

#include "internal/runtime/files.h"
#include "internal/runtime/strings.h"

namespace trelm::config {
namespace {

// Splits at every dot with no trimming: "daemon.log_level" gives {"daemon","log_level"}, "a..b"
// has an empty middle segment, and "" gives one empty segment.
std::vector<std::string> Segments(const std::string& key) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t dot = key.find('.', start);
    out.push_back(key.substr(start, dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// Map keys are matched without regard to case: the file's keys are folded
// once when it is read (a later key wins over an earlier one that folds to
// the same text).
Value FoldKeys(Value v) {
  if (v.kind != Value::Kind::Map) return v;
  Value out = Value::Map();
  for (auto& [k, member] : v.TakeMembers()) out.Put(rt::ToLower(k), FoldKeys(std::move(member)));
  return out;
}

// Every path that leads to something other than a non-empty map.
void LeafPaths(const Value& v, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& [k, member] : v.Members()) {
    const std::string path = prefix.empty() ? k : prefix + "." + k;
    // An empty map counts as a leaf, so "servers: {}" yields the path servers and replaces the
    // servers default with an empty map.
    if (member.kind == Value::Kind::Map && !member.Members().empty()) {
      LeafPaths(member, path, out);
    } else {
      out.push_back(path);
    }
  }
}

// Puts `value` at `key`, creating the maps on the way. A value that is not a
// map on the way stays as it is, so that decoding reports it.
void PutPath(Value& root, const std::string& key, Value value) {
  Value* node = &root;
  const auto segs = Segments(key);
  for (size_t i = 0; i + 1 < segs.size(); ++i) {
    Value* next = node->Find(segs[i]);
    if (next == nullptr) {
      node->Put(segs[i], Value::Map());
      next = node->Find(segs[i]);
    } else if (next->kind != Value::Kind::Map) {
      // For example, if TRELM_DAEMON made daemon a scalar, a later daemon.log_level is dropped
      // here and decoding sees the scalar.
      return;
    }
    node = next;
  }
  node->Put(segs.back(), std::move(value));
}

}  // namespace

LayeredReader::LayeredReader(std::string file, std::string envPrefix,
                             foundation::envknob::Lookup env)
    : file_(std::move(file)), prefix_(std::move(envPrefix)), env_(std::move(env)) {}

void LayeredReader::SetDefault(std::string_view key, Value value) {
  // Duplicates are kept but never reached: Get and IsSet stop at the first default whose key
  // matches.
  defaults_.emplace_back(rt::ToLower(key), std::move(value));
}

void LayeredReader::BindEnv(std::string_view key, std::string var) {
  bindings_.emplace_back(rt::ToLower(key), std::move(var));
}

rt::Error LayeredReader::ReadInConfig() {
  // Cleared first so that a missing, empty or failing file leaves nothing from an earlier read.
  fileLayer_ = Value::Map();
  auto data = rt::ReadFile(file_, rt::kMaxConfigFileSize);
  if (!data.ok()) {
    if (rt::IsMissing(data.error())) return {};
    return data.error();
  }
  auto doc = ParseYAML(*data);
  if (!doc.ok()) return doc.error();
  if (doc->IsNull()) return {};
  if (doc->kind != Value::Kind::Map) return rt::Error::New("yaml: the document is not a mapping");
  fileLayer_ = FoldKeys(std::move(*doc));
  return {};
}

std::optional<std::string> LayeredReader::EnvFor(const std::string& key) const {
  std::string name = prefix_ + "_";
  // Only a to z are raised; with prefix TRELM, "chat.default_model" becomes
  // TRELM_CHAT_DEFAULT_MODEL.
  for (char c : key) name += c == '.' ? '_' : (c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  if (auto v = env_(name); v && !v->empty()) return v;
  for (const auto& [bound, var] : bindings_) {
    if (bound != key) continue;
    if (auto v = env_(var); v && !v->empty()) return v;
  }
  return std::nullopt;
}

const Value* LayeredReader::FileAt(const std::string& key) const {
  const Value* node = &fileLayer_;
  for (const auto& seg : Segments(key)) {
    if (node->kind != Value::Kind::Map) return nullptr;
    node = node->Find(seg);
    if (node == nullptr) return nullptr;
  }
  // An explicit null such as "chat: ~" counts as absent, so the lookup falls through to the
  // default.
  return node->IsNull() ? nullptr : node;
}

std::optional<Value> LayeredReader::Get(std::string_view rawKey) const {
  const std::string key = rt::ToLower(rawKey);
  // A variable always comes back as a scalar of its text; converting it to a number or bool is
  // left to decoding.
  if (auto v = EnvFor(key)) return Value::Scalar(*v);
  if (const Value* v = FileAt(key)) return *v;
  for (const auto& [k, v] : defaults_)
    if (k == key) return v;
  return std::nullopt;
}

bool LayeredReader::IsSet(std::string_view rawKey) const {
  const std::string key = rt::ToLower(rawKey);
  // Defaults are registered under top-level keys only, so a nested path such as
  // desktop_ui.sound_enabled is set only by a variable or the file, never by the desktop_ui
  // default.
  if (EnvFor(key) || FileAt(key)) return true;
  for (const auto& [k, v] : defaults_)
    if (k == key) return true;
  return false;
}

bool LayeredReader::InConfig(std::string_view key) const {
  return FileAt(rt::ToLower(key)) != nullptr;
}

Value LayeredReader::AllSettings() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : defaults_) keys.push_back(k);
  LeafPaths(fileLayer_, "", keys);
  for (const auto& [k, var] : bindings_) keys.push_back(k);
  Value root = Value::Map();
  // An automatic variable reaches this tree only for a listed path: TRELM_DAEMON_LOG_LEVEL counts
  // when the file gives daemon.log_level, but not when daemon comes only from its default.
  for (const auto& key : keys) {
    if (auto v = Get(key)) PutPath(root, key, std::move(*v));
  }
  return root;
}

}  // namespace trelm::config
