#include "internal/sdkcore/dispatch.h"

#include <string>

#include "internal/sdkcore/errors.h"
#include "internal/sdkcore/roster_frame.h"

namespace trelm::sdkcore {
namespace {

corev2::Envelope NewEnvelope(uint64_t id, corev2::Envelope::Kind kind) {
  corev2::Envelope env;
  env.set_id(id);
  env.set_kind(kind);
  return env;
}

// Names the payload member for the unsupported-payload message.
std::string PayloadName(const corev2::Envelope& env) {
  if (env.payload_case() == corev2::Envelope::PAYLOAD_NOT_SET) return "<none>";
  return corev2::Envelope::descriptor()->FindFieldByNumber(env.payload_case())->name();
}

AskRequest ToAskRequest(const corev2::AskMachineRequest& m) {
  const corev2::AskOptions& o = m.options();
  AskRequest req;
  req.MachineID = m.machine_id();
  req.Prompt = m.prompt();
  req.Pin = o.pin();
  req.Session = o.session();
  req.AttachmentIDs.assign(o.attachment_ids().begin(), o.attachment_ids().end());
  req.Engine = o.engine();
  req.WorkingDir = o.working_dir();
  req.ProjectRootID = o.project_root_id();
  req.Model = o.model();
  return req;
}

corev2::AskStreamErrorCode StreamErrorCode(const std::string& code) {
  if (code == "machine_offline") return corev2::ASK_STREAM_ERROR_CODE_MACHINE_OFFLINE;
  if (code == "no_targets") return corev2::ASK_STREAM_ERROR_CODE_NO_TARGETS;
  if (code == "internal") return corev2::ASK_STREAM_ERROR_CODE_INTERNAL;
  if (code == "pin_denied") return corev2::ASK_STREAM_ERROR_CODE_PIN_DENIED;
  return corev2::ASK_STREAM_ERROR_CODE_UNSPECIFIED;
}

}  // namespace

rt::Error sendError(const Send& send, uint64_t id, const rt::Error& err) {
  rt::Error classified = classifyError(err);
  const auto* bridge = dynamic_cast<const Error*>(classified.node());
  corev2::Envelope env = NewEnvelope(id, corev2::Envelope::KIND_ERROR);
  corev2::ErrorInfo* info = env.mutable_error();
  if (bridge != nullptr) {
    info->set_code(protoErrorCode(bridge->Code));
    info->set_message(bridge->Message);
    if (bridge->HTTPStatus != 0) info->set_http_status(bridge->HTTPStatus);
    info->set_retryable(bridge->Retryable);
  }
  return send(env);
}

rt::Error Service::Handle(const rt::Context& ctx, const corev2::Envelope* env,
                          const Send& send) const {
  if (env == nullptr || !send) {
    return newError(CodeInvalidArgument, std::string(MsgRequestAndSender));
  }
  const uint64_t id = env->id();
  if (id == 0) return sendError(send, 0, newError(CodeProtocol, std::string(MsgZeroID)));
  if (env->kind() != corev2::Envelope::KIND_REQUEST) {
    return sendError(send, id, newError(CodeUnsupported, std::string(MsgOnlyRequests)));
  }
  switch (env->payload_case()) {
    case corev2::Envelope::kSystemBootstrapReq: {
      auto info = relay->Bootstrap(ctx);
      if (!info.ok()) return sendError(send, id, info.error());
      corev2::Envelope out = NewEnvelope(id, corev2::Envelope::KIND_RESPONSE);
      *out.mutable_system_bootstrap_resp() = mapBootstrap(*info);
      return send(out);
    }
    case corev2::Envelope::kListMachinesReq: {
      auto snapshot = relay->Machines(ctx);
      if (!snapshot.ok()) return sendError(send, id, snapshot.error());
      auto frame = encodeRosterFrame(id, *snapshot);
      // The next roster read on this thread is read into these records,
      // whose text keeps its memory, instead of freeing them here.
      if (snapshot->Machines) generated::GiveBackElements(std::move(*snapshot->Machines));
      if (!frame.ok()) return frame.error();
      return send.Frame(frame->bytes());
    }
    case corev2::Envelope::kListMachineMessagesReq: {
      // An unset session or limit reads as "" or 0: not given.
      const corev2::ListMachineMessagesRequest& req = env->list_machine_messages_req();
      auto messages = relay->Messages(ctx, req.machine_id(), req.session(), req.limit());
      if (!messages.ok()) return sendError(send, id, messages.error());
      corev2::Envelope out = NewEnvelope(id, corev2::Envelope::KIND_RESPONSE);
      *out.mutable_machine_message_list() = mapMessages(*messages);
      return send(out);
    }
    case corev2::Envelope::kAskMachineReq: {
      protoAskSink sink(id, send);
      if (rt::Error err = relay->Ask(ctx, ToAskRequest(env->ask_machine_req()), &sink)) {
        return sendError(send, id, err);
      }
      return {};
    }
    default:
      return sendError(send, id,
                       newError(CodeUnsupported,
                                "unsupported v2 request payload " + PayloadName(*env)));
  }
}

rt::Error protoAskSink::Event(const frames::EventFrame& f) {
  corev2::Envelope env = NewEnvelope(id, corev2::Envelope::KIND_EVENT);
  corev2::AskEvent* ev = env.mutable_ask_event();
  // Numbers the enumeration does not list pass through unchanged.
  ev->set_event_type(static_cast<corev2::AgentEventType>(f.EventType));
  ev->set_payload_json(f.Payload);
  if (!f.MachineID.empty()) ev->set_machine_id(f.MachineID);
  return send(env);
}

rt::Error protoAskSink::StreamError(const frames::ErrorFrameSSE& f) {
  corev2::Envelope env = NewEnvelope(id, corev2::Envelope::KIND_EVENT);
  corev2::AskStreamError* se = env.mutable_ask_stream_error();
  se->set_code(StreamErrorCode(f.Code));
  se->set_message(f.Message);
  return send(env);
}

rt::Error protoAskSink::Done(const frames::DoneFrame& f) {
  corev2::Envelope env = NewEnvelope(id, corev2::Envelope::KIND_DONE);
  corev2::AskDone* d = env.mutable_ask_done();
  d->set_success(f.Success);
  d->set_text(f.Text);
  if (!f.Error.empty()) d->set_error(f.Error);
  if (f.UpstreamStatus != 0) d->set_upstream_status(f.UpstreamStatus);
  if (!f.Provider.empty()) d->set_provider(f.Provider);
  if (!f.Detail.empty()) d->set_detail(f.Detail);
  if (!f.MachineID.empty()) d->set_machine_id(f.MachineID);
  if (f.InputTokens != 0) d->set_input_tokens(f.InputTokens);
  if (f.OutputTokens != 0) d->set_output_tokens(f.OutputTokens);
  if (f.TotalTokens != 0) d->set_total_tokens(f.TotalTokens);
  if (f.CacheReadTokens != 0) d->set_cache_read_tokens(f.CacheReadTokens);
  if (f.CacheWriteTokens != 0) d->set_cache_write_tokens(f.CacheWriteTokens);
  if (f.CostUSD != 0) d->set_cost_usd(f.CostUSD);
  if (!f.CostSource.empty()) d->set_cost_source(f.CostSource);
  if (!f.Engine.empty()) d->set_engine(f.Engine);
  if (!f.Model.empty()) d->set_model(f.Model);
  return send(env);
}

}  // namespace trelm::sdkcore
