// The encrypted-file backend: round trip, file modes, damaged files, a data
// file without its key, and concurrent writers of one service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "internal/security/secretstore/encfile.h"
#include "support/scratch.h"

namespace trelm::secretstore {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

class EncFileTest : public ::testing::Test {
 protected:
  std::shared_ptr<encFile> open() {
    auto f = openEncryptedFile(scratch.str(), "svc");
    EXPECT_TRUE(f.ok()) << f.error().Text();
    return f.ok() ? *f : nullptr;
  }
  std::string path(const std::string& name) const { return scratch.str() + "/secrets/" + name; }
  static unsigned modeOf(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  ScratchDir scratch;
};

TEST_F(EncFileTest, RoundTripWithPrivateModes) {
  auto f = open();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Backend(), "encrypted-file");
  EXPECT_EQ(modeOf(path("")), 0700u);
  EXPECT_TRUE(f->Get("a").error().Is(ErrNotFound())) << "no data file: empty map";
  EXPECT_FALSE(std::filesystem::exists(path("svc.key"))) << "reading creates no key";

  ASSERT_FALSE(f->Set("b", "second"));
  ASSERT_FALSE(f->Set("a", "first \"quoted\" ü"));
  EXPECT_EQ(*f->Get("a"), "first \"quoted\" ü");
  EXPECT_EQ(*f->Get("b"), "second");
  EXPECT_EQ(modeOf(path("svc.key")), 0600u);
  EXPECT_EQ(modeOf(path("svc.enc")), 0600u);
  EXPECT_EQ(ReadFile(path("svc.key")).size(), 32u);
  const std::string sealed = ReadFile(path("svc.enc"));
  EXPECT_EQ(sealed.find("first"), std::string::npos) << "stored sealed, not in the clear";

  // A second handle on the same files sees the same secrets.
  auto other = open();
  EXPECT_EQ(*other->Get("b"), "second");

  ASSERT_FALSE(f->Delete("a"));
  EXPECT_TRUE(f->Get("a").error().Is(ErrNotFound()));
  const std::string afterDelete = ReadFile(path("svc.enc"));
  EXPECT_FALSE(f->Delete("never-there"));
  EXPECT_EQ(ReadFile(path("svc.enc")), afterDelete) << "deleting an absent account writes nothing";

