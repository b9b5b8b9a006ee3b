// The authoring records and the check report: required keys (also inside
// list elements and nested records), nullable lists, the raw "input" and
// "output" of a command kept byte for byte, the three states of a snapshot's
// command list, and the nested validation of a project's report.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::skillsapi {
namespace {

using apitest::RoundTrip;

// Required string keys of a project, each empty, in ascending byte order and ending with a comma.
// ProjectJSON can drop an optional report member right after them, and the text read in is then
// also the text written out.
constexpr char kProjectKeys[] = R"("description":"","document":"","id":"","kind":"","name":"",)";
// Keys that sort after "report" ("rep" comes before "rev"), so a report member spliced before them
// keeps the whole object in written order. The tail closes the object without a trailing comma.
constexpr char kProjectTail[] = R"("revision":"","updated_at":"","version":"")";
// A complete project member with its five required keys, root among them, for any snapshot that
// must decode. It has no trailing comma, so callers close or extend the object themselves.
constexpr char kSnapshotProject[] = R"("project":{"description":"","kind":"","name":"","root":"","version":""})";

// "commands" sorts before every key in kProjectKeys, so the result is already in written order.
// For example, ProjectJSON("null", "") reads back unchanged, which lets one call serve as both
// input and expected output.
std::string ProjectJSON(const std::string& commands, const std::string& report) {
  return R"({"commands":)" + commands + "," + kProjectKeys + report + kProjectTail + "}";
}

// Each run is a RoundTrip instantiation that gives back either the rewritten JSON or "error: "
// followed by the error text. Keys come out sorted. Missing required keys come back as a bare
// "invalid:" list. Type errors carry a byte offset, and inside a field or list element each
// decoding layer adds its own "decode ...: callback:" prefix.
TEST(AuthoringRecords, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    // A function pointer rather than a template parameter, so records of different types share one
    // table.
    std::string (*run)(std::string_view);
    std::string json, want;
  } cases[] = {
      {"capabilities, everything false or empty", RoundTrip<generated::SkillAuthoringCapabilities>,
       R"({"test":false,"publish":false,"pack":false,"max_document_bytes":0,"kinds":[],"edit":false,"check":false,)"
       R"("available":false})",
       R"({"available":false,"check":false,"edit":false,"kinds":[],"max_document_bytes":0,"pack":false,)"
       R"("publish":false,"test":false})"},
      {"capabilities, null kinds and a negative size", RoundTrip<generated::SkillAuthoringCapabilities>,
       R"({"available":true,"check":true,"edit":true,"kinds":null,"max_document_bytes":-1,"pack":true,)"
       R"("publish":true,"test":true})",
       R"({"available":true,"check":true,"edit":true,"kinds":null,"max_document_bytes":-1,"pack":true,)"
       R"("publish":true,"test":true})"},
      {"capabilities, a kind that is a number", RoundTrip<generated::SkillAuthoringCapabilities>,
       R"({"kinds":["tool",7]})",
       "error: decode SkillAuthoringCapabilities: callback: decode field \"kinds\": callback: unexpected number at "
       "offset 17, want string"},
      {"list view, null projects", RoundTrip<SkillAuthoringListView>, R"({"projects":null})", R"({"projects":null})"},
      {"list view, no projects", RoundTrip<SkillAuthoringListView>, R"({"projects":[]})", R"({"projects":[]})"},
      {"list view, empty", RoundTrip<SkillAuthoringListView>, "{}", "error: invalid: projects (field required)"},
      {"project without report", RoundTrip<SkillAuthoringProject>, ProjectJSON("null", ""), ProjectJSON("null", "")},
      {"project, null report", RoundTrip<SkillAuthoringProject>, ProjectJSON("[]", R"("report":null,)"),
       "error: decode SkillAuthoringProject: callback: decode field \"report\": decode Report: unexpected null at "
       "offset 83, want object"},
      {"project without revision and version", RoundTrip<SkillAuthoringProject>,
       R"({"commands":[],"description":"","document":"","id":"","kind":"","name":"","updated_at":""})",
       "error: invalid: revision (field required), version (field required)"},
      {"project, a command without output", RoundTrip<SkillAuthoringProject>,
       ProjectJSON(R"([{"description":"","input":1,"name":"n"}])", ""),
       "error: decode SkillAuthoringProject: callback: decode field \"commands\": callback: invalid: output (field "
       "required)"},
      {"create request, empty texts", RoundTrip<SkillAuthoringCreateRequest>,
       R"({"name":"","kind":"","description":""})", R"({"description":"","kind":"","name":""})"},
      {"update request, empty content", RoundTrip<SkillAuthoringUpdateRequest>,
       R"({"expected_revision":"r","content":""})", R"({"content":"","expected_revision":"r"})"},
      {"pack request, empty revision", RoundTrip<SkillAuthoringPackRequest>, R"({"expected_revision":""})",
       R"({"expected_revision":""})"},
      {"pack request with a key beyond its one", RoundTrip<SkillAuthoringPackRequest>,
       R"({"expected_revision":"","extra":true})",
       "error: decode SkillAuthoringPackRequest: callback: unexpected field \"extra\""},
      {"pack result, a file without digest", RoundTrip<SkillAuthoringPackResult>,
       R"({"archive_digest":"","digest":"","files":[{"mode":"","path":"","size":0}],"size":0})",
       "error: decode SkillAuthoringPackResult: callback: decode field \"files\": callback: invalid: sha256 (field "
       "required)"},
      {"publish result without error keys", RoundTrip<SkillAuthoringPublishResult>,
       R"({"next_action":"","release_id":"","skill_slug":"","state":"draft","version":""})",
       R"({"next_action":"","release_id":"","skill_slug":"","state":"draft","version":""})"},
      {"publish result, null error code", RoundTrip<SkillAuthoringPublishResult>, R"({"error_code":null})",
       "error: decode SkillAuthoringPublishResult: callback: decode field \"error_code\": unexpected null at offset "
       "14, want string"},
      {"publish request", RoundTrip<SkillAuthoringPublishRequest>, R"({"visibility":"","expected_revision":""})",
       R"({"expected_revision":"","visibility":""})"},
  };
  // The case name is streamed into the failure message, since one loop runs every case.
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

// The issue with every key shows that a line value of 9007199254740993 comes back digit for digit;
// that value is 2^53 + 1, which a double cannot hold exactly. The same issue shows that an
// unlisted severity is kept as read. The snapshot cases write absent, null and [] commands back
// exactly as given.
TEST(CheckReport, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    std::string (*run)(std::string_view);
    std::string json, want;
  } cases[] = {
      {"report, null issues, no snapshot", RoundTrip<Report>, R"({"valid":true,"strict":false,"issues":null})",
       R"({"issues":null,"strict":false,"valid":true})"},
      {"report without valid", RoundTrip<Report>, R"({"issues":[],"strict":true})",
       "error: invalid: valid (field required)"},
      {"report, an issue without severity", RoundTrip<Report>,
       R"({"issues":[{"code":"c","message":"m"}],"strict":true,"valid":false})",
       "error: decode Report: callback: decode field \"issues\": callback: invalid: severity (field required)"},
      {"issue, required keys only", RoundTrip<Issue>, R"({"severity":"","message":"m","code":"c"})",
       R"({"code":"c","message":"m","severity":""})"},
      {"issue, every key", RoundTrip<Issue>,
       R"({"code":"c","column":-3,"line":9007199254740993,"message":"m","path":"SKILL.md","pointer":"/a/0",)"
       R"("severity":"made-up"})",
       R"({"code":"c","column":-3,"line":9007199254740993,"message":"m","path":"SKILL.md","pointer":"/a/0",)"
       R"("severity":"made-up"})"},
      {"issue, null line", RoundTrip<Issue>, R"({"code":"c","line":null,"message":"m","severity":"s"})",
       "error: decode Issue: callback: decode field \"line\": unexpected null at offset 19, want number"},
      {"issue, message only", RoundTrip<Issue>, R"({"message":"m"})",
       "error: invalid: code (field required), severity (field required)"},
      {"snapshot, project only", RoundTrip<Snapshot>, std::string("{") + kSnapshotProject + "}",
       std::string("{") + kSnapshotProject + "}"},
      {"snapshot, null commands", RoundTrip<Snapshot>, std::string(R"({"commands":null,)") + kSnapshotProject + "}",
       std::string(R"({"commands":null,)") + kSnapshotProject + "}"},
      {"snapshot, no commands", RoundTrip<Snapshot>, std::string(R"({"commands":[],)") + kSnapshotProject + "}",
       std::string(R"({"commands":[],)") + kSnapshotProject + "}"},
      {"snapshot, commands as an object", RoundTrip<Snapshot>,
       std::string(R"({"commands":{},)") + kSnapshotProject + "}",
       "error: decode Snapshot: callback: decode field \"commands\": unexpected object at offset 12, want array"},
      {"snapshot, null commands and null project", RoundTrip<Snapshot>, R"({"commands":null,"project":null})",
       "error: decode Snapshot: callback: decode field \"project\": decode Project: unexpected null at offset 27, "
       "want object"},
      {"snapshot, project without root", RoundTrip<Snapshot>,
       R"({"project":{"description":"","kind":"","name":"","version":""}})",
       "error: decode Snapshot: callback: decode field \"project\": invalid: root (field required)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

// input and output are raw JSON. The bytes of the value are kept, including inner blanks, escapes
// and number spelling, but blanks around it are dropped and keys are written sorted. Offsets count
// from the start of the text: in the broken input the '}' at 31 is the byte after "a":, and 26 is
// where nul starts.
TEST(Command, RawValuesKeptByteForByte) {
  struct Case {
    const char* name;
    std::string json, want;
  } cases[] = {
      {"object with blanks inside, null output",
       R"({"description":"d","input":{"xs": [1, 2]},"name":"n","output":null})",
       R"({"description":"d","input":{"xs": [1, 2]},"name":"n","output":null})"},
      {"blanks around a value are not part of it",
       "{\"description\":\"d\", \"input\" : \t[ ] \n,\"name\":\"n\",\"output\":  true  }",
       R"({"description":"d","input":[ ],"name":"n","output":true})"},
      {"a string keeps its quotes and escapes", R"({"description":"","input":"a\u0041\"","name":"","output":"é"})",
       R"({"description":"","input":"a\u0041\"","name":"","output":"é"})"},
      {"a number keeps its digits", R"({"description":"","input":12.50,"name":"","output":-0e+1})",
       R"({"description":"","input":12.50,"name":"","output":-0e+1})"},
      {"keys in another order", R"({"output":{},"name":"n","input":false,"description":"d"})",
       R"({"description":"d","input":false,"name":"n","output":{}})"},
      {"without output", R"({"description":"","input":1,"name":""})", "error: invalid: output (field required)"},
      {"input broken off after a key", R"({"description":"","input":{"a":},"name":"","output":1})",
       "error: decode Command: callback: decode field \"input\": unexpected byte '}' at offset 31, want value"},
      {"input that is not JSON", R"({"description":"","input":nul,"name":"","output":1})",
       "error: decode Command: callback: decode field \"input\": invalid literal at offset 26, want null"},
  };
  // Each case goes through RoundTrip<Command> directly, so a missing key is reported without any
  // enclosing field name.
  for (const auto& c : cases) EXPECT_EQ(RoundTrip<Command>(c.json), c.want) << c.name;

