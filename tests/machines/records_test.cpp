// The records of the machines area: how they read and write their JSON where
// the area's shapes matter (required nullable lists, an optional nullable
// list of numbers, optional keys, a kind that keeps texts outside its list),
// and the checks of the information, environment and folder records with
// their nested failure texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::machapi {
namespace {

using apitest::RoundTrip;

TEST(Records, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    std::string (*run)(std::string_view);
    std::string json, want;
  } cases[] = {
      {"info, both lists null", RoundTrip<MachineInfoView>, R"({"network_interfaces":null,"disks":null,"collected_at":"t"})",
       R"({"collected_at":"t","disks":null,"network_interfaces":null})"},
      {"info, both lists empty", RoundTrip<MachineInfoView>, R"({"collected_at":"t","disks":[],"network_interfaces":[]})",
       R"({"collected_at":"t","disks":[],"network_interfaces":[]})"},
      {"info without its lists", RoundTrip<MachineInfoView>, R"({"collected_at":"t"})",
       "error: invalid: disks (field required), network_interfaces (field required)"},
      {"info, empty", RoundTrip<MachineInfoView>, "{}",
       "error: invalid: collected_at (field required), disks (field required), network_interfaces (field required)"},
      {"info, null load average", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","disks":null,"load_average":null,"network_interfaces":null})",
       R"({"collected_at":"t","disks":null,"load_average":null,"network_interfaces":null})"},
      {"info, load average kept in order", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","disks":null,"load_average":[0.5,1.25,2],"network_interfaces":null})",
       R"({"collected_at":"t","disks":null,"load_average":[0.5,1.25,2],"network_interfaces":null})"},
      {"info, empty load average", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","disks":null,"load_average":[],"network_interfaces":null})",
       R"({"collected_at":"t","disks":null,"load_average":[],"network_interfaces":null})"},
      {"info, load average not a list", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","disks":null,"load_average":1,"network_interfaces":null})",
       "error: decode MachineInfoView: callback: decode field \"load_average\": unexpected number at offset 48, want "
       "array"},
      {"info, every optional key", RoundTrip<MachineInfoView>,
       R"({"uptime_seconds":1,"swap_used_bytes":2,"swap_total_bytes":3,"platform_version":"14","platform":"darwin",)"
       R"("os":"macos","network_interfaces":[{"name":"lo0","addresses":["127.0.0.1","::1"]}],"memory_used_bytes":4,)"
       R"("memory_total_bytes":5,"memory_available_bytes":6,"kernel_version":"k","hostname":"h",)"
       R"("disks":[{"used_percent":1.5,"used_bytes":7,"total_bytes":8,"mount":"/","free_bytes":9,"filesystem":"apfs"}],)"
       R"("cpu_model":"M","cpu_cores":10,"collected_at":"t","boot_time":11,"architecture":"arm64"})",
       R"({"architecture":"arm64","boot_time":11,"collected_at":"t","cpu_cores":10,"cpu_model":"M",)"
       R"("disks":[{"filesystem":"apfs","free_bytes":9,"mount":"/","total_bytes":8,"used_bytes":7,"used_percent":1.5}],)"
       R"("hostname":"h","kernel_version":"k","memory_available_bytes":6,"memory_total_bytes":5,"memory_used_bytes":4,)"
       R"("network_interfaces":[{"addresses":["127.0.0.1","::1"],"name":"lo0"}],"os":"macos","platform":"darwin",)"
       R"("platform_version":"14","swap_total_bytes":3,"swap_used_bytes":2,"uptime_seconds":1})"},
      {"info, a key it does not have", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","disks":null,"gpu":"x","network_interfaces":null})",
       "error: decode MachineInfoView: callback: unexpected field \"gpu\""},
      {"info, cores beyond 32 bits", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","cpu_cores":2147483648,"disks":null,"network_interfaces":null})",
       "error: decode MachineInfoView: callback: decode field \"cpu_cores\": int32 value 2147483648 out "
       "of range"},
      {"info, a later list replaces the earlier one", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","disks":[{"mount":"/"}],"disks":[],"network_interfaces":null})",
       R"({"collected_at":"t","disks":[],"network_interfaces":null})"},
      {"info, a disk without mount", RoundTrip<MachineInfoView>,
       R"({"collected_at":"t","disks":[{"filesystem":"apfs"}],"network_interfaces":null})",
       "error: decode MachineInfoView: callback: decode field \"disks\": callback: invalid: mount (field required)"},
      {"disk, mount and percentage only", RoundTrip<MachineDiskView>, R"({"used_percent":12.5,"mount":"/"})",
       R"({"mount":"/","used_percent":12.5})"},
      {"disk, negative count read as it comes", RoundTrip<MachineDiskView>, R"({"mount":"/","free_bytes":-1})",
       R"({"free_bytes":-1,"mount":"/"})"},
      {"disk, null filesystem", RoundTrip<MachineDiskView>, R"({"filesystem":null,"mount":"/"})",
       "error: decode MachineDiskView: callback: decode field \"filesystem\": unexpected null at offset 14, want "
       "string"},
      {"interface without keys", RoundTrip<MachineNetworkInterface>, "{}",
       "error: invalid: addresses (field required), name (field required)"},
      {"interface, an address that is no text", RoundTrip<MachineNetworkInterface>, R"({"addresses":[1],"name":"n"})",
       "error: decode MachineNetworkInterface: callback: decode field \"addresses\": callback: unexpected number at "
       "offset 14, want string"},
      {"environment, empty", RoundTrip<MachineEnvironmentView>, "{}",
       "error: invalid: collected_at (field required), home (field required), machine_id (field required), "
       "path_separator (field required), schema_version (field required), suggested_directories (field required)"},
      {"environment, version 2 and a kind outside the list are read", RoundTrip<MachineEnvironmentView>,
       R"({"suggested_directories":[{"path":"","kind":"music"}],"schema_version":2,"recommended_path":"",)"
       R"("path_separator":"\\","machine_id":"","home":"","collected_at":""})",
       R"({"collected_at":"","home":"","machine_id":"","path_separator":"\\","recommended_path":"",)"
       R"("schema_version":2,"suggested_directories":[{"kind":"music","path":""}]})"},
      {"environment, null schema version", RoundTrip<MachineEnvironmentView>,
       R"({"collected_at":"","home":"","machine_id":"","path_separator":"","schema_version":null,)"
       R"("suggested_directories":null})",
       "error: decode MachineEnvironmentView: callback: decode field \"schema_version\": unexpected null at offset "
       "82, want number"},
      {"suggestion, numeric kind", RoundTrip<MachineDirectorySuggestionView>, R"({"kind":1,"path":"/p"})",
       "error: decode MachineDirectorySuggestionView: callback: decode field \"kind\": unexpected number at offset 8, "
       "want string"},
      {"suggestion without keys", RoundTrip<MachineDirectorySuggestionView>, "{}",
       "error: invalid: kind (field required), path (field required)"},
      {"reveal body, empty path", RoundTrip<MachineFolderRevealBody>, R"({"path":""})", R"({"path":""})"},
      {"sessions, null", RoundTrip<MachinesSessionsOKApplicationJSON>, "null", "null"},
      {"sessions, empty", RoundTrip<MachinesSessionsOKApplicationJSON>, "[]", "[]"},
      {"session, required keys only", RoundTrip<MachineSessionView>,
       R"({"updated_at":-3,"selector":"s","message_count":0})", R"({"message_count":0,"selector":"s","updated_at":-3})"},
      {"session without counts", RoundTrip<MachineSessionView>, R"({"selector":"s"})",
       "error: invalid: message_count (field required), updated_at (field required)"},
      {"active session, empty", RoundTrip<ActiveSession>, "{}",
       "error: invalid: agent_session_id (field required), connected (field required), machine_id (field required)"},
      {"chat count, fractional", RoundTrip<MachineDeleteCountResponse>, R"({"chat_count":1.0,"machine_id":"m"})",
       "error: decode MachineDeleteCountResponse: callback: decode field \"chat_count\": number 1.0 at offset 14 is "
       "not an integer"},
      {"terminal list, empty", RoundTrip<PTYSessions>, "{}",
       "error: invalid: max (field required), sessions (field required)"},
      {"terminal list, empty sessions", RoundTrip<PTYSessions>, R"({"sessions":[],"max":0})",
       R"({"max":0,"sessions":[]})"},
      {"terminal, a key it does not have", RoundTrip<PTYSession>, R"({"pty_id":"p","id":"x"})",
       "error: decode PTYSession: callback: unexpected field \"id\""},
      {"terminal, textual creation time", RoundTrip<PTYSession>, R"({"created_at":"1","pty_id":"p"})",
       "error: decode PTYSession: callback: decode field \"created_at\": unexpected string at offset 14, want number"},
      {"terminal request, empty", RoundTrip<PtyOpenRequest>, "{}", "{}"},
      {"terminal request, empty directory", RoundTrip<PtyOpenRequest>, R"({"working_dir":""})",
       R"({"working_dir":""})"},
      {"terminal close, no keys", RoundTrip<PtyCloseResponse>, "{}", "error: invalid: closed (field required)"},
      {"a record read from null", RoundTrip<PtyCloseResponse>, "null",
       "error: decode PtyCloseResponse: unexpected null at offset 0, want object"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

MachineDiskView Disk(std::function<void(MachineDiskView&)> fill) {
  MachineDiskView d;
  d.SetMount("/");
  fill(d);
  return d;
}

TEST(MachineInfoView, Validate) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(MachineInfoView&)> fill;
    std::string want;
  } cases[] = {
      {"nothing set", [](auto&) {}, ""},
      {"negative boot time and cores, used above total",
       [](auto& v) {
         v.SetBootTime(OptInt64(-1));
         v.SetCPUCores(OptInt32(-4));
         v.SetMemoryUsedBytes(OptInt64(9));
         v.SetMemoryTotalBytes(OptInt64(1));
       },
       ""},
      {"zero counts", [](auto& v) { v.SetUptimeSeconds(OptInt64(0)); }, ""},
      {"every counter negative, in field order",
       [](auto& v) {
         for (auto* f : {&v.UptimeSeconds, &v.SwapUsedBytes, &v.SwapTotalBytes, &v.MemoryUsedBytes,
                         &v.MemoryTotalBytes, &v.MemoryAvailableBytes})
           f->SetTo(-1);
       },
       "invalid: memory_available_bytes (int: value -1 less than 0), memory_total_bytes (int: value -1 less than 0), "
       "memory_used_bytes (int: value -1 less than 0), swap_total_bytes (int: value -1 less than 0), swap_used_bytes "
       "(int: value -1 less than 0), uptime_seconds (int: value -1 less than 0)"},
      {"null load average", [](auto& v) { v.LoadAverage.SetToNull(); }, ""},
      {"empty load average", [](auto& v) { v.LoadAverage.SetTo({}); }, ""},
      {"load average set without a list",
       [](auto& v) {
         v.LoadAverage.Set = true;
         v.LoadAverage.Null = false;
       },
       "invalid: load_average (nil is invalid value)"},
      {"load averages that are no numbers", [&](auto& v) { v.LoadAverage.SetTo({1, kNaN, -kInf}); },
       "invalid: load_average (invalid: [1] (float: value NaN is not a number), [2] (float: value -Inf is "
       "infinite))"},
      {"a disk percentage beyond 100 and below 0",
       [](auto& v) {
         v.SetDisks(std::vector<MachineDiskView>{Disk([](auto& d) { d.SetUsedPercent(OptFloat64(250)); }),
                                                 Disk([](auto& d) { d.SetUsedPercent(OptFloat64(-3)); })});
       },
       ""},
      {"disks fail by index, in field order inside",
       [&](auto& v) {
         v.SetDisks(std::vector<MachineDiskView>{
             Disk([](auto&) {}),
             Disk([&](auto& d) {
               d.SetUsedPercent(OptFloat64(kInf));
               d.SetUsedBytes(OptInt64(-1));
               d.SetTotalBytes(OptInt64(-2));
               d.SetFreeBytes(OptInt64(-5));
             }),
             Disk([&](auto& d) { d.SetUsedPercent(OptFloat64(kNaN)); })});
         v.SetUptimeSeconds(OptInt64(-1));
       },
       "invalid: disks (invalid: [1] (invalid: free_bytes (int: value -5 less than 0), total_bytes (int: value -2 "
       "less than 0), used_bytes (int: value -1 less than 0), used_percent (float: value +Inf is infinite)), [2] "
       "(invalid: used_percent (float: value NaN is not a number))), uptime_seconds (int: value -1 less than 0)"},
      {"interfaces are not checked",
       [](auto& v) { v.SetNetworkInterfaces(std::vector<MachineNetworkInterface>{MachineNetworkInterface{}}); }, ""},
  };
  for (const auto& c : cases) {
    MachineInfoView v;
    v.SetCollectedAt("t");
    c.fill(v);
    EXPECT_EQ(v.Validate().Text(), c.want) << c.name;
  }
}

MachineDirectorySuggestionView Suggestion(std::string kind, std::string path) {
  MachineDirectorySuggestionView s;
  s.SetKind(MachineDirectorySuggestionViewKind(std::move(kind)));
  s.SetPath(std::move(path));
  return s;
}

TEST(MachineEnvironmentView, Validate) {
  const std::vector<MachineDirectorySuggestionView> sixteen(16, Suggestion("projects", "/p"));
  std::vector<MachineDirectorySuggestionView> seventeen = sixteen;
  seventeen.push_back(Suggestion("music", ""));
  struct Case {
    const char* name;
    std::function<void(MachineEnvironmentView&)> fill;
    std::string want;
  } cases[] = {
      {"shortest home, no suggestions", [](auto&) {}, ""},
      {"home of 4096 characters", [](auto& v) { v.SetHome(Repeat("h", 4096)); }, ""},
      {"home of 4096 two-byte characters", [](auto& v) { v.SetHome(Repeat("\xC3\xA9", 4096)); }, ""},
      {"home of 4097 characters", [](auto& v) { v.SetHome(Repeat("h", 4097)); },
       "invalid: home (string: len 4097 greater than maximum 4096)"},
      {"home of 4095 characters and two invalid bytes", [](auto& v) { v.SetHome(Repeat("h", 4095) + "\xFF\xFE"); },
       "invalid: home (string: len 4097 greater than maximum 4096)"},
      {"empty home and version 2",
       [](auto& v) {
         v.SetHome("");
         v.SetSchemaVersion(2);
       },
       "invalid: home (string: len 0 less than minimum 1), schema_version (int: value 2 greater than 1)"},
      {"version 0", [](auto& v) { v.SetSchemaVersion(0); }, "invalid: schema_version (int: value 0 less than 1)"},
      {"empty recommended path", [](auto& v) { v.SetRecommendedPath(OptString("")); }, ""},
      {"recommended path of 4097 characters", [](auto& v) { v.SetRecommendedPath(OptString(Repeat("r", 4097))); },
       "invalid: recommended_path (string: len 4097 greater than maximum 4096)"},
      {"empty suggestion list", [](auto& v) { v.SetSuggestedDirectories(std::vector<MachineDirectorySuggestionView>{}); },
       ""},
      {"sixteen suggestions", [&](auto& v) { v.SetSuggestedDirectories(sixteen); }, ""},
      {"seventeen suggestions: the count alone, elements unchecked",
       [&](auto& v) { v.SetSuggestedDirectories(seventeen); },
       "invalid: suggested_directories (array: len 17 greater than maximum 16)"},
      {"suggestions failing by index",
       [](auto& v) {
         v.SetSuggestedDirectories(std::vector<MachineDirectorySuggestionView>{
             Suggestion("downloads", Repeat("p", 4096)), Suggestion("Projects", "/p"), Suggestion("", ""),
             Suggestion("src", Repeat("p", 4097))});
       },
       "invalid: suggested_directories (invalid: [1] (invalid: kind (invalid value: Projects)), [2] (invalid: kind "
       "(invalid value: ), path (string: len 0 less than minimum 1)), [3] (invalid: path (string: len 4097 greater "
       "than maximum 4096)))"},
  };
  for (const auto& c : cases) {
    MachineEnvironmentView v;
    v.SetHome("/");
    v.SetSchemaVersion(1);
    c.fill(v);
    EXPECT_EQ(v.Validate().Text(), c.want) << c.name;
  }
}

TEST(MachineFolderRevealBody, Validate) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"", ""},
      {Repeat("d", 4096), ""},
      {Repeat("d", 4097), "invalid: path (string: len 4097 greater than maximum 4096)"},
  };
  for (const auto& c : cases) {
    MachineFolderRevealBody b;
    b.SetPath(c.path);
    EXPECT_EQ(b.Validate().Text(), c.want) << c.path.size();
  }
}

// The ten kinds in their order, each valid; texts outside them are kept by
// decoding (Records) and refused by the environment's check.
TEST(MachineDirectorySuggestionViewKind, ListsTheTenKinds) {
  std::vector<std::string> texts;
  for (const auto& v : MachineDirectorySuggestionViewKind::AllValues()) {
    EXPECT_FALSE(v.Validate()) << v.Value;
    texts.push_back(v.Value);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"projects", "developer", "workspace", "work", "code", "src", "repos",
                                             "desktop", "documents", "downloads"}));
  MachineDirectorySuggestionViewKind kind = MachineDirectorySuggestionViewKindWork;
  EXPECT_EQ(kind.UnmarshalText("Src").Text(), "invalid value: \"Src\"");
  EXPECT_EQ(kind, MachineDirectorySuggestionViewKindWork);
}

}  // namespace
}  // namespace trelm::generated::machapi
