#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pkg/api/generated/core.gen.h"
#include "pkg/api/runtime/opt.h"
#include "tests/apiruntime/record.h"

namespace trelm::generated::testing {
namespace {

TEST(Opt, Accessors) {
  OptInt64 o;
  EXPECT_FALSE(o.IsSet());
  EXPECT_EQ(o.Get(), std::make_pair(int64_t{0}, false));
  EXPECT_EQ(o.Or(5), 5);
  o.SetTo(0);
  EXPECT_TRUE(o.IsSet());
  EXPECT_EQ(o.Get(), std::make_pair(int64_t{0}, true));
  EXPECT_EQ(o.Or(5), 0);
  o.SetTo(9);
  o.Reset();
  EXPECT_FALSE(o.IsSet());
  EXPECT_EQ(o.Value, 0);
}

TEST(Opt, MarshalAndUnmarshal) {
  struct {
    const char* name;
    std::string set;    // MarshalJSON of the wrapper set to a sample value
    std::string unset;  // MarshalJSON of an unset wrapper
  } cases[] = {
      {"bool", OptBool(false).MarshalJSON(), OptBool().MarshalJSON()},
      {"int32", OptInt32(-7).MarshalJSON(), OptInt32().MarshalJSON()},
      {"int64", OptInt64(int64_t{1} << 60).MarshalJSON(), OptInt64().MarshalJSON()},
      {"float32", OptFloat32(0.1f).MarshalJSON(), OptFloat32().MarshalJSON()},
      {"float64 NaN", OptFloat64(std::nan("")).MarshalJSON(), OptFloat64().MarshalJSON()},
      {"string", OptString("a\"b").MarshalJSON(), OptString().MarshalJSON()},
      {"object", Opt<Block>(Block{2}).MarshalJSON(), Opt<Block>().MarshalJSON()},
  };
  const char* want[] = {"false", "-7", "1152921504606846976", "0.1", "null", R"("a\"b")",
                        R"({"event_type":2})"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].set, want[i]) << cases[i].name;
    EXPECT_EQ(cases[i].unset, "null") << cases[i].name;
  }

  OptBool b;
  EXPECT_EQ(b.UnmarshalJSON("null").Text(), "unexpected null at offset 0, want bool");
  EXPECT_TRUE(b.IsSet());  // set before the value is read
  ASSERT_FALSE(b.UnmarshalJSON("true junk"));  // what follows is not examined
  EXPECT_EQ(b.Get(), std::make_pair(true, true));

  OptInt32 i;
  EXPECT_EQ(i.UnmarshalJSON("2147483648").Text(), "int32 value 2147483648 out of range");

  Opt<Block> blk;
  EXPECT_EQ(blk.UnmarshalJSON("{}").Text(), "invalid: event_type (field required)");
  EXPECT_EQ(blk.UnmarshalJSON("null").Text(),
            "decode Block: unexpected null at offset 0, want object");
}

// A map's own Decode adds to its entries; its optional wrapper holds only
// what it last read. A record wrapper reads on top of the record it holds.
TEST(Opt, MapWrapperHoldsWhatItLastRead) {
  using Map = DurableChatBlockPayload;
  Map own{{"x", RawJSON{"1"}}};
  ASSERT_FALSE(own.UnmarshalJSON(R"({"y":"2"})"));
  EXPECT_EQ(own.MarshalJSON(), R"({"x":1,"y":"2"})");

  Opt<Map> wrapped(Map{{"x", RawJSON{"1"}}});
  ASSERT_FALSE(wrapped.UnmarshalJSON(R"({"y":"2"})"));
  EXPECT_EQ(wrapped.MarshalJSON(), R"({"y":"2"})");
  ASSERT_FALSE(wrapped.UnmarshalJSON("{}"));
  EXPECT_TRUE(wrapped.IsSet());
  EXPECT_EQ(wrapped.MarshalJSON(), "{}");

  Opt<Message> record;
  record.SetTo(Message{});
  record.Value.Title.SetTo("kept");
  ASSERT_FALSE(record.UnmarshalJSON(R"({"seq":1,"tags":[]})"));
  EXPECT_EQ(record.Value.Title.Value, "kept");
}

TEST(OptNil, States) {
  struct {
    const char* name;
    std::string in;  // "" leaves the wrapper unset
    bool isSet, isNull, isEmpty, got;
    std::string marshal;
  } cases[] = {
      {"absent", "", false, false, true, false, "null"},
      {"null", "null", true, true, false, false, "null"},
      {"empty", "[]", true, false, false, true, "[]"},
      {"values", R"(["a","b"])", true, false, false, true, R"(["a","b"])"},
  };
  for (const auto& c : cases) {
    OptNilStringArray o;
    if (!c.in.empty()) {
      ASSERT_FALSE(o.UnmarshalJSON(c.in)) << c.name;
    }
    EXPECT_EQ(o.IsSet(), c.isSet) << c.name;
    EXPECT_EQ(o.IsNull(), c.isNull) << c.name;
    EXPECT_EQ(o.IsEmpty(), c.isEmpty) << c.name;
    auto [list, ok] = o.Get();
    EXPECT_EQ(ok, c.got) << c.name;
    EXPECT_EQ(list.has_value(), c.got) << c.name;
    std::vector<std::string> d = {"default"};
    EXPECT_EQ(o.Or(d), c.got ? list : std::optional(d)) << c.name;
    EXPECT_EQ(o.MarshalJSON(), c.marshal) << c.name;
  }
}

TEST(OptNil, TransitionsAndFailures) {
  OptNilFloat64Array o;
  o.SetToNull();
  o.SetTo({1.5});
  EXPECT_FALSE(o.IsNull());
  EXPECT_EQ(o.MarshalJSON(), "[1.5]");
  o.Reset();
  EXPECT_TRUE(o.IsEmpty());
  EXPECT_FALSE(o.Get().first.has_value());

  // A failing element ends the read with its error behind the reader's word.
  EXPECT_EQ(o.UnmarshalJSON(R"([1,"x"])").Text(),
            "callback: unexpected string at offset 3, want number");
  EXPECT_EQ(o.UnmarshalJSON(R"({})").Text(), "unexpected object at offset 0, want array");

  // A set, non-null wrapper without a list (which reading never produces) is
  // written as an empty array.
  OptNilStringArray none;
  none.Set = true;
  EXPECT_EQ(none.MarshalJSON(), "[]");
}

}  // namespace
}  // namespace trelm::generated::testing
