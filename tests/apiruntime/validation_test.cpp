#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pkg/api/runtime/validation.h"
#include "tests/apiruntime/record.h"

namespace trelm::generated::testing {
namespace {

TEST(Validation, RuleCauseTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    const char* name;
    rt::Error got;
    std::string want;  // "" for no error
  } cases[] = {
      {"int in range", ValidateInt(5, 0, 10), ""},
      {"int at bounds", ValidateInt(100, 100, 100), ""},
      {"int below", ValidateInt(-1, 0, 64), "int: value -1 less than 0"},
      {"int above", ValidateInt(201, 0, 200), "int: value 201 greater than 200"},
      {"int minimum tested first", ValidateInt(0, 100, 10), "int: value 0 less than 100"},
      {"int 2^53-1", ValidateInt(9007199254740992, 0, 9007199254740991),
       "int: value 9007199254740992 greater than 9007199254740991"},
      {"string fits", ValidateString("abc", 1, 3), ""},
      {"string counts code points", ValidateString("\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt, 3),
       ""},
      {"string too long", ValidateString("\xF0\x9F\x98\x80xyz", std::nullopt, 3),
       "string: len 4 greater than maximum 3"},
      {"invalid bytes count one each", ValidateString("\xFF\xFE", std::nullopt, 1),
       "string: len 2 greater than maximum 1"},
      {"string too short", ValidateString("", 1, 200), "string: len 0 less than minimum 1"},
      {"string maximum tested first", ValidateString("abc", 5, 2),
       "string: len 3 greater than maximum 2"},
      {"array fits", ValidateArrayMax(16, 16), ""},
      {"array too long", ValidateArrayMax(65, 64), "array: len 65 greater than maximum 64"},
      {"finite", ValidateFinite(-1.5), ""},
      {"NaN", ValidateFinite(std::nan("")), "float: value NaN is not a number"},
      {"float32 NaN", ValidateFinite(std::numeric_limits<float>::quiet_NaN()),
       "float: value NaN is not a number"},
      {"+Inf", ValidateFinite(inf), "float: value +Inf is infinite"},
      {"-Inf", ValidateFinite(-inf), "float: value -Inf is infinite"},
      {"enum text", InvalidValue("sideways"), "invalid value: sideways"},
      {"enum integer", InvalidValue(int64_t{7}), "invalid value: 7"},
      {"nil list", ErrNilIsInvalid(), "nil is invalid value"},
      {"nil receiver", ErrNilPointer(), "nil pointer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.Text(), c.want) << c.name;
}

TEST(Validation, ErrorTextAndNesting) {
  EXPECT_FALSE(ValidationFailure({}));
  rt::Error inner = ValidationFailure({{"event_type", InvalidValue(int64_t{7})}});
  rt::Error mid = ValidationFailure({{"[2]", inner}});
  rt::Error outer = ValidationFailure({{"blocks", mid}, {"seq", ErrFieldRequired()}});
  EXPECT_EQ(outer.Text(),
            "invalid: blocks (invalid: [2] (invalid: event_type (invalid value: 7))), seq (field "
            "required)");
  const auto* v = outer.As<ValidationError>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Fields[0].Error.As<ValidationError>()->Fields[0].Name, "[2]");
  // Found through a wrapping link as well.
  EXPECT_NE(rt::Wrap("validate", outer).As<ValidationError>(), nullptr);
}

TEST(Validation, RecordCollectsEveryFailingProperty) {
  auto block = [](int32_t t) { return Block{t}; };
  struct {
    const char* name;
    Message m;
    std::string want;
  } cases[] = {
      {"valid", Message{}, ""},
      {"nested element", [&] {
         Message m;
         m.Blocks.SetTo({block(1), block(2), block(7)});
         return m;
       }(),
       "invalid: blocks (invalid: [2] (invalid: event_type (invalid value: 7)))"},
      {"every failing element named", [&] {
         Message m;
         m.Blocks.SetTo({block(0), block(2), block(9)});
         return m;
       }(),
       "invalid: blocks (invalid: [0] (invalid: event_type (invalid value: 0)), [2] (invalid: "
       "event_type (invalid value: 9)))"},
      {"too long list: length only, elements untested", [&] {
         Message m;
         m.Blocks.SetTo({block(9), block(9), block(9), block(9), block(9)});
         return m;
       }(),
       "invalid: blocks (array: len 5 greater than maximum 4)"},
      {"null list untested", [&] {
         Message m;
         m.Blocks.SetToNull();
         return m;
       }(),
       ""},
      {"set list without a list", [&] {
         Message m;
         m.Blocks.Set = true;
         return m;
       }(),
       "invalid: blocks (nil is invalid value)"},
      {"several properties in declaration order", [&] {
         Message m;
         m.Title.SetTo("toolong");
         m.Seq = -3;
         m.Score.SetTo(std::numeric_limits<float>::quiet_NaN());
         return m;
       }(),
       "invalid: score (float: value NaN is not a number), seq (int: value -3 less than 0), title "
       "(string: len 7 greater than maximum 5)"},
      {"unset optional untested", [&] {
         Message m;
         m.Title.Value = "toolong";
         return m;
       }(),
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.m.Validate().Text(), c.want) << c.name;
}

}  // namespace
}  // namespace trelm::generated::testing
