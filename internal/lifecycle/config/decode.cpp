#include "internal/lifecycle/config/decode.h"

#include <charconv>
#include <limits>

#include "internal/runtime/duration.h"
#include "internal/runtime/floatparse.h"
#include "internal/runtime/gofmt.h"

namespace trelm::config::decode {
namespace {

std::string_view KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Scalar: return "a scalar";
    case Value::Kind::Map: return "a map";
    case Value::Kind::Seq: return "a list";
  }
  return "?";
}

rt::Error Failed(const std::string& path, const std::string& why) {
  return rt::Error::New("decoding " + rt::Quote(path) + ": " + why);
}

// The scalar's text, or an error naming what was found instead.
rt::Error Text(const Value& v, const std::string& path, std::string_view& out) {
  if (v.kind != Value::Kind::Scalar) {
    return Failed(path, "expected a scalar, got " + std::string(KindName(v.kind)));
  }
  out = v.text;
  return {};
}

template <class I>
rt::Error Integer(const Value& v, const std::string& path, I& out) {
  std::string_view t;
  if (rt::Error e = Text(v, path, t)) return e;
  std::string_view digits = t;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  I n{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec == std::errc::result_out_of_range ||
      end != digits.data() + digits.size() || ec != std::errc()) {
    return Failed(path, "cannot parse " + rt::Quote(t) + " as an integer");
  }
  if (digits.size() != t.size() && t.size() > 1 && t[1] == '-') {
    return Failed(path, "cannot parse " + rt::Quote(t) + " as an integer");
  }
  out = n;
  return {};
}

// The value of n decimal digits at s[i]; -1 when they are not there.
int Digits(std::string_view s, size_t i, size_t n) {
  if (i + n > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

// YAML timestamps: a date, optionally followed by "T", "t" or a blank, a
// time with an optional fraction and an optional zone (Z or ±hh:mm).
std::optional<Timestamp> ParseTimestamp(std::string_view s) {
  using namespace std::chrono;
  const int y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2);
  if (y < 0 || mo < 0 || d < 0 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const year_month_day date{year(y), month(unsigned(mo)), day(unsigned(d))};
  if (!date.ok()) return std::nullopt;
  Timestamp t = sys_days(date);
  if (s.size() == 10) return t;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  const int h = Digits(s, 11, 2), mi = Digits(s, 14, 2), sec = Digits(s, 17, 2);
  if (h < 0 || mi < 0 || sec < 0 || s[13] != ':' || s[16] != ':' || h > 23 || mi > 59 ||
      sec > 59) {
    return std::nullopt;
  }
  t += hours(h) + minutes(mi) + seconds(sec);
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int64_t ns = 0, scale = 100000000;
    size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      ns += (s[i] - '0') * scale;
      scale /= 10;
    }
    if (i == start) return std::nullopt;
    t += nanoseconds(ns);
  }
  if (i == s.size()) return t;
  if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) return t;
  if (s[i] == '+' || s[i] == '-') {
    const int zh = Digits(s, i + 1, 2), zm = Digits(s, i + 4, 2);
    if (zh < 0 || zm < 0 || s[i + 3] != ':' || i + 6 != s.size() || zh > 23 || zm > 59) {
      return std::nullopt;
    }
    const auto offset = hours(zh) + minutes(zm);
    return s[i] == '+' ? t - offset : t + offset;
  }
  return std::nullopt;
}

}  // namespace

std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

rt::Error NotAMap(const Value& v, const std::string& path) {
  return Failed(path.empty() ? "(document)" : path,
                "expected a map, got " + std::string(KindName(v.kind)));
}

rt::Error Into(const Value& v, const std::string& path, std::string& out) {
  std::string_view t;
  if (rt::Error e = Text(v, path, t)) return e;
  out = std::string(t);
  return {};
}

rt::Error Into(const Value& v, const std::string& path, bool& out) {
  std::string_view t;
  if (rt::Error e = Text(v, path, t)) return e;
  if (t == "true" || t == "True" || t == "TRUE" || t == "1") {
    out = true;
  } else if (t == "false" || t == "False" || t == "FALSE" || t == "0") {
    out = false;
  } else {
    return Failed(path, "cannot parse " + rt::Quote(t) + " as a boolean");
  }
  return {};
}

rt::Error Into(const Value& v, const std::string& path, int& out) { return Integer(v, path, out); }

rt::Error Into(const Value& v, const std::string& path, int64_t& out) {
  return Integer(v, path, out);
}

rt::Error Into(const Value& v, const std::string& path, double& out) {
  std::string_view t;
  if (rt::Error e = Text(v, path, t)) return e;
  std::string_view num = t;
  if (!num.empty() && num[0] == '+') num.remove_prefix(1);
  double d = 0;
  auto [end, ec] = rt::FromChars(num.data(), num.data() + num.size(), d);
  if (num.empty() || ec != std::errc() || end != num.data() + num.size()) {
    return Failed(path, "cannot parse " + rt::Quote(t) + " as a number");
  }
  out = d;
  return {};
}

rt::Error Into(const Value& v, const std::string& path, Duration& out) {
  int64_t ns = 0;
  if (!Integer(v, path, ns)) {
    out = Duration(ns);
    return {};
  }
  std::string_view t;
  if (rt::Error e = Text(v, path, t)) return e;
  auto d = rt::ParseDuration(t);
  if (!d.ok()) return Failed(path, d.error().Text());
  out = *d;
  return {};
}

rt::Error Into(const Value& v, const std::string& path, std::optional<bool>& out) {
  bool b = false;
  if (rt::Error e = Into(v, path, b)) return e;
  out = b;
  return {};
}

rt::Error Into(const Value& v, const std::string& path, std::optional<Timestamp>& out) {
  std::string_view t;
  if (rt::Error e = Text(v, path, t)) return e;
  auto ts = ParseTimestamp(t);
  if (!ts) return Failed(path, "cannot parse " + rt::Quote(t) + " as a timestamp");
  out = *ts;
  return {};
}

rt::Error Into(const Value& v, const std::string& path, ServerKind& out) {
  std::string t;
  if (rt::Error e = Into(v, path, t)) return e;
  out = ServerKind(std::move(t));
  return {};
}

Value Encode(const std::string& s) { return Value::Scalar(s); }
Value Encode(bool b) { return Value::Scalar(b ? "true" : "false"); }
Value Encode(int i) { return Value::Scalar(std::to_string(i)); }
Value Encode(int64_t i) { return Value::Scalar(std::to_string(i)); }
Value Encode(double d) { return Value::Scalar(rt::FormatV(d)); }
Value Encode(Duration d) { return Value::Scalar(rt::FormatDuration(d)); }
Value Encode(const std::optional<bool>& b) { return b ? Encode(*b) : Value(); }

}  // namespace trelm::config::decode
