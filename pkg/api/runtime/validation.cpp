/*
 * Implements the validation error and the rule checks declared beside it. Each rule returns no
 * error on success, or a two-link "<kind>: <detail>" error built by Rule. ValidationError::Text
 * puts each field's cause text in parentheses, so a nested ValidationError prints as a nested
 * "invalid: ..." inside its parent's entry.
 */
#include "pkg/api/runtime/validation.h"

#include <cmath>

#include "internal/runtime/gofmt.h"

namespace trelm::generated {

std::string ValidationError::Text() const {
  // Entries are separated by ", ": fields a (x) and b (y) give "invalid: a (x), b (y)".
  std::string out = "invalid:";
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (i > 0) out += ',';
    out += ' ';
    out += Fields[i].Name;
    out += " (";
    out += Fields[i].Error.Text();
    out += ')';
  }
  return out;
}

rt::Error detail::ValidationErrorOf(std::vector<FieldError> fields) {
  return rt::MakeError<ValidationError>(std::move(fields));
}

const rt::Error& ErrFieldRequired() {
  static const rt::Error e = rt::Error::New("field required");
  return e;
}

const rt::Error& ErrNilIsInvalid() {
  static const rt::Error e = rt::Error::New("nil is invalid value");
  return e;
}

const rt::Error& ErrNilPointer() {
  static const rt::Error e = rt::Error::New("nil pointer");
  return e;
}

namespace {

// "<kind>: <detail>", with the detail as its own link like the rule errors
// it stands for.
rt::Error Rule(std::string kind, std::string detail) {
  return rt::Wrap(std::move(kind), rt::Error::New(std::move(detail)));
}

}  // namespace

rt::Error detail::NotFinite(double v) {
  // Only reached for a non-finite value, so if it is not NaN it is an infinity; the sign comes
  // from FormatF, giving "+Inf" or "-Inf".
  if (std::isnan(v)) return Rule("float", "value " + rt::FormatF(v) + " is not a number");
  return Rule("float", "value " + rt::FormatF(v) + " is infinite");
}

rt::Error ValidateInt(int64_t v, std::optional<int64_t> min, std::optional<int64_t> max) {
  // The minimum is tested first, so only one bound is ever reported, even when min exceeds max.
  if (min && v < *min) {
    return Rule("int", "value " + std::to_string(v) + " less than " + std::to_string(*min));
  }
  if (max && v > *max) {
    return Rule("int", "value " + std::to_string(v) + " greater than " + std::to_string(*max));
  }
  return {};
}

rt::Error ValidateString(std::string_view s, std::optional<int64_t> min_len,
                         std::optional<int64_t> max_len) {
  int64_t n = 0;
  // Counts code points by stepping over each decoded rune's byte size: "héllo" is 6 bytes but
  // counts as 5.
  for (size_t i = 0; i < s.size(); ++n) i += rt::DecodeRune(s.substr(i)).size;
  // The maximum is tested before the minimum, the reverse of ValidateInt.
  if (max_len && n > *max_len) {
    return Rule("string",
                "len " + std::to_string(n) + " greater than maximum " + std::to_string(*max_len));
  }
  if (min_len && n < *min_len) {
    return Rule("string",
                "len " + std::to_string(n) + " less than minimum " + std::to_string(*min_len));
  }
  return {};
}

rt::Error ValidateArrayMax(size_t len, size_t max) {
  if (len <= max) return {};
  return Rule("array", "len " + std::to_string(len) + " greater than maximum " + std::to_string(max));
}

rt::Error InvalidValue(std::string_view text) {
  return rt::Error::New("invalid value: " + std::string(text));
}

rt::Error InvalidValue(int64_t v) { return rt::Error::New("invalid value: " + std::to_string(v)); }

}  // namespace trelm::generated
