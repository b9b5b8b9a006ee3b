#include "core/server/frames/frames.h"

#include <algorithm>

#include "internal/runtime/gofmt.h"
#include "internal/runtime/json.h"

namespace trelm::frames {
namespace {

using rt::json::Reader;
using rt::json::Type;
using rt::json::Writer;

// Lenient field readers: JSON null leaves the field as it is; any other value
// must have the field's type.
rt::Error readStr(Reader& r, std::string& out) {
  if (r.Next() == Type::Null) return r.Null();
  auto v = r.Str();
  if (!v.ok()) return v.error();
  out = std::move(*v);
  return {};
}

rt::Error readInt32(Reader& r, int32_t& out) {
  if (r.Next() == Type::Null) return r.Null();
  auto v = r.Int32();
  if (!v.ok()) return v.error();
  out = *v;
  return {};
}

rt::Error readFloat64(Reader& r, double& out) {
  if (r.Next() == Type::Null) return r.Null();
  auto v = r.Float64();
  if (!v.ok()) return v.error();
  out = *v;
  return {};
}

rt::Error readBool(Reader& r, bool& out) {
  if (r.Next() == Type::Null) return r.Null();
  auto v = r.Bool();
  if (!v.ok()) return v.error();
  out = *v;
  return {};
}

// The exact text of any JSON value, null included.
rt::Error readRaw(Reader& r, std::string& out) {
  auto v = r.Raw();
  if (!v.ok()) return v.error();
  out.assign(v->data(), v->size());
  return {};
}

// Decodes one JSON object (or null, which leaves the record untouched) with
// `field(reader, key, handled)` for each member; members it does not handle
// are skipped with validation. Nothing may follow the value.
template <class F>
rt::Error decodeRecord(std::string_view json, std::string_view name, F&& field) {
  Reader r(json);
  rt::Error err;
  if (r.Next() == Type::Null) {
    err = r.Null();
  } else {
    err = r.Obj([&](Reader& rd, std::string_view key) -> rt::Error {
      bool handled = true;
      rt::Error e = field(rd, key, handled);
      if (!handled) e = rd.Skip();
      if (e) return rt::Wrap("decode field " + rt::Quote(key), std::move(e));
      return {};
    });
  }
  if (!err && !r.AtEnd()) err = rt::Error::New("invalid character after top-level value");
  if (err) return rt::Wrap("decode " + std::string(name), std::move(err));
  return {};
}

void putStr(Writer& w, std::string_view key, std::string_view v) {
  w.Field(key);
  w.Str(v);
}

void putStrOmitEmpty(Writer& w, std::string_view key, std::string_view v) {
  if (!v.empty()) putStr(w, key, v);
}

void putIntOmitZero(Writer& w, std::string_view key, int32_t v) {
  if (v == 0) return;
  w.Field(key);
  w.Int(v);
}

void putFloatOmitZero(Writer& w, std::string_view key, double v) {
  if (v == 0) return;
  w.Field(key);
  w.Float64(v);
}

}  // namespace

std::string ContextNotice(double fraction) {
  if (fraction >= 0.92) return "critical";
  if (fraction >= 0.8) return "high";
  if (fraction > 0) return "normal";
  return "";
}

void DoneFrame::SetContextOccupancy(int32_t used, int32_t window) {
  if (window <= 0 || used <= 0) return;
  const double fraction = std::min(1.0, static_cast<double>(used) / static_cast<double>(window));
  ContextUsedFraction = fraction;
  ContextWindow = window;
  ContextNotice = frames::ContextNotice(fraction);
}

rt::Error DecodeFrameType(std::string_view json, std::string& out) {
  return decodeRecord(json, "frame", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return readStr(r, out);
    handled = false;
    return {};
  });
}

rt::Error DecodeEventFrame(std::string_view json, EventFrame& out) {
  return decodeRecord(json, "EventFrame", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return readStr(r, out.Type);
    if (key == "event_type") return readInt32(r, out.EventType);
    if (key == "payload") return readRaw(r, out.Payload);
    if (key == "machine_id") return readStr(r, out.MachineID);
    handled = false;
    return {};
  });
}

