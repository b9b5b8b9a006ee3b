// The validation error of the API schema types and the rules whose failures
// it collects, with the exact cause texts that callers see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/error.h"

namespace trelm::generated {

// One failing field: a JSON key, a Go field name or "[i]" for a list element.
struct FieldError {
  std::string Name;
  rt::Error Error;
};

// "invalid: name (cause), name (cause)". Causes may be validation errors
// themselves, so the texts nest.
class ValidationError final : public rt::ErrorNode {
 public:
  explicit ValidationError(std::vector<FieldError> fields) : Fields(std::move(fields)) {}
  std::string Text() const override;

  std::vector<FieldError> Fields;
};

// A ValidationError holding `fields`, or no error when there are none.
rt::Error ValidationFailure(std::vector<FieldError> fields);

// The shared causes: "field required", "nil is invalid value", "nil pointer".
const rt::Error& ErrFieldRequired();
const rt::Error& ErrNilIsInvalid();
const rt::Error& ErrNilPointer();

// "float: value NaN is not a number", "float: value +Inf is infinite".
rt::Error ValidateFinite(double v);
// "int: value %d less than %d" (minimum first), "int: value %d greater than %d".
rt::Error ValidateInt(int64_t v, std::optional<int64_t> min, std::optional<int64_t> max);
// Length in code points (an invalid byte counts as one), maximum first:
// "string: len %d greater than maximum %d", "string: len %d less than minimum %d".
rt::Error ValidateString(std::string_view s, std::optional<int64_t> min_len, std::optional<int64_t> max_len);
// "array: len %d greater than maximum %d".
rt::Error ValidateArrayMax(size_t len, size_t max);
// "invalid value: %v" with the text or the decimal number.
rt::Error InvalidValue(std::string_view text);

// Tests every element with `check`; each failing element becomes an entry
// "[i]" of one validation error.
template <class T, class F>
rt::Error ValidateEach(const std::vector<T>& list, F&& check) {
  std::vector<FieldError> failures;
  for (size_t i = 0; i < list.size(); ++i) {
    if (rt::Error e = check(list[i])) failures.push_back({"[" + std::to_string(i) + "]", std::move(e)});
  }
  return ValidationFailure(std::move(failures));
}

}  // namespace trelm::generated
