// The records of the area as they read and write their JSON (required keys,
// nullable lists, optional wrappers that refuse null, 32-bit counts, nested
// failures), the checks of the job answer and the request bodies, the
// disposition state's text forms and the per-status error records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::projectsapi {
namespace {

// Carries all seven required provenance keys already in sorted order, so the same text is both the
// input and the expected output of a round trip and can be spliced unchanged into the full job
// case.
constexpr char kProvenance[] =
    R"({"job_type":"t","job_version":"1","policy_version":"p","prompt_version":"q","request_digest":"r",)"
    R"("schema_version":"s","snapshot_digest":"d"})";

// Opens a job object with its five required scalar keys and appends extra before the closing
// brace, so extra must begin with a comma. Findings is not among them: passing a findings key of
// null gives a readable job, while a job with no findings key is refused as "findings (field
// required)".
std::string Job(std::string_view extra) {
  return R"({"disposition_revision":0,"id":"j","machine_connected":false,"project_root_id":"p","state":"s")" +
         std::string(extra) + "}";
}

// Required lists such as findings and citations accept null and write it back, while optional
// records such as facts refuse null, and an absent optional key is simply not written. Counts and
// line numbers are int32, so 2147483648 is refused but -2147483648 kept, whereas admitted_bytes
// takes 2147483648. A number with a fraction, even 1.0, is not an integer, and a disposition state
// outside open and ignored is decoded and written back unchecked.
TEST(Records, ReadAndWrittenBack) {
  // Each row is a name, the round-trip function, the input and the expected text, which is either
  // the written JSON or "error: " with the failure. Written keys come out sorted whatever the
  // input order, a repeated key keeps its last value, and text after the first value is ignored
  // here, unlike response decoding. Error offsets count the bytes before the bad token:
  // {"custom_name": is 15 bytes, so its null sits at offset 15, and in the null-facts job the null
  // starts after 117 bytes.
  apitest::ExpectReads({
      {"root, required keys only, false written", RoundTrip<ProjectRootView>,
       R"({"root_url":"","path":"","machine_connected":false,"id":"","display_name":""})",
       R"({"display_name":"","id":"","machine_connected":false,"path":"","root_url":""})"},
      {"root with a key beyond its own", RoundTrip<ProjectRootView>,
       R"({"display_name":"","id":"","machine_connected":false,"path":"","root_url":"","owner":"o"})",
       "error: decode ProjectRootView: callback: unexpected field \"owner\""},
      {"root, later path wins", RoundTrip<ProjectRootView>,
       R"({"display_name":"d","id":"i","machine_connected":true,"path":"/a","root_url":"u","path":"/b"})",
       R"({"display_name":"d","id":"i","machine_connected":true,"path":"/b","root_url":"u"})"},
      {"root, null custom name", RoundTrip<ProjectRootView>, R"({"custom_name":null})",
       "error: decode ProjectRootView: callback: decode field \"custom_name\": unexpected null at offset 15, want "
       "string"},
      {"root list, empty object", RoundTrip<ProjectRootListView>, "{}", "error: invalid: projects (field required)"},
      {"root list, element with an id only", RoundTrip<ProjectRootListView>, R"({"projects":[{"id":"p"}]})",
       "error: decode ProjectRootListView: callback: decode field \"projects\": callback: invalid: display_name (field "
       "required), machine_connected (field required), path (field required), root_url (field required)"},
      {"untrack answer, removed as text", RoundTrip<ProjectRootUntrackView>, R"({"removed":"yes"})",
       "error: decode ProjectRootUntrackView: callback: decode field \"removed\": unexpected string at offset 11, "
       "want bool"},
      {"untrack answer followed by more text", RoundTrip<ProjectRootUntrackView>, R"({"removed":false} [1])",
       R"({"removed":false})"},
      {"rename request, empty name", RoundTrip<ProjectRootRenameRequest>, R"({"custom_name":""})",
       R"({"custom_name":""})"},
      {"job without findings", RoundTrip<ProjectHealthJobView>,
       R"({"disposition_revision":0,"id":"j","machine_connected":false,"project_root_id":"p","state":"s"})",
       "error: invalid: findings (field required)"},
      {"job, null findings", RoundTrip<ProjectHealthJobView>, Job(R"(,"findings":null)"),
       R"({"disposition_revision":0,"findings":null,"id":"j","machine_connected":false,"project_root_id":"p",)"
       R"("state":"s"})"},
      {"job, every optional key", RoundTrip<ProjectHealthJobView>,
       Job(std::string(R"(,"findings":[],"updated_at":"u","snapshot_digest":"sd","observed_at":"o","error_message":"m",)"
                       R"("error_code":"c","created_at":"c0","facts":{"warning_count":0,"instruction_sources":1,)"
                       R"("admitted_files":2,"admitted_bytes":3},"provenance":)") +
           kProvenance),
       std::string(R"({"created_at":"c0","disposition_revision":0,"error_code":"c","error_message":"m",)"
                   R"("facts":{"admitted_bytes":3,"admitted_files":2,"instruction_sources":1,"warning_count":0},)"
                   R"("findings":[],"id":"j","machine_connected":false,"observed_at":"o","project_root_id":"p",)"
                   R"("provenance":)") +
           kProvenance + R"(,"snapshot_digest":"sd","state":"s","updated_at":"u"})"},
      {"job, null facts", RoundTrip<ProjectHealthJobView>, Job(R"(,"findings":[],"facts":null)"),
       "error: decode ProjectHealthJobView: callback: decode field \"facts\": decode ProjectFactsSummaryView: "
       "unexpected null at offset 117, want object"},
      {"job, citation without digest", RoundTrip<ProjectHealthJobView>,
       Job(R"(,"findings":[{"citations":[{"path":"a.go"}],"claim":"c","fingerprint":"f","severity":"s","title":"t"}])"),
       "error: decode ProjectHealthJobView: callback: decode field \"findings\": callback: decode "
       "ProjectHealthFindingView: callback: decode field \"citations\": callback: invalid: fact_digest (field "
       "required)"},
      {"finding, null and empty citations", RoundTrip<ProjectHealthFindingView>,
       R"({"citations":null,"claim":"c","disposition":"closed","fingerprint":"f","severity":"s","title":"t"})",
       R"({"citations":null,"claim":"c","disposition":"closed","fingerprint":"f","severity":"s","title":"t"})"},
      {"citation with lines", RoundTrip<ProjectEvidenceCitationView>,
       R"({"start_line":9,"end_line":-2147483648,"path":"a","fact_digest":"d","excerpt":""})",
       R"({"end_line":-2147483648,"excerpt":"","fact_digest":"d","path":"a","start_line":9})"},
      {"citation, line beyond 32 bits", RoundTrip<ProjectEvidenceCitationView>,
       R"({"fact_digest":"d","path":"a","start_line":2147483648})",
       "error: decode ProjectEvidenceCitationView: callback: decode field \"start_line\": int32 value 2147483648 out "
       "of range"},
      {"facts, files beyond 32 bits", RoundTrip<ProjectFactsSummaryView>,
       R"({"admitted_bytes":0,"admitted_files":2147483648,"instruction_sources":0,"warning_count":0})",
       "error: decode ProjectFactsSummaryView: callback: decode field \"admitted_files\": int32 value 2147483648 out "
       "of range"},
      {"facts, bytes beyond 32 bits", RoundTrip<ProjectFactsSummaryView>,
       R"({"admitted_bytes":2147483648,"admitted_files":0,"instruction_sources":0,"warning_count":0})",
       R"({"admitted_bytes":2147483648,"admitted_files":0,"instruction_sources":0,"warning_count":0})"},
      {"provenance, required keys only", RoundTrip<ProjectAnalysisProvenanceView>, kProvenance, kProvenance},
      {"provenance without keys", RoundTrip<ProjectAnalysisProvenanceView>, "{}",
       "error: invalid: job_type (field required), job_version (field required), policy_version (field required), "
       "prompt_version (field required), request_digest (field required), schema_version (field required), "
       "snapshot_digest (field required)"},
      {"run request without force", RoundTrip<ProjectHealthRunRequest>, R"({"project_root_id":""})",
       R"({"project_root_id":""})"},
      {"run request, force false written first", RoundTrip<ProjectHealthRunRequest>,
       R"({"project_root_id":"p","force":false})", R"({"force":false,"project_root_id":"p"})"},
      {"disposition, state outside the list kept", RoundTrip<ProjectFindingDispositionSetRequest>,
       R"({"state":"closed","expected_revision":1})", R"({"expected_revision":1,"state":"closed"})"},
      {"disposition, fractional revision", RoundTrip<ProjectFindingDispositionSetRequest>,
       R"({"expected_revision":1.0,"state":"open"})",
       "error: decode ProjectFindingDispositionSetRequest: callback: decode field \"expected_revision\": number 1.0 "
       "at offset 21 is not an integer"},
  });
}

// Concatenates n copies of s. Lengths below are counted in code points, so a three-byte sequence
// repeated 4096 times is 12288 bytes yet passes the 4096 limit, and 4095 a's plus two invalid
// bytes count as 4097.
std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Lengths count code points; an invalid byte counts as one.
TEST(Validate, RequestBodiesAndTheJob) {
  // Each case builds its value inside a lambda, so every case gets a fresh request; want is the
  // error's Text, empty when Validate finds nothing.
  struct Case {
    const char* name;
    std::function<rt::Error()> validate;
    std::string want;
  } cases[] = {
      {"track, empty path", [] { return ProjectRootTrackRequest{""}.Validate(); },
       "invalid: path (string: len 0 less than minimum 1)"},
      {"track, one character", [] { return ProjectRootTrackRequest{"/"}.Validate(); }, ""},
      {"track, 4096 characters", [] { return ProjectRootTrackRequest{Repeat("a", 4096)}.Validate(); }, ""},
      {"track, 4096 three-byte characters", [] { return ProjectRootTrackRequest{Repeat("\xE2\x82\xAC", 4096)}.Validate(); },
       ""},
      {"track, 4097 characters", [] { return ProjectRootTrackRequest{Repeat("a", 4097)}.Validate(); },
       "invalid: path (string: len 4097 greater than maximum 4096)"},
      {"track, invalid bytes counted one by one",
       [] { return ProjectRootTrackRequest{Repeat("a", 4095) + "\xFF\xFF"}.Validate(); },
       "invalid: path (string: len 4097 greater than maximum 4096)"},
      {"rename, empty name", [] { return ProjectRootRenameRequest{""}.Validate(); }, ""},
      {"rename, 200 characters", [] { return ProjectRootRenameRequest{Repeat("\xC3\xA9", 200)}.Validate(); }, ""},
      {"rename, 201 characters", [] { return ProjectRootRenameRequest{Repeat("n", 201)}.Validate(); },
       "invalid: custom_name (string: len 201 greater than maximum 200)"},
      {"job, revision 0",
       [] {
         // A default job passes once its revision is 0, so 0 is an allowed lower bound and the
         // empty required strings draw no error from Validate.
         ProjectHealthJobView j;
         j.DispositionRevision = 0;
         return j.Validate();
       },
       ""},
      {"job, revision -1, findings unchecked",
       [] {
         // The default finding inside findings has empty required fields, yet only the revision is
         // reported, so Validate does not descend into findings.
         ProjectHealthJobView j;
         j.DispositionRevision = -1;
         j.Findings = std::vector<ProjectHealthFindingView>{ProjectHealthFindingView{}};
         return j.Validate();
       },
       "invalid: disposition_revision (int: value -1 less than 0)"},
      {"disposition, largest revision",
       [] {
         // 9007199254740991 is 2^53-1, the allowed upper bound of expected_revision; the next
         // case, one above it, is refused.
         return ProjectFindingDispositionSetRequest{9007199254740991, ProjectFindingDispositionSetRequestStateIgnored}
             .Validate();
       },
       ""},
      {"disposition, revision beyond 2^53-1",
       [] {
         return ProjectFindingDispositionSetRequest{9007199254740992, ProjectFindingDispositionSetRequestStateOpen}
             .Validate();
       },
       "invalid: expected_revision (int: value 9007199254740992 greater than 9007199254740991)"},
      {"disposition, state outside the list",
       [] {
         return ProjectFindingDispositionSetRequest{0, ProjectFindingDispositionSetRequestState("closed")}.Validate();
       },
       "invalid: state (invalid value: closed)"},
      {"disposition, both wrong",
       [] {
         // Both failures come back in one text joined by ", ", expected_revision before state;
         // "Open" fails because state matching is case-sensitive.
         return ProjectFindingDispositionSetRequest{-1, ProjectFindingDispositionSetRequestState("Open")}.Validate();
       },
       "invalid: expected_revision (int: value -1 less than 0), state (invalid value: Open)"},
  };
  // An empty Text means success; an rt::Error also tests false when empty, so EXPECT_FALSE or
  // ASSERT_FALSE on a call below asserts that it succeeded.
  for (const auto& c : cases) EXPECT_EQ(c.validate().Text(), c.want) << c.name;
}

TEST(DispositionState, TextForms) {
  // AllValues holds exactly the two accepted states, open then ignored; any other text can still
  // be stored by constructing from a string, as closed is below.
  const auto all = ProjectFindingDispositionSetRequestState::AllValues();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Value, "open");
  EXPECT_EQ(all[1].Value, "ignored");

