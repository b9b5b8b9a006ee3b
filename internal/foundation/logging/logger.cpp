#include "internal/foundation/logging/logger.h"

#include <ctime>

#include "internal/foundation/logging/provenance.h"
#include "internal/foundation/logging/sink.h"

namespace trelm::foundation::logging {
namespace {

// The local time in RFC 3339 to the second: "2006-01-02T15:04:05+01:00",
// "Z" for UTC.
std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = buf;
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  out.push_back(offset < 0 ? '-' : '+');
  if (offset < 0) offset = -offset;
  std::snprintf(buf, sizeof buf, "%02ld:%02ld", offset / 3600, offset / 60 % 60);
  return out + buf;
}

// The fields every event of a component logger starts with: while the
// provenance switch is on, "binary" always, then "version" and "build" when
// they are known.
std::vector<std::pair<std::string, std::string>> baseContext() {
  std::vector<std::pair<std::string, std::string>> ctx;
  Provenance provenance = currentProvenance();
  if (!provenance.on) return ctx;
  ctx.emplace_back("binary", binaryStamp());
  if (!provenance.version.empty()) ctx.emplace_back("version", std::move(provenance.version));
  if (!buildID().empty()) ctx.emplace_back("build", buildID());
  return ctx;
}

}  // namespace

Event::Event(std::string_view level,
             const std::vector<std::pair<std::string, std::string>>& context) {
  w_.ObjStart();
  w_.Field("level");
  w_.Str(level);
  for (const auto& [key, value] : context) Str(key, value);
}

Event& Event::Str(std::string_view key, std::string_view value) {
  w_.Field(key);
  w_.Str(value);
  return *this;
}

Event& Event::Err(const rt::Error& err) { return AnErr("error", err); }

Event& Event::AnErr(std::string_view key, const rt::Error& err) {
  if (err) Str(key, err.Text());
  return *this;
}

void Event::Msg(std::string_view message) {
  Str("time", timestamp());
  Str("message", message);
  w_.ObjEnd();
  std::string line = w_.Take();
  line.push_back('\n');
  // Logging never fails its caller; a sink's write error has nowhere to go.
  (void)liveWriter().Write(line);
}

Logger WithComponent(std::string_view component) {
  auto ctx = baseContext();
  ctx.emplace_back("component", std::string(component));
  return Logger(std::move(ctx));
}

}  // namespace trelm::foundation::logging
