#include "internal/runtime/http.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace trelm::rt {

std::string Header::Canonical(std::string_view key) {
  std::string out(key);
  // Go leaves keys with bytes outside the token set unchanged.
  if (!IsToken(key)) return out;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

void Header::Set(std::string_view key, std::string value) {
  Del(key);
  fields_.emplace_back(Canonical(key), std::move(value));
}

void Header::Add(std::string_view key, std::string value) {
  fields_.emplace_back(Canonical(key), std::move(value));
}

void Header::Del(std::string_view key) {
  const std::string k = Canonical(key);
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; }),
                fields_.end());
}

std::string Header::Get(std::string_view key) const {
  const std::string k = Canonical(key);
  for (const auto& f : fields_)
    if (f.first == k) return f.second;
  return {};
}

std::vector<std::string> Header::Values(std::string_view key) const {
  const std::string k = Canonical(key);
  std::vector<std::string> out;
  for (const auto& f : fields_)
    if (f.first == k) out.push_back(f.second);
  return out;
}

bool Header::Has(std::string_view key) const {
  const std::string k = Canonical(key);
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; });
}

Result<size_t> Body::AppendTo(std::string& out, size_t max) {
  char buf[16384];
  auto n = Read(buf, std::min(max, sizeof buf));
  if (n.ok()) out.append(buf, *n);
  return n;
}

Result<ReadAllResult> ReadAll(Body& body, size_t limit) {
  ReadAllResult out;
  for (;;) {
    size_t want = SIZE_MAX;
    if (limit != 0) {
      if (out.data.size() >= limit) {
        // Probe one byte to learn whether anything was left.
        char probe;
        auto more = body.Read(&probe, 1);
        if (!more.ok()) return more.error();
        out.truncated = *more > 0;
        return out;
      }
      want = limit - out.data.size();
    }
    auto n = body.AppendTo(out.data, want);
    if (!n.ok()) return n.error();
    if (*n == 0) return out;
  }
}

void Drain(Body& body) {
  char buf[16384];
  for (size_t left = kDrainLimit; left > 0;) {
    auto n = body.Read(buf, std::min(left, sizeof buf));
    if (!n.ok() || *n == 0) return;
    left -= *n;
  }
}

namespace {

class MemoryBody final : public Body {
 public:
  explicit MemoryBody(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  Result<size_t> AppendTo(std::string& out, size_t max) override {
    const size_t k = std::min(max, data_.size() - pos_);
    if (out.empty() && pos_ == 0 && k == data_.size()) {
      out.swap(data_);  // data_ is left empty: the end of the body
    } else {
      out.append(data_, pos_, k);
      pos_ += k;
    }
    return k;
  }
  void Close() override {}

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Body> StringBody(std::string data) { return std::make_unique<MemoryBody>(std::move(data)); }

bool IsToken(std::string_view s) {
  // Every header key goes through here (Header canonicalises it): a table
  // instead of a search of the separator list per byte.
  static constexpr std::array<bool, 256> kTokenByte = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return kTokenByte[static_cast<unsigned char>(c)]; });
}

bool ValidHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

}  // namespace trelm::rt
