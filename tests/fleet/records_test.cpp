// The records of the fleet area where their shapes matter: the PIN maps and
// their wrappers, lists that are null, empty or set without a list, scores
// and times that must be finite (a failing hit named by its index), the
// bounds of the machine search and of the probe's deadline, the probe's
// default, a repeated nested entry, and the top-level sessions list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::fleetapi {
namespace {

using apitest::ExpectReads;
using apitest::Read;

// These non-finite values check that Validate rejects a float field holding them while MarshalJSON
// writes it as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The text of `v.Validate()`, empty when it passes.
template <class T>
std::string Checked(const T& v) {
  // The returned rt::Error tests true only when a check failed, so a passing value yields the
  // empty string that the expectations compare against.
  rt::Error e = v.Validate();
  return e ? e.Text() : "";
}

// A hit that carries every required key. Its score is followed by other keys, so a comma comes
// after it when written. Callers use substr(1) to drop the leading '{' and put extra keys in
// front.
const std::string kHit =
    R"({"is_dir":false,"machine_id":"m","match_type":"name","mod_time":0,"name":"n","path":"/n","score":1,"size":0})";

TEST(Records, FleetFileSearchRequest) {
  // Each case is a name, a reader, the input, and the expected text: either the value written back
  // out, with keys sorted, or the error. A missing key is reported as "invalid: ... (field
  // required)", while an explicit null is a decode error naming its offset. For example, in
  // {"pattern":null} the brace sits at 0, the quoted key at 1 to 9, the colon at 10 and null at
  // 11. A repeated key inside the PIN map keeps its later value, and a repeated field replaces the
  // whole earlier map.
  ExpectReads({
      {"pattern only", Read<FleetFileSearchRequest>, R"({"pattern":"x"})", R"({"pattern":"x"})"},
      {"no pattern", Read<FleetFileSearchRequest>, "{}", "error: invalid: pattern (field required)"},
      {"null pattern", Read<FleetFileSearchRequest>, R"({"pattern":null})",
       "error: decode FleetFileSearchRequest: callback: decode field \"pattern\": unexpected null at offset 11, want "
       "string"},
      {"unknown key", Read<FleetFileSearchRequest>, R"({"pattern":"x","foo":1})",
       "error: decode FleetFileSearchRequest: callback: unexpected field \"foo\""},
      {"null machine list", Read<FleetFileSearchRequest>, R"({"pattern":"x","machine_ids":null})",
       R"({"machine_ids":null,"pattern":"x"})"},
      {"empty machine list", Read<FleetFileSearchRequest>, R"({"pattern":"x","machine_ids":[]})",
       R"({"machine_ids":[],"pattern":"x"})"},
      {"empty PIN map", Read<FleetFileSearchRequest>, R"({"machine_pins":{},"pattern":"x"})",
       R"({"machine_pins":{},"pattern":"x"})"},
      {"null PIN map", Read<FleetFileSearchRequest>, R"({"machine_pins":null,"pattern":"x"})",
       "error: decode FleetFileSearchRequest: callback: decode field \"machine_pins\": decode "
       "FleetFileSearchRequestMachinePins: unexpected null at offset 16, want object"},
      {"PIN that is a number", Read<FleetFileSearchRequest>, R"({"machine_pins":{"m":1234},"pattern":"x"})",
       "error: decode FleetFileSearchRequest: callback: decode field \"machine_pins\": decode "
       "FleetFileSearchRequestMachinePins: callback: decode field \"m\": unexpected number at offset 21, want string"},
      {"one machine twice: the later PIN stays", Read<FleetFileSearchRequest>,
       R"({"machine_pins":{"m":"1","n":"","m":"2"},"pattern":"x"})",
       R"({"machine_pins":{"m":"2","n":""},"pattern":"x"})"},
      {"PIN map twice: only the later one stays", Read<FleetFileSearchRequest>,
       R"({"machine_pins":{"a":"1"},"pattern":"x","machine_pins":{"b":"2"}})",
       R"({"machine_pins":{"b":"2"},"pattern":"x"})"},
      {"zero and negative limits pass", Read<FleetFileSearchRequest>, R"({"max_results":-1,"pattern":""})",
       R"({"max_results":-1,"pattern":""})"},
      {"fractional limit", Read<FleetFileSearchRequest>, R"({"max_results":1.5,"pattern":""})",
       "error: decode FleetFileSearchRequest: callback: decode field \"max_results\": number 1.5 at offset 15 is not "
       "an integer"},
  });
  // A nullable list has three states: unset, null, and set with a list. Setting the flag without a
  // list fails validation, while null passes.
  FleetFileSearchRequest r;
  r.MachineIds.Set = true;  // set, not null, no list
  EXPECT_EQ(Checked(r), "invalid: machine_ids (nil is invalid value)");
  r.MachineIds.SetToNull();
  EXPECT_EQ(Checked(r), "");
}

// A bare PIN map merges decoded keys into the entries it already holds. Its optional wrapper
// decodes into a fresh map, so the earlier "old" entry is gone.
TEST(Records, PinMapsAddButTheirWrappersStartEmpty) {
  FleetFileSearchRequestMachinePins fleet{{"old", "1"}};
  ASSERT_FALSE(fleet.UnmarshalJSON(R"({"new":"2"})"));
  EXPECT_EQ(fleet.MarshalJSON(), R"({"new":"2","old":"1"})");
  OptFleetFileSearchRequestMachinePins fleet_opt(FleetFileSearchRequestMachinePins{{"old", "1"}});
  ASSERT_FALSE(fleet_opt.UnmarshalJSON(R"({"new":"2"})"));
  EXPECT_EQ(fleet_opt.MarshalJSON(), R"({"new":"2"})");

  SessionSearchRequestMachinePins sessions{{"old", "1"}};
  ASSERT_FALSE(sessions.UnmarshalJSON(R"({"new":"2"})"));
  EXPECT_EQ(sessions.MarshalJSON(), R"({"new":"2","old":"1"})");
  OptSessionSearchRequestMachinePins sessions_opt(SessionSearchRequestMachinePins{{"old", "1"}});
  // The null under "bad" sits at offset 17 of this input. The "new" key read before it has already
  // been stored when the error is returned.
  EXPECT_EQ(sessions_opt.UnmarshalJSON(R"({"new":"2","bad":null})").Text(),
            "decode SessionSearchRequestMachinePins: callback: decode field \"bad\": unexpected null at offset 17, "
            "want string");
  // A failure leaves the wrapper set with what it read so far.
  EXPECT_TRUE(sessions_opt.IsSet());
  EXPECT_EQ(sessions_opt.MarshalJSON(), R"({"new":"2"})");

  // An unset wrapper writes null, and Or hands back the fallback map given to it.
  OptSessionSearchRequestMachinePins unset;
  EXPECT_EQ(unset.MarshalJSON(), "null");
  EXPECT_TRUE(unset.Or({{"d", "0"}}).count("d"));
}

TEST(Records, FleetFileSearchAnswer) {
  // A hit with no keys lists every missing field in one message, in name order. A line match whose
  // end comes before its start still passes, because no check compares the two fields. 2147483648
  // is 2^31, the first value past the int32 maximum.
  ExpectReads({
      {"null hits, written back as null", Read<FleetFileSearchResponse>,
       R"({"complete":true,"hits":null,"selection_truncated":false,"sources":null})",
       R"({"complete":true,"hits":null,"selection_truncated":false,"sources":null})"},
      {"no sources", Read<FleetFileSearchResponse>, R"({"complete":true,"hits":[],"selection_truncated":false})",
       "error: invalid: sources (field required)"},
      {"hit without keys", Read<FleetFileSearchHit>, "{}",
       "error: invalid: is_dir (field required), machine_id (field required), match_type (field required), mod_time "
       "(field required), name (field required), path (field required), score (field required), size (field "
       "required)"},
      {"hit with null content matches", Read<FleetFileSearchHit>,
       R"({"content_matches":null,)" + kHit.substr(1), R"({"content_matches":null,)" + kHit.substr(1)},
      {"hit with empty content matches", Read<FleetFileSearchHit>, R"({"content_matches":[],)" + kHit.substr(1),
       R"({"content_matches":[],)" + kHit.substr(1)},
      {"source status, reason null", Read<FleetFileSearchSourceStatus>,
       R"({"machine_id":"","reason_code":null,"result_count":0,"status":"","truncated":true})",
       "error: decode FleetFileSearchSourceStatus: callback: decode field \"reason_code\": unexpected null at offset "
       "31, want string"},
      {"source status, negative count and empty strings", Read<FleetFileSearchSourceStatus>,
       R"({"truncated":true,"status":"","result_count":-3,"reason_code":"","machine_id":""})",
       R"({"machine_id":"","reason_code":"","result_count":-3,"status":"","truncated":true})"},
      {"line match, end before start", Read<FileContentMatch>,
       R"({"match_start":2,"match_end":1,"line_number":-1,"line":""})",
       R"({"line":"","line_number":-1,"match_end":1,"match_start":2})"},
      {"line match without start", Read<FileContentMatch>, R"({"line":"","line_number":1,"match_end":1})",
       "error: invalid: match_start (field required)"},
      {"line number past 32 bits", Read<FileContentMatch>,
       R"({"line":"","line_number":2147483648,"match_end":1,"match_start":0})",
       "error: decode FileContentMatch: callback: decode field \"line_number\": int32 value 2147483648 out of range"},
  });
}

// Decoding kHit gives a hit with every required key. Only the score is then replaced.
// UnmarshalJSON returns an error that tests false on success, hence EXPECT_FALSE.
FleetFileSearchHit HitScoring(double score) {
  FleetFileSearchHit h;
  EXPECT_FALSE(h.UnmarshalJSON(kHit));
  h.Score = score;
  return h;
}

// A score is written in its shortest form that reads back to the same double. Values from 1e-6 up
// to 1e20 are written as plain decimals, and 1e-7 or 1e21 and beyond use an exponent. NaN and the
// infinities are written as null and rejected by Validate.
TEST(Records, ScoresAreWrittenShortestAndMustBeFinite) {
  struct Form {
    double score;
    std::string written, check;
  } forms[] = {
      {0.5, "0.5", ""},
      {-1.25, "-1.25", ""},
      {0.1, "0.1", ""},
      {1e-6, "0.000001", ""},
      {1e-7, "1e-7", ""},
      {1.5e-300, "1.5e-300", ""},
      {1e20, "100000000000000000000", ""},
      {1e21, "1e+21", ""},
      {123456789.125, "123456789.125", ""},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308", ""},
      {kNaN, "null", "invalid: score (float: value NaN is not a number)"},
      {kInf, "null", "invalid: score (float: value +Inf is infinite)"},
      {-kInf, "null", "invalid: score (float: value -Inf is infinite)"},
  };
  for (const auto& f : forms) {
    const FleetFileSearchHit h = HitScoring(f.score);
    const std::string json = h.MarshalJSON();
    // The written score is taken from just after the 8 characters of "score": up to the next
    // comma. For 0.5 the output holds ..."score":0.5,"size":0}, so the cut gives "0.5".
    const size_t at = json.find("\"score\":");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(json.substr(at + 8, json.find(',', at) - at - 8), f.written) << f.score;
    EXPECT_EQ(Checked(h), f.check) << f.score;
    // Only finite scores are read back, since the others were written as null. The exact equality
    // check proves the shortest text loses no bits.
    if (std::isfinite(f.score)) {
      FleetFileSearchHit back;
      ASSERT_FALSE(back.UnmarshalJSON(json)) << json;
      EXPECT_EQ(back.Score, f.score) << json;
    }
  }

  // Every hit is tested; each failing one is named by its index.
  FleetFileSearchResponse fleet;
  // Validation goes on past the first bad hit and names each failing index, here [0] and [2]; the
  // valid hit at [1] is not mentioned.
  fleet.Hits = {HitScoring(kInf), HitScoring(1), HitScoring(kNaN)};
  EXPECT_EQ(Checked(fleet),
            "invalid: hits (invalid: [0] (invalid: score (float: value +Inf is infinite)), [2] (invalid: score (float: "
            "value NaN is not a number)))");
  fleet.Hits = {HitScoring(1), HitScoring(2), HitScoring(kInf)};
  EXPECT_EQ(Checked(fleet), "invalid: hits (invalid: [2] (invalid: score (float: value +Inf is infinite)))");
  fleet.Hits->back().ContentMatches.Set = true;  // set, not null, no list: tested before the score
  EXPECT_EQ(Checked(fleet),
            "invalid: hits (invalid: [2] (invalid: content_matches (nil is invalid value), score (float: value +Inf is "
            "infinite)))");
  // With no hits list there are no elements to test, so the response passes.
  fleet.Hits.reset();
  EXPECT_EQ(Checked(fleet), "");

  // emplace(3) builds three default hits, and only the one at [1] is made invalid. Failures from
  // separate fields are joined into one message, with hits before schema_version.
  SessionSearchResponse sessions;
  sessions.SchemaVersion = -2;
  sessions.Hits.emplace(3);
  (*sessions.Hits)[1].Score = -kInf;
  EXPECT_EQ(Checked(sessions),
            "invalid: hits (invalid: [1] (invalid: score (float: value -Inf is infinite))), schema_version (int: value "
            "-2 less than 0)");
}

// An unset wrapper and a wrapper set to null both write null. They differ only in IsEmpty, and
// Get().second reports whether a list is held.
TEST(Records, LineMatchWrapper) {
  OptNilFileContentMatchArray a;
  EXPECT_EQ(a.MarshalJSON(), "null");
  EXPECT_TRUE(a.IsEmpty());
  a.SetToNull();
  EXPECT_FALSE(a.IsEmpty());
  EXPECT_FALSE(a.Get().second);
  EXPECT_EQ(a.MarshalJSON(), "null");
  ASSERT_FALSE(a.UnmarshalJSON(R"([{"line":"x","line_number":3,"match_end":1,"match_start":0}])"));
  EXPECT_FALSE(a.IsNull());
  ASSERT_TRUE(a.Get().second);
  EXPECT_EQ(a.Get().first->at(0).LineNumber, 3);
  // A failing element fails the list, unwrapped; the wrapper stays set.
  a.SetToNull();
  // The error for the failing second element has no index or decode prefix around it.
  EXPECT_EQ(a.UnmarshalJSON(R"([{"line":"a","line_number":1,"match_end":1,"match_start":0},{"line":"b"}])").Text(),
            "callback: invalid: line_number (field required), match_end (field required), match_start (field "
            "required)");
  EXPECT_TRUE(a.IsSet());
  EXPECT_FALSE(a.IsNull());
}

// max_depth must lie in 0 to 64 and max_results in 0 to 200, both inclusive, and an unset value
// passes. The pattern may have at most 512 characters, counted as characters rather than bytes.
TEST(Records, MachineFileSearchRequestBounds) {
  auto request = [](OptInt32 depth, OptInt32 results, std::string pattern) {
    FileSearchRequest r;
    r.MaxDepth = depth;
    r.MaxResults = results;
    r.Pattern = std::move(pattern);
    return r;
  };
  // 512 copies of the two-byte é make 1024 bytes but only 512 characters, so this pattern sits
  // exactly at the limit.
  std::string two_byte;
  for (int i = 0; i < 512; ++i) two_byte += "\xC3\xA9";
  struct Check {
    const char* name;
    FileSearchRequest r;
    std::string want;
  } checks[] = {
      {"nothing set", request({}, {}, ""), ""},
      {"upper depth and lower result bounds", request(OptInt32(64), OptInt32(0), ""), ""},
      {"lower depth and upper result bounds", request(OptInt32(0), OptInt32(200), ""), ""},
      {"both beyond", request(OptInt32(65), OptInt32(-1), ""),
       "invalid: max_depth (int: value 65 greater than 64), max_results (int: value -1 less than 0)"},
      {"depth below, results above", request(OptInt32(-1), OptInt32(201), ""),
       "invalid: max_depth (int: value -1 less than 0), max_results (int: value 201 greater than 200)"},
      {"512 two-byte characters", request({}, {}, two_byte), ""},
      {"513 two-byte characters", request({}, {}, two_byte + "\xC3\xA9"),
       "invalid: pattern (string: len 513 greater than maximum 512)"},
      {"513 stray bytes count one each", request({}, {}, std::string(513, '\xFF')),
       "invalid: pattern (string: len 513 greater than maximum 512)"},
      {"512 stray bytes", request({}, {}, std::string(512, '\x80')), ""},
      {"everything at once", request(OptInt32(100), OptInt32(1000), std::string(600, 'a')),
       "invalid: max_depth (int: value 100 greater than 64), max_results (int: value 1000 greater than 200), pattern "
       "(string: len 600 greater than maximum 512)"},
  };
  // Each failing case is reported with its name, so one bad bound does not hide the others.
  for (const auto& c : checks) EXPECT_EQ(Checked(c.r), c.want) << c.name;

  // Both lists are set without a list, and both are reported in one message. Null and an empty
  // list each pass.
  FileSearchRequest lists;
  lists.ExcludePaths.Set = true;
  lists.IncludeExtensions.Set = true;
  EXPECT_EQ(Checked(lists),
            "invalid: exclude_paths (nil is invalid value), include_extensions (nil is invalid value)");
  lists.ExcludePaths.SetToNull();
  lists.IncludeExtensions.SetTo({});
  EXPECT_EQ(Checked(lists), "");
}

TEST(Records, MachineFileSearchAnswer) {
  const std::string entry = R"({"is_dir":false,"mod_time":1,"name":"a","path":"/a","size":2})";
  // Decoding accepts a depth of 65; the bound shows up only as the "invalid:" text, without the
  // "error: " prefix that decode failures carry. 4294967296 is 2^32, far beyond int32. A repeated
  // entry is decoded over the first, so is_hidden from the first entry survives. The required keys
  // are still checked for each object read, so a second entry without size fails even though the
  // first had one.
  ExpectReads({
      {"request without pattern", Read<FileSearchRequest>, "{}", "error: invalid: pattern (field required)"},
      {"request with empty pattern", Read<FileSearchRequest>, R"({"pattern":""})", R"({"pattern":""})"},
      {"request with null depth", Read<FileSearchRequest>, R"({"max_depth":null,"pattern":""})",
       "error: decode FileSearchRequest: callback: decode field \"max_depth\": unexpected null at offset 13, want "
       "number"},
      {"request with depth past 32 bits", Read<FileSearchRequest>, R"({"max_depth":4294967296,"pattern":""})",
       "error: decode FileSearchRequest: callback: decode field \"max_depth\": int32 value 4294967296 out of range"},
      {"request read with a depth beyond its bound", Read<FileSearchRequest>, R"({"max_depth":65,"pattern":""})",
       "invalid: max_depth (int: value 65 greater than 64)"},
      {"null matches", Read<FileSearchResult>,
       R"({"matches":null,"search_duration_ms":0,"search_path":"","total_count":0,"truncated":false})",
       R"({"matches":null,"search_duration_ms":0,"search_path":"","total_count":0,"truncated":false})"},
      {"empty matches", Read<FileSearchResult>,
       R"({"matches":[],"search_duration_ms":0,"search_path":"","total_count":0,"truncated":false})",
       R"({"matches":[],"search_duration_ms":0,"search_path":"","total_count":0,"truncated":false})"},
      {"match without line matches", Read<FileSearchMatch>, R"({"match_type":"","entry":)" + entry + "}",
       R"({"entry":)" + entry + R"(,"match_type":""})"},
      {"match with null line matches", Read<FileSearchMatch>,
       R"({"content_matches":null,"entry":)" + entry + R"(,"match_type":""})",
       R"({"content_matches":null,"entry":)" + entry + R"(,"match_type":""})"},
      {"entry with every key", Read<FileEntry>,
       R"({"is_dir":false,"is_hidden":true,"is_symlink":false,"mod_time":-1,"mode":420,"name":"","path":"",)"
       R"("size":9223372036854775807})",
       R"({"is_dir":false,"is_hidden":true,"is_symlink":false,"mod_time":-1,"mode":420,"name":"","path":"",)"
       R"("size":9223372036854775807})"},
      {"entry with null mode", Read<FileEntry>, R"({"mode":null})",
       "error: decode FileEntry: callback: decode field \"mode\": unexpected null at offset 8, want number"},
      {"entry without size", Read<FileSearchMatch>,
       R"({"entry":{"is_dir":false,"mod_time":1,"name":"a","path":"/a"},"match_type":""})",
       "error: decode FileSearchMatch: callback: decode field \"entry\": invalid: size (field required)"},
      {"entry twice: read on top of the first", Read<FileSearchMatch>,
       R"({"entry":{"is_dir":true,"is_hidden":true,"mod_time":0,"name":"x","path":"/x","size":0},"entry":)" + entry +
           R"(,"match_type":""})",
       R"({"entry":{"is_dir":false,"is_hidden":true,"mod_time":1,"name":"a","path":"/a","size":2},"match_type":""})"},
      {"second entry lacking a key", Read<FileSearchMatch>,
       R"({"entry":)" + entry + R"(,"entry":{"is_dir":true,"mod_time":0,"name":"x","path":"/x"},"match_type":""})",
       "error: decode FileSearchMatch: callback: decode field \"entry\": invalid: size (field required)"},
  });

  // emplace(2) gives two default matches. The first is set without a list and so fails Validate,
  // yet MarshalJSON still writes it as [] and does not check validity.
  FileSearchResult built;
  built.Matches.emplace(2);
  (*built.Matches)[0].ContentMatches.Set = true;  // set, not null, no list
  EXPECT_EQ(Checked(built), "invalid: matches (invalid: [0] (invalid: content_matches (nil is invalid value)))");
  EXPECT_EQ(built.MarshalJSON(),
            R"({"matches":[{"content_matches":[],"entry":{"is_dir":false,"mod_time":0,"name":"","path":"","size":0},)"
            R"("match_type":""},{"entry":{"is_dir":false,"mod_time":0,"name":"","path":"","size":0},"match_type":""}],)"
            R"("search_duration_ms":0,"search_path":"","total_count":0,"truncated":false})");
}

TEST(Records, SessionSearch) {
  const std::string hit =
      R"({"completeness":"","created_at":0,"machine_id":"m","message_id":"","role":"","score":0,"snippet":"",)"
      R"("source_kind":"","source_seq":0,"source_truncated":false})";
  const std::string answer =
      R"({"complete":false,"hits":null,"query":"","schema_version":0,"selection_truncated":false,)"
      R"("semantic_status":"","sources":[]})";
  // PIN keys are written back sorted, so z then a becomes a then z. In {"conversation_id":null the
  // null sits at offset 19: the quoted key takes 1 to 17 and the colon 18.
  ExpectReads({
      {"request, query only", Read<SessionSearchRequest>, R"({"query":"a"})", R"({"query":"a"})"},
      {"request without query", Read<SessionSearchRequest>, "{}", "error: invalid: query (field required)"},
      {"request, lists null and empty", Read<SessionSearchRequest>,
       R"({"sources":[],"query":"","machine_ids":null})", R"({"machine_ids":null,"query":"","sources":[]})"},
      {"request, two PINs", Read<SessionSearchRequest>, R"({"machine_pins":{"z":"1","a":"2"},"query":""})",
       R"({"machine_pins":{"a":"2","z":"1"},"query":""})"},
      {"request, null PIN map", Read<SessionSearchRequest>, R"({"machine_pins":null,"query":""})",
       "error: decode SessionSearchRequest: callback: decode field \"machine_pins\": decode "
       "SessionSearchRequestMachinePins: unexpected null at offset 16, want object"},
      {"answer, null hits and empty sources", Read<SessionSearchResponse>, answer, answer},
      {"answer without semantic status", Read<SessionSearchResponse>,
       R"({"complete":false,"hits":null,"query":"","schema_version":0,"selection_truncated":false,"sources":[]})",
       "error: invalid: semantic_status (field required)"},
      {"answer with negative schema version", Read<SessionSearchResponse>,
       R"({"complete":false,"hits":null,"query":"","schema_version":-1,"selection_truncated":false,)"
       R"("semantic_status":"","sources":[]})",
       "invalid: schema_version (int: value -1 less than 0)"},
      {"hit with ids", Read<SessionSearchHit>,
       R"({"session_id":"s","conversation_id":"c",)" + hit.substr(1),
       R"({"completeness":"","conversation_id":"c","created_at":0,"machine_id":"m","message_id":"","role":"",)"
       R"("score":0,"session_id":"s","snippet":"","source_kind":"","source_seq":0,"source_truncated":false})"},
      {"hit with null conversation", Read<SessionSearchHit>, R"({"conversation_id":null})",
       "error: decode SessionSearchHit: callback: decode field \"conversation_id\": unexpected null at offset 19, want "
       "string"},
      {"hit without keys", Read<SessionSearchHit>, "{}",
       "error: invalid: completeness (field required), created_at (field required), machine_id (field required), "
       "message_id (field required), role (field required), score (field required), snippet (field required), "
       "source_kind (field required), source_seq (field required), source_truncated (field required)"},
      {"source status, required keys only", Read<SessionSearchSourceStatus>,
       R"({"truncated":false,"status":"","source_kind":"","result_count":0})",
       R"({"result_count":0,"source_kind":"","status":"","truncated":false})"},
      {"source status without status", Read<SessionSearchSourceStatus>,
       R"({"result_count":0,"source_kind":"","truncated":false})", "error: invalid: status (field required)"},
  });

  // Both lists that are set without a list are reported together, in name order.
  SessionSearchRequest r;
  r.MachineIds.Set = true;  // set, not null, no list
  r.Sources.Set = true;
  EXPECT_EQ(Checked(r), "invalid: machine_ids (nil is invalid value), sources (nil is invalid value)");
}

TEST(Records, ProbeRequestDefaultsOnlyWhenRead) {
  // A missing deadline_ms is filled with 3000 on decode, while an explicit null is an error. A
  // decoded 99 is caught by the 100 lower bound.
  ExpectReads({
      {"empty object takes the default", Read<PubsubRoundTripRequest>, "{}", R"({"deadline_ms":3000})"},
      {"given deadline replaces it", Read<PubsubRoundTripRequest>, R"({"deadline_ms":500})", R"({"deadline_ms":500})"},
      {"null deadline", Read<PubsubRoundTripRequest>, R"({"deadline_ms":null})",
       "error: decode PubsubRoundTripRequest: callback: decode field \"deadline_ms\": unexpected null at offset 15, "
       "want number"},
      {"unknown key", Read<PubsubRoundTripRequest>, R"({"timeout":1})",
       "error: decode PubsubRoundTripRequest: callback: unexpected field \"timeout\""},
      {"deadline read beyond its bound", Read<PubsubRoundTripRequest>, R"({"deadline_ms":99})",
       "invalid: deadline_ms (int: value 99 less than 100)"},
  });

  // A request built in code gets no default: the deadline stays unset and the value writes as {}.
  PubsubRoundTripRequest built;
  EXPECT_FALSE(built.DeadlineMs.IsSet());
  EXPECT_EQ(built.MarshalJSON(), "{}");
  built.DeadlineMs = OptInt64(500);
  ASSERT_FALSE(built.UnmarshalJSON("{}"));  // the default comes first, also over a value held before
  EXPECT_EQ(built.DeadlineMs, OptInt64(3000));

  // The bounds are inclusive at both ends: 100 and 10000 pass, 99 and 10001 fail. An unset
  // deadline passes. The int64 minimum shows the value is compared without overflow.
  struct Check {
    OptInt64 deadline;
    std::string want;
  } checks[] = {
      {{}, ""},
      {OptInt64(50), "invalid: deadline_ms (int: value 50 less than 100)"},
      {OptInt64(99), "invalid: deadline_ms (int: value 99 less than 100)"},
      {OptInt64(100), ""},
      {OptInt64(10000), ""},
      {OptInt64(10001), "invalid: deadline_ms (int: value 10001 greater than 10000)"},
      {OptInt64(std::numeric_limits<int64_t>::min()),
       "invalid: deadline_ms (int: value -9223372036854775808 less than 100)"},
  };
  for (const auto& c : checks) {
    PubsubRoundTripRequest r;
    r.DeadlineMs = c.deadline;
    EXPECT_EQ(Checked(r), c.want) << c.deadline.Value;
  }
}

// Negative hop times and latencies pass, since only non-finite floats are rejected. A NaN hop is
// named by its index, and every failing hop is listed.
TEST(Records, ProbeVerdict) {
  const std::string verdict = R"({"client":"","delivered":false,"hops":[],"latency_ms":0,"probe_id":"","provider":""})";
  ExpectReads({
      {"empty hops, no error", Read<PubsubRoundTripVerdict>, verdict, verdict},
      {"null hops", Read<PubsubRoundTripVerdict>,
       R"({"client":"","delivered":false,"hops":null,"latency_ms":0,"probe_id":"","provider":""})",
       R"({"client":"","delivered":false,"hops":null,"latency_ms":0,"probe_id":"","provider":""})"},
      {"without hops", Read<PubsubRoundTripVerdict>,
       R"({"client":"","delivered":false,"latency_ms":0,"probe_id":"","provider":""})",
       "error: invalid: hops (field required)"},
      {"nothing", Read<PubsubRoundTripVerdict>, "{}",
       "error: invalid: client (field required), delivered (field required), hops (field required), latency_ms "
       "(field required), probe_id (field required), provider (field required)"},
      {"hop without keys", Read<PubsubProbeHop>, "{}", "error: invalid: ms (field required), name (field required)"},
      {"negative times pass", Read<PubsubRoundTripVerdict>,
       R"({"client":"","delivered":false,"hops":[{"name":"a","ms":-0.5}],"latency_ms":-1e-7,"probe_id":"",)"
       R"("provider":""})",
       R"({"client":"","delivered":false,"hops":[{"ms":-0.5,"name":"a"}],"latency_ms":-1e-7,"probe_id":"",)"
       R"("provider":""})"},
  });

  PubsubRoundTripVerdict v;
  v.Hops = {PubsubProbeHop{kNaN, "a"}, PubsubProbeHop{1, "b"}, PubsubProbeHop{kNaN, "c"}};
  EXPECT_EQ(Checked(v),
            "invalid: hops (invalid: [0] (invalid: ms (float: value NaN is not a number)), [2] (invalid: ms (float: "
            "value NaN is not a number)))");
  v.LatencyMs = kInf;
  // Removing the first hop moves "c" from index 2 to index 1, which the next message reflects
  // alongside the infinite latency.
  v.Hops->erase(v.Hops->begin());
  EXPECT_EQ(Checked(v),
            "invalid: hops (invalid: [1] (invalid: ms (float: value NaN is not a number))), latency_ms (float: value "
            "+Inf is infinite)");
  // Non-finite values are still written, as null, even though Validate rejects them.
  EXPECT_EQ(v.MarshalJSON(),
            R"({"client":"","delivered":false,"hops":[{"ms":1,"name":"b"},{"ms":null,"name":"c"}],"latency_ms":null,)"
            R"("probe_id":"","provider":""})");
}

// The top-level sessions list reports its decode errors under "alias:". A failed decode leaves the
// list it held before, while "null" clears it to no value, which writes as null and passes
// Validate. emplace then gives an empty list that writes as [].
TEST(Records, FleetSessionsList) {
  const std::string machine =
      R"({"connected":false,"display_name":"","fleet_id":"","last_seen_at":"","machine_id":"m","portable_name":"",)"
      R"("requires_pin":true,"unread":0})";
  FleetsSessionsOKApplicationJSON list;
  ASSERT_FALSE(list.UnmarshalJSON("[" + machine + "]"));
  // A failure keeps what the list held before.
  EXPECT_EQ(list.UnmarshalJSON(R"([{"machine_id":"x"},{}])").Text(),
            "alias: callback: invalid: connected (field required), display_name (field required), fleet_id (field "
            "required), last_seen_at (field required), portable_name (field required), requires_pin (field required), "
            "unread (field required)");
  EXPECT_EQ(list.MarshalJSON(), "[" + machine + "]");
  EXPECT_EQ(list.UnmarshalJSON("true").Text(), "alias: unexpected bool at offset 0, want array");
  EXPECT_EQ(list.MarshalJSON(), "[" + machine + "]");
  ASSERT_FALSE(list.UnmarshalJSON("null"));
  EXPECT_FALSE(list.has_value());
  EXPECT_EQ(list.MarshalJSON(), "null");
  EXPECT_EQ(Checked(list), "");
  list.emplace();
  EXPECT_EQ(list.MarshalJSON(), "[]");
  EXPECT_EQ(Checked(list), "");

  // Every element is tested; the entries are the validation error itself.
  list->resize(3);
  (*list)[0].CPUPercent = OptFloat32(std::numeric_limits<float>::infinity());
  (*list)[2].DiskPercent = OptFloat32(std::numeric_limits<float>::quiet_NaN());
  (*list)[2].MemoryPercent = OptFloat32(-std::numeric_limits<float>::infinity());
  // Entry [2] lists both of its failing fields in name order. The passing entry [1] is left out.
  EXPECT_EQ(Checked(list),
            "invalid: [0] (invalid: cpu_percent (float: value +Inf is infinite)), [2] (invalid: disk_percent (float: "
            "value NaN is not a number), memory_percent (float: value -Inf is infinite))");
}

}  // namespace
}  // namespace trelm::generated::fleetapi