  // Made in code: an empty input is left out, and the text then fails to read.
  Command cmd;
  // Only name and output are set, so description stays an empty string and input a default
  // RawJSON.
  cmd.SetName("n");
  cmd.SetOutput(RawJSON{"[1,2]"});
  // The empty input is left out of the written text, while the empty description is still written
  // as "".
  EXPECT_EQ(cmd.MarshalJSON(), R"({"description":"","name":"n","output":[1,2]})");
  // Reading that text back fails because decoding requires input, so a Command made in code can
  // write JSON its own reader refuses.
  EXPECT_EQ(RoundTrip<Command>(cmd.MarshalJSON()), "error: invalid: input (field required)");
  // Marshalling left the record as it was: input is still the default RawJSON.
  EXPECT_EQ(cmd.GetInput(), RawJSON{});
}

TEST(CheckReport, TheCommandListHasThreeStates) {
  // A default OptNilCommandArray is absent; SetToNull and SetTo({}) give the other two states.
  OptNilCommandArray absent, null, empty;
  null.SetToNull();
  empty.SetTo({});
  // Written alone, absent and null both give null. Only the enclosing Snapshot tells them apart,
  // by leaving an absent list out, as the "snapshot, project only" case shows.
  EXPECT_EQ(absent.MarshalJSON(), "null");
  EXPECT_EQ(null.MarshalJSON(), "null");
  // A list that is set but empty writes [], not null.
  EXPECT_EQ(empty.MarshalJSON(), "[]");

  // Reading "commands" replaces what the snapshot held: null, then a list,
  // then another list that is not appended to the first.
  const std::string cmd = R"({"description":"","input":0,"name":"a","output":0})";
  Snapshot s;
  // Seeding the snapshot with null checks that reading a list clears the null state.
  s.SetCommands(null);
  // UnmarshalJSON returns a value that tests false on success, hence ASSERT_FALSE.
  ASSERT_FALSE(s.UnmarshalJSON(R"({"commands":[)" + cmd + "," + cmd + "]," + kSnapshotProject + "}"));
  // Get().second is true once a list was read, so the earlier null state is gone.
  ASSERT_TRUE(s.GetCommands().Get().second);
  EXPECT_EQ(s.GetCommands().Value->size(), 2u);
  // One element, not three: a second read replaces the list rather than appending to it.
  ASSERT_FALSE(s.UnmarshalJSON(R"({"commands":[)" + cmd + "]," + kSnapshotProject + "}"));
  EXPECT_EQ(s.GetCommands().Value->size(), 1u);
  // Reading null both flags the list as null and empties Value, so no old list survives behind the
  // flag.
  ASSERT_FALSE(s.UnmarshalJSON(R"({"commands":null,)" + std::string(kSnapshotProject) + "}"));
  EXPECT_TRUE(s.GetCommands().IsNull());
  EXPECT_FALSE(s.GetCommands().Value.has_value());
}

