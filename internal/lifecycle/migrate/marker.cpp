#include <ctime>

#include "internal/lifecycle/migrate/wipe.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/files.h"
#include "internal/runtime/json.h"
#include "internal/runtime/json_record.h"

namespace trelm::migrate {
namespace {

constexpr char kMarkerFile[] = ".trelm_clean";

// RFC 3339 in UTC with whole seconds: 2006-01-02T15:04:05Z.
std::string formatUTC(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

markerData readMarker(const std::string& configDir) {
  auto data = rt::ReadFile(rt::JoinPath({configDir, kMarkerFile}), rt::kMaxSmallFileSize);
  if (!data.ok()) return {};
  markerData m;
  rt::Error err = rt::json::DecodeRecord(*data, "markerData", [&m](rt::json::Reader& in, std::string_view key,
                                                                   bool& handled) -> rt::Error {
    if (key == "version") return rt::json::ReadField(in, m.version);
    if (key == "cleaned_at") return rt::json::ReadField(in, m.cleaned_at);
    handled = false;
    return {};
  });
  if (err) return {};
  return m;
}

rt::Error writeMarker(const std::string& configDir, const std::string& version,
                      std::chrono::system_clock::time_point now) {
  rt::json::Writer w;
  w.ObjStart();
  w.Field("version");
  w.Str(version);
  w.Field("cleaned_at");
  w.Str(formatUTC(now));
  w.ObjEnd();
  if (rt::Error e = rt::MkdirAll(configDir, 0755)) return e;
  auto failure = rt::ReplaceFile(rt::JoinPath({configDir, kMarkerFile}), w.data(), ".trelm_clean.*.tmp", 0600);
  return failure ? failure->cause : rt::Error();
}

}  // namespace trelm::migrate
