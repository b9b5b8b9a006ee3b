// The records of the settings area where the operations do not reach them:
// request bodies read back, records written from their zero values, the
// usage list's nested finiteness check with element indexes, and the
// revision's lower bound on both layout records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::settingsapi {
namespace {

// Each case feeds JSON to RoundTrip for one record type and expects either the record written back
// or the error text. An empty string still counts as present for a required key, and a repeated
// key keeps its last value. Unknown keys and wrong JSON kinds are rejected. A null tab list is
// distinct from an empty one, and a null optional string is an error rather than an absent value.
TEST(Records, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    // A plain function pointer lets each case pick its record type through a RoundTrip
    // instantiation.
    std::string (*run)(std::string_view);
    // Offsets in the error texts count bytes from the start of json. For example, {"enabled": is
    // 11 bytes long, so the sound case's string value sits at offset 11.
    std::string json, want;
  } cases[] = {
      {"level request without level", RoundTrip<SetLogLevelRequest>, "{}", "error: invalid: level (field required)"},
      {"level request, empty level", RoundTrip<SetLogLevelRequest>, R"({"level":""})", R"({"level":""})"},
      {"OS banners request, repeated key: the last wins", RoundTrip<SetOSBannersRequest>,
       R"({"enabled":true,"enabled":false})", R"({"enabled":false})"},
      {"sound request, string for a switch", RoundTrip<SetSoundRequest>, R"({"enabled":"false"})",
       "error: decode SetSoundRequest: callback: decode field \"enabled\": unexpected string at offset 11, want bool"},
      {"telemetry request, unknown key", RoundTrip<SetTelemetryRequest>, R"({"enabled":true,"on":true})",
       "error: decode SetTelemetryRequest: callback: unexpected field \"on\""},
      {"router key request, empty key", RoundTrip<SetRouterKeyRequest>, R"({"api_key":""})", R"({"api_key":""})"},
      {"router key request, key not a string", RoundTrip<SetRouterKeyRequest>, R"({"api_key":1})",
       "error: decode SetRouterKeyRequest: callback: decode field \"api_key\": unexpected number at offset 11, want "
       "string"},
      {"router key request without key", RoundTrip<SetRouterKeyRequest>, "{}",
       "error: invalid: api_key (field required)"},
      {"usage record without engine and model", RoundTrip<UsageRecord>,
       R"({"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"","cost_usd":1.5,"created_at":0,"id":"",)"
       R"("input_tokens":0,"output_tokens":0,"status":"","total_tokens":99})",
       R"({"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"","cost_usd":1.5,"created_at":0,"id":"",)"
       R"("input_tokens":0,"output_tokens":0,"status":"","total_tokens":99})"},
      {"usage record, integer cost", RoundTrip<UsageRecord>,
       R"({"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"","cost_usd":-0,"created_at":0,"id":"",)"
       R"("input_tokens":0,"output_tokens":0,"status":"","total_tokens":0})",
       R"({"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"","cost_usd":-0,"created_at":0,"id":"",)"
       R"("input_tokens":0,"output_tokens":0,"status":"","total_tokens":0})"},
      {"usage record, null engine", RoundTrip<UsageRecord>, R"({"engine":null})",
       "error: decode UsageRecord: callback: decode field \"engine\": unexpected null at offset 10, want string"},
      {"usage record, fractional token count", RoundTrip<UsageRecord>, R"({"input_tokens":1.0})",
       "error: decode UsageRecord: callback: decode field \"input_tokens\": number 1.0 at offset 16 is not an "
       "integer"},
      {"tab without keys", RoundTrip<WorkspaceLayoutTab>, "{}",
       "error: invalid: machine_id (field required), session_selector (field required)"},
      {"pane, null tabs", RoundTrip<WorkspaceLayoutPane>, R"({"tabs":null})", R"({"tabs":null})"},
      {"pane, empty tabs", RoundTrip<WorkspaceLayoutPane>, R"({"tabs":[]})", R"({"tabs":[]})"},
      {"pane, null active tab", RoundTrip<WorkspaceLayoutPane>, R"({"active_id":null,"tabs":[]})",
       "error: decode WorkspaceLayoutPane: callback: decode field \"active_id\": unexpected null at offset 13, want "
       "string"},
      {"pane, tabs not a list", RoundTrip<WorkspaceLayoutPane>, R"({"tabs":{}})",
       "error: decode WorkspaceLayoutPane: callback: decode field \"tabs\": unexpected object at offset 8, want "
       "array"},
      {"document, empty direction, negative focus", RoundTrip<WorkspaceLayoutDocument>,
       R"({"panes":[],"focused":-1,"direction":""})", R"({"direction":"","focused":-1,"panes":[]})"},
      {"write request read back", RoundTrip<WorkspaceLayoutWriteRequest>,
       R"({"revision":3,"layout":{"focused":0,"panes":null}})",
       R"({"layout":{"focused":0,"panes":null},"revision":3})"},
      {"write request, time stamp is the view's only", RoundTrip<WorkspaceLayoutWriteRequest>,
       R"({"layout":{"focused":0,"panes":null},"revision":3,"updated_at":1})",
       "error: decode WorkspaceLayoutWriteRequest: callback: unexpected field \"updated_at\""},
      {"view without time stamp", RoundTrip<WorkspaceLayoutView>,
       R"({"layout":{"focused":0,"panes":null},"revision":0})",
       R"({"layout":{"focused":0,"panes":null},"revision":0})"},
  };
  // Written output sorts keys alphabetically whatever the input order, as the document case shows:
  // panes, focused, direction in, direction, focused, panes out.
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

