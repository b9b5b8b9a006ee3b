// The JSON reader against a plain reference reader written for this target:
// byte at a time, recursive, with nothing clever in it. On every input both
// must agree whether the input is exactly one valid value, and for a valid one
// on what it holds (decoded strings and keys, number texts, structure).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/runtime/json.h"

namespace {

using trelm::rt::Error;
using trelm::rt::json::Reader;
using trelm::rt::json::Type;

// The reference: RFC 8259 plus the reader's own rules (valid UTF-8 only, no
// lone surrogate escapes, at most kMaxDepth open containers). It writes what
// it reads into `out` in the same form as Describe below.
class Reference {
 public:
  explicit Reference(std::string_view d) : d_(d) {}

  bool Whole(std::string& out) {
    if (!Value(out, 0)) return false;
    Space();
    return i_ == d_.size();
  }

 private:
  bool At(char c) const { return i_ < d_.size() && d_[i_] == c; }
  unsigned char Byte(size_t k) const { return k < d_.size() ? static_cast<unsigned char>(d_[k]) : 0; }

  void Space() {
    while (At(' ') || At('\t') || At('\n') || At('\r')) ++i_;
  }

  bool Value(std::string& out, int depth) {
    Space();
    if (i_ >= d_.size()) return false;
    switch (d_[i_]) {
      case '{': return Object(out, depth + 1);
      case '[': return Array(out, depth + 1);
      case '"': {
        std::string s;
        if (!String(s)) return false;
        out += "s" + std::to_string(s.size()) + ":" + s;
        return true;
      }
      case 't': return Literal("true", out);
      case 'f': return Literal("false", out);
      case 'n': return Literal("null", out);
      default: return Number(out);
    }
  }

  bool Literal(std::string_view word, std::string& out) {
    if (d_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    out += word;
    return true;
  }

  bool Digits() {
    const size_t from = i_;
    while (Byte(i_) >= '0' && Byte(i_) <= '9') ++i_;
    return i_ > from;
  }

  bool Number(std::string& out) {
    const size_t start = i_;
    if (At('-')) ++i_;
    if (At('0')) {
      ++i_;
    } else if (!Digits()) {
      return false;
    }
    if (At('.')) {
      ++i_;
      if (!Digits()) return false;
    }
    if (At('e') || At('E')) {
      ++i_;
      if (At('+') || At('-')) ++i_;
      if (!Digits()) return false;
    }
    out += "n" + std::string(d_.substr(start, i_ - start)) + ";";
    return true;
  }

  static void PutRune(std::string& s, uint32_t r) {
    if (r < 0x80) {
      s += static_cast<char>(r);
    } else if (r < 0x800) {
      s += static_cast<char>(0xC0 | (r >> 6));
      s += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
      s += static_cast<char>(0xE0 | (r >> 12));
      s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (r & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (r >> 18));
      s += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (r & 0x3F));
    }
  }

  // Four hex digits at i_, or -1.
  int Hex4() {
    if (i_ + 4 > d_.size()) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = d_[i_ + k];
      int h = -1;
      if (c >= '0' && c <= '9') h = c - '0';
      if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    i_ += 4;
    return v;
  }

  // One UTF-8 sequence starting at i_ with a byte from 0x80 on.
  bool Utf8(std::string& s) {
    const unsigned char b = Byte(i_);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i_ + n > d_.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char c = Byte(i_ + k);
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
    }
    s.append(d_.substr(i_, n));
    i_ += n;
    return true;
  }

  bool String(std::string& s) {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= d_.size()) return false;
      const unsigned char c = Byte(i_);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!Utf8(s)) return false;
        continue;
      }
      if (c != '\\') {
        s += static_cast<char>(c);
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= d_.size()) return false;
      const char e = d_[i_++];
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          int u = Hex4();
          if (u < 0) return false;
          uint32_t rune = static_cast<uint32_t>(u);
          if (u >= 0xDC00 && u <= 0xDFFF) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            if (!At('\\') || Byte(i_ + 1) != 'u') return false;
            i_ += 2;
            const int low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
          }
          PutRune(s, rune);
          break;
        }
        default: return false;
      }
    }
  }

  bool Object(std::string& out, int depth) {
    if (depth > Reader::kMaxDepth) return false;
    ++i_;
    out += "{";
    Space();
    if (At('}')) {
      ++i_;
      out += "}";
      return true;
    }
    for (;;) {
      Space();
      if (!At('"')) return false;
      std::string key;
      if (!String(key)) return false;
      out += "k" + std::to_string(key.size()) + ":" + key;
      Space();
      if (!At(':')) return false;
      ++i_;
      if (!Value(out, depth)) return false;
      Space();
      if (At('}')) {
        ++i_;
        out += "}";
        return true;
      }
      if (!At(',')) return false;
      ++i_;
    }
  }

  bool Array(std::string& out, int depth) {
    if (depth > Reader::kMaxDepth) return false;
    ++i_;
    out += "[";
    Space();
    if (At(']')) {
      ++i_;
      out += "]";
      return true;
    }
    for (;;) {
      if (!Value(out, depth)) return false;
      Space();
      if (At(']')) {
        ++i_;
        out += "]";
        return true;
      }
      if (!At(',')) return false;
      ++i_;
    }
  }

  std::string_view d_;
  size_t i_ = 0;
};

// The reader's account of one value, in the reference's form.
Error Describe(Reader& r, std::string& out) {
  switch (r.Next()) {
    case Type::Object:
      out += "{";
      if (Error e = r.Obj([&out](Reader& rr, std::string_view key) {
            out += "k" + std::to_string(key.size()) + ":" + std::string(key);
            return Describe(rr, out);
          }))
        return e;
      out += "}";
      return {};
    case Type::Array:
      out += "[";
      if (Error e = r.Arr([&out](Reader& rr) { return Describe(rr, out); })) return e;
      out += "]";
      return {};
    case Type::String: {
      // Both roads of reading a string, chosen by where it stands: a view,
      // and into a string (the decoders' road, with its plain-text shortcut).
      std::string s;
      if (r.Offset() % 2 == 0) {
        auto v = r.StrView();
        if (!v.ok()) return v.error();
        s = *v;
      } else if (Error e = r.StrInto(s)) {
        return e;
      }
      out += "s" + std::to_string(s.size()) + ":" + s;
      return {};
    }
    case Type::Number: {
      auto t = r.Raw();
      if (!t.ok()) return t.error();
      out += "n" + std::string(*t) + ";";
      return {};
    }
    case Type::Bool: {
      auto b = r.Bool();
      if (!b.ok()) return b.error();
      out += *b ? "true" : "false";
      return {};
    }
    case Type::Null:
      out += "null";
      return r.Null();
    case Type::Invalid:
      break;
  }
  return r.Skip();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  std::string expected;
  const bool valid = Reference(in).Whole(expected);

  Reader skip(in);
  const bool skipped = !skip.Skip() && skip.AtEnd();
  if (skipped != valid) std::abort();

  Reader walk(in);
  std::string got;
  const bool described = !Describe(walk, got) && walk.AtEnd();
  if (described != valid) std::abort();
  if (valid && got != expected) std::abort();
  return 0;
}
