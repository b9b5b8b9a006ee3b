// The JSON frames of the daemon's ask event stream: one frame per SSE data
// line, told apart by the key "type".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/runtime/error.h"

namespace trelm::frames {

// "type" "event": one event of the running agent.
struct EventFrame {
  std::string Type;        // "event"
  int32_t EventType = 0;   // "event_type": the contract's AgentEventType numbers
  std::string Payload;     // "payload": the exact JSON text of the value; empty when absent
  std::string MachineID;   // "machine_id", omitted when empty
};

// "type" "error": a failure the daemon reports without ending the stream.
struct ErrorFrameSSE {
  std::string Type;     // "error"
  std::string Code;     // "machine_offline", "no_targets", "internal", "pin_denied"
  std::string Message;
};

// "type" "done": the final result of the ask.
struct DoneFrame {
  std::string Type;  // "done"
  bool Success = false;
  std::string Text;
  std::string Error;
  int32_t UpstreamStatus = 0;
  std::string Provider;
  std::string Detail;
  std::string MachineID;
  int32_t InputTokens = 0;
  int32_t OutputTokens = 0;
  int32_t TotalTokens = 0;
  int32_t CacheReadTokens = 0;
  int32_t CacheWriteTokens = 0;
  double CostUSD = 0;
  std::string CostSource;
  std::string Engine;
  std::string Model;
  bool FailurePersisted = false;
  double ContextUsedFraction = 0;
  int32_t ContextWindow = 0;
  std::string ContextNotice;

  void SetContextOccupancy(int32_t used, int32_t window);
};

// "critical" from 0.92, "high" from 0.8, "normal" above 0, "" otherwise.
std::string ContextNotice(double fraction);

// Lenient readers: unknown keys are ignored; a missing key or null leaves the
// zero value; a key of the wrong type fails, and so does anything after the
// value. A frame of JSON null reads as the empty record.
//
// DecodeFrameType reads only "type", which tells the three records apart.
rt::Error DecodeFrameType(std::string_view json, std::string& out);
rt::Error DecodeEventFrame(std::string_view json, EventFrame& out);
rt::Error DecodeErrorFrameSSE(std::string_view json, ErrorFrameSSE& out);
rt::Error DecodeDoneFrame(std::string_view json, DoneFrame& out);

// Writers: compact JSON in field order, keys marked "omitted" left out when zero.
std::string EncodeEventFrame(const EventFrame& f);
std::string EncodeErrorFrameSSE(const ErrorFrameSSE& f);
std::string EncodeDoneFrame(const DoneFrame& f);

}  // namespace trelm::frames