// A list that is set, not null, yet missing can only be made in code; every
// level above it names its own field around the inner failure.
TEST(CheckReport, ValidationNestsThroughReportAndSnapshot) {
  Snapshot broken;
  // Only Set is switched on and Value stays empty. Validate rejects this state, while absent, null
  // and [] all pass further down.
  broken.Commands.Set = true;
  EXPECT_EQ(broken.Validate().Text(), "invalid: commands (nil is invalid value)");
  // Marshalling writes the missing value as [], so the text reads back valid even though the
  // record itself fails Validate.
  EXPECT_EQ(broken.MarshalJSON(), std::string(R"({"commands":[],)") + kSnapshotProject + "}");

  Report report;
  report.SetIssues(std::vector<Issue>{});
  report.SetSnapshot(OptSnapshot(broken));
  // Each level adds "invalid: field (" and one closing parenthesis, so two levels here end in two.
  EXPECT_EQ(report.Validate().Text(), "invalid: snapshot (invalid: commands (nil is invalid value))");

  SkillAuthoringProject project;
  // A default project passes although its required strings are empty, so those keys are enforced
  // when decoding, not by Validate.
  EXPECT_FALSE(project.Validate()) << "no report, nothing to test";
  project.SetReport(OptReport(report));
  EXPECT_EQ(project.Validate().Text(),
            "invalid: report (invalid: snapshot (invalid: commands (nil is invalid value)))");

  // Written and read again, the list is there (empty) and everything passes.
  SkillAuthoringProject reread;
  // The round trip turns the set-but-missing list into the [] that was written, which decodes as a
  // present, empty list.
  ASSERT_FALSE(reread.UnmarshalJSON(project.MarshalJSON()));
  EXPECT_FALSE(reread.Validate());
  // At the end of the reread chain, commands holds an empty vector, not a missing one.
  EXPECT_EQ(reread.GetReport().Value.GetSnapshot().Value.GetCommands().Value, std::vector<Command>{});

  // Neither issues nor flags are looked at; an absent or null list passes.
  Report anything;
  anything.SetValid(false);
  anything.SetIssues(std::vector<Issue>{Issue{"E1", {}, {}, "m", {}, {}, "fatal"}});
  Snapshot nulled;
  nulled.Commands.SetToNull();
  anything.SetSnapshot(OptSnapshot(nulled));
  EXPECT_FALSE(anything.Validate());
  anything.SetSnapshot(OptSnapshot(Snapshot{}));
  EXPECT_FALSE(anything.Validate());
}

}  // namespace
}  // namespace trelm::generated::skillsapi
