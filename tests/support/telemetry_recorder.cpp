/*
 * Records what code reports through the runtime telemetry interfaces, so tests can read it back.
 * Install hands fresh tracer and meter providers to SetTracerProvider and SetMeterProvider. Every
 * tracer, meter, span and instrument they create holds a shared_ptr to one State, so the records
 * outlive the objects that wrote them. Every write and every getter locks State::mu, so spans and
 * measurements may arrive from several threads at once. The destructor clears both global
 * providers only when Install has run.
 */
#include "tests/support/telemetry_recorder.h"

namespace trelm::testing {

using namespace rt::telemetry;

// Owned jointly by the recorder and every object it hands out. spans holds pointers so that a
// RecSpan can keep updating its own entry after the entry has been appended.
struct TelemetryRecorder::State {
  // Mutable so that the const getters can lock it.
  mutable std::mutex mu;
  std::vector<std::shared_ptr<RecordedSpan>> spans;
  std::vector<RecordedMeasurement> measurements;
  std::vector<RecordedInstrument> instruments;
};

namespace {

using State = TelemetryRecorder::State;

// Each call writes straight through to its RecordedSpan under the shared lock. End only sets
// ended, so a call made after End still changes the record.
class RecSpan final : public Span {
 public:
  RecSpan(std::shared_ptr<State> st, std::shared_ptr<RecordedSpan> s) : st_(std::move(st)), s_(std::move(s)) {}
  void RecordError(const rt::Error& err) override {
    std::lock_guard lock(st_->mu);
    // Only the error's text is kept, and the texts stay in call order.
    s_->errors.push_back(err.Text());
  }
  void SetStatus(StatusCode code, std::string_view description) override {
    std::lock_guard lock(st_->mu);
    s_->status = code;
    s_->status_description = std::string(description);
  }
  void End() override {
    std::lock_guard lock(st_->mu);
    s_->ended = true;
  }

 private:
  std::shared_ptr<State> st_;
  std::shared_ptr<RecordedSpan> s_;
};

// Start records the span at once, before it ends, so a span that is never ended still shows up
// with ended false. The caller's context is returned unchanged, so no parent link between spans is
// kept.
class RecTracer final : public rt::telemetry::Tracer {
 public:
  explicit RecTracer(std::shared_ptr<State> st) : st_(std::move(st)) {}
  std::pair<rt::Context, std::shared_ptr<Span>> Start(const rt::Context& ctx, std::string_view name,
                                                      const SpanStartOptions& opts) override {
    // The record is filled before taking the lock, because no other thread can reach s until it
    // has been appended.
    auto s = std::make_shared<RecordedSpan>();
    s->name = std::string(name);
    s->kind = opts.Kind;
    s->attributes = opts.Attributes;
    std::lock_guard lock(st_->mu);
    st_->spans.push_back(s);
    return {ctx, std::make_shared<RecSpan>(st_, s)};
  }

 private:
  std::shared_ptr<State> st_;
};

class RecTracerProvider final : public rt::telemetry::TracerProvider {
 public:
  explicit RecTracerProvider(std::shared_ptr<State> st) : st_(std::move(st)) {}
  // The scope name and version are ignored, so every tracer writes into the same span list.
  std::shared_ptr<rt::telemetry::Tracer> Tracer(std::string_view, std::string_view) override {
    return std::make_shared<RecTracer>(st_);
  }

 private:
  std::shared_ptr<State> st_;
};

// One class serves as both counter and histogram. Add converts its integer to a double so that
// Total sums both kinds alike: Add(3) and then Record(1.5) under one name give a total of 4.5.
class RecInstrument final : public rt::telemetry::Int64Counter, public rt::telemetry::Float64Histogram {
 public:
  RecInstrument(std::shared_ptr<State> st, std::string name) : st_(std::move(st)), name_(std::move(name)) {}
  void Add(const rt::Context&, int64_t incr, std::span<const KeyValue> attrs) override {
    record(static_cast<double>(incr), attrs);
  }
  void Record(const rt::Context&, double value, std::span<const KeyValue> attrs) override { record(value, attrs); }