  // No temporary file stays behind.
  for (const auto& e : std::filesystem::directory_iterator(path(""))) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(EncFileTest, DamagedFilesAreReportedNotReplaced) {
  struct Case {
    const char* name;
    std::string data;            // content of svc.enc; the real one when empty
    std::string key;             // content of svc.key; "-" leaves the real one, "" removes it
    std::string wantErr;
  };
  const std::string enc = path("svc.enc");
  const std::string key = path("svc.key");
  const Case cases[] = {
      {"truncated", "0123456789a", "-", "secretstore: " + enc + " is truncated"},
      {"tag does not verify", std::string(40, 'x'), "-",
       "secretstore: decrypt " + enc + ": message authentication failed"},
      {"short key", "", std::string(31, 'k'), "secretstore: " + key + " has wrong key length 31"},
      {"long key", "", std::string(33, 'k'), "secretstore: " + key + " has wrong key length 33"},
      {"other key", "", std::string(32, 'k'), "secretstore: decrypt " + enc + ": message authentication failed"},
      {"key missing", "", "", "secretstore: read key " + key + ": open " + key + ": no such file or directory"},
      // Each file is read up to a cap: 16 MiB of data, 4 KiB of key.
      {"data file of 16 MiB is read", std::string(16 << 20, 'x'), "-",
       "secretstore: decrypt " + enc + ": message authentication failed"},
      {"data file past 16 MiB", std::string((16 << 20) + 1, 'x'), "-",
       "secretstore: read " + enc + ": read " + enc + ": file too large (over 16777216 bytes)"},
      {"key file of 4 KiB is read", "", std::string(4096, 'k'), "secretstore: " + key + " has wrong key length 4096"},
      {"key file past 4 KiB", "", std::string(4097, 'k'),
       "secretstore: read key " + key + ": read " + key + ": file too large (over 4096 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path(""));
    auto f = open();
    ASSERT_FALSE(f->Set("acct", "v"));
    if (!c.data.empty()) WriteFile(enc, c.data);
    if (c.key.empty()) {
      std::filesystem::remove(key);
    } else if (c.key != "-") {
      WriteFile(key, c.key);
    }
    const std::string dataBefore = ReadFile(enc);
    auto got = f->Get("acct");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.wantErr);
    EXPECT_EQ(f->Set("acct", "w").Text(), c.wantErr) << "a write never replaces what it cannot read";
    EXPECT_EQ(ReadFile(enc), dataBefore);
    if (c.key.empty()) {
      EXPECT_FALSE(std::filesystem::exists(key)) << "no fresh key over old secrets";
    }
  }
}

// What a writer that died mid-way leaves behind: an empty key (killed after
// creating the key file) and temporary files. The next write repairs the
// empty key when no data file depends on it and removes the temporaries.
TEST_F(EncFileTest, NextWriteRecoversFromADeadWriter) {
  auto f = open();
  ASSERT_TRUE(f);
  WriteFile(path("svc.key"), "");
  const std::vector<std::string> stale = {"svc.enc.00112233445566ff.tmp",
                                          "svc.key.00112233445566ff.tmp"};
  for (const auto& name : stale) WriteFile(path(name), "partial");
  WriteFile(path("other.enc.00112233445566ff.tmp"), "another service's");

  ASSERT_FALSE(f->Set("acct", "v"));
  EXPECT_EQ(*f->Get("acct"), "v");
  EXPECT_EQ(ReadFile(path("svc.key")).size(), 32u);
  EXPECT_EQ(modeOf(path("svc.key")), 0600u);
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
  EXPECT_TRUE(std::filesystem::exists(path("other.enc.00112233445566ff.tmp")));

  // An empty key beside a data file is damage, not a dead writer's leftover.
  WriteFile(path("svc.key"), "");
  const std::string wrong = "secretstore: " + path("svc.key") + " has wrong key length 0";
  EXPECT_EQ(f->Set("acct", "w").Text(), wrong);
  EXPECT_EQ(ReadFile(path("svc.key")), "");
}

TEST_F(EncFileTest, DataFileStaysWithinWhatALoadReads) {
  auto f = open();
  ASSERT_TRUE(f);
  ASSERT_FALSE(f->Set("small", "v"));
  const std::string before = ReadFile(path("svc.enc"));
  EXPECT_EQ(f->Set("huge", std::string(16 << 20, 'x')).Text(),
            "secretstore: " + path("svc.enc") + " would hold more than 16777216 bytes");
  EXPECT_EQ(ReadFile(path("svc.enc")), before);
  EXPECT_EQ(*f->Get("small"), "v");
}

TEST_F(EncFileTest, ConcurrentWritersOfOneServiceLoseNothing) {
  // Separate handles have separate in-process locks; only the file lock
  // keeps their load-change-save cycles apart.
  constexpr int kWriters = 4;
  constexpr int kEach = 15;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([this, w] {
      auto f = openEncryptedFile(scratch.str(), "svc");
      ASSERT_TRUE(f.ok());
      for (int i = 0; i < kEach; ++i) {
        std::string acct = "w" + std::to_string(w) + "-" + std::to_string(i);
        ASSERT_FALSE((*f)->Set(acct, acct));
      }
    });
  }
  for (auto& t : threads) t.join();
  auto f = open();
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i) {
      std::string acct = "w" + std::to_string(w) + "-" + std::to_string(i);
      auto got = f->Get(acct);
      ASSERT_TRUE(got.ok()) << acct << ": " << got.error().Text();
      EXPECT_EQ(*got, acct);
    }
  }
}

}  // namespace
}  // namespace trelm::secretstore
