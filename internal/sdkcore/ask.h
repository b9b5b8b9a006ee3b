// The ask: one prompt posted to a machine's agent, its answer read as a
// server-sent-event stream whose data lines are JSON frames.
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/context.h"
#include "internal/runtime/http.h"
#include "internal/sdkcore/ask_request.h"

namespace trelm::sdkcore {

// Sends `req` with `client` to the daemon at `baseURL` and feeds the frames of
// the answer to `sink` until the first done frame. No error means the sink
// took the done frame; a failure of the sink comes back unchanged.
rt::Error sendAsk(const rt::Context& ctx, rt::Doer& client, std::string_view baseURL,
                  const AskRequest& req, AskSink* sink);

// Reads frames from an event stream until the first done frame, whose
// acceptance by the sink it returns.
rt::Error consumeSSE(rt::Body& body, AskSink& sink);

// The compact JSON body of an ask: "prompt" always, the other keys only when
// not empty, in a fixed order. The PIN is never part of it.
std::string encodeAskBody(const AskRequest& req);

}  // namespace trelm::sdkcore
