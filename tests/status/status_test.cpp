// Reading the daemon's status file and its freshness window.
#include "core/server/status/status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "support/scratch.h"

namespace trelm::status {
namespace {

using testing::ScratchDir;
using testing::WriteFile;

// The JSON holds every decoded key plus an unknown nested "future_key", so the reader must skip
// unknown values of any shape instead of failing.
TEST(StatusRead, DecodesKnownKeysAndIgnoresOthers) {
  ScratchDir dir;
  WriteFile(dir.path() / "server.status", R"({
    "instance_id": "i-1", "running": true, "engine": "e", "engine_error": null,
    "mode": "public", "bind_address": "0.0.0.0:63142", "http_bind": ":63141",
    "public_url": "https://relay.example", "remote_sign_in": false,
    "connected_agents": 3, "spki_pin_hex": "ab", "pid": 42, "version": "1.2",
    "started_at_unix": 100, "updated_at_unix": 200, "future_key": {"nested": [1, 2]}
  })");
  // Read takes the directory and looks for server.status inside it, which is why every test here
  // writes that name.
  auto st = Read(dir.str());
  ASSERT_TRUE(st.ok()) << st.error().Text();
  // The result wraps an optional: ok with a value means a record was decoded, ok without one means
  // there is no status.
  ASSERT_TRUE(st->has_value());
  const Status& s = **st;
  EXPECT_EQ(s.InstanceID, "i-1");
  EXPECT_TRUE(s.Running);
  // A JSON null for engine_error decodes to an empty string.
  EXPECT_EQ(s.EngineError, "");
  EXPECT_EQ(s.Mode, "public");
  EXPECT_EQ(s.BindAddress, "0.0.0.0:63142");
  EXPECT_EQ(s.HTTPBind, ":63141");
  EXPECT_EQ(s.PublicURL, "https://relay.example");
  EXPECT_EQ(s.RemoteSignIn, std::optional<bool>(false));
  EXPECT_EQ(s.ConnectedAgents, 3);
  EXPECT_EQ(s.PID, 42);
  EXPECT_EQ(s.StartedAtUnix, 100);
  EXPECT_EQ(s.UpdatedAtUnix, 200);
  EXPECT_EQ(s.StorageRefusal, "") << "missing keys stay empty";
}

TEST(StatusRead, MissingFileIsNoStatusAndOtherFailuresAreErrors) {
  ScratchDir dir;
  // Nothing has been written yet, so the missing file yields ok with no value rather than an
  // error.
  auto missing = Read(dir.str());
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  struct Case {
    const char* name;
    std::string content;
    std::string prefix;
  };
  const Case cases[] = {
      {"not JSON", "not json", "status: unmarshal: "},
      {"wrong type", R"({"pid": "42"})", "status: unmarshal: "},
      {"trailing data", R"({} {})", "status: unmarshal: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.path() / "server.status", c.content);
    auto st = Read(dir.str());
    ASSERT_FALSE(st.ok());
    // rfind(prefix, 0) is 0 only when the text starts with the prefix, so the detail after it may
    // change without breaking the case.
    EXPECT_EQ(st.error().Text().rfind(c.prefix, 0), 0u) << st.error().Text();
  }

  // Only a small regular file is read: a FIFO without a writer fails at
  // once instead of blocking the caller.
  const std::filesystem::path file = dir.path() / "server.status";
  // Each maker leaves a different unreadable thing at the status path; the error must name the
  // path and this exact reason.
  const std::pair<std::string, std::function<void()>> unreadable[] = {
      {"is a directory", [&] { std::filesystem::create_directory(file); }},
      {"not a regular file", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"file too large (over 65536 bytes)", [&] { WriteFile(file, std::string(65537, ' ')); }},
  };
  for (const auto& [reason, make] : unreadable) {
    SCOPED_TRACE(reason);
    // The previous maker's directory, FIFO or file is cleared first, since create_directory and
    // mkfifo need the path to be free.
    std::filesystem::remove_all(file);
    make();
    auto st = Read(dir.str());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Text(), "status: read: read " + file.string() + ": " + reason);
  }
}

TEST(StatusRead, NullsLeaveFieldsEmptyAndFailuresNameTheField) {
  ScratchDir dir;
  // A top-level JSON null is accepted as a record, not treated as a missing status.
  WriteFile(dir.path() / "server.status", "null");
  auto none = Read(dir.str());
  ASSERT_TRUE(none.ok()) << none.error().Text();
  ASSERT_TRUE(none->has_value()) << "a null document is a record with every field empty";
  EXPECT_EQ((*none)->UpdatedAtUnix, 0);

  // The key remote_sign_in appears twice: the later null wins over true, so the last occurrence of
  // a key counts.
  WriteFile(dir.path() / "server.status",
            R"({"remote_sign_in": true, "remote_sign_in": null, "pid": null, "mode": "public"})");
  auto st = Read(dir.str());
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ((*st)->RemoteSignIn, std::nullopt) << "null makes an optional field absent";
  EXPECT_EQ((*st)->PID, 0);
  EXPECT_EQ((*st)->Mode, "public");

  WriteFile(dir.path() / "server.status", R"({"mode": "public", "pid": "42"})");
  auto bad = Read(dir.str());
  ASSERT_FALSE(bad.ok());
  // Offset 26 is the zero-based position of the opening quote of "42" in the JSON just written.
  EXPECT_EQ(bad.error().Text(),
            "status: unmarshal: decode Status: callback: decode field \"pid\": "
            "unexpected string at offset 26, want number");
}

TEST(StatusFresh, NinetySecondsInclusive) {
  using std::chrono::seconds;
  // now is 1,000,000 seconds after the epoch, so update times below are written as offsets from
  // it.
  const std::chrono::system_clock::time_point now{seconds(1'000'000)};
  auto at = [](int64_t updated) {
    Status s;
    s.UpdatedAtUnix = updated;
    return std::optional<Status>(s);
  };
  // No status at all is never fresh.
  EXPECT_FALSE(Fresh(std::nullopt, now));
  EXPECT_FALSE(Fresh(at(0), now)) << "no update time";
  EXPECT_TRUE(Fresh(at(1'000'000 - 90), now));
  // Exactly 90 seconds old is fresh, but one millisecond later it is stale, so the bound compares
  // below whole seconds.
  EXPECT_FALSE(Fresh(at(1'000'000 - 90), now + std::chrono::milliseconds(1)));
  EXPECT_FALSE(Fresh(at(1'000'000 - 91), now));
  EXPECT_TRUE(Fresh(at(1'000'000 + 5000), now)) << "a time in the future counts";
  // INT64_MAX counts as a future time and INT64_MIN as very old, so neither extreme flips the
  // result.
  EXPECT_TRUE(Fresh(at(INT64_MAX), now));
  EXPECT_FALSE(Fresh(at(INT64_MIN), now));
}

}  // namespace
}  // namespace trelm::status