// A default-built record writes each required key with its zero value: an empty string, false, 0,
// or null for an absent list. It leaves out optional keys such as the usage record's engine and
// model or the view's updated_at.
TEST(Records, ZeroValuesWriteEveryRequiredKeyAndNoOptionalOne) {
  EXPECT_EQ(SetLogLevelRequest{}.MarshalJSON(), R"({"level":""})");
  EXPECT_EQ(SetOSBannersRequest{}.MarshalJSON(), R"({"enabled":false})");
  EXPECT_EQ(SetRouterKeyRequest{}.MarshalJSON(), R"({"api_key":""})");
  EXPECT_EQ(RouterKeyStatusResponse{}.MarshalJSON(), R"({"configured":false})");
  EXPECT_EQ(UsageResponse{}.MarshalJSON(), R"({"rows":null})");
  EXPECT_EQ(UsageRecord{}.MarshalJSON(),
            R"({"cache_read_tokens":0,"cache_write_tokens":0,"cost_source":"","cost_usd":0,"created_at":0,"id":"",)"
            R"("input_tokens":0,"output_tokens":0,"status":"","total_tokens":0})");
  EXPECT_EQ(WorkspaceLayoutPane{}.MarshalJSON(), R"({"tabs":null})");
  EXPECT_EQ(WorkspaceLayoutView{}.MarshalJSON(), R"({"layout":{"focused":0,"panes":null},"revision":0})");
  EXPECT_EQ(WorkspaceLayoutWriteRequest{}.MarshalJSON(), R"({"layout":{"focused":0,"panes":null},"revision":0})");
}

// A usage record left default except for its cost, so any validation failure can only come from
// cost_usd.
UsageRecord Costing(double cost) {
  UsageRecord r;
  r.CostUsd = cost;
  return r;
}

// Every record of the list is checked, each failing one named by its index.
TEST(Records, UsageCostsMustBeFinite) {
  // NaN and both infinities must fail. The largest finite double, its negation, negative zero and
  // the smallest denormal must all pass.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  // emplace runs before the loop, so even an empty cost list gives a present but empty Rows. The
  // default UsageResponse instead has Rows absent; both must pass validation.
  auto rows = [](std::vector<double> costs) {
    UsageResponse r;
    r.Rows.emplace();
    for (double c : costs) r.Rows->push_back(Costing(c));
    return r;
  };
  struct Case {
    const char* name;
    UsageResponse response;
    std::string want;  // empty: passes
  } cases[] = {
      {"absent list", UsageResponse{}, ""},
      {"empty list", rows({}), ""},
      {"finite extremes", rows({0, -0.0, kMax, -kMax, std::numeric_limits<double>::denorm_min()}), ""},
      {"second and fifth not a number", rows({0.5, kNaN, 1, 2, kNaN}),
       "invalid: rows (invalid: [1] (invalid: cost_usd (float: value NaN is not a number)), [4] (invalid: cost_usd "
       "(float: value NaN is not a number)))"},
      {"infinities", rows({kInf, 1, -kInf}),
       "invalid: rows (invalid: [0] (invalid: cost_usd (float: value +Inf is infinite)), [2] (invalid: cost_usd "
       "(float: value -Inf is infinite)))"},
  };
  // A null error means the response passed. Otherwise the text names each failing record by its
  // zero-based index: costs {0.5, NaN, 1, 2, NaN} fail at [1] and [4], each with its own nested
  // cost_usd message, and the passing records are not listed.
  for (const auto& c : cases) {
    const rt::Error e = c.response.Validate();
    EXPECT_EQ(e ? e.Text() : "", c.want) << c.name;
  }
  // A lone record validated directly reports the same cost_usd message, without the rows and index
  // wrapping.
  EXPECT_EQ(Costing(kNaN).Validate().Text(), "invalid: cost_usd (float: value NaN is not a number)");
}

// The lower bound is 0 inclusive and holds alike for the write request and the view. The int64
// extremes show that the whole range is checked and that the minimum is printed in full in the
// message.
TEST(Records, RevisionHasALowerBound) {
  struct Case {
    int64_t revision;
    std::string want;  // empty: passes
  } cases[] = {
      {0, ""},
      {std::numeric_limits<int64_t>::max(), ""},
      {-1, "invalid: revision (int: value -1 less than 0)"},
      {-5, "invalid: revision (int: value -5 less than 0)"},
      {std::numeric_limits<int64_t>::min(), "invalid: revision (int: value -9223372036854775808 less than 0)"},
  };
  for (const auto& c : cases) {
    WorkspaceLayoutWriteRequest req;
    req.SetRevision(c.revision);
    const rt::Error e = req.Validate();
    EXPECT_EQ(e ? e.Text() : "", c.want) << c.revision;
    // The view gets the same revision and must give exactly the same text as the write request.
    WorkspaceLayoutView view;
    view.SetRevision(c.revision);
    const rt::Error v = view.Validate();
    EXPECT_EQ(v ? v.Text() : "", c.want) << c.revision;
  }
}

}  // namespace
}  // namespace trelm::generated::settingsapi
