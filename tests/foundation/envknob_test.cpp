/*
 * Tests the environment-knob readers and the legacy model-alias check. Most cases build a lookup
 * over a fixed map with `only`, so Bool and String run without touching the process environment.
 * One test uses the real environment through setenv and unsetenv to show that values are read
 * again at each call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "internal/foundation/envknob/envknob.h"
#include "internal/foundation/modelalias/modelalias.h"

namespace trelm::foundation {
namespace {

// The lambda owns its own copy of the map, so the Lookup stays valid after the caller's map is
// gone. A name missing from the map reads as unset (nullopt), which is not the same as an empty
// value.
envknob::Lookup only(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Values are trimmed and case-folded before matching (" Yes ", "TRUE"). Unknown words, blanks
// only, the empty string and unset all give the default: "2" yields false with default false and
// true with default true. The inner space in "t rue" is kept, so that word is unknown too.
TEST(EnvKnob, BoolWords) {
  struct Case {
    const char* value;  // nullptr: unset
    bool def;
    bool want;
  } cases[] = {
      {" Yes ", false, true},   {"TRUE", false, true},     {"1", false, true},
      {"on", false, true},      {"Enable", false, true},   {"ENABLED", false, true},
      {"0", true, false},       {"Off", true, false},      {"no", true, false},
      {"False", true, false},   {"disable", true, false},  {"Disabled", true, false},
      {"\xC2\xA0no\xE3\x80\x80", true, false},  // Unicode blanks are trimmed
      {"2", false, false},      {"2", true, true},         {"y", true, true},
      {"y", false, false},      {"nope", true, true},      {"nope", false, false},
      {"   ", true, true},      {"", false, false},        {nullptr, true, true},
      {"t rue", true, true},
  };
  for (const auto& c : cases) {
    auto env = c.value ? only({{"K", c.value}}) : only({});
    EXPECT_EQ(envknob::Bool("K", c.def, env), c.want)
        << (c.value ? c.value : "(unset)") << " default " << c.def;
  }
}

TEST(EnvKnob, StringTrimsAndKeepsCase) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {
      {" x ", "x"},     {"   ", "def"},          {"", "def"},
      {nullptr, "def"}, {"\tMiXed Case\n", "MiXed Case"},
      {"\xE2\x80\x83v\xE2\x80\x83", "v"},  // em spaces around
  };
  for (const auto& c : cases) {
    auto env = c.value ? only({{"K", c.value}}) : only({});
    EXPECT_EQ(envknob::String("K", "def", env), c.want) << (c.value ? c.value : "(unset)");
  }
}

// The fixed name is unset at the start and again at the end, so a value left over from another run
// cannot leak in or out.
TEST(EnvKnob, ReadsProcessEnvironmentAtEachCall) {
  const char* name = "TRELM_ENVKNOB_TEST_SWITCH";
  ::unsetenv(name);
  EXPECT_TRUE(envknob::Bool(name, true));
  ::setenv(name, " off ", 1);
  EXPECT_FALSE(envknob::Bool(name, true));
  EXPECT_EQ(envknob::String(name, "d"), "off");
  ::unsetenv(name);
  EXPECT_EQ(envknob::String(name, "d"), "d");
}

// In these cases '@' counts only in the first position, so " @fast" and "a@b" are false. A '+'
// counts anywhere, even alone. No trimming is done.
TEST(ModelAlias, IsLegacyAlias) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"@fast", true},    {"model+tools", true}, {"+", true},       {"auto", false},
      {" @fast", false},  {"", false},           {"a@b", false},    {"gpt-4o", false},
  };
  for (const auto& c : cases) EXPECT_EQ(modelalias::IsLegacyAlias(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace trelm::foundation
