#include "core/server/frames/frames.h"

#include <gtest/gtest.h>

namespace trelm::frames {
namespace {

TEST(EventFrame, DecodesPayloadAsExactText) {
  struct Case {
    const char* name;
    std::string json;
    std::string payload;
  } cases[] = {
      {"object kept byte for byte", R"({"type":"event","event_type":3,"payload":{"a": [1, 2.50]}})",
       R"({"a": [1, 2.50]})"},
      {"null kept as null", R"({"type":"event","payload":null})", "null"},
      {"string", R"({"payload":"x\u0041"})", R"("x\u0041")"},
      {"absent", R"({"type":"event"})", ""},
  };
  for (const auto& c : cases) {
    EventFrame f;
    ASSERT_FALSE(DecodeEventFrame(c.json, f)) << c.name;
    EXPECT_EQ(f.Payload, c.payload) << c.name;
  }
}

TEST(EventFrame, LenientFields) {
  EventFrame f;
  ASSERT_FALSE(DecodeEventFrame(
      R"({"type":"event","unknown":{"deep":[true]},"event_type":-7,"machine_id":null})", f));
  EXPECT_EQ(f.Type, "event");
  EXPECT_EQ(f.EventType, -7);
  EXPECT_EQ(f.MachineID, "");

  EventFrame null_frame;
  null_frame.MachineID = "kept";
  EXPECT_FALSE(DecodeEventFrame("null", null_frame));
  EXPECT_EQ(null_frame.MachineID, "kept");
}

TEST(Frames, WrongTypesFail) {
  struct Case {
    const char* name;
    std::string json;
  } cases[] = {
      {"fraction for int", R"({"event_type":1.5})"},
      {"int out of range", R"({"event_type":2147483648})"},
      {"number for text", R"({"machine_id":5})"},
      {"text for int", R"({"event_type":"1"})"},
      {"array instead of object", R"([1])"},
      {"trailing data", R"({"type":"event"} x)"},
      {"invalid JSON in unknown key", R"({"other":[1,}])"},
      {"empty input", ""},
  };
  for (const auto& c : cases) {
    EventFrame f;
    EXPECT_TRUE(DecodeEventFrame(c.json, f)) << c.name;
  }

  DoneFrame d;
  EXPECT_TRUE(DecodeDoneFrame(R"({"success":"true"})", d));
  EXPECT_TRUE(DecodeDoneFrame(R"({"cost_usd":"0.1"})", d));
  ErrorFrameSSE e;
  EXPECT_TRUE(DecodeErrorFrameSSE(R"({"code":1})", e));
}

TEST(Frames, FieldErrorNamesRecordAndKey) {
  EventFrame f;
  rt::Error err = DecodeEventFrame(R"({"event_type":true})", f);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("decode EventFrame: callback: decode field \"event_type\": ", 0), 0u)
      << err.Text();
}

TEST(Frames, TrailingDataNamesRecordAndOffset) {
  DoneFrame d;
  rt::Error err = DecodeDoneFrame(R"({"type":"done"} x)", d);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "decode DoneFrame: invalid character after top-level value at offset 16");
}

