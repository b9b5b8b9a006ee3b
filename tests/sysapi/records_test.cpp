// The records of the system and authentication area: how they read and write
// their JSON where it matters (required keys, nullable lists, optional keys,
// the one record that skips unknown keys), the refusal codes, the request
// body check of ConnectExisting and the per-status error records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"

namespace trelm::generated::sysapi {
namespace {

using apitest::RoundTrip;

// RoundTrip decodes json into the given record type and returns either the record written back or
// the error text prefixed "error: ". The cases fix the rules. All missing required keys are
// reported in one error. Unknown keys, and keys that differ only in case, are refused. Values are
// not checked for format, so a non-date expiry and an e-mail without an at sign pass. Null is
// refused for plain fields but kept for nullable lists. Text after the object is ignored. Keys are
// written back in name order.
TEST(Records, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    // A plain function pointer, so each case can pick the RoundTrip instance for its own record
    // type.
    std::string (*run)(std::string_view);
    // The offsets in the expected errors count bytes from 0. In {"password":1}, the opening brace,
    // the quoted key and the colon take 12 bytes, so the number sits at offset 12.
    std::string json, want;
  } cases[] = {
      {"login answer without keys", RoundTrip<LoginResponse>, "{}",
       "error: invalid: access_token (field required), expires_at (field required)"},
      {"login answer without expiry", RoundTrip<LoginResponse>, R"({"access_token":"a"})",
       "error: invalid: expires_at (field required)"},
      {"login answer with a key beyond its two", RoundTrip<LoginResponse>,
       R"({"access_token":"a","expires_at":"e","scope":"x"})",
       "error: decode LoginResponse: callback: unexpected field \"scope\""},
      {"login answer keys compared exactly", RoundTrip<LoginResponse>, R"({"Access_token":"a","expires_at":"e"})",
       "error: decode LoginResponse: callback: unexpected field \"Access_token\""},
      {"values taken as they come", RoundTrip<LoginResponse>, R"({"expires_at":"no date","access_token":""})",
       R"({"access_token":"","expires_at":"no date"})"},
      {"password that is a number", RoundTrip<LoginRequest>, R"({"password":1})",
       "error: decode LoginRequest: callback: decode field \"password\": unexpected number at offset 12, want string"},
      {"loopback request, empty", RoundTrip<LoopbackLoginRequest>, "{}", "{}"},
      {"loopback request with the bridge's label", RoundTrip<LoopbackLoginRequest>, R"({"label":"trelm-core"})",
       R"({"label":"trelm-core"})"},
      {"password change, new password only", RoundTrip<ChangePasswordRequest>, R"({"new_password":"n"})",
       R"({"new_password":"n"})"},
      {"password change, null current password", RoundTrip<ChangePasswordRequest>,
       R"({"current_password":null,"new_password":"n"})",
       "error: decode ChangePasswordRequest: callback: decode field \"current_password\": unexpected null at offset "
       "20, want string"},
      {"logout answer without status", RoundTrip<AuthLogoutOutputBody>, "{}",
       "error: invalid: status (field required)"},
      {"session answer, boolean as text", RoundTrip<SessionStatusResponse>,
       R"({"authenticated":"yes","local_operator":true})",
       "error: decode SessionStatusResponse: callback: decode field \"authenticated\": unexpected string at offset 17, "
       "want bool"},
      {"token request, empty", RoundTrip<TokenMintRequest>, "{}", "{}"},
      {"token request with a scope", RoundTrip<TokenMintRequest>, R"({"label":"l","scope":"s"})",
       "error: decode TokenMintRequest: callback: unexpected field \"scope\""},
      {"pair claim without label", RoundTrip<PairClaimRequest>, R"({"code":"c"})", R"({"code":"c"})"},
      {"verify request without code and e-mail", RoundTrip<SignInVerifyCodeRequest>, R"({"totp_code":"1"})",
       "error: invalid: code (field required), email (field required)"},
      {"verify request with an empty TOTP code", RoundTrip<SignInVerifyCodeRequest>,
       R"({"totp_code":"","email":"no at sign","code":"c"})", R"({"code":"c","email":"no at sign","totp_code":""})"},
      {"verify answer without the second factor", RoundTrip<SignInVerifyCodeResponse>, R"({"configured":false})",
       R"({"configured":false})"},
      {"request-code answer", RoundTrip<SignInRequestCodeResponse>, R"({"webmail_url":"","sent":false})",
       R"({"sent":false,"webmail_url":""})"},
      {"health answer, empty", RoundTrip<HealthOutputBody>, "{}", "error: invalid: status (field required)"},
      {"update, empty", RoundTrip<BootstrapUpdate>, "{}", "{}"},
      {"client logs, null records", RoundTrip<ClientLogsRequest>, R"({"records":null})", R"({"records":null})"},
      {"client logs, empty records", RoundTrip<ClientLogsRequest>, R"({"records":[]})", R"({"records":[]})"},
      {"client logs, second record without level", RoundTrip<ClientLogsRequest>,
       R"({"records":[{"at":1,"level":"info","message":"m"},{"at":2,"message":"m"}]})",
       "error: decode ClientLogsRequest: callback: decode field \"records\": callback: invalid: level (field "
       "required)"},
      {"client log record, fractional time", RoundTrip<ClientLogRecord>, R"({"at":1.5,"level":"l","message":"m"})",
       "error: decode ClientLogRecord: callback: decode field \"at\": number 1.5 at offset 6 is not an integer"},
      {"client logs answer", RoundTrip<ClientLogsResponse>, R"({"dropped":-1,"accepted":9007199254740993})",
       R"({"accepted":9007199254740993,"dropped":-1})"},
      {"connect answer, state outside the list", RoundTrip<ConnectSelfResponse>, R"({"state":"paused"})",
       R"({"state":"paused"})"},
      {"environment answer, optional keys", RoundTrip<EnvironmentResponse>,
       R"({"my_origin":"o","desktop":"","default_working_dir":"w","home":"h","path_separator":"\\"})",
       R"({"default_working_dir":"w","desktop":"","home":"h","my_origin":"o","path_separator":"\\"})"},
      {"log excerpt, null lines", RoundTrip<LogExcerpt>, R"({"lines":null,"name":"n","truncated":true})",
       R"({"lines":null,"name":"n","truncated":true})"},
      {"log excerpt, lines of text", RoundTrip<LogExcerpt>, R"({"lines":["a",""],"name":"n","truncated":false})",
       R"({"lines":["a",""],"name":"n","truncated":false})"},
      {"report preview without excerpts", RoundTrip<generated::UserReportPreview>,
       R"({"available":true,"window_seconds":1})", "error: invalid: excerpts (field required)"},
      {"report preview, empty excerpts and reason", RoundTrip<generated::UserReportPreview>,
       R"({"available":false,"excerpts":[],"reason":"","window_seconds":0})",
       R"({"available":false,"excerpts":[],"reason":"","window_seconds":0})"},
      {"report preview, no keys", RoundTrip<generated::UserReportPreview>, "{}",
       "error: invalid: available (field required), excerpts (field required), window_seconds (field required)"},
      {"onboarding answer followed by more text", RoundTrip<OnboardingResponse>, R"({"first_run":true} trailing)",
       R"({"first_run":true})"},
      {"report request", RoundTrip<UserReportSendRequest>, R"({"note":"n"})", R"({"note":"n"})"},
      {"report receipt, null id", RoundTrip<UserReportReceipt>, R"({"event_id":null})",
       "error: decode UserReportReceipt: callback: decode field \"event_id\": unexpected null at offset 12, want "
       "string"},
      {"a record read from null", RoundTrip<OnboardingResponse>, "null",
       "error: decode OnboardingResponse: unexpected null at offset 0, want object"},
  };
  // The case name is streamed into the failure message, so a mismatch says which row failed. The
  // "client logs answer" case checks that an integer too large for a double to hold exactly comes
  // back digit for digit.
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

// Refusal is the one record that skips keys it does not declare. Any value under such a key,
// whether nested, null or fractional, is parsed and dropped. A declared key with the wrong type
// still fails. A malformed value under an unknown key is still a syntax error, because it has to
// be read in order to be skipped: in the last-but-one case the second comma of [1,,2] is at byte
// 24.
TEST(Refusal, SkipsOnlyKeysItDoesNotDeclare) {
  struct Case {
    const char* name;
    std::string json, want;
  } cases[] = {
      {"in order", R"({"error":"m","error_code":"unauthorized"})", R"({"error":"m","error_code":"unauthorized"})"},
      {"further keys of every kind dropped",
       R"({"error_code":"rate_limited","error":"m","n":1.5,"o":{"a":[1,{"b":null}]},"t":true,"s":"x","z":null})",
       R"({"error":"m","error_code":"rate_limited"})"},
      {"a code outside the list is kept", R"({"error":"","error_code":"teapot"})",
       R"({"error":"","error_code":"teapot"})"},
      {"error only", R"({"error":"m"})", "error: invalid: error_code (field required)"},
      {"empty", "{}", "error: invalid: error (field required), error_code (field required)"},
      {"only unknown keys", R"({"x":1})", "error: invalid: error (field required), error_code (field required)"},
      {"null code", R"({"error":"m","error_code":null})",
       "error: decode Refusal: callback: decode field \"error_code\": unexpected null at offset 26, want string"},
      {"numeric code", R"({"error":"m","error_code":7})",
       "error: decode Refusal: callback: decode field \"error_code\": unexpected number at offset 26, want string"},
      {"numeric message", R"({"error":1,"error_code":"conflict"})",
       "error: decode Refusal: callback: decode field \"error\": unexpected number at offset 9, want string"},
      {"malformed value of an unknown key", R"({"error":"m","extra":[1,,2],"error_code":"conflict"})",
       "error: decode Refusal: callback: unexpected byte ',' at offset 24, want value"},
      {"not an object", "[]", "error: decode Refusal: unexpected array at offset 0, want object"},
  };
  // Decoding does not check error_code against the list, so "teapot" round-trips. Only Validate
  // rejects it.
  for (const auto& c : cases) EXPECT_EQ(RoundTrip<Refusal>(c.json), c.want) << c.name;
}

// Validate looks only at error_code, comparing it against the fixed list. The message may be
// empty. The code must match byte for byte, with no case folding or trimming. The error quotes the
// value raw, so " conflict" shows two spaces after the colon.
TEST(Refusal, ValidateChecksTheCodeOnly) {
  struct Case {
    const char* name;
    std::string error, code, want;
  } cases[] = {
      {"listed code, empty message", "", "not_local_operator", ""},
      {"last listed code", "m", "internal_error", ""},
      {"unlisted code", "m", "teapot", "invalid: error_code (invalid value: teapot)"},
      {"case matters", "m", "Unauthorized", "invalid: error_code (invalid value: Unauthorized)"},
      {"no blanks trimmed", "m", " conflict", "invalid: error_code (invalid value:  conflict)"},
  };
  for (const auto& c : cases) {
    Refusal r;
    r.SetError(c.error);
    r.SetErrorCode(RefusalErrorCode(c.code));
    // An empty text means the record passed.
    EXPECT_EQ(r.Validate().Text(), c.want) << c.name;
  }
}

// AllValues lists 14 codes, from csrf_required to internal_error. Each one must validate, and each
// must write as its own text.
TEST(RefusalErrorCode, TextForms) {
  const auto all = RefusalErrorCode::AllValues();
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all.front(), RefusalErrorCodeCsrfRequired);
  EXPECT_EQ(all.front().Value, "csrf_required");
  EXPECT_EQ(all.back().Value, "internal_error");
  for (const auto& v : all) {
    EXPECT_FALSE(v.Validate()) << v.Value;
    auto text = v.MarshalText();
    ASSERT_TRUE(text.ok()) << v.Value;
    EXPECT_EQ(*text, v.Value);
  }

