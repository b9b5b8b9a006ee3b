#include "internal/runtime/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "internal/runtime/floatfmt.h"
#include "internal/runtime/floatparse.h"
#include "internal/runtime/gofmt.h"

namespace trelm::rt::json {

std::string_view TypeName(Type t) {
  switch (t) {
    case Type::String: return "string";
    case Type::Number: return "number";
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Array: return "array";
    case Type::Object: return "object";
    case Type::Invalid: break;
  }
  return "invalid";
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

using detail::PlainRunEnd;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The type of value that each byte starts, Invalid (zero) for most: it is
// looked up before every value.
constexpr std::array<Type, 256> kTypeOf = [] {
  std::array<Type, 256> t{};
  t['"'] = Type::String;
  t['n'] = Type::Null;
  t['t'] = t['f'] = Type::Bool;
  t['['] = Type::Array;
  t['{'] = Type::Object;
  t['-'] = Type::Number;
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = Type::Number;
  return t;
}();
static_assert(Type{} == Type::Invalid);

Type TypeOf(char c) { return kTypeOf[static_cast<unsigned char>(c)]; }

using detail::IsAlnum;

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of a valid UTF-8 sequence at the start of `s` (overlong forms,
// surrogates and values past U+10FFFF refused), or 0.
size_t Utf8Len(std::string_view s) {
  DecodedRune d = DecodeRune(s);
  return d.valid ? d.size : 0;
}

std::string ByteText(unsigned char c) {
  if (c >= 0x20 && c < 0x7f) return QuoteRune(c);
  static const char hex[] = "0123456789abcdef";
  return std::string("0x") + hex[c >> 4] + hex[c & 15];
}

std::string Pos(size_t off) { return " at offset " + std::to_string(off); }

using detail::ContinuesNumber;

// A number that passed the grammar: its text, and its value as decimal
// digits times a power of ten when at most 19 digits were given.
struct Number {
  std::string_view text;
  bool isInt = true;  // neither a fraction nor an exponent
  bool negative = false;
  bool exact = true;  // mantissa * 10^exp10 is the value
  uint64_t mantissa = 0;
  long long exp10 = 0;
};

}  // namespace

// The reader's machinery; a struct so that it reaches the private state
// without widening the public interface.
struct ReaderImpl {
  static void SkipSpace(Reader& r) {
    // Compact JSON has no white space: one test settles the common case.
    if (r.pos_ < r.data_.size() && static_cast<unsigned char>(r.data_[r.pos_]) > ' ') return;
    while (r.pos_ < r.data_.size() && IsSpace(r.data_[r.pos_])) ++r.pos_;
  }

  // "unexpected <what was found> at offset N, want <want>".
  static Error Unexpected(const Reader& r, std::string_view want) {
    std::string found;
    if (r.pos_ >= r.data_.size()) {
      found = "end of input";
    } else {
      char c = r.data_[r.pos_];
      Type t = TypeOf(c);
      found = t == Type::Invalid ? "byte " + ByteText(static_cast<unsigned char>(c))
                                 : std::string(TypeName(t));
    }
    return Error::New("unexpected " + found + Pos(r.pos_) + ", want " + std::string(want));
  }

  // Consumes `c` after whitespace.
  static Error Expect(Reader& r, char c, std::string_view want) {
    SkipSpace(r);
    if (r.pos_ < r.data_.size() && r.data_[r.pos_] == c) {
      ++r.pos_;
      return {};
    }
    return Unexpected(r, want);
  }

  // Reads a string whose opening quote is at pos_. With `out` null the text is
  // only validated. Otherwise `*view` receives the text: a view into the input
  // when it held no escapes, else a view of `*out` holding the decoded text.
  static Error ScanString(Reader& r, std::string* out, std::string_view* view) {
    return ScanStringWith(r, [out] { return out; }, view);
  }

  // ScanString with the decoded text's storage named by `scratch()`, asked
  // only for text that holds escapes.
  template <class Scratch>
  static Error ScanStringWith(Reader& r, Scratch&& scratch, std::string_view* view) {
    // Most strings are plain ASCII text: one scan finds their end.
    const std::string_view d = r.data_;
    const size_t start = r.pos_ + 1;
    const size_t end = PlainRunEnd(d, start);
    if (end < d.size() && d[end] == '"') {
      r.pos_ = end + 1;
      if (view) *view = d.substr(start, end - start);
      return {};
    }
    return ScanEscapedString(r, scratch(), view);
  }

  // ScanString for text with escapes, UTF-8 sequences or errors.
  static Error ScanEscapedString(Reader& r, std::string* out, std::string_view* view) {
    const std::string_view d = r.data_;
    const size_t start = ++r.pos_;
    size_t i = start;
    bool copied = false;  // the text so far lives in *out
    for (;;) {
      // A run of plain text and whole UTF-8 sequences.
      size_t run = i;
      for (;;) {
        i = PlainRunEnd(d, i);
        if (i >= d.size() || static_cast<unsigned char>(d[i]) < 0x80) break;
        size_t n = Utf8Len(d.substr(i));
        if (n == 0) {
          r.pos_ = i;
          return Error::New("invalid UTF-8 in string" + Pos(i));
        }
        i += n;
      }
      if (copied) out->append(d.data() + run, i - run);
      if (i >= d.size()) {
        r.pos_ = i;
        return Error::New("unexpected end of input" + Pos(i) + " in string");
      }
      char c = d[i];
      if (c == '"') {
        r.pos_ = i + 1;
        if (view) *view = copied ? std::string_view(*out) : d.substr(start, i - start);
        return {};
      }
      if (c != '\\') {
        r.pos_ = i;
        return Error::New("control character " + ByteText(static_cast<unsigned char>(c)) +
                          " in string" + Pos(i));
      }
      if (out && !copied) {
        out->assign(d.data() + start, i - start);
        copied = true;
      }
      if (Error e = Escape(r, i, copied ? out : nullptr)) return e;
    }
  }

  // Decodes the escape at `i` (a backslash), appending to `out` when given,
  // and advances `i` past it.
  static Error Escape(Reader& r, size_t& i, std::string* out) {
    const std::string_view d = r.data_;
    if (i + 1 >= d.size()) {
      r.pos_ = d.size();
      return Error::New("unexpected end of input" + Pos(d.size()) + " in string");
    }
    char e = d[i + 1];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default:
        r.pos_ = i;
        return Error::New("invalid escape character " + ByteText(static_cast<unsigned char>(e)) +
                          Pos(i) + " in string");
    }
    if (plain) {
      if (out) out->push_back(plain);
      i += 2;
      return {};
    }
    int u = Hex4(d, i + 2);
    if (u < 0) {
      r.pos_ = i;
      return Error::New("invalid \\u escape" + Pos(i) + " in string");
    }
    char32_t rune = static_cast<char32_t>(u);
    size_t next = i + 6;
    if (u >= 0xD800 && u <= 0xDFFF) {
      int lo = -1;
      if (u <= 0xDBFF && next + 1 < d.size() && d[next] == '\\' && d[next + 1] == 'u') {
        lo = Hex4(d, next + 2);
      }
      if (lo < 0xDC00 || lo > 0xDFFF) {
        r.pos_ = i;
        return Error::New("lone surrogate \\u" + std::string(d.substr(i + 2, 4)) + Pos(i) +
                          " in string");
      }
      rune = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
             (static_cast<char32_t>(lo) - 0xDC00);
      next += 6;
    }
    if (out) AppendUTF8(*out, rune);
    i = next;
    return {};
  }

  // The value of four hex digits at `at`, or -1.
  static int Hex4(std::string_view d, size_t at) {
    if (at + 4 > d.size()) return -1;
    int v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int h = HexVal(d[at + k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // The number at pos_ after checking it against the JSON grammar in one
  // pass; pos_ moves past it.
  static Error ScanNumber(Reader& r, Number& n) {
    const std::optional<detail::ShortNumber> s = detail::ScanShortNumber(r.data_, r.pos_);
    if (!s) return ScanAnyNumber(r, n);
    n.text = r.data_.substr(r.pos_, s->end - r.pos_);
    n.isInt = s->fraction == 0;
    n.negative = s->negative;
    n.exact = true;
    n.mantissa = s->mantissa;
    n.exp10 = -static_cast<long long>(s->fraction);
    r.pos_ = s->end;
    return {};
  }

  [[gnu::noinline]] static Error ScanAnyNumber(Reader& r, Number& n) {
    const std::string_view d = r.data_;
    const size_t start = r.pos_;
    size_t i = start;
    int kept = 0;  // digits accumulated in n.mantissa
    int dropped = 0;  // digits after the first 19, not accumulated
    int fraction = 0;  // accumulated digits that follow the point
    auto digit = [&](size_t at) { return at < d.size() && IsDigit(d[at]); };
    auto take = [&](bool afterPoint) {
      if (kept < 19) {
        n.mantissa = n.mantissa * 10 + static_cast<uint64_t>(d[i] - '0');
        ++kept;
        fraction += afterPoint;
      } else {
        ++dropped;
      }
      ++i;
    };
    bool ok = true;
    if (i < d.size() && d[i] == '-') {
      n.negative = true;
      ++i;
    }
    if (i < d.size() && d[i] == '0') {
      ++i;
      ++kept;
    } else if (digit(i)) {
      while (digit(i)) take(false);
    } else {
      ok = false;
    }
    if (ok && i < d.size() && d[i] == '.') {
      ++i;
      n.isInt = false;
      ok = digit(i);
      while (digit(i)) take(true);
    }
    long long exp = 0;
    if (ok && i < d.size() && (d[i] == 'e' || d[i] == 'E')) {
      ++i;
      n.isInt = false;
      bool negExp = false;
      if (i < d.size() && (d[i] == '+' || d[i] == '-')) negExp = d[i++] == '-';
      ok = digit(i);
      for (; digit(i); ++i) {
        if (exp < 1000000) exp = exp * 10 + (d[i] - '0');
      }
      if (negExp) exp = -exp;
    }
    // A byte that may continue a number makes the whole run invalid, so that
    // "01" or "1.e5" is reported whole instead of as a number followed by
    // garbage.
    if (!ok || (i < d.size() && ContinuesNumber(d[i]))) {
      size_t end = start;
      while (end < d.size() && ContinuesNumber(d[end])) ++end;
      return Error::New("invalid number " + Quote(d.substr(start, end - start)) + Pos(start));
    }
    n.text = d.substr(start, i - start);
    n.exact = dropped == 0;
    n.exp10 = exp - fraction;
    r.pos_ = i;
    return {};
  }

  // Positions at the next value and checks that it is of type `want`.
  static Error Want(Reader& r, Type want) {
    SkipSpace(r);
    if (r.pos_ < r.data_.size() && TypeOf(r.data_[r.pos_]) == want) return {};
    return Unexpected(r, TypeName(want));
  }

  // Reads an integer of T's range into `out`, which a failure leaves as it
  // was; `name` is T's name in the error texts.
  template <class T>
  static Error Integer(Reader& r, std::string_view name, T& out) {
    if (Error e = Want(r, Type::Number)) return e;
    const size_t start = r.pos_;
    Number num;
    if (Error e = ScanNumber(r, num)) return e;
    const std::string_view t = num.text;
    if (!num.isInt) {
      r.pos_ = start;
      return Error::New("number " + std::string(t) + Pos(start) + " is not an integer");
    }
    if (num.exact) {
      // Up to 19 digits: the value is the mantissa, checked against T's range.
      if (const std::optional<T> v = detail::IntegerOf<T>(num.mantissa, num.negative)) {
        out = *v;
        return {};
      }
    } else {
      T v{};
      auto res = std::from_chars(t.data(), t.data() + t.size(), v);
      if (res.ec == std::errc() && res.ptr == t.data() + t.size()) {
        out = v;
        return {};
      }
    }
    r.pos_ = start;
    return Error::New(std::string(name) + " value " + std::string(t) + " out of range");
  }

  // The decimal exponent E with 10^E <= |value| < 10^(E+1) of a grammar-
  // checked number that is not zero, saturated; it tells an overflow from an
  // underflow when the conversion reports the value out of range.
  static long long Magnitude(std::string_view t) {
    size_t i = t[0] == '-' ? 1 : 0;
    size_t intStart = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    long long mag = 0;
    if (!(i - intStart == 1 && t[intStart] == '0')) {
      mag = static_cast<long long>(i - intStart) - 1;
    } else if (i < t.size() && t[i] == '.') {
      size_t z = 0;
      while (i + 1 + z < t.size() && t[i + 1 + z] == '0') ++z;
      mag = -static_cast<long long>(z) - 1;
    }
    size_t e = t.find_first_of("eE");
    if (e != std::string_view::npos) {
      size_t k = e + 1;
      bool neg = t[k] == '-';
      if (t[k] == '+' || t[k] == '-') ++k;
      long long x = 0;
      for (; k < t.size() && x < 1000000000LL; ++k) x = x * 10 + (t[k] - '0');
      mag += neg ? -x : x;
    }
    return mag;
  }

  // Reads a number at T's precision into `out`, which a failure leaves as
  // it was; `name` is T's name in the error texts.
  template <class T>
  static Error Floating(Reader& r, std::string_view name, T& out) {
    if (Error e = Want(r, Type::Number)) return e;
    const size_t start = r.pos_;
    Number num;
    if (Error e = ScanNumber(r, num)) return e;
    if (std::optional<T> v = num.exact ? detail::ExactFloat<T>(num.mantissa, num.exp10, num.negative) : std::nullopt) {
      out = *v;
      return {};
    }
    const std::string_view t = num.text;
    T v{};
    auto res = FromChars(t.data(), t.data() + t.size(), v);
    if (res.ec == std::errc::result_out_of_range && Magnitude(t) < 0) {
      // Too small to be told from zero: it reads as zero, like any decimal
      // text that rounds to the nearest representable value.
      out = t[0] == '-' ? -T{0} : T{0};
      return {};
    }
    if (res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(v)) {
      r.pos_ = start;
      return Error::New(std::string(name) + " value " + std::string(t) + " out of range");
    }
    out = v;
    return {};
  }

  // The read of `into` as a Result.
  template <class T>
  static Result<T> Returned(Reader& r, Error (Reader::*into)(T&)) {
    T v{};
    if (Error e = (r.*into)(v)) return e;
    return v;
  }

  // Consumes the literal `word` (true, false, null) at pos_.
  // The word's length is a constant, so that the comparison is a few
  // instructions in place.
  template <size_t K>
  static Error Literal(Reader& r, const char (&text)[K]) {
    const std::string_view word(text, K - 1);
    const std::string_view d = r.data_;
    const size_t end = r.pos_ + word.size();
    if (end <= d.size() && std::memcmp(d.data() + r.pos_, word.data(), word.size()) == 0) {
      // "truex" or "null1" is not a literal followed by something else.
      if (end == d.size() || !IsAlnum(d[end])) {
        r.pos_ = end;
        return {};
      }
    }
    return Error::New("invalid literal" + Pos(r.pos_) + ", want " + std::string(word));
  }

  static Error Push(Reader& r, bool object) {
    if (r.open_.size() >= static_cast<size_t>(Reader::kMaxDepth)) {
      return Error::New("nesting deeper than " + std::to_string(Reader::kMaxDepth) + Pos(r.pos_));
    }
    ++r.pos_;
    r.open_.push_back({object, true});
    return {};
  }

  // Validates the scalar at pos_ and moves past it.
  static Error SkipScalar(Reader& r) {
    switch (TypeOf(r.pos_ < r.data_.size() ? r.data_[r.pos_] : '\0')) {
      case Type::String: return ScanString(r, nullptr, nullptr);
      case Type::Number: {
        Number n;
        return ScanNumber(r, n);
      }
      case Type::Null: return Literal(r, "null");
      case Type::Bool: return r.data_[r.pos_] == 't' ? Literal(r, "true") : Literal(r, "false");
      default: return Unexpected(r, "value");
    }
  }
};

Type Reader::Next() {
  ReaderImpl::SkipSpace(*this);
  return pos_ < data_.size() ? TypeOf(data_[pos_]) : Type::Invalid;
}

Result<std::string_view> Reader::StrView() {
  if (Error e = ReaderImpl::Want(*this, Type::String)) return e;
  std::string_view v;
  if (Error e = ReaderImpl::ScanString(*this, &str_scratch_, &v)) return e;
  return v;
}

Error Reader::StrIntoSlow(std::string& out) {
  if (Error e = ReaderImpl::Want(*this, Type::String)) return e;
  // Text with escapes is decoded straight into `out`, which then holds it;
  // text without is a view of the input, copied once.
  std::string_view v;
  if (Error e = ReaderImpl::ScanString(*this, &out, &v)) return e;
  if (v.data() != out.data()) AssignText(out, v);
  return {};
}

void Reader::AssignText(std::string& out, std::string_view v) {
  // Appending to an emptied string copies the bytes and nothing else (no
  // overlap test, no temporary), keeping `out`'s memory where it suffices.
  out.clear();
  out.append(v);
}

Result<std::string> Reader::Str() {
  auto v = StrView();
  if (!v.ok()) return v.error();
  return std::string(*v);
}

Error Reader::ReadNumber(int32_t& v) { return ReaderImpl::Integer(*this, "int32", v); }
Error Reader::ReadNumber(int64_t& v) { return ReaderImpl::Integer(*this, "int64", v); }
Error Reader::ReadNumber(uint64_t& v) { return ReaderImpl::Integer(*this, "uint64", v); }
Error Reader::ReadNumber(float& v) { return ReaderImpl::Floating(*this, "float32", v); }
Error Reader::ReadNumber(double& v) { return ReaderImpl::Floating(*this, "float64", v); }

Result<int32_t> Reader::Int32() { return ReaderImpl::Returned(*this, &Reader::Int32Into); }
Result<int64_t> Reader::Int64() { return ReaderImpl::Returned(*this, &Reader::Int64Into); }
Result<uint64_t> Reader::UInt64() { return ReaderImpl::Returned(*this, &Reader::UInt64Into); }
Result<float> Reader::Float32() { return ReaderImpl::Returned(*this, &Reader::Float32Into); }
Result<double> Reader::Float64() { return ReaderImpl::Returned(*this, &Reader::Float64Into); }

Error Reader::ReadBool(bool& v) {
  if (Error e = ReaderImpl::Want(*this, Type::Bool)) return e;
  const bool t = data_[pos_] == 't';
  if (Error e = t ? ReaderImpl::Literal(*this, "true") : ReaderImpl::Literal(*this, "false")) return e;
  v = t;
  return {};
}

Result<bool> Reader::Bool() { return ReaderImpl::Returned(*this, &Reader::BoolInto); }

Error Reader::Null() {
  if (Error e = ReaderImpl::Want(*this, Type::Null)) return e;
  return ReaderImpl::Literal(*this, "null");
}

Result<std::string_view> Reader::Raw() {
  ReaderImpl::SkipSpace(*this);
  size_t start = pos_;
  if (Error e = Skip()) return e;
  return data_.substr(start, pos_ - start);
}

Error Reader::Skip() {
  // Iterative, on the reader's own container stack, so that the depth limit
  // holds for skipped values too and no recursion depends on the input.
  const size_t base = open_.size();
  for (;;) {
    switch (Next()) {
      case Type::Object: {
        if (Error e = ObjStart()) return e;
        std::string_view key;
        auto more = ObjNext(key);
        if (!more.ok()) return more.error();
        if (*more) continue;  // read the first member's value
        break;
      }
      case Type::Array: {
        if (Error e = ArrStart()) return e;
        auto more = ArrNext();
        if (!more.ok()) return more.error();
        if (*more) continue;
        break;
      }
      default:
        if (Error e = ReaderImpl::SkipScalar(*this)) return e;
    }
    // A value ended: close the containers that end with it.
    for (;;) {
      if (open_.size() == base) return {};
      Result<bool> more = false;
      if (open_.back().object) {
        std::string_view key;
        more = ObjNext(key);
      } else {
        more = ArrNext();
      }
      if (!more.ok()) return more.error();
      if (*more) break;  // the next member's value follows
    }
  }
}

Error Reader::ObjStart() {
  if (Error e = ReaderImpl::Want(*this, Type::Object)) return e;
  return ReaderImpl::Push(*this, true);
}

Result<bool> Reader::ObjNextSlow(std::string_view& key) {
  if (open_.empty() || !open_.back().object) return Error::New("no object open");
  ReaderImpl::SkipSpace(*this);
  Level& top = open_.back();
  if (pos_ < data_.size() && data_[pos_] == '}') {
    ++pos_;
    open_.pop_back();
    return false;
  }
  if (!top.first) {
    if (Error e = ReaderImpl::Expect(*this, ',', "',' or '}'")) return e;
    ReaderImpl::SkipSpace(*this);
  }
  if (pos_ >= data_.size() || data_[pos_] != '"') {
    return ReaderImpl::Unexpected(*this, top.first ? "'\"' or '}'" : "'\"'");
  }
  const auto scratch = [this] {
    const size_t level = open_.size() - 1;
    if (key_scratch_.size() <= level) key_scratch_.resize(level + 1);
    return &key_scratch_[level];
  };
  if (Error e = ReaderImpl::ScanStringWith(*this, scratch, &key)) return e;
  if (Error e = ReaderImpl::Expect(*this, ':', "':'")) return e;
  top.first = false;
  return true;
}

Error Reader::ArrStart() {
  if (Error e = ReaderImpl::Want(*this, Type::Array)) return e;
  return ReaderImpl::Push(*this, false);
}

Result<bool> Reader::ArrNext() {
  if (open_.empty() || open_.back().object) return Error::New("no array open");
  ReaderImpl::SkipSpace(*this);
  Level& top = open_.back();
  if (pos_ < data_.size() && data_[pos_] == ']') {
    ++pos_;
    open_.pop_back();
    return false;
  }
  if (!top.first) {
    if (Error e = ReaderImpl::Expect(*this, ',', "',' or ']'")) return e;
    ReaderImpl::SkipSpace(*this);
  }
  if (pos_ >= data_.size() || TypeOf(data_[pos_]) == Type::Invalid) {
    return ReaderImpl::Unexpected(*this, top.first ? "value or ']'" : "value");
  }
  top.first = false;
  return true;
}

bool Reader::AtEnd() {
  ReaderImpl::SkipSpace(*this);
  return pos_ == data_.size();
}

// Writer

void Writer::Sep() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (first_.back()) {
    first_.back() = false;
  } else {
    buf_.push_back(',');
  }
}

void Writer::ObjStart() {
  Sep();
  buf_.push_back('{');
  first_.push_back(true);
}

void Writer::ObjEnd() {
  buf_.push_back('}');
  first_.pop_back();
}

void Writer::ArrStart() {
  Sep();
  buf_.push_back('[');
  first_.push_back(true);
}

void Writer::ArrEnd() {
  buf_.push_back(']');
  first_.pop_back();
}

void Writer::Field(std::string_view key) {
  Str(key);
  buf_.push_back(':');
  after_key_ = true;
}

void Writer::Str(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  Sep();
  buf_.push_back('"');
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t n = Utf8Len(s.substr(i));
      if (n != 0) {
        i += n;
        continue;
      }
    }
    buf_.append(s.data() + run, i - run);
    switch (c) {
      case '"': buf_ += "\\\""; break;
      case '\\': buf_ += "\\\\"; break;
      case '\b': buf_ += "\\b"; break;
      case '\f': buf_ += "\\f"; break;
      case '\n': buf_ += "\\n"; break;
      case '\r': buf_ += "\\r"; break;
      case '\t': buf_ += "\\t"; break;
      default:
        if (c < 0x20) {
          buf_ += "\\u00";
          buf_.push_back(hex[c >> 4]);
          buf_.push_back(hex[c & 15]);
        } else {
          buf_ += "\\ufffd";  // a byte that is not valid UTF-8
        }
    }
    run = ++i;
  }
  buf_.append(s.data() + run, s.size() - run);
  buf_.push_back('"');
}

namespace {

template <class T>
void AppendNumber(std::string& buf, T v) {
  char tmp[64];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf.append(tmp, res.ptr);
}

// The shortest text that reads back at the value's width, plain for
// 1e-6 <= |v| < 1e21 and in exponent form outside ("1e-7", "1e+21"); null
// when the value is not finite.
template <class T>
void AppendFloat(std::string& buf, T v) {
  if (std::isfinite(v)) {
    AppendShortestFloat(buf, v, kJSONNotation);
  } else {
    buf += "null";
  }
}

}  // namespace

void Writer::Int(int64_t v) {
  Sep();
  AppendNumber(buf_, v);
}

void Writer::UInt(uint64_t v) {
  Sep();
  AppendNumber(buf_, v);
}

void Writer::Float32(float v) {
  Sep();
  AppendFloat(buf_, v);
}

void Writer::Float64(double v) {
  Sep();
  AppendFloat(buf_, v);
}

void Writer::Bool(bool v) {
  Sep();
  buf_ += v ? "true" : "false";
}

void Writer::Null() {
  Sep();
  buf_ += "null";
}

void Writer::Raw(std::string_view bytes) {
  Sep();
  buf_.append(bytes);
}

}  // namespace trelm::rt::json
