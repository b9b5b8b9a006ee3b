#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_env.h"
#include "internal/lifecycle/config/server_entry.h"
#include "support/scratch.h"

namespace trelm::config {
namespace {

TEST(ServerSlug, Rules) {
  const std::pair<std::string, std::string> cases[] = {
      {"127-0-0-1_63141", ""},
      {"my.server_2", ""},
      {"", "server slug: empty"},
      {"a/b", "server slug \"a/b\": path separator"},
      {"a\\b", "server slug \"a\\\\b\": path separator"},
      {"../etc", "server slug \"../etc\": path separator"},
      {".", "server slug \".\": reserved or hidden"},
      {"..", "server slug \"..\": reserved or hidden"},
      {".x", "server slug \".x\": reserved or hidden"},
      {"Prod", "server slug \"Prod\": illegal char 'P'"},
      {"a b", "server slug \"a b\": illegal char ' '"},
      {"caf\xc3\xa9", "server slug \"café\": illegal char 'é'"},
      {"x\xff", "server slug \"x\\xff\": illegal char '\xef\xbf\xbd'"},
      {"a\nb", "server slug \"a\\nb\": illegal char '\\n'"},
  };
  for (const auto& [slug, text] : cases) {
    EXPECT_EQ(validateSlug(slug).Text(), text) << slug;
  }
}

class LoadServerEntryTest : public testing::UserConfigTest {};

TEST_F(LoadServerEntryTest, ReadsTheEntry) {
  testing::WriteServerEntry("relay.lan_8080", R"(
url: http://relay.lan:8080
grpc_url: relay.lan:9090
tls: false
kind: lan
display_name: Studio
allow_anonymous: true
spki_pin: abcd
machine_pin: "0042"
last_login: 2025-03-04T05:06:07Z
auth:
  access_token: tok
  expires_at: 2025-03-04T05:06:07.5+01:00
  user_email: a@b.c
  has_token: true
unknown_key: ignored
)");
  auto e = LoadServerEntry("relay.lan_8080");
  ASSERT_TRUE(e.ok()) << e.error().Text();
  EXPECT_EQ(e->URL, "http://relay.lan:8080");
  EXPECT_EQ(e->GRPCURL, "relay.lan:9090");
  EXPECT_EQ(e->Kind, kServerKindLAN);
  EXPECT_EQ(e->DisplayName, "Studio");
  EXPECT_TRUE(e->AllowAnonymous);
  EXPECT_FALSE(e->RequiresAuth());
  EXPECT_EQ(e->MachinePin, "0042");
  ASSERT_TRUE(e->LastLogin.has_value());
  EXPECT_EQ(e->LastLogin->time_since_epoch(), std::chrono::seconds(1741064767));
  ASSERT_TRUE(e->Auth.ExpiresAt.has_value());
  EXPECT_EQ(*e->Auth.ExpiresAt - *e->LastLogin, -std::chrono::minutes(60) + std::chrono::milliseconds(500));
  EXPECT_TRUE(e->Auth.HasStoredToken());
}

TEST_F(LoadServerEntryTest, Failures) {
  // A missing file is told apart from one that exists and cannot be read.
  auto missing = LoadServerEntry("nobody");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrServerEntryNotFound()));
  EXPECT_EQ(missing.error().Text(), "server entry not found");

  std::filesystem::create_directories(testing::UserConfigDir() / "servers" / "dir.yaml");
  auto unreadable = LoadServerEntry("dir");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_FALSE(unreadable.error().Is(ErrServerEntryNotFound()));
  EXPECT_TRUE(unreadable.error().Text().starts_with("read server entry \"dir\": "))
      << unreadable.error().Text();

  const std::pair<const char*, const char*> bad[] = {
      {"url: [unclosed", "parse server entry \"bad\": "},
      {"tls: maybe", "parse server entry \"bad\": decoding \"tls\": cannot parse \"maybe\" as a boolean"},
      {"url: a\nurl: b", "parse server entry \"bad\": yaml: line 2: mapping key \"url\" already defined"},
      {"last_login: yesterday", "parse server entry \"bad\": decoding \"last_login\": cannot parse \"yesterday\" as a timestamp"},
      {"- a list", "parse server entry \"bad\": decoding \"(document)\": expected a map, got a list"},
  };
  for (const auto& [yaml, prefix] : bad) {
    SCOPED_TRACE(yaml);
    testing::WriteServerEntry("bad", yaml);
    auto e = LoadServerEntry("bad");
    ASSERT_FALSE(e.ok());
    EXPECT_TRUE(e.error().Text().starts_with(prefix)) << e.error().Text();
  }

  // An entry without url loads: the callers decide what it is worth.
  testing::WriteServerEntry("empty", "");
  EXPECT_TRUE(LoadServerEntry("empty").ok());
}

