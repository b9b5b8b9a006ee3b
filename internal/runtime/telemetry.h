// A minimal tracing and metrics interface: tracers open spans, meters create
// counters and histograms. Process-wide providers hand them out; until one is
// installed they drop everything, which is the case in this program.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtime/context.h"
#include "internal/runtime/result.h"

namespace trelm::rt::telemetry {

// One attribute; every attribute of this program has a string value.
struct KeyValue {
  std::string Key;
  std::string Value;
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

enum class SpanKind { Internal, Client };
enum class StatusCode { Unset, Error, Ok };

struct SpanStartOptions {
  std::vector<KeyValue> Attributes;
  SpanKind Kind = SpanKind::Internal;
};

class Span {
 public:
  virtual ~Span() = default;
  virtual void RecordError(const Error& err) = 0;
  virtual void SetStatus(StatusCode code, std::string_view description) = 0;
  virtual void End() = 0;
};

class Tracer {
 public:
  virtual ~Tracer() = default;
  // Opens a span; the returned context carries it and replaces `ctx` for the
  // work done under the span.
  virtual std::pair<Context, std::shared_ptr<Span>> Start(const Context& ctx, std::string_view name,
                                                          const SpanStartOptions& opts) = 0;
};

class TracerProvider {
 public:
  virtual ~TracerProvider() = default;
  // A tracer for one instrumentation scope (name and version).
  virtual std::shared_ptr<rt::telemetry::Tracer> Tracer(std::string_view scope, std::string_view version) = 0;
};

class Int64Counter {
 public:
  virtual ~Int64Counter() = default;
  virtual void Add(const Context& ctx, int64_t incr, std::span<const KeyValue> attrs) = 0;
};

class Float64Histogram {
 public:
  virtual ~Float64Histogram() = default;
  virtual void Record(const Context& ctx, double value, std::span<const KeyValue> attrs) = 0;
};

// What describes an instrument besides its name.
struct InstrumentOptions {
  std::string Description;
  std::string Unit;
};

class Meter {
 public:
  virtual ~Meter() = default;
  virtual Result<std::shared_ptr<rt::telemetry::Int64Counter>> Int64Counter(std::string_view name,
                                                                           const InstrumentOptions& opts) = 0;
  virtual Result<std::shared_ptr<rt::telemetry::Float64Histogram>> Float64Histogram(
      std::string_view name, const InstrumentOptions& opts) = 0;
};

class MeterProvider {
 public:
  virtual ~MeterProvider() = default;
  virtual std::shared_ptr<rt::telemetry::Meter> Meter(std::string_view scope, std::string_view version) = 0;
};

// The process-wide providers. Both start as no-op providers; a provider set
// here is used by whatever asks for one afterwards.
std::shared_ptr<rt::telemetry::TracerProvider> GetTracerProvider();
void SetTracerProvider(std::shared_ptr<rt::telemetry::TracerProvider> p);
std::shared_ptr<rt::telemetry::MeterProvider> GetMeterProvider();
void SetMeterProvider(std::shared_ptr<rt::telemetry::MeterProvider> p);

}  // namespace trelm::rt::telemetry
