// The keychain-backed store through a fake keychain tool: found, not found,
// failures that fall back to the encrypted file, and the text forms of values.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "internal/runtime/oserror.h"
#include "internal/security/secretstore/encfile.h"
#include "internal/security/secretstore/keyring.h"
#include "internal/security/secretstore/store.h"
#include "internal/security/secretstore/tool.h"
#include "secretstore/fake_keychain.h"
#include "support/log_capture.h"
#include "support/scratch.h"

namespace trelm::secretstore {
namespace {

using testing::FakeKeychain;
using testing::ScratchDir;

// Reachability is remembered per service for the whole process, so every
// test opens its own service.
std::string uniqueService() {
  static int n = 0;
  return "svc" + std::to_string(++n) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class KeychainStoreTest : public ::testing::Test {
 protected:
  KeychainStoreTest() : fake(scratch.path() / "tool"), service(uniqueService()) {
    settings.SecurityTool = fake.tool();
    settings.ConfigDir = (scratch.path() / "config").string();
  }

  std::shared_ptr<Store> open() {
    auto store = Open(service, settings);
    EXPECT_TRUE(store.ok()) << store.error().Text();
    return store.ok() ? *store : nullptr;
  }

  std::string secretsDir() const { return settings.ConfigDir + "/secrets"; }

  ScratchDir scratch;
  FakeKeychain fake;
  std::string service;
  Settings settings;
};

TEST_F(KeychainStoreTest, RoundTripsAwkwardSecretsThroughTheTool) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Backend(), "keychain");
  for (const std::string& secret : {std::string("it's a 'quoted' secret"), std::string("  blanks  "),
                                   std::string("Grüße, 東京 ✓"), std::string(""), std::string("a\nb\0c", 5)}) {
    SCOPED_TRACE(secret);
    ASSERT_FALSE(store->Set("acct", secret)) << "set";
    EXPECT_EQ(fake.Item(service, "acct").rfind("trelm-b64:", 0), 0u) << fake.Item(service, "acct");
    auto got = store->Get("acct");
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, secret);
  }
  EXPECT_EQ(store->Backend(), "keychain");
}

TEST_F(KeychainStoreTest, MissingAccountsAreNotFoundAndDeleteQuietly) {
  auto store = open();
  ASSERT_TRUE(store);
  auto got = store->Get("nobody");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(ErrNotFound()));
  EXPECT_EQ(got.error().Text(), "secret not found");
  EXPECT_FALSE(store->Delete("nobody"));

  fake.PutItem(service, "acct", "x");
  EXPECT_FALSE(store->Delete("acct"));
  EXPECT_FALSE(fake.HasItem(service, "acct"));
}

TEST_F(KeychainStoreTest, ReadsValuesByTheirMarker) {
  auto store = open();
  ASSERT_TRUE(store);
  struct Case {
    const char* name;
    std::string stored;
    std::string want;  // empty with wantErr
    std::string wantErr;
  };
  const Case cases[] = {
      {"no marker, trimmed", "  plain value \n", "plain value", ""},
      {"older hexadecimal", "trelm-hex:68656c6c6f", "hello", ""},
      {"base64", "trelm-b64:aGk=", "hi", ""},
      {"unknown marker kept", "other-b64:aGk=", "other-b64:aGk=", ""},
      {"bad base64", "trelm-b64:a$", "", "illegal base64 data at input byte 1"},
      {"odd hexadecimal", "trelm-hex:abc", "", "odd length hex string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.PutItem(service, "acct", c.stored);
    auto got = store->Get("acct");
    if (c.wantErr.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Text(), c.wantErr);
    }
  }
}

TEST_F(KeychainStoreTest, ToolFailureIsReturnedUnchanged) {
  auto store = open();
  ASSERT_TRUE(store);
  fake.FailAll(true);
  auto got = store->Get("acct");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "exit status 1");
  EXPECT_EQ(store->Delete("acct").Text(), "exit status 1");
}

