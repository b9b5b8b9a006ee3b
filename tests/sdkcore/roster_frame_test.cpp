// The list-machines answer written straight from the records must be the
// very bytes of the contract message built by mapRoster and encoded by
// protobuf, for every shape of roster.
#include "internal/sdkcore/roster_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "bench/roster.h"
#include "internal/sdkcore/dispatch.h"
#include "internal/sdkcore/http_relay.h"
#include "support/fake_http.h"

namespace trelm::sdkcore {
namespace {

generated::MachineListSnapshot FromJSON(std::string_view json) {
  generated::MachineListSnapshot snap;
  rt::Error err = snap.UnmarshalJSON(json);
  EXPECT_FALSE(err) << err.Text();
  return snap;
}

// A machine with every field set, its numbers at the edges of their encoding.
generated::MachineListItem Edges(int64_t n, float f) {
  generated::MachineListItem m;
  m.MachineID = "m";
  m.Unread = n;
  m.LastMessageFailed.SetTo(false);
  m.Os.SetTo("");
  m.CPUPercent.SetTo(f);
  m.MemoryPercent.SetTo(-f);
  m.DiskPercent.SetTo(0.0f);
  m.MemoryTotalBytes.SetTo(n);
  m.DiskTotalBytes.SetTo(~n);  // the other sign, without overflow at the edges
  m.UptimeSeconds.SetTo(0);
  m.Virtual.SetTo(true);
  m.OfflineReason.SetTo("not carried");
  m.PinUnenforced.SetTo(true);
  return m;
}

struct Case {
  const char* name;
  uint64_t id;
  generated::MachineListSnapshot snap;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"null machines, zero values", 1, FromJSON(R"({"epoch":"","machines":null,"sequence":0})")});
  cases.push_back({"empty list", 2, FromJSON(R"({"epoch":"e","machines":[],"sequence":-1})")});
  cases.push_back({"fifty machines", 3, FromJSON(bench::RosterJSON(50))});
  cases.push_back({"plain keys only, unicode text", 127,
                   FromJSON(R"({"epoch":"é","machines":[{"connected":false,"display_name":"Ünïcode \ud83d\ude00",)"
                            R"("fleet_id":"","last_seen_at":"","machine_id":"","portable_name":"",)"
                            R"("requires_pin":true,"unread":0}],"sequence":9223372036854775807})")});
  {
    Case c{"numbers at the edges", std::numeric_limits<uint64_t>::max(), {}};
    c.snap.Epoch = std::string(300, 'e');  // a two-byte length
    c.snap.Sequence = std::numeric_limits<int64_t>::min();
    c.snap.Machines.emplace();
    c.snap.Machines->push_back(Edges(-1, -0.0f));
    c.snap.Machines->push_back(Edges(std::numeric_limits<int64_t>::max(), std::nanf("")));
    c.snap.Machines->push_back(Edges(128, std::numeric_limits<float>::infinity()));
    c.snap.Machines->push_back(Edges(std::numeric_limits<int64_t>::min(), std::numeric_limits<float>::denorm_min()));
    cases.push_back(std::move(c));
  }
  {
    // Texts are copied in size classes: every length across their edges.
    Case c{"texts of every length up to 70", 8, {}};
    c.snap.Machines.emplace();
    for (size_t n = 0; n <= 70; ++n) {
      generated::MachineListItem m;
      for (size_t i = 0; i < n; ++i) m.DisplayName.push_back(static_cast<char>('a' + i % 26));
      m.Os.SetTo(m.DisplayName);
      c.snap.Machines->push_back(std::move(m));
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"an item past 16 KiB", 16384, {}};
    c.snap.Machines.emplace(1);
    c.snap.Machines->front().DisplayName = std::string(20000, 'd');
    c.snap.Machines->front().Presence.SetTo(std::string(128, 'p'));
    cases.push_back(std::move(c));
  }
  {
    Case c{"a roster past the kept frame buffer", 5, FromJSON(bench::RosterJSON(600))};
    cases.push_back(std::move(c));
  }
  {
    // The frame moves out of the kept buffer at its first item, with no
    // items before it to project the rest from.
    Case c{"a first item past the kept frame buffer", 6, {}};
    c.snap.Machines.emplace(2);
    c.snap.Machines->front().DisplayName = std::string(300 * 1024, 'd');
    c.snap.Machines->back().MachineID = "m";
    cases.push_back(std::move(c));
  }
  {
    // Small items project a small frame; the large ones after them make it
    // grow again, more than once.
    Case c{"items that outgrow the projection", 7, FromJSON(bench::RosterJSON(600))};
    for (int i = 0; i < 6; ++i) {
      c.snap.Machines->emplace_back();
      c.snap.Machines->back().PortableName = std::string(200 * 1024, static_cast<char>('a' + i));
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(RosterFrame, SameBytesAsTheEncodedContractMessage) {
  for (Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    corev2::Envelope env;
    env.set_id(c.id);
    env.set_kind(corev2::Envelope::KIND_RESPONSE);
    *env.mutable_machine_roster_snapshot() = mapRoster(c.snap);
    auto want = encodeEnvelope(env);
    ASSERT_TRUE(want.ok());
    const std::string expected(want->bytes());

    auto got = encodeRosterFrame(c.id, c.snap);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(got->bytes()), expected);

    corev2::Envelope back;
    ASSERT_FALSE(decodeFrame(got->bytes(), back));
    EXPECT_EQ(back.machine_roster_snapshot().machines_size(),
              c.snap.Machines ? static_cast<int>(c.snap.Machines->size()) : 0);
  }
}

// Each roster read on a thread goes into the records of the one before
// (their texts keep their memory): nothing of an earlier roster may show in a
// later answer, whatever the shapes, also after a roster that failed.
TEST(RosterFrame, EachAnswerCarriesOnlyItsOwnRoster) {
  const std::string bare = R"({"epoch":"b","machines":[)"
                           R"({"connected":false,"display_name":"x","fleet_id":"f","last_seen_at":"t","machine_id":"m1","portable_name":"p","requires_pin":false,"unread":0},)"
                           R"({"connected":true,"display_name":"","fleet_id":"","last_seen_at":"","machine_id":"m2","portable_name":"","requires_pin":true,"unread":3}],"sequence":2})";
  const std::string failing = R"({"epoch":"x","machines":[)"
                              R"({"connected":false,"display_name":"x","fleet_id":"f","last_seen_at":"t","machine_id":"m1","portable_name":"p","requires_pin":false,"unread":0},)"
                              R"({"connected":"no"}],"sequence":3})";
  const struct {
    const char* name;
    std::string body;
    bool fails;
  } rosters[] = {
      {"every field on half the machines", bench::RosterJSON(40), false},
      {"only the required fields", bare, false},
      {"more machines than before", bench::RosterJSON(60), false},
      {"a machine that fails", failing, true},
      {"after the failure", bench::RosterJSON(5), false},
      {"null list", R"({"epoch":"n","machines":null,"sequence":4})", false},
      {"after the null list", bench::RosterJSON(7), false},
      {"only the required fields again", bare, false},
  };
  size_t next = 0;
  auto doer = std::make_shared<trelm::testing::FakeDoer>([&](const rt::Context&, const rt::Request&) {
    return rt::Result<rt::Response>(trelm::testing::MakeResponse(200, "application/json", rosters[next].body));
  });
  auto relay = NewHTTPRelay("http://127.0.0.1:9", "token", doer);
  ASSERT_TRUE(relay.ok()) << relay.error().Text();
  Service svc = NewService(*relay);
  for (next = 0; next < std::size(rosters); ++next) {
    SCOPED_TRACE(rosters[next].name);
    std::vector<corev2::Envelope> sent;
    const Send send = [&sent](const corev2::Envelope& env) {
      sent.push_back(env);
      return rt::Error();
    };
    corev2::Envelope req;
    req.set_id(next + 1);
    req.set_kind(corev2::Envelope::KIND_REQUEST);
    req.mutable_list_machines_req();
    ASSERT_FALSE(svc.Handle(rt::Context::Background(), &req, send));
    ASSERT_EQ(sent.size(), 1u);
    if (rosters[next].fails) {
      EXPECT_EQ(sent[0].kind(), corev2::Envelope::KIND_ERROR);
      continue;
    }
    ASSERT_EQ(sent[0].kind(), corev2::Envelope::KIND_RESPONSE);
    // Read afresh on a thread of its own, which has no records to reuse.
    std::string want;
    std::thread([&] { want = mapRoster(FromJSON(rosters[next].body)).SerializeAsString(); }).join();
    EXPECT_EQ(sent[0].machine_roster_snapshot().SerializeAsString(), want);
  }
}

}  // namespace
}  // namespace trelm::sdkcore
