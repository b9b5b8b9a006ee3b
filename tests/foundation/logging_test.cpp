#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "internal/foundation/logging/logger.h"
#include "internal/foundation/logging/provenance.h"
#include "internal/foundation/logging/sink.h"
#include "internal/runtime/json.h"
#include "tests/support/scratch.h"

namespace trelm::foundation::logging {
namespace {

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
  std::shared_ptr<recordingSink> sink = std::make_shared<recordingSink>();
};

// The members of one JSON object, in document order.
std::vector<std::pair<std::string, std::string>> members(std::string_view line) {
  std::vector<std::pair<std::string, std::string>> out;
  rt::json::Reader r(line);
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

  ASSERT_EQ(sink->writes.size(), 1u);
  const std::string& line = sink->writes[0];
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  auto got = members(std::string_view(line).substr(0, line.size() - 1));
  std::vector<std::string> keys;
  for (const auto& m : got) keys.push_back(m.first);
  const std::vector<std::string> wantKeys = {"level",     "binary",  "component", "error",
                                             "file_open", "service", "time",      "message"};
  ASSERT_EQ(keys, wantKeys);
  EXPECT_EQ(got[0].second, "error");
  EXPECT_EQ(got[1].second, binaryStamp());
  EXPECT_EQ(got[2].second, "secretstore");
  EXPECT_EQ(got[3].second, "keyring write: denied");
  EXPECT_EQ(got[4].second, "open key: permission denied");
  EXPECT_EQ(got[5].second, "trelm");
  EXPECT_EQ(got[6].second.size(), std::string("2006-01-02T15:04:05Z").size() +
                                      (got[6].second.back() == 'Z' ? 0 : 5));
  EXPECT_EQ(got[7].second, "secret store: keyring write failed");
}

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
  for (const auto& w : sink->writes) EXPECT_EQ(members(w).size(), 6u);
}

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
  explicit capturedStdio(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved1_ = ::dup(1);
    saved2_ = ::dup(2);
    ::dup2(fd_, 1);
    ::dup2(fd_, 2);
  }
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
  // This program records no build information: no "build" field.
  EXPECT_EQ(buildID(), "");
}

}  // namespace
}  // namespace trelm::foundation::logging
