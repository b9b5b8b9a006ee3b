// Component loggers: leveled loggers that write one JSON object per event
// through the live writer, stamped with the executable's provenance
// ("binary", then "version" and "build" when known) and the component's name.
//
//   auto log = logging::WithComponent("secretstore");
//   log.Warn().Err(err).Str("service", service).Msg("secret store: ...");
//
// An event reads {"level":..., "binary":..., "build":..., "component":..., <fields>,
// "time":<RFC 3339>, "message":...} followed by a line feed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/json.h"

namespace trelm::foundation::logging {

// One event being built; written by Msg. Every level is enabled.
class Event {
 public:
  Event(std::string_view level, const std::vector<std::pair<std::string, std::string>>& context);
  Event(Event&&) = default;

  Event& Str(std::string_view key, std::string_view value);
  // The error's text under "error"; nothing for no error.
  Event& Err(const rt::Error& err);
  // The error's text under `key`; nothing for no error.
  Event& AnErr(std::string_view key, const rt::Error& err);
  // Adds the time stamp and the message and writes the event.
  void Msg(std::string_view message);

 private:
  rt::json::Writer w_;
};

class Logger {
 public:
  explicit Logger(std::vector<std::pair<std::string, std::string>> context)
      : context_(std::move(context)) {}

  Event Trace() const { return Event("trace", context_); }
  Event Debug() const { return Event("debug", context_); }
  Event Info() const { return Event("info", context_); }
  Event Warn() const { return Event("warn", context_); }
  Event Error() const { return Event("error", context_); }

 private:
  std::vector<std::pair<std::string, std::string>> context_;
};

// A logger whose events carry the provenance fields and "component".
Logger WithComponent(std::string_view component);

}  // namespace trelm::foundation::logging