TEST_F(KeychainStoreTest, FailedWriteIsShadowedInTheEncryptedFile) {
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_FALSE(store->Set("acct", "old"));
  fake.FailWrites(true);
  ASSERT_FALSE(store->Set("acct", "new")) << "a shadowed write succeeds";
  EXPECT_EQ(store->Backend(), "keychain+encrypted-file");
  EXPECT_TRUE(std::filesystem::exists(secretsDir() + "/" + service + ".enc"));
  auto got = store->Get("acct");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "new") << "the shadow wins over the keychain's older value";

  // A later successful keychain write removes the shadow.
  fake.FailWrites(false);
  ASSERT_FALSE(store->Set("acct", "newest"));
  auto file = openEncryptedFile(settings.ConfigDir, service);
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE((*file)->Get("acct").error().Is(ErrNotFound()));
  EXPECT_EQ(*store->Get("acct"), "newest");
  EXPECT_EQ(store->Backend(), "keychain+encrypted-file") << "degraded never goes back";

  // Delete clears both places.
  fake.FailWrites(true);
  ASSERT_FALSE(store->Set("acct", "shadowed"));
  ASSERT_FALSE(store->Delete("acct"));
  EXPECT_TRUE(store->Get("acct").error().Is(ErrNotFound()));
}

TEST_F(KeychainStoreTest, OversizedWriteNeverRunsTheToolAndIsShadowed) {
  auto store = open();
  ASSERT_TRUE(store);
  osKeyring keyring(service, fake.tool());
  std::string big(3000, 'x');  // 4000 Base64 characters plus the command
  EXPECT_EQ(keyring.Set("acct", big).Text(), "data passed to Set was too big");
  EXPECT_EQ(fake.Calls().find("-i"), std::string::npos);

  ASSERT_FALSE(store->Set("acct", big));
  EXPECT_EQ(store->Backend(), "keychain+encrypted-file");
  EXPECT_EQ(*store->Get("acct"), big);
}

TEST_F(KeychainStoreTest, CommandLineLimitIsInclusive) {
  osKeyring keyring(service, fake.tool());
  // "add-generic-password -U -s <svc> -a <acct> -w trelm-b64:<b64>\n": the
  // account's length makes the line exactly 4096 bytes.
  const size_t fixed = std::string("add-generic-password -U -s  -a  -w trelm-b64:\n").size() +
                       quoteForTool(service).size();
  const size_t b64 = (4096 - fixed - 1) / 4 * 4;
  const std::string account(4096 - fixed - b64, 'a');
  const std::string secret(b64 / 4 * 3, 'y');
  EXPECT_FALSE(keyring.Set(account, secret)) << "exactly 4096 bytes pass";
  EXPECT_EQ(keyring.Set(account + "a", secret).Text(), "data passed to Set was too big");
}

// A control character would split the one command line of a write, so
// writing refuses it; reading and deleting pass each name as an argument of
// its own, so an item of such a name stays readable and can be cleared.
TEST_F(KeychainStoreTest, ControlCharactersAreRefusedOnlyForWriting) {
  const std::string evil = "a\nadd-generic-password -U -s x -a y -w z";
  EXPECT_EQ(osKeyring(service, fake.tool()).Set(evil, "s").Text(),
            "secretstore: account \"a\\nadd-generic-password -U -s x -a y -w z\" holds a control character");
  EXPECT_EQ(osKeyring("svc\r", fake.tool()).Set("a", "s").Text(),
            "secretstore: service \"svc\\r\" holds a control character");
  EXPECT_EQ(fake.Calls(), "") << "no write reached the tool";

  const std::pair<std::string, std::string> items[] = {
      {service, "tab\there"}, {service, "del\x7f"}, {service, evil}, {"svc\r", "a"}};
  for (const auto& [svc, account] : items) {
    SCOPED_TRACE(svc + "/" + account);
    fake.PutItem(svc, account, "trelm-b64:dg==");
    osKeyring keyring(svc, fake.tool());
    auto got = keyring.Get(account);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, "v");
    EXPECT_FALSE(keyring.Delete(account));
    EXPECT_FALSE(fake.HasItem(svc, account));
  }
}

TEST_F(KeychainStoreTest, ReadingOrDeletingCreatesThePrivateSecretsDirectory) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->Get("acct").error().Is(ErrNotFound()));
  struct stat st;
  ASSERT_EQ(::stat(secretsDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(secretsDir() + "/" + service + ".enc"));
}

