/*
 * Tests the structured logger, which writes each event as one JSON line to the installed Sink. A
 * line holds the level, then the provenance stamps, the component, the event's own fields, the
 * time and the message. SinkTest installs a recording sink through the process-wide SetSink and
 * clears it afterwards. The provenance settings are also global, so tests that change them reset
 * them to (true, "") at once. Other tests cover concurrent writers, replacing the sink, silence on
 * stdout and stderr when no sink is set, and how the binary stamp and build ID are built from file
 * and build information.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "internal/foundation/logging/logger.h"
#include "internal/foundation/logging/provenance.h"
#include "internal/foundation/logging/sink.h"
#include "internal/runtime/json.h"
#include "tests/support/scratch.h"

namespace trelm::foundation::logging {
namespace {

// Keeps each Write as a separate string and reports the full length as written. The mutex lets the
// concurrency tests append from several threads.
class recordingSink : public Sink {
 public:
  rt::Result<size_t> Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mu);
    writes.emplace_back(bytes);
    return bytes.size();
  }
  std::mutex mu;
  std::vector<std::string> writes;
};

// Installs a sink for one test and removes it afterwards.
class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSink(sink); }
  void TearDown() override { SetSink(nullptr); }
  // The fixture holds the sink so a test can read `writes` after the logger has used it.
  std::shared_ptr<recordingSink> sink = std::make_shared<recordingSink>();
};

// The members of one JSON object, in document order.
std::vector<std::pair<std::string, std::string>> members(std::string_view line) {
  std::vector<std::pair<std::string, std::string>> out;
  rt::json::Reader r(line);
  // Every value is read with Str, so a member that is not a string fails the parse and the test.
  // The AtEnd check then catches text after the object, such as a second event in one write.
  rt::Error err = r.Obj([&](rt::json::Reader& rd, std::string_view key) -> rt::Error {
    auto v = rd.Str();
    if (!v.ok()) return v.error();
    out.emplace_back(std::string(key), *v);
    return {};
  });
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(r.AtEnd()) << line;
  return out;
}

TEST_F(SinkTest, EventIsOneJSONLineWithStampsAndFields) {
  const Logger log = WithComponent("secretstore");
  log.Error()
      .Err(rt::Error::New("keyring write: denied"))
      .AnErr("file_open", rt::Error::New("open key: permission denied"))
      .AnErr("absent", rt::Error())
      .Str("service", "trelm")
      .Msg("secret store: keyring write failed");

  // One Msg gives exactly one Write, and the only newline is the last byte, so events never span
  // or share lines.
  ASSERT_EQ(sink->writes.size(), 1u);
  const std::string& line = sink->writes[0];
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  // The trailing newline is cut off so that only the object itself is parsed.
  auto got = members(std::string_view(line).substr(0, line.size() - 1));
  // "build" stands between the stamp and the component when the build
  // recorded a revision (it does from a git checkout).
  std::vector<std::pair<std::string, std::string>> head = {{"level", "error"}, {"binary", binaryStamp()}};
  if (!buildID().empty()) head.emplace_back("build", buildID());
  head.emplace_back("component", "secretstore");
  // The five extra members are the three fields, time and message. AnErr with an empty Error adds
  // no member, so "absent" never appears.
  ASSERT_EQ(got.size(), head.size() + 5);
  EXPECT_EQ(std::vector(got.begin(), got.begin() + head.size()), head);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"error", "keyring write: denied"},
      {"file_open", "open key: permission denied"},
      {"service", "trelm"}};
  EXPECT_EQ(std::vector(got.begin() + head.size(), got.end() - 2), fields);
  const auto& time = got[got.size() - 2];
  EXPECT_EQ(time.first, "time");
  // The time has second precision. It is 20 characters when it ends in 'Z', or 25 with a "+hh:mm"
  // offset (20 - 1 + 6).
  EXPECT_EQ(time.second.size(), std::string("2006-01-02T15:04:05Z").size() + (time.second.back() == 'Z' ? 0 : 5));
  EXPECT_EQ(got.back(), std::make_pair(std::string("message"), std::string("secret store: keyring write failed")));
}

// The provenance fields follow the switch and the version text at the time
// a component logger is made.
TEST_F(SinkTest, ProvenanceFieldsFollowSwitchAndVersion) {
  struct Case {
    const char* name;
    bool on;
    std::string version;
    std::vector<std::string> keys;
  } cases[] = {
      {"default: on, no version", true, "", {"level", "binary", "build", "component", "time", "message"}},
      {"version text set", true, "2.0.0",
       {"level", "binary", "version", "build", "component", "time", "message"}},
      {"switched off", false, "2.0.0", {"level", "component", "time", "message"}},
  };
  // The case is not const because "build" is erased from the expected keys when this build
  // recorded no revision.
  for (auto& c : cases) {
    if (buildID().empty()) std::erase(c.keys, "build");
    // The settings are read when WithComponent makes the logger. Resetting right after means a
    // failed assertion cannot leave provenance off for later cases and tests. Switching off drops
    // binary, version and build together.
    setProvenance(c.on, c.version);
    WithComponent("c").Info().Msg("m");
    setProvenance(true, "");
    ASSERT_FALSE(sink->writes.empty());
    std::vector<std::string> keys;
    for (const auto& m : members(sink->writes.back())) {
      keys.push_back(m.first);
      if (m.first == "version") {
        EXPECT_EQ(m.second, c.version) << c.name;
      }
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

// A logger made while another thread changes the settings sees one
// setProvenance whole. The version text is set here only with the switch
// off, so an event with "version" paired one call's switch with another's
// version.
TEST_F(SinkTest, ProvenanceIsReadWhole) {
  // The flipper never sets the version with the switch on. If a logger read the two settings
  // separately, it could pair a true switch with "torn" and emit "version".
  std::atomic<bool> stop{false};
  std::thread flipper([&stop] {
    while (!stop.load(std::memory_order_relaxed)) {
      setProvenance(false, "torn");
      setProvenance(true, "");
    }
  });
  for (int i = 0; i < 20000; ++i) WithComponent("c").Info().Msg("m");
  stop = true;
  flipper.join();
  // Restores the defaults for any test that runs later.
  setProvenance(true, "");
  size_t torn = 0;
  for (const auto& w : sink->writes) {
    // The bool adds 0 or 1 for each "version" member found.
    for (const auto& m : members(w)) torn += m.first == "version";
  }
  EXPECT_EQ(torn, 0u) << "of " << sink->writes.size() << " events";
}

// All five levels reach the sink with no level filter. The level is the first member even when an
// event adds its own "version" field.
TEST_F(SinkTest, EveryLevelIsEnabled) {
  const Logger log = WithComponent("legacy-wipe");
  log.Trace().Msg("t");
  log.Debug().Msg("d");
  log.Info().Str("version", "dev").Msg("i");
  log.Warn().Msg("w");
  log.Error().Msg("e");
  ASSERT_EQ(sink->writes.size(), 5u);
  const char* levels[] = {"trace", "debug", "info", "warn", "error"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(members(sink->writes[i])[0].second, levels[i]);
}

// 8 threads × 50 events gives 400 writes. Each must parse as one object with level, binary,
// component, k, time and message, plus build when one is recorded: 6 or 7 members.
TEST_F(SinkTest, ConcurrentEventsStayWhole) {
  const Logger log = WithComponent("c");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log] {
      for (int i = 0; i < 50; ++i) log.Info().Str("k", std::string(100, 'x')).Msg("m");
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(sink->writes.size(), 400u);
  for (const auto& w : sink->writes) EXPECT_EQ(members(w).size(), buildID().empty() ? 6u : 7u);
}

// The logger is made before any sink is set and writes to whichever sink is current when each
// event is sent. With no sink, liveWriter still reports the whole length as written: 7 for
// "dropped".
TEST(LiveWriter, ReplacedSinkTakesOverAndNoneDiscards) {
  auto first = std::make_shared<recordingSink>();
  auto second = std::make_shared<recordingSink>();
  const Logger log = WithComponent("c");
  SetSink(first);
  log.Info().Msg("one");
  SetSink(second);
  log.Info().Msg("two");
  SetSink(nullptr);
  log.Info().Msg("three");
  EXPECT_EQ(first->writes.size(), 1u);
  EXPECT_EQ(second->writes.size(), 1u);
  auto n = liveWriter().Write("dropped");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 7u);
}

// Points standard output and standard error at a file for the life of the
// object, so the test sees anything written to either descriptor.
class capturedStdio {
 public:
  // Flushing first sends output buffered before the capture to the real streams. The dup'd
  // originals are kept so the destructor can put them back.
  explicit capturedStdio(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved1_ = ::dup(1);
    saved2_ = ::dup(2);
    ::dup2(fd_, 1);
    ::dup2(fd_, 2);
  }
  // Flushing before the restore puts anything buffered during the capture into the file, not onto
  // the terminal.
  ~capturedStdio() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved1_, 1);
    ::dup2(saved2_, 2);
    ::close(saved1_);
    ::close(saved2_);
    ::close(fd_);
  }

 private:
  int fd_, saved1_, saved2_;
};

// With no sink, events at three levels, including an error carrying an Err, must leave the
// captured file empty.
TEST(LiveWriter, WithoutSinkNothingReachesStdoutOrStderr) {
  SetSink(nullptr);
  testing::ScratchDir dir;
  const auto path = (dir.path() / "stdio").string();
  {
    capturedStdio capture(path);
    const Logger log = WithComponent("secretstore");
    log.Error().Err(rt::Error::New("boom")).Str("service", "trelm").Msg("failed");
    log.Warn().Msg("warned");
    log.Trace().Msg("traced");
  }
  EXPECT_EQ(testing::ReadFile(path), "");
}

// The stamp is the file's base name, '@', its size in bytes (5 for "12345"), ':', and its
// modification time in seconds. A missing file gives only the base name, and no path at all gives
// "unknown".
TEST(Provenance, BinaryStamp) {
  testing::ScratchDir dir;
  const auto exe = dir.path() / "trelm-core";
  testing::WriteFile(exe, "12345");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(computeBinaryStamp(exe.string()),
            "trelm-core@5:" + std::to_string(st.st_mtime));
  EXPECT_EQ(computeBinaryStamp((dir.path() / "gone").string()), "gone");
  EXPECT_EQ(computeBinaryStamp(std::nullopt), "unknown");

  // This process's stamp names the test executable itself.
  EXPECT_EQ(binaryStamp().rfind("test_foundation@", 0), 0u) << binaryStamp();
  EXPECT_NE(binaryStamp().find(':'), std::string::npos);
}

// The revision is 18 characters so that cutting it to 12 ("0123456789ab") shows in the result. A
// non-devel module version is used as it stands. Otherwise the first non-empty vcs.revision is
// used, plus "+dirty" when the first vcs.modified is "true". With no revision the result is empty.
TEST(Provenance, BuildID) {
  const std::string rev = "0123456789abcdef01";  // 18 characters
  struct Case {
    const char* name;
    std::optional<BuildInfo> info;
    std::string want;
  } cases[] = {
      {"no build information", std::nullopt, ""},
      {"no version, no vcs settings", BuildInfo{"", {}}, ""},
      {"module version", BuildInfo{"v2.0.0", {{"vcs.revision", rev}}}, "v2.0.0"},
      {"devel, modified", BuildInfo{"(devel)", {{"vcs.revision", rev}, {"vcs.modified", "true"}}},
       "0123456789ab+dirty"},
      {"devel, not modified",
       BuildInfo{"(devel)", {{"vcs.revision", rev}, {"vcs.modified", "false"}}}, "0123456789ab"},
      {"empty revision skipped",
       BuildInfo{"", {{"vcs.revision", ""}, {"vcs.revision", "abc"}}}, "abc"},
      {"first modified flag counts",
       BuildInfo{"", {{"vcs.revision", "abc"}, {"vcs.modified", "false"}, {"vcs.modified", "true"}}},
       "abc"},
      {"modified without revision", BuildInfo{"", {{"vcs.modified", "true"}}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(computeBuildID(c.info), c.want) << c.name;
}

// A build from a git checkout records its revision and modified flag, and
// no release version.
TEST(Provenance, BuildRecordsTheSourceRevision) {
  // A git build reports "(devel)" and a 40-character lowercase hex revision. The test is skipped
  // when no revision was recorded.
  const std::optional<BuildInfo> info = recordedBuildInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mainVersion, "(devel)");
  std::map<std::string, std::string> settings(info->settings.begin(), info->settings.end());
  if (!settings.count("vcs.revision")) GTEST_SKIP() << "not built from a git checkout";
  const std::string revision = settings["vcs.revision"];
  EXPECT_EQ(revision.size(), 40u);
  EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string::npos) << revision;
  EXPECT_TRUE(settings["vcs.modified"] == "true" || settings["vcs.modified"] == "false");
  EXPECT_EQ(buildID(), revision.substr(0, 12) + (settings["vcs.modified"] == "true" ? "+dirty" : ""));

  // The bridge is linked with the same record. (It is large with its debug
  // information: read it in pieces that overlap by the revision's length.)
  std::ifstream bridge(TRELM_CORE_BINARY, std::ios::binary);
  ASSERT_TRUE(bridge);
  std::string window;
  bool found = false;
  // The file is read in 1 MiB pieces. Before each append the window is cut to its last
  // revision.size() characters, so a revision split across two pieces still lies whole inside the
  // window. For a 40-character revision, 1048576 characters shrink to 40, and then the next piece
  // is added.
  std::vector<char> piece(1 << 20);
  // A short last piece sets the stream's fail state, but gcount is still above zero, so the tail
  // is searched. The next read returns 0 and the loop ends.
  while (!found && bridge.read(piece.data(), static_cast<std::streamsize>(piece.size())).gcount() > 0) {
    window.erase(0, window.size() > revision.size() ? window.size() - revision.size() : 0);
    window.append(piece.data(), static_cast<size_t>(bridge.gcount()));
    found = window.find(revision) != std::string::npos;
  }
  EXPECT_TRUE(found) << revision << " not in " << TRELM_CORE_BINARY;
}

}  // namespace
}  // namespace trelm::foundation::logging