  ProjectFindingDispositionSetRequestState closed("closed");
  // MarshalText refuses a value outside the list, but MarshalJSON writes whatever is held, which
  // is how a request body can carry "closed".
  EXPECT_EQ(closed.MarshalText().error().Text(), "invalid value: \"closed\"");
  EXPECT_EQ(closed.MarshalJSON(), R"("closed")") << "written whatever it holds";

  ProjectFindingDispositionSetRequestState state = ProjectFindingDispositionSetRequestStateIgnored;
  // Reading text is case-sensitive: "Open" is refused and the earlier Ignored value stays, then
  // "open" succeeds and replaces it.
  EXPECT_EQ(state.UnmarshalText("Open").Text(), "invalid value: \"Open\"");
  EXPECT_EQ(state, ProjectFindingDispositionSetRequestStateIgnored) << "a refused text leaves the value";
  EXPECT_FALSE(state.UnmarshalText("open"));
  EXPECT_EQ(state, ProjectFindingDispositionSetRequestStateOpen);
}

TEST(OptionalRecords, AbsentIsNullAndNullIsRefused) {
  // An unset optional record writes null, yet reading null is refused at offset 0 because an
  // object is wanted; reading a full provenance sets it, and it then writes back byte for byte.
  OptProjectFactsSummaryView facts;
  EXPECT_EQ(facts.MarshalJSON(), "null");
  EXPECT_EQ(facts.UnmarshalJSON("null").Text(), "decode ProjectFactsSummaryView: unexpected null at offset 0, want object");
  OptProjectAnalysisProvenanceView provenance;
  EXPECT_EQ(provenance.MarshalJSON(), "null");
  ASSERT_FALSE(provenance.UnmarshalJSON(kProvenance));
  EXPECT_TRUE(provenance.IsSet());
  EXPECT_EQ(provenance.MarshalJSON(), kProvenance);
}

