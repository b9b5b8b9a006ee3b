#include "core/server/frames/frames.h"

#include <algorithm>

#include "internal/runtime/json.h"
#include "internal/runtime/json_record.h"

namespace trelm::frames {
namespace {

using rt::json::DecodeRecord;
using rt::json::ReadField;
using rt::json::Reader;
using rt::json::Writer;

// The exact text of any JSON value, null included.
rt::Error readRaw(Reader& r, std::string& out) {
  auto v = r.Raw();
  if (!v.ok()) return v.error();
  out.assign(v->data(), v->size());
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
  return DecodeRecord(json, "frame", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return ReadField(r, out);
    handled = false;
    return {};
  });
}

rt::Error DecodeEventFrame(std::string_view json, EventFrame& out) {
  return DecodeRecord(json, "EventFrame", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return ReadField(r, out.Type);
    if (key == "event_type") return ReadField(r, out.EventType);
    if (key == "payload") return readRaw(r, out.Payload);
    if (key == "machine_id") return ReadField(r, out.MachineID);
    handled = false;
    return {};
  });
}

rt::Error DecodeErrorFrameSSE(std::string_view json, ErrorFrameSSE& out) {
  return DecodeRecord(json, "ErrorFrameSSE", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return ReadField(r, out.Type);
    if (key == "code") return ReadField(r, out.Code);
    if (key == "message") return ReadField(r, out.Message);
    handled = false;
    return {};
  });
}

rt::Error DecodeDoneFrame(std::string_view json, DoneFrame& out) {
  return DecodeRecord(json, "DoneFrame", [&](Reader& r, std::string_view key, bool& handled) -> rt::Error {
    if (key == "type") return ReadField(r, out.Type);
    if (key == "success") return ReadField(r, out.Success);
    if (key == "text") return ReadField(r, out.Text);
    if (key == "error") return ReadField(r, out.Error);
    if (key == "upstream_status") return ReadField(r, out.UpstreamStatus);
    if (key == "provider") return ReadField(r, out.Provider);
    if (key == "detail") return ReadField(r, out.Detail);
    if (key == "machine_id") return ReadField(r, out.MachineID);
    if (key == "input_tokens") return ReadField(r, out.InputTokens);
    if (key == "output_tokens") return ReadField(r, out.OutputTokens);
    if (key == "total_tokens") return ReadField(r, out.TotalTokens);
    if (key == "cache_read_tokens") return ReadField(r, out.CacheReadTokens);
    if (key == "cache_write_tokens") return ReadField(r, out.CacheWriteTokens);
    if (key == "cost_usd") return ReadField(r, out.CostUSD);
    if (key == "cost_source") return ReadField(r, out.CostSource);
    if (key == "engine") return ReadField(r, out.Engine);
    if (key == "model") return ReadField(r, out.Model);
    if (key == "failure_persisted") return ReadField(r, out.FailurePersisted);
    if (key == "context_used_fraction") return ReadField(r, out.ContextUsedFraction);
    if (key == "context_window") return ReadField(r, out.ContextWindow);
    if (key == "context_notice") return ReadField(r, out.ContextNotice);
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
