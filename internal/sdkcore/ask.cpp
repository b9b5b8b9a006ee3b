#include "internal/sdkcore/ask.h"

#include "core/server/frames/frames.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/json.h"
#include "internal/runtime/strings.h"
#include "internal/sdkcore/errors.h"
#include "internal/sdkcore/sse_lines.h"
#include "pkg/api/runtime/url.h"

namespace trelm::sdkcore {
namespace {

// Closes the answer's body on every path out of the ask.
struct BodyCloser {
  rt::Body& body;
  ~BodyCloser() { body.Close(); }
};

// The request of one ask, or the reason it cannot be built.
rt::Result<rt::Request> buildAskRequest(std::string_view baseURL, const AskRequest& req) {
  // A segment of "." or ".." would make the server resolve the path to
  // another resource than this machine's ask.
  if (req.MachineID == "." || req.MachineID == "..")
    return rt::Error::New("encode path: machine id " + rt::Quote(req.MachineID) + " is not a path segment");
  if (!req.Pin.empty() && !rt::ValidHeaderValue(req.Pin))
    return rt::Error::New("invalid header field value for \"X-Machine-Pin\"");

  rt::Request out;
  out.method = "POST";
  out.url.reserve(baseURL.size() + req.MachineID.size() + 32);
  out.url.append(baseURL).append("/api/admin/machines/").append(generated::EscapePathSegment(req.MachineID)).append("/ask");
  out.header.Set("Content-Type", "application/json");
  out.header.Set("Accept", "text/event-stream");
  if (!req.Pin.empty()) out.header.Set("X-Machine-Pin", req.Pin);
  out.body = encodeAskBody(req);
  out.has_body = true;
  return out;
}

// The daemon writes a frame's type first. An event frame written so is read
// in one pass; any other frame, and one that fails, takes the general road in
// consumeSSE, which also words the errors.
bool readPlainEvent(std::string_view text, frames::EventFrame& f) {
  return text.starts_with(R"({"type":"event",)") && !frames::DecodeEventFrame(text, f) && f.Type == "event";
}

}  // namespace

std::string encodeAskBody(const AskRequest& req) {
  rt::json::Writer w;
  auto optional = [&w](std::string_view key, const std::string& v) {
    if (v.empty()) return;
    w.Field(key);
    w.Str(v);
  };
  w.ObjStart();
  w.Field("prompt");
  w.Str(req.Prompt);
  optional("session", req.Session);
  if (!req.AttachmentIDs.empty()) {
    w.Field("attachment_ids");
    w.ArrStart();
    for (const auto& id : req.AttachmentIDs) w.Str(id);
    w.ArrEnd();
  }
  optional("engine", req.Engine);
  optional("working_dir", req.WorkingDir);
  optional("project_root_id", req.ProjectRootID);
  optional("model", req.Model);
  w.ObjEnd();
  return w.Take();
}

rt::Error sendAsk(const rt::Context& ctx, rt::Doer& client, std::string_view baseURL,
                  const AskRequest& req, AskSink* sink) {
  if (rt::TrimSpace(req.MachineID).empty()) return newError(CodeInvalidArgument, std::string(MsgMachineIDRequired));
  if (req.Prompt.empty() && req.AttachmentIDs.empty())
    return newError(CodeInvalidArgument, "prompt or attachment_ids is required");
  if (sink == nullptr) return newError(CodeInvalidArgument, "ask sink is required");

  auto httpReq = buildAskRequest(baseURL, req);
  if (!httpReq.ok()) return newError(CodeInternal, "could not create ask request", httpReq.error());

  auto resp = client.Do(ctx, *httpReq);
  if (!resp.ok()) return newError(CodeTransport, "ask request failed", resp.error());
  rt::Body& body = *resp->body;
  BodyCloser closer{body};

  if (resp->status != 200) {
    rt::Drain(body);  // lets the connection be reused
    return httpError(resp->status);
  }
  if (!resp->header.Get("Content-Type").starts_with("text/event-stream"))
    return newError(CodeProtocol, "ask response is not an SSE stream");
  return consumeSSE(body, *sink);
}

rt::Error consumeSSE(rt::Body& body, AskSink& sink) {
  SSELineReader lines(body);
  std::string type;
  for (;;) {
    auto line = lines.Next();
    if (!line.ok()) return newError(CodeTransport, "ask stream read failed", line.error());
    if (!line->has_value()) return newError(CodeProtocol, "ask stream ended without a done frame");

    std::string_view text = **line;
    if (!text.starts_with("data:")) continue;
    text = rt::TrimSpace(text.substr(5));
    if (text.empty()) continue;

    if (frames::EventFrame f; readPlainEvent(text, f)) {
      if (rt::Error err = sink.Event(f)) return err;
      continue;
    }

    type.clear();
    if (rt::Error err = frames::DecodeFrameType(text, type))
      return newError(CodeProtocol, "ask stream contains invalid JSON", err);

    if (type == "event") {
      frames::EventFrame f;
      if (rt::Error err = frames::DecodeEventFrame(text, f))
        return newError(CodeProtocol, "ask event frame is invalid", err);
      if (rt::Error err = sink.Event(f)) return err;
    } else if (type == "error") {
      frames::ErrorFrameSSE f;
      if (rt::Error err = frames::DecodeErrorFrameSSE(text, f))
        return newError(CodeProtocol, "ask error frame is invalid", err);
      if (rt::Error err = sink.StreamError(f)) return err;
    } else if (type == "done") {
      frames::DoneFrame f;
      if (rt::Error err = frames::DecodeDoneFrame(text, f))
        return newError(CodeProtocol, "ask done frame is invalid", err);
      return sink.Done(f);
    } else {
      return newError(CodeProtocol, "unsupported ask frame type " + rt::Quote(type));
    }
  }
}

}  // namespace trelm::sdkcore