TEST(FrameType, ReadsOnlyType) {
  struct Case {
    const char* name;
    std::string json;
    std::string want;
    bool fails;
  } cases[] = {
      {"event", R"({"payload":{},"type":"event"})", "event", false},
      {"null frame", "null", "", false},
      {"missing type", R"({"x":1})", "", false},
      {"case kept", R"({"type":"Event"})", "Event", false},
      {"number type", R"({"type":1})", "", true},
      {"not JSON", "[event]", "", true},
      {"scalar", "5", "", true},
  };
  for (const auto& c : cases) {
    std::string got;
    rt::Error err = DecodeFrameType(c.json, got);
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.name;
    if (!c.fails) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(DoneFrame, DecodesEveryKey) {
  DoneFrame f;
  ASSERT_FALSE(DecodeDoneFrame(
      R"({"type":"done","success":true,"text":"hi","error":"e","upstream_status":429,)"
      R"("provider":"p","detail":"d","machine_id":"m","input_tokens":1,"output_tokens":2,)"
      R"("total_tokens":3,"cache_read_tokens":4,"cache_write_tokens":5,"cost_usd":0.0125,)"
      R"("cost_source":"s","engine":"en","model":"mo","failure_persisted":true,)"
      R"("context_used_fraction":0.5,"context_window":2000,"context_notice":"normal"})",
      f));
  EXPECT_EQ(f.Type, "done");
  EXPECT_TRUE(f.Success);
  EXPECT_EQ(f.Text, "hi");
  EXPECT_EQ(f.Error, "e");
  EXPECT_EQ(f.UpstreamStatus, 429);
  EXPECT_EQ(f.Provider, "p");
  EXPECT_EQ(f.Detail, "d");
  EXPECT_EQ(f.MachineID, "m");
  EXPECT_EQ(f.InputTokens, 1);
  EXPECT_EQ(f.OutputTokens, 2);
  EXPECT_EQ(f.TotalTokens, 3);
  EXPECT_EQ(f.CacheReadTokens, 4);
  EXPECT_EQ(f.CacheWriteTokens, 5);
  EXPECT_DOUBLE_EQ(f.CostUSD, 0.0125);
  EXPECT_EQ(f.CostSource, "s");
  EXPECT_EQ(f.Engine, "en");
  EXPECT_EQ(f.Model, "mo");
  EXPECT_TRUE(f.FailurePersisted);
  EXPECT_DOUBLE_EQ(f.ContextUsedFraction, 0.5);
  EXPECT_EQ(f.ContextWindow, 2000);
  EXPECT_EQ(f.ContextNotice, "normal");
}

TEST(Encode, OmitsEmptyOptionalKeysInFieldOrder) {
  DoneFrame d;
  d.Type = "done";
  EXPECT_EQ(EncodeDoneFrame(d), R"({"type":"done","success":false,"text":""})");
  d.Success = true;
  d.Text = "ok";
  d.InputTokens = 10;
  d.CostUSD = 0.5;
  d.Model = "m";
  d.FailurePersisted = true;
  d.SetContextOccupancy(1600, 2000);
  EXPECT_EQ(EncodeDoneFrame(d),
            R"({"type":"done","success":true,"text":"ok","input_tokens":10,"cost_usd":0.5,"model":"m",)"
            R"("failure_persisted":true,"context_used_fraction":0.8,"context_window":2000,"context_notice":"high"})");

  EventFrame e;
  e.Type = "event";
  e.EventType = 2;
  EXPECT_EQ(EncodeEventFrame(e), R"({"type":"event","event_type":2,"payload":null})");
  e.Payload = R"({"k":[1]})";
  e.MachineID = "m1";
  EXPECT_EQ(EncodeEventFrame(e), R"({"type":"event","event_type":2,"payload":{"k":[1]},"machine_id":"m1"})");

  ErrorFrameSSE s;
  s.Type = "error";
  EXPECT_EQ(EncodeErrorFrameSSE(s), R"({"type":"error","code":"","message":""})");
}

TEST(Encode, RoundTrips) {
  DoneFrame d;
  d.Type = "done";
  d.Text = "line\nwith \"quotes\"";
  d.CostUSD = 0.1;
  d.UpstreamStatus = -1;
  DoneFrame back;
  ASSERT_FALSE(DecodeDoneFrame(EncodeDoneFrame(d), back));
  EXPECT_EQ(back.Text, d.Text);
  EXPECT_EQ(back.CostUSD, d.CostUSD);
  EXPECT_EQ(back.UpstreamStatus, -1);
}

TEST(ContextOccupancy, Thresholds) {
  struct Case {
    int32_t used, window;
    double fraction;
    int32_t window_out;
    const char* notice;
  } cases[] = {
      {1840, 2000, 0.92, 2000, "critical"},
      {1600, 2000, 0.8, 2000, "high"},
      {3000, 2000, 1, 2000, "critical"},
      {1, 2000, 0.0005, 2000, "normal"},
      {0, 2000, 0, 0, ""},
      {-5, 2000, 0, 0, ""},
      {100, 0, 0, 0, ""},
      {100, -1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    DoneFrame f;
    f.SetContextOccupancy(c.used, c.window);
    EXPECT_DOUBLE_EQ(f.ContextUsedFraction, c.fraction) << c.used << "/" << c.window;
    EXPECT_EQ(f.ContextWindow, c.window_out) << c.used << "/" << c.window;
    EXPECT_EQ(f.ContextNotice, c.notice) << c.used << "/" << c.window;
  }
}

TEST(ContextNotice, Bounds) {
  EXPECT_EQ(ContextNotice(0.92), "critical");
  EXPECT_EQ(ContextNotice(0.9199), "high");
  EXPECT_EQ(ContextNotice(0.8), "high");
  EXPECT_EQ(ContextNotice(0.7999), "normal");
  EXPECT_EQ(ContextNotice(1e-9), "normal");
  EXPECT_EQ(ContextNotice(0), "");
  EXPECT_EQ(ContextNotice(-1), "");
}

}  // namespace
}  // namespace trelm::frames