// A per-server file is read up to the size of a configuration file, 1 MiB;
// one byte more and the entry cannot be read.
TEST_F(LoadServerEntryTest, FileOfAtMostOneMiBIsRead) {
  const std::string head = "url: http://relay.lan:8080\n#";
  const std::string path = (testing::UserConfigDir() / "servers" / "big.yaml").string();
  for (size_t size : {size_t{1} << 20, (size_t{1} << 20) + 1}) {
    SCOPED_TRACE(size);
    testing::WriteServerEntry("big", head + std::string(size - head.size(), 'x'));
    auto e = LoadServerEntry("big");
    if (size == size_t{1} << 20) {
      ASSERT_TRUE(e.ok()) << e.error().Text();
      EXPECT_EQ(e->URL, "http://relay.lan:8080");
    } else {
      ASSERT_FALSE(e.ok());
      EXPECT_FALSE(e.error().Is(ErrServerEntryNotFound()));
      EXPECT_EQ(e.error().Text(),
                "read server entry \"big\": read " + path + ": file too large (over 1048576 bytes)");
    }
  }
}

TEST_F(LoadServerEntryTest, SlugCannotLeaveTheServersDirectory) {
  // A file that a traversing slug would name, if it were not refused first.
  trelm::testing::WriteFile(testing::UserConfigDir() / "secret.yaml", "url: http://x\n");
  for (const char* slug : {"../secret", "..", "./../secret", "/etc/passwd"}) {
    auto e = LoadServerEntry(slug);
    ASSERT_FALSE(e.ok()) << slug;
    EXPECT_TRUE(e.error().Text().starts_with("server slug ")) << e.error().Text();
  }
  std::filesystem::remove(testing::UserConfigDir() / "secret.yaml");
}

TEST(RepairPublicPlaintext, Table) {
  struct Case {
    const char* name;
    const char* url;
    bool tls;
    const char* repaired;  // nullptr: not repaired
  };
  const Case cases[] = {
      {"public IP on the REST port with a path", " HTTP://203.0.113.7:63141/api ", false,
       "https://203.0.113.7"},
      {"public name on the gRPC port", "http://Relay.Example.NET:63142", false,
       "https://relay.example.net"},
      {"public IPv6", "http://[2001:db8::1]:63141", false, "https://[2001:db8::1]"},
      {"other port", "http://203.0.113.7:8080", false, nullptr},
      {"private address", "http://192.168.1.2:63141", false, nullptr},
      {"loopback", "http://127.0.0.1:63141", false, nullptr},
      {"tls already", "http://203.0.113.7:63141", true, nullptr},
      {"https", "https://203.0.113.7:63141", false, nullptr},
      {"empty", "", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerEntry e;
    e.URL = c.url;
    e.TLS = c.tls;
    e.GRPCURL = "x:1";
    e.DisplayName = "kept";
    auto r = repairPublicPlaintextEntry(e);
    if (c.repaired == nullptr) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->URL, c.repaired);
    EXPECT_EQ(r->GRPCURL, "");
    EXPECT_TRUE(r->TLS);
    EXPECT_EQ(r->DisplayName, "kept");
  }
}

TEST(ServerKinds, Derive) {
  const std::pair<const char*, const char*> cases[] = {
      {"localhost:63141", "lan"},
      {"0.0.0.0", "lan"},
      {"http://[::1]:1", "lan"},
      {"203.0.113.7", "lan"},
      {"https://a.managed.example.com", "managed"},
      {"https://managed.example.com", "own_domain"},
      {"printer.local", "own_domain"},
      {"https://relay.example.net", "own_domain"},
      {"http://[::1", ""},
      {"  ", ""},
  };
  for (const auto& [url, kind] : cases) EXPECT_EQ(DeriveServerKind(url).str(), kind) << url;

  ServerEntry e;
  e.URL = "http://10.0.0.5";
  e.Kind = ServerKind("LAN");  // not valid: kinds compare exactly
  EXPECT_FALSE(e.Kind.Valid());
  EXPECT_EQ(e.EffectiveKind(), kServerKindLAN);
  e.URL = "https://relay.example.net";
  EXPECT_EQ(e.EffectiveKind(), kServerKindOwnDomain);
  e.Kind = kServerKindManaged;
  EXPECT_EQ(e.EffectiveKind(), kServerKindManaged);
}

TEST(AuthEntry, Questions) {
  AuthEntry a;
  EXPECT_FALSE(a.HasStoredToken());
  EXPECT_FALSE(a.HasIdentityToFold());
  a.UserEmail = "a@b.c";
  EXPECT_TRUE(a.HasStoredToken());
  EXPECT_TRUE(a.HasIdentityToFold());
  AuthEntry tokens;
  tokens.AccessToken = "t";
  tokens.RefreshToken = "r";
  EXPECT_TRUE(tokens.HasStoredToken());
  EXPECT_FALSE(tokens.HasIdentityToFold());
}

}  // namespace
}  // namespace trelm::config
