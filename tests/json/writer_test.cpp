#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "internal/runtime/json.h"

namespace trelm::rt::json {
namespace {

TEST(JsonWriter, ExactBytes) {
  struct {
    const char* name;
    std::function<void(Writer&)> write;
    std::string want;
  } cases[] = {
      {"empty object", [](Writer& w) { w.ObjStart(); w.ObjEnd(); }, "{}"},
      {"empty array", [](Writer& w) { w.ArrStart(); w.ArrEnd(); }, "[]"},
      {"members and elements",
       [](Writer& w) {
         w.ObjStart();
         w.Field("a");
         w.Int(-1);
         w.Field("b");
         w.ArrStart();
         w.Bool(true);
         w.Null();
         w.ObjStart();
         w.ObjEnd();
         w.ArrStart();
         w.ArrEnd();
         w.UInt(18446744073709551615u);
         w.ArrEnd();
         w.Field("c");
         w.Str("x");
         w.ObjEnd();
       },
       R"({"a":-1,"b":[true,null,{},[],18446744073709551615],"c":"x"})"},
      {"raw values placed like any other",
       [](Writer& w) {
         w.ArrStart();
         w.Raw(R"({"k": 1})");
         w.Raw("null");
         w.ArrEnd();
       },
       R"([{"k": 1},null])"},
      {"escaped key", [](Writer& w) { w.ObjStart(); w.Field("a\"b"); w.Int(0); w.ObjEnd(); },
       R"({"a\"b":0})"},
      {"int64 extremes",
       [](Writer& w) {
         w.ArrStart();
         w.Int(std::numeric_limits<int64_t>::min());
         w.Int(std::numeric_limits<int64_t>::max());
         w.ArrEnd();
       },
       "[-9223372036854775808,9223372036854775807]"},
  };
  for (const auto& c : cases) {
    Writer w;
    c.write(w);
    EXPECT_EQ(w.data(), c.want) << c.name;
  }
}

TEST(JsonWriter, StringEscaping) {
  struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "hello", R"("hello")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"delete stands", "\x7f", "\"\x7f\""},
      {"html and slash stand", "<a href='/x'>&</a>", R"("<a href='/x'>&</a>")"},
      {"line separators stand", "\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {"utf-8 stands", "h\xC3\xA9 \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"invalid byte", "a\xFFz", R"("a\ufffdz")"},
      {"truncated sequence", "\xE2\x9C", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.Str(c.in);
    EXPECT_EQ(w.data(), c.want) << c.name;
  }
}

TEST(JsonWriter, FloatsShortestAtTheirWidthAndNonFiniteAsNull) {
  struct {
    const char* name;
    double v;
    std::string want64;
    std::string want32;
  } cases[] = {
      {"tenth", 0.1, "0.1", "0.1"},
      {"integer valued", 42, "42", "42"},
      {"negative zero", -0.0, "-0", "-0"},
      {"third", 1.0 / 3, "0.3333333333333333", "0.33333334"},
      {"large", 1e21, "1e+21", "1e+21"},
      {"below 1e21 is plain", 1e20, "100000000000000000000", "100000000000000000000"},
      {"plain keeps the shortest digits", 123456789012345680000.0, "123456789012345680000",
       "123456790000000000000"},
      {"small", 1.5e-7, "1.5e-7", "1.5e-7"},
      {"below 1e-6", 1e-7, "1e-7", "1e-7"},
      {"1e-6 is plain", 1e-6, "0.000001", "0.000001"},
      {"float32 tenth keeps its own digits", 0.1f, "0.10000000149011612", "0.1"},
      {"negative exponent form", -2.5e-9, "-2.5e-9", "-2.5e-9"},
      {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308", "null"},
      {"NaN", std::nan(""), "null", "null"},
      {"+Inf", std::numeric_limits<double>::infinity(), "null", "null"},
      {"-Inf", -std::numeric_limits<double>::infinity(), "null", "null"},
  };
  for (const auto& c : cases) {
    Writer w64;
    w64.Float64(c.v);
    EXPECT_EQ(w64.data(), c.want64) << c.name;
    Writer w32;
    w32.Float32(static_cast<float>(c.v));
    EXPECT_EQ(w32.data(), c.want32) << c.name;
  }
}

TEST(JsonWriter, FloatsReadBackToTheSameValue) {
  const double doubles[] = {0.1, 1.0 / 3, 123456.789e-300, std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(), -2.5e10};
  for (double d : doubles) {
    Writer w;
    w.Float64(d);
    Reader r(w.data());
    auto back = r.Float64();
    ASSERT_TRUE(back.ok()) << w.data() << ": " << back.error().Text();
    EXPECT_EQ(*back, d) << w.data();
  }
  const float floats[] = {0.1f, 1.0f / 3, std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(), 16777217.0f};
  for (float f : floats) {
    Writer w;
    w.Float32(f);
    Reader r(w.data());
    auto back = r.Float32();
    ASSERT_TRUE(back.ok()) << w.data() << ": " << back.error().Text();
    EXPECT_EQ(*back, f) << w.data();
  }
}

TEST(JsonWriter, StringsRoundTripThroughTheReader) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80";
  Writer w;
  w.Str(all);
  Reader r(w.data());
  auto back = r.Str();
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, all);
  EXPECT_TRUE(r.AtEnd());
}

TEST(JsonWriter, TakeEmptiesTheWriter) {
  Writer w;
  w.Int(1);
  EXPECT_EQ(w.Take(), "1");
}

}  // namespace
}  // namespace trelm::rt::json