  // A value outside the list fails both Validate and MarshalText. MarshalText's error quotes it
  // with JSON escaping, while MarshalJSON writes it regardless.
  RefusalErrorCode teapot("tea\"pot");
  EXPECT_EQ(teapot.Validate().Text(), "invalid value: tea\"pot");
  EXPECT_EQ(teapot.MarshalText().error().Text(), "invalid value: \"tea\\\"pot\"");
  EXPECT_EQ(teapot.MarshalJSON(), R"("tea\"pot")") << "written whatever it holds";

  RefusalErrorCode code = RefusalErrorCodeConflict;
  // UnmarshalText checks the list and leaves the value unchanged when it refuses. A listed text
  // replaces the value.
  EXPECT_EQ(code.UnmarshalText("Conflict").Text(), "invalid value: \"Conflict\"");
  EXPECT_EQ(code, RefusalErrorCodeConflict) << "a refused text leaves the value";
  EXPECT_FALSE(code.UnmarshalText("pin_required"));
  EXPECT_EQ(code, RefusalErrorCodePinRequired);

  // UnmarshalJSON accepts any string, so a code decoded from JSON is only checked by a later
  // Validate.
  EXPECT_FALSE(code.UnmarshalJSON(R"("made_up")")) << "decoding keeps any text";
  EXPECT_EQ(code.Value, "made_up");
}

// Validate checks lengths in characters: 1 to 4096 for the enrollment password and 1 to 2048 for
// the server. Every failing field is reported in one error, in name order.
TEST(ConnectExistingInputBody, Validate) {
  // Repeats s n times. For a multi-byte s, the byte length is n times the size of s while the
  // character count is n, which the UTF-8 case relies on.
  auto repeat = [](std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // In the last case the server is 2047 characters followed by two bytes that are not valid UTF-8.
  // Each of those bytes counts as one character, giving 2049, one over the limit. The lone invalid
  // password byte counts as 1, so it meets the minimum.
  struct Case {
    const char* name;
    std::string password, server, want;
  } cases[] = {
      {"shortest", "p", "s", ""},
      {"longest", repeat("p", 4096), repeat("s", 2048), ""},
      {"characters are counted, not bytes", "p", repeat("\xC3\xA9", 2048), ""},
      {"password one too long", repeat("p", 4097), "s",
       "invalid: enrollment_password (string: len 4097 greater than maximum 4096)"},
      {"server one too long", "p", repeat("s", 2049), "invalid: server (string: len 2049 greater than maximum 2048)"},
      {"both empty", "", "",
       "invalid: enrollment_password (string: len 0 less than minimum 1), server (string: len 0 "
       "less than minimum 1)"},
      {"an invalid byte counts as one", "\xFF", repeat("s", 2047) + "\xFF\xFF",
       "invalid: server (string: len 2049 "
       "greater than maximum 2048)"},
  };
  for (const auto& c : cases) {
    ConnectExistingInputBody b;
    b.SetEnrollmentPassword(c.password);
    b.SetServer(c.server);
    // Validate's text is empty when the body passes.
    EXPECT_EQ(b.Validate().Text(), c.want) << c.name;
  }
}

// Error records read as problem details. A successful UnmarshalJSON replaces the whole record, so
// the fields set before the read and missing from the JSON are cleared. Writing the record back
// adds a default type that the input did not carry.
TEST(ErrorRecords, ReadAsProblemDetails) {
  OnboardingCompleteBadRequest r;
  r.Detail = OptString("old detail");
  r.Title = OptString("old title");
  ASSERT_FALSE(r.UnmarshalJSON(R"({"status":503})"));
  EXPECT_FALSE(r.Detail.IsSet()) << "the whole record is replaced";
  EXPECT_FALSE(r.Title.IsSet());
  EXPECT_EQ(r.MarshalJSON(), R"({"status":503,"type":"about:blank"})");

  const std::string before = r.MarshalJSON();
  // A read that fails, here on an unknown key, leaves the record as it was. The error text names
  // ErrorModel as the shape that was being decoded.
  LinkUnfurlTooManyRequests l;
  l.Status = OptInt64(1);
  EXPECT_EQ(l.UnmarshalJSON(R"({"title":"t","retry":5})").Text(),
            "alias: decode ErrorModel: callback: unexpected field \"retry\"");
  EXPECT_EQ(l.MarshalJSON(), R"({"status":1})") << "a failed read keeps the record";
  EXPECT_EQ(r.MarshalJSON(), before);

  // Errors is a nullable optional. When set to null, it validates and is written as null. Set
  // without Null but with no list is refused by Validate.
  UserReportSendUnauthorized u;
  u.Errors.SetToNull();
  EXPECT_FALSE(u.Validate());
  EXPECT_EQ(u.MarshalJSON(), R"({"errors":null})");
  u.Errors.Set = true;
  u.Errors.Null = false;  // present, not null, but no list
  EXPECT_EQ(u.Validate().Text(), "invalid: errors (nil is invalid value)");
}

// The encoder overwrites a Content-Type already on the request instead of adding a second value.
// It also marks the body present and writes the JSON with only the keys that are set.
TEST(RequestEncoders, ReplaceAnyContentType) {
  rt::Request req;
  req.header.Set("Content-Type", "text/plain");
  LoginRequest body;
  body.Password = "p";
  EXPECT_FALSE(encodeAuthLoginRequest(body, req));
  EXPECT_EQ(req.header.Values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_TRUE(req.has_body);
  EXPECT_EQ(req.body, R"({"password":"p"})");
}

}  // namespace
}  // namespace trelm::generated::sysapi