TEST(ErrorRecords, ReadAsProblemDetails) {
  // A successful read replaces the whole record, clearing the earlier Detail, and fills in type
  // about:blank when the body has none; an empty errors list passes Validate.
  ProjectsListForbidden r;
  r.Detail = OptString("old");
  ASSERT_FALSE(r.UnmarshalJSON(R"({"errors":[]})"));
  EXPECT_FALSE(r.Detail.IsSet()) << "the whole record is replaced";
  EXPECT_EQ(r.MarshalJSON(), R"({"errors":[],"type":"about:blank"})");
  EXPECT_FALSE(r.Validate());

  // A read that fails on an unknown key leaves the record as it was, so Status keeps 409 though
  // the body held 1; the alias prefix shows the read goes through ErrorModel.
  ProjectHealthRunConflict c;
  c.Status = OptInt64(409);
  EXPECT_EQ(c.UnmarshalJSON(R"({"status":1,"extra":true})").Text(),
            "alias: decode ErrorModel: callback: unexpected field \"extra\"");
  EXPECT_EQ(c.MarshalJSON(), R"({"status":409})") << "a failed read keeps the record";

  // One body, two operations' records: the same fields, as ErrorModel has them.
  ProjectsUntrackTooManyRequests u;
  // Records of two different operations read the same problem body and write identical JSON, and
  // the record viewed as an ErrorModel writes the same text.
  ProjectHealthGetNotFound g;
  const char* body = R"({"instance":"/x","status":7,"title":"t","detail":"d"})";
  ASSERT_FALSE(u.UnmarshalJSON(body));
  ASSERT_FALSE(g.UnmarshalJSON(body));
  EXPECT_EQ(u.MarshalJSON(), g.MarshalJSON());
  EXPECT_EQ(static_cast<const ErrorModel&>(u).MarshalJSON(), u.MarshalJSON());

  // A default error record writes {} with no type, so about:blank is supplied while reading, not
  // while writing; the set-but-empty errors marker is then refused by Validate.
  ProjectHealthCancelNotFound empty;
  EXPECT_EQ(empty.MarshalJSON(), "{}");
  empty.Errors.Set = true;  // present, not null, but no list
  EXPECT_EQ(empty.Validate().Text(), "invalid: errors (nil is invalid value)");
}

}  // namespace
}  // namespace trelm::generated::projectsapi