TEST_F(KeychainStoreTest, UnreachableKeychainUsesTheEncryptedFile) {
  struct Case {
    const char* name;
    bool missingTool;
  };
  for (const Case c : {Case{"tool cannot start", true}, Case{"tool fails", false}}) {
    SCOPED_TRACE(c.name);
    service = uniqueService() + (c.missingTool ? "-missing" : "-failing");
    Settings s = settings;
    if (c.missingTool) s.SecurityTool = (scratch.path() / "no-such-tool").string();
    fake.FailAll(!c.missingTool);
    auto store = Open(service, s);
    ASSERT_TRUE(store.ok()) << store.error().Text();
    EXPECT_EQ((*store)->Backend(), "encrypted-file");
    ASSERT_FALSE((*store)->Set("acct", "v"));
    EXPECT_EQ(*(*store)->Get("acct"), "v");
    fake.FailAll(false);
    // The answer is kept for the process: the keychain is not asked again.
    auto again = Open(service, s);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)->Backend(), "encrypted-file");
  }
}

TEST_F(KeychainStoreTest, WarningsAreLoggedOncePerServiceWithoutSecrets) {
  testing::LogCapture logs;
  Settings unreachable = settings;
  unreachable.SecurityTool = (scratch.path() / "no-such-tool").string();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Open(service, unreachable).ok());
  EXPECT_EQ(logs.Count("secret store: OS keyring not reachable"), 1);
  EXPECT_EQ(logs.Count("secret store: OS keyring unavailable \u2014 falling back to an ENCRYPTED FILE on disk."), 1);
  EXPECT_EQ(logs.Count("\"component\":\"secretstore\""), 2);

  service = uniqueService();
  auto store = open();
  ASSERT_TRUE(store);
  fake.FailWrites(true);
  ASSERT_FALSE(store->Set("a", "hunter2"));
  ASSERT_FALSE(store->Set("b", "hunter2"));
  EXPECT_EQ(logs.Count("secret store: OS keyring write failed"), 1) << "once per store";
  EXPECT_EQ(logs.Count("hunter2"), 0);
}

TEST_F(KeychainStoreTest, OpenFailsWhenTheFallbackDirectoryCannotBeMade) {
  settings.SecurityTool = (scratch.path() / "no-such-tool").string();
  testing::WriteFile(scratch.path() / "config", "a file, not a directory");
  auto store = Open(service, settings);
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().Text().rfind("secretstore: create " + secretsDir() + ": mkdir ", 0), 0u)
      << store.error().Text();
}

TEST(Tool, StartsWithNoBlockedOrIgnoredSignals) {
  // As in the bridge: SIGINT and SIGTERM blocked, SIGPIPE ignored.
  sigset_t block, before;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &before), 0);
  auto oldPipe = std::signal(SIGPIPE, SIG_IGN);

  // A shell that sends itself a signal it neither blocks nor ignores ends by
  // it before saying anything.
  std::vector<std::pair<std::string, ToolRun>> runs;
  for (const char* sig : {"INT", "TERM", "PIPE"}) {
    runs.emplace_back(sig, runToolCombined({"/bin/sh", "-c", std::string("kill -s ") + sig + " $$; echo survived"}));
  }

  std::signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (const auto& [sig, run] : runs) {
    ASSERT_TRUE(run.err) << sig << ": " << run.output;
    EXPECT_EQ(run.err.Text().rfind("signal: ", 0), 0u) << sig << ": " << run.err.Text();
    EXPECT_EQ(run.output, "") << sig;
  }
}

TEST(Tool, AToolThatLeavesItsInputUnreadGivesAWriteError) {
  // SIGPIPE at its default action, as in a program that does not ignore it:
  // the write fails and this process lives on.
  auto oldPipe = std::signal(SIGPIPE, SIG_DFL);
  const std::string input(4 << 20, 'x');  // more than the socket holds
  const rt::Error err = runToolWithInput({"/bin/sh", "-c", "exit 0"}, input);
  std::signal(SIGPIPE, oldPipe);
  ASSERT_TRUE(err);
  EXPECT_EQ(rt::ErrnoOf(err), EPIPE) << err.Text();
  EXPECT_EQ(err.Text(), "write |1: broken pipe");
}

TEST(QuoteForTool, QuotesWhatTheParserWouldSplit) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "''"},
      {"user@host:8080/x,y.z+a=b%c-d_e", "user@host:8080/x,y.z+a=b%c-d_e"},
      {"two words", "'two words'"},
      {"it's", "'it'\"'\"'s'"},
      {"$HOME", "'$HOME'"},
      {"ü", "'ü'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteForTool(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace trelm::secretstore
