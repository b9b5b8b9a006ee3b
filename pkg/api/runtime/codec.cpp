#include "pkg/api/runtime/codec.h"

#include "internal/runtime/gofmt.h"

namespace trelm::generated {
namespace {

template <class T>
rt::Error assign(rt::Result<T> r, T& v) {
  if (!r.ok()) return r.error();
  v = std::move(r).value();
  return {};
}

}  // namespace

rt::Error DecodeFieldError(std::string_view key, rt::Error cause) {
  if (!cause) return {};
  return rt::Wrap("decode field " + rt::Quote(key), std::move(cause));
}

rt::Error UnexpectedField(std::string_view key) { return rt::Error::New("unexpected field " + rt::Quote(key)); }

rt::Error DecodeTypeError(std::string_view type, rt::Error cause) {
  if (!cause) return {};
  return rt::Wrap("decode " + std::string(type), std::move(cause));
}

rt::Error ReadValue(rt::json::Reader& r, std::string& v) { return assign(r.Str(), v); }
rt::Error ReadValue(rt::json::Reader& r, int64_t& v) { return assign(r.Int64(), v); }
rt::Error ReadValue(rt::json::Reader& r, int32_t& v) { return assign(r.Int32(), v); }
rt::Error ReadValue(rt::json::Reader& r, float& v) { return assign(r.Float32(), v); }
rt::Error ReadValue(rt::json::Reader& r, double& v) { return assign(r.Float64(), v); }
rt::Error ReadValue(rt::json::Reader& r, bool& v) { return assign(r.Bool(), v); }

rt::Error ReadValue(rt::json::Reader& r, URI& v) {
  auto s = r.Str();
  if (!s.ok()) return s.error();
  return assign(URI::Parse(*s), v);
}

rt::Error ReadValue(rt::json::Reader& r, RawJSON& v) {
  auto raw = r.Raw();
  if (!raw.ok()) return raw.error();
  v.Bytes.assign(raw->data(), raw->size());
  return {};
}

void WriteValue(rt::json::Writer& w, const std::string& v) { w.Str(v); }
void WriteValue(rt::json::Writer& w, int64_t v) { w.Int(v); }
void WriteValue(rt::json::Writer& w, int32_t v) { w.Int(v); }
void WriteValue(rt::json::Writer& w, float v) { w.Float32(v); }
void WriteValue(rt::json::Writer& w, double v) { w.Float64(v); }
void WriteValue(rt::json::Writer& w, bool v) { w.Bool(v); }
void WriteValue(rt::json::Writer& w, const URI& v) { w.Str(v.String()); }
void WriteValue(rt::json::Writer& w, const RawJSON& v) { w.Raw(v.Bytes); }

}  // namespace trelm::generated
