// The validation error of the API schema types and the rules whose failures
// it collects, with the exact cause texts that callers see. Generated
// Validate methods test each constrained property with these rules, gather
// the failures as FieldErrors in declaration order and return
// ValidationFailure(...); decoders report missing required keys the same way.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtime/error.h"

namespace trelm::generated {

// One failing entry: a JSON key, a field name or "[i]" for a list element,
// with the cause of its failure.
struct FieldError {
  std::string Name;
  rt::Error Error;
};

// "invalid: name (cause), name2 (cause2)". A cause may be a ValidationError
// itself, so the texts nest. Callers find it with rt::Error::As.
class ValidationError final : public rt::ErrorNode {
 public:
  explicit ValidationError(std::vector<FieldError> fields) : Fields(std::move(fields)) {}
  std::string Text() const override;

  std::vector<FieldError> Fields;
};

namespace detail {
rt::Error ValidationErrorOf(std::vector<FieldError> fields);
rt::Error NotFinite(double v);
}  // namespace detail

// A ValidationError holding `fields`, or no error when there are none (the
// usual outcome of every Validate, and so tested where it is called).
inline rt::Error ValidationFailure(std::vector<FieldError> fields) {
  if (fields.empty()) return {};
  return detail::ValidationErrorOf(std::move(fields));
}

// The shared causes: "field required" (a required key that did not occur),
// "nil is invalid value" (a set, non-null nullable list without a list),
// "nil pointer" (Validate of no object).
const rt::Error& ErrFieldRequired();
const rt::Error& ErrNilIsInvalid();
const rt::Error& ErrNilPointer();

// NaN first, then infinity: "float: value NaN is not a number",
// "float: value +Inf is infinite" (the value as Go's %f prints it).
inline rt::Error ValidateFinite(double v) {
  if (std::isfinite(v)) return {};
  return detail::NotFinite(v);
}
// Minimum first: "int: value %d less than %d", "int: value %d greater than %d".
rt::Error ValidateInt(int64_t v, std::optional<int64_t> min, std::optional<int64_t> max);
// Length in code points (an invalid byte counts as one), maximum first:
// "string: len %d greater than maximum %d", "string: len %d less than minimum %d".
rt::Error ValidateString(std::string_view s, std::optional<int64_t> min_len,
                         std::optional<int64_t> max_len);
// "array: len %d greater than maximum %d".
rt::Error ValidateArrayMax(size_t len, size_t max);
// "invalid value: %v": a text as it is, an integer in decimal.
rt::Error InvalidValue(std::string_view text);
rt::Error InvalidValue(int64_t v);

// Tests each element with `rule` (element -> rt::Error); every failing one
// becomes an entry "[i]" of one ValidationError.
template <class T, class Rule>
rt::Error ValidateElements(const std::vector<T>& list, Rule rule) {
  std::vector<FieldError> failures;
  for (size_t i = 0; i < list.size(); ++i) {
    if (rt::Error e = rule(list[i])) {
      failures.push_back({"[" + std::to_string(i) + "]", std::move(e)});
    }
  }
  return ValidationFailure(std::move(failures));
}

// A list with a maximum length whose elements have their own Validate: the
// length is tested first, and the elements only when it passed.
template <class T>
rt::Error ValidateList(const std::vector<T>& list, std::optional<size_t> max) {
  if (max) {
    if (rt::Error e = ValidateArrayMax(list.size(), *max)) return e;
  }
  return ValidateElements(list, [](const T& e) { return e.Validate(); });
}

}  // namespace trelm::generated
