/*
 * Builds the error values of decoding: wrappers that turn no cause into no error, the
 * unexpected-field error, and one shared trailing-data error that CheckTrailing returns when the
 * reader has not reached its end.
 */
#include "pkg/api/runtime/decode.h"

#include <string>

#include "internal/runtime/gofmt.h"

namespace trelm::generated {

rt::Error WrapDecodeField(std::string_view key, rt::Error cause) {
  if (!cause) return {};
  return rt::Wrap("decode field " + rt::Quote(key), std::move(cause));
}

rt::Error WrapDecodeType(std::string_view type, rt::Error cause) {
  if (!cause) return {};
  return rt::Wrap("decode " + std::string(type), std::move(cause));
}

rt::Error UnexpectedField(std::string_view key) {
  return rt::Error::New("unexpected field " + rt::Quote(key));
}

const rt::Error& ErrUnexpectedTrailingData() {
  // A function-local static, so every call returns the same object for callers to compare against.
  static const rt::Error e = rt::Error::New("unexpected trailing data");
  return e;
}

rt::Error CheckTrailing(rt::json::Reader& r) {
  return r.AtEnd() ? rt::Error() : ErrUnexpectedTrailingData();
}

}  // namespace trelm::generated
