/*
 * Builds the table of fleet-area operation cases that the area's tests share. Each entry holds the
 * method's names, its HTTP verb, the escaped path the client should request, a flag, the exact
 * JSON body expected on the wire (or none for calls without a body), and a lambda that calls the
 * client and turns the result into text with Describe. Small builders fill each request with some
 * options set, including machine PINs that contain kSecretMark so secret checks can look for it.
 * The table is built once, on first use, and returned by reference.
 */
#include "harness.h"

namespace trelm::generated::fleetapi {
namespace {

// MaxResults is set to zero and IncludeHidden to false, and the expected body still carries both,
// so an explicitly set zero or false is written rather than dropped. Only the PIN holds
// kSecretMark.
FleetFileSearchRequest FleetSearch() {
  FleetFileSearchRequest r;
  r.IncludeHidden = OptBool(false);
  r.MachineIds.SetTo({"m-1", "m 2"});
  r.MachinePins = OptFleetFileSearchRequestMachinePins(FleetFileSearchRequestMachinePins{{"m-1", "pin-S3CRET-1"}});
  r.MaxResults = OptInt64(0);
  r.Pattern = "*.md";
  return r;
}

// ExcludePaths is set to null, so the body must contain "exclude_paths":null instead of leaving
// the key out. The space in Path is written unescaped inside the JSON string.
FileSearchRequest MachineSearch() {
  FileSearchRequest r;
  r.ExcludePaths.SetToNull();
  r.MaxDepth = OptInt32(3);
  r.Path = OptString("/Users/a b");
  r.Pattern = "notes";
  r.SearchContent = OptBool(true);
  return r;
}

// The second PIN is an empty string and Sources is an empty list, and the expected body keeps
// both. The quotes in Query appear as \"prod\" in the body.
SessionSearchRequest SessionSearch() {
  SessionSearchRequest r;
  r.Cursor = OptString("c-2");
  r.MachinePins = OptSessionSearchRequestMachinePins(SessionSearchRequestMachinePins{{"m-1", "pin-S3CRET-2"}, {"m-2", ""}});
  r.Query = "deploy \"prod\"";
  r.Sources.SetTo({});
  return r;
}

// Only the deadline is set; 2500 lies inside the 100 to 10000 range that the records tests check.
PubsubRoundTripRequest Roundtrip() {
  PubsubRoundTripRequest r;
  r.DeadlineMs = OptInt64(2500);
  return r;
}

}  // namespace

// The function-local static is initialised once, and C++11 makes that initialisation thread-safe,
// so every caller shares one table that lives for the rest of the program.
const std::vector<OperationCase>& Operations() {
  using Ctx = const rt::Context&;
  // The expected paths show how path parameters are escaped: "a/b c" becomes a%2Fb%20c, "100%"
  // becomes 100%25, and the two UTF-8 bytes of é become %C3%A9, while ':', '=' and '+' in
  // "a:b=c+d" stay as they are.
  static const std::vector<OperationCase> ops = {
      {"AdminFleetFileSearch", "admin_fleet_file_search", "POST", "/api/admin/fleet/file-search", true,
       R"({"include_hidden":false,"machine_ids":["m-1","m 2"],"machine_pins":{"m-1":"pin-S3CRET-1"},)"
       R"("max_results":0,"pattern":"*.md"})",
       [](const Client& c, Ctx ctx) { return Describe(c.AdminFleetFileSearch(ctx, FleetSearch())); }},
      {"AdminMachineFileSearch", "admin_machine_file_search", "POST", "/api/admin/machines/a%2Fb%20c/file-search",
       true, R"({"exclude_paths":null,"max_depth":3,"path":"/Users/a b","pattern":"notes","search_content":true})",
       [](const Client& c, Ctx ctx) { return Describe(c.AdminMachineFileSearch(ctx, MachineSearch(), {"a/b c"})); }},
      {"AdminSessionSearch", "admin_session_search", "POST", "/api/admin/session-search", true,
       R"({"cursor":"c-2","machine_pins":{"m-1":"pin-S3CRET-2","m-2":""},"query":"deploy \"prod\"","sources":[]})",
       [](const Client& c, Ctx ctx) { return Describe(c.AdminSessionSearch(ctx, SessionSearch())); }},
      {"FleetPubsubRoundtrip", "fleet_pubsub_roundtrip", "POST", "/api/fleet/pubsub/roundtrip", true,
       R"({"deadline_ms":2500})",
       [](const Client& c, Ctx ctx) { return Describe(c.FleetPubsubRoundtrip(ctx, Roundtrip())); }},
      {"FleetsEnrollmentPasswordClear", "fleets_enrollment_password_clear", "DELETE",
       "/api/fleets/f-1/enrollment-password", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.FleetsEnrollmentPasswordClear(ctx, {"f-1"})); }},
      {"FleetsEnrollmentPasswordGet", "fleets_enrollment_password_get", "GET", "/api/fleets/a:b=c+d/enrollment-password",
       true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.FleetsEnrollmentPasswordGet(ctx, {"a:b=c+d"})); }},
      {"FleetsEnrollmentPasswordRotate", "fleets_enrollment_password_rotate", "POST",
       "/api/fleets/100%25/enrollment-password", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.FleetsEnrollmentPasswordRotate(ctx, {"100%"})); }},
      {"FleetsSessions", "fleets_sessions", "GET", "/api/fleets/%C3%A9/sessions", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.FleetsSessions(ctx, {"\xC3\xA9"})); }},
  };
  return ops;
}

// Looks the name up in the same shared table through apitest::Named.
const OperationCase& OperationNamed(std::string_view name) { return apitest::Named(Operations(), name); }

}  // namespace trelm::generated::fleetapi
