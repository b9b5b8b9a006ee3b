#include "internal/runtime/telemetry.h"

#include <mutex>

namespace trelm::rt::telemetry {
namespace {

class NoopSpan final : public Span {
 public:
  void RecordError(const Error&) override {}
  void SetStatus(StatusCode, std::string_view) override {}
  void End() override {}
};

class NoopTracer final : public rt::telemetry::Tracer {
 public:
  std::pair<Context, std::shared_ptr<Span>> Start(const Context& ctx, std::string_view,
                                                  const SpanStartOptions&) override {
    static const auto span = std::make_shared<NoopSpan>();
    return {ctx, span};
  }
};

class NoopTracerProvider final : public rt::telemetry::TracerProvider {
 public:
  std::shared_ptr<rt::telemetry::Tracer> Tracer(std::string_view, std::string_view) override {
    static const auto tracer = std::make_shared<NoopTracer>();
    return tracer;
  }
};

class NoopCounter final : public rt::telemetry::Int64Counter {
 public:
  void Add(const Context&, int64_t, std::span<const KeyValue>) override {}
};

class NoopHistogram final : public rt::telemetry::Float64Histogram {
 public:
  void Record(const Context&, double, std::span<const KeyValue>) override {}
};

class NoopMeter final : public rt::telemetry::Meter {
 public:
  Result<std::shared_ptr<rt::telemetry::Int64Counter>> Int64Counter(std::string_view,
                                                                   const InstrumentOptions&) override {
    return std::shared_ptr<rt::telemetry::Int64Counter>(std::make_shared<NoopCounter>());
  }
  Result<std::shared_ptr<rt::telemetry::Float64Histogram>> Float64Histogram(std::string_view,
                                                                           const InstrumentOptions&) override {
    return std::shared_ptr<rt::telemetry::Float64Histogram>(std::make_shared<NoopHistogram>());
  }
};

class NoopMeterProvider final : public rt::telemetry::MeterProvider {
 public:
  std::shared_ptr<rt::telemetry::Meter> Meter(std::string_view, std::string_view) override {
    static const auto meter = std::make_shared<NoopMeter>();
    return meter;
  }
};

struct Globals {
  std::mutex mu;
  std::shared_ptr<rt::telemetry::TracerProvider> tracer = std::make_shared<NoopTracerProvider>();
  std::shared_ptr<rt::telemetry::MeterProvider> meter = std::make_shared<NoopMeterProvider>();
};

Globals& globals() {
  static Globals* g = new Globals();  // never destroyed: usable during exit
  return *g;
}

}  // namespace

std::shared_ptr<rt::telemetry::TracerProvider> GetTracerProvider() {
  std::lock_guard lock(globals().mu);
  return globals().tracer;
}

void SetTracerProvider(std::shared_ptr<rt::telemetry::TracerProvider> p) {
  std::lock_guard lock(globals().mu);
  globals().tracer = p ? std::move(p) : std::make_shared<NoopTracerProvider>();
}

std::shared_ptr<rt::telemetry::MeterProvider> GetMeterProvider() {
  std::lock_guard lock(globals().mu);
  return globals().meter;
}

void SetMeterProvider(std::shared_ptr<rt::telemetry::MeterProvider> p) {
  std::lock_guard lock(globals().mu);
  globals().meter = p ? std::move(p) : std::make_shared<NoopMeterProvider>();
}

}  // namespace trelm::rt::telemetry