 private:
  void record(double v, std::span<const KeyValue> attrs) {
    std::lock_guard lock(st_->mu);
    // The attributes are copied out of the span, which only refers to the caller's storage for the
    // length of the call.
    st_->measurements.push_back({name_, v, {attrs.begin(), attrs.end()}});
  }
  std::shared_ptr<State> st_;
  std::string name_;
};

class RecMeter final : public rt::telemetry::Meter {
 public:
  RecMeter(std::shared_ptr<State> st, std::string scope, std::string version)
      : st_(std::move(st)), scope_(std::move(scope)), version_(std::move(version)) {}
  rt::Result<std::shared_ptr<rt::telemetry::Int64Counter>> Int64Counter(std::string_view name,
                                                                       const InstrumentOptions& o) override {
    return std::shared_ptr<rt::telemetry::Int64Counter>(make(name, o));
  }
  rt::Result<std::shared_ptr<rt::telemetry::Float64Histogram>> Float64Histogram(
      std::string_view name, const InstrumentOptions& o) override {
    return std::shared_ptr<rt::telemetry::Float64Histogram>(make(name, o));
  }

 private:
  // Every request appends a new instrument entry, so asking twice for the same name lists it
  // twice. Measurements are keyed only by name, so Total adds up the values from both instruments.
  std::shared_ptr<RecInstrument> make(std::string_view name, const InstrumentOptions& o) {
    std::lock_guard lock(st_->mu);
    st_->instruments.push_back({std::string(name), o.Description, o.Unit, scope_, version_});
    return std::make_shared<RecInstrument>(st_, std::string(name));
  }
  std::shared_ptr<State> st_;
  std::string scope_, version_;
};

class RecMeterProvider final : public rt::telemetry::MeterProvider {
 public:
  explicit RecMeterProvider(std::shared_ptr<State> st) : st_(std::move(st)) {}
  std::shared_ptr<rt::telemetry::Meter> Meter(std::string_view scope, std::string_view version) override {
    return std::make_shared<RecMeter>(st_, std::string(scope), std::string(version));
  }

 private:
  std::shared_ptr<State> st_;
};

}  // namespace

TelemetryRecorder::TelemetryRecorder() : state_(std::make_shared<State>()) {}

// The providers are reset to null rather than restored to whatever was installed before Install.
TelemetryRecorder::~TelemetryRecorder() {
  if (installed_) {
    SetTracerProvider(nullptr);
    SetMeterProvider(nullptr);
  }
}

void TelemetryRecorder::Install() {
  SetTracerProvider(std::make_shared<RecTracerProvider>(state_));
  SetMeterProvider(std::make_shared<RecMeterProvider>(state_));
  installed_ = true;
}

// Copies each span, so the result is a snapshot that later calls on a RecSpan leave unchanged.
std::vector<RecordedSpan> TelemetryRecorder::spans() const {
  std::lock_guard lock(state_->mu);
  std::vector<RecordedSpan> out;
  for (const auto& s : state_->spans) out.push_back(*s);
  return out;
}

std::vector<RecordedMeasurement> TelemetryRecorder::measurements() const {
  std::lock_guard lock(state_->mu);
  return state_->measurements;
}

std::vector<RecordedInstrument> TelemetryRecorder::instruments() const {
  std::lock_guard lock(state_->mu);
  return state_->instruments;
}

// Matches names exactly. A name that was never recorded gives 0.
double TelemetryRecorder::Total(const std::string& instrument) const {
  std::lock_guard lock(state_->mu);
  double sum = 0;
  for (const auto& m : state_->measurements)
    if (m.instrument == instrument) sum += m.value;
  return sum;
}

}  // namespace trelm::testing
