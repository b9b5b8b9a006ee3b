// A tracer and a meter that record what they receive, for tests of code that
// reports telemetry. Install() makes them the process-wide providers until
// the recorder is destroyed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/runtime/telemetry.h"

namespace trelm::testing {

struct RecordedSpan {
  std::string name;
  rt::telemetry::SpanKind kind = rt::telemetry::SpanKind::Internal;
  std::vector<rt::telemetry::KeyValue> attributes;
  std::vector<std::string> errors;  // texts of the recorded errors
  rt::telemetry::StatusCode status = rt::telemetry::StatusCode::Unset;
  std::string status_description;
  bool ended = false;
};

struct RecordedMeasurement {
  std::string instrument;
  double value = 0;
  std::vector<rt::telemetry::KeyValue> attributes;
};

struct RecordedInstrument {
  std::string name, description, unit, scope, version;
};

class TelemetryRecorder {
 public:
  TelemetryRecorder();
  ~TelemetryRecorder();
  TelemetryRecorder(const TelemetryRecorder&) = delete;
  TelemetryRecorder& operator=(const TelemetryRecorder&) = delete;

  // Makes this recorder the process-wide tracer and meter provider.
  void Install();

  std::vector<RecordedSpan> spans() const;
  std::vector<RecordedMeasurement> measurements() const;
  std::vector<RecordedInstrument> instruments() const;
  // The sum of the measurements of one instrument.
  double Total(const std::string& instrument) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  bool installed_ = false;
};

}  // namespace trelm::testing