rt::Error DecodeErrorFrameSSE(std::string_view json, ErrorFrameSSE& out) {
  return decodeRecord(json, "ErrorFrameSSE", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return readStr(r, out.Type);
    if (key == "code") return readStr(r, out.Code);
    if (key == "message") return readStr(r, out.Message);
    handled = false;
    return {};
  });
}

rt::Error DecodeDoneFrame(std::string_view json, DoneFrame& out) {
  return decodeRecord(json, "DoneFrame", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return readStr(r, out.Type);
    if (key == "success") return readBool(r, out.Success);
    if (key == "text") return readStr(r, out.Text);
    if (key == "error") return readStr(r, out.Error);
    if (key == "upstream_status") return readInt32(r, out.UpstreamStatus);
    if (key == "provider") return readStr(r, out.Provider);
    if (key == "detail") return readStr(r, out.Detail);
    if (key == "machine_id") return readStr(r, out.MachineID);
    if (key == "input_tokens") return readInt32(r, out.InputTokens);
    if (key == "output_tokens") return readInt32(r, out.OutputTokens);
    if (key == "total_tokens") return readInt32(r, out.TotalTokens);
    if (key == "cache_read_tokens") return readInt32(r, out.CacheReadTokens);
    if (key == "cache_write_tokens") return readInt32(r, out.CacheWriteTokens);
    if (key == "cost_usd") return readFloat64(r, out.CostUSD);
    if (key == "cost_source") return readStr(r, out.CostSource);
    if (key == "engine") return readStr(r, out.Engine);
    if (key == "model") return readStr(r, out.Model);
    if (key == "failure_persisted") return readBool(r, out.FailurePersisted);
    if (key == "context_used_fraction") return readFloat64(r, out.ContextUsedFraction);
    if (key == "context_window") return readInt32(r, out.ContextWindow);
    if (key == "context_notice") return readStr(r, out.ContextNotice);
    handled = false;
    return {};
  });
}

std::string EncodeEventFrame(const EventFrame& f) {
  Writer w;
  w.ObjStart();
  putStr(w, "type", f.Type);
  w.Field("event_type");
  w.Int(f.EventType);
  w.Field("payload");
  // An absent payload is written as null: the key always stands.
  if (f.Payload.empty()) w.Null();
  else w.Raw(f.Payload);
  putStrOmitEmpty(w, "machine_id", f.MachineID);
  w.ObjEnd();
  return w.Take();
}

std::string EncodeErrorFrameSSE(const ErrorFrameSSE& f) {
  Writer w;
  w.ObjStart();
  putStr(w, "type", f.Type);
  putStr(w, "code", f.Code);
  putStr(w, "message", f.Message);
  w.ObjEnd();
  return w.Take();
}

std::string EncodeDoneFrame(const DoneFrame& f) {
  Writer w;
  w.ObjStart();
  putStr(w, "type", f.Type);
  w.Field("success");
  w.Bool(f.Success);
  putStr(w, "text", f.Text);
  putStrOmitEmpty(w, "error", f.Error);
  putIntOmitZero(w, "upstream_status", f.UpstreamStatus);
  putStrOmitEmpty(w, "provider", f.Provider);
  putStrOmitEmpty(w, "detail", f.Detail);
  putStrOmitEmpty(w, "machine_id", f.MachineID);
  putIntOmitZero(w, "input_tokens", f.InputTokens);
  putIntOmitZero(w, "output_tokens", f.OutputTokens);
  putIntOmitZero(w, "total_tokens", f.TotalTokens);
  putIntOmitZero(w, "cache_read_tokens", f.CacheReadTokens);
  putIntOmitZero(w, "cache_write_tokens", f.CacheWriteTokens);
  putFloatOmitZero(w, "cost_usd", f.CostUSD);
  putStrOmitEmpty(w, "cost_source", f.CostSource);
  putStrOmitEmpty(w, "engine", f.Engine);
  putStrOmitEmpty(w, "model", f.Model);
  if (f.FailurePersisted) {
    w.Field("failure_persisted");
    w.Bool(true);
  }
  putFloatOmitZero(w, "context_used_fraction", f.ContextUsedFraction);
  putIntOmitZero(w, "context_window", f.ContextWindow);
  putStrOmitEmpty(w, "context_notice", f.ContextNotice);
  w.ObjEnd();
  return w.Take();
}

}  // namespace trelm::frames
