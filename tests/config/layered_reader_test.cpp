#include <gtest/gtest.h>

#include "config/config_env.h"
#include "internal/lifecycle/config/layered_reader.h"
#include "support/scratch.h"

namespace trelm::config {
namespace {

using testing::MapEnv;

class LayeredReaderTest : public ::testing::Test {
 protected:
  LayeredReader Make(const std::string& yaml, std::map<std::string, std::string> vars) {
    trelm::testing::WriteFile(dir.path() / "c.yaml", yaml);
    LayeredReader r((dir.path() / "c.yaml").string(), "APP", MapEnv(std::move(vars)));
    Value group = Value::Map();
    group.Put("a", Value::Scalar("default-a"));
    r.SetDefault("group", group);
    r.SetDefault("top", Value::Scalar("default-top"));
    r.BindEnv("group.b", "BOUND_B");
    EXPECT_FALSE(r.ReadInConfig());
    return r;
  }
  trelm::testing::ScratchDir dir;
};

TEST_F(LayeredReaderTest, IsSetAndInConfig) {
  LayeredReader r = Make("Group:\n  C: file-c\n  n: ~\n", {{"APP_GROUP_D", "env-d"}, {"APP_GROUP_E", ""}});
  EXPECT_TRUE(r.IsSet("top"));        // default at exactly this path
  EXPECT_TRUE(r.IsSet("group"));
  EXPECT_FALSE(r.IsSet("group.a"));   // defaults are whole top-level values
  EXPECT_TRUE(r.IsSet("group.c"));    // the file, whatever the case of its keys
  EXPECT_TRUE(r.IsSet("GROUP.C"));
  EXPECT_TRUE(r.IsSet("group.d"));    // automatic variable
  EXPECT_FALSE(r.IsSet("group.e"));   // empty variables do not count
  EXPECT_FALSE(r.IsSet("group.n"));   // null is no value
  EXPECT_TRUE(r.InConfig("group.c"));
  EXPECT_FALSE(r.InConfig("group.d"));
  EXPECT_FALSE(r.InConfig("top"));
}

TEST_F(LayeredReaderTest, Layers) {
  LayeredReader r = Make("group: {c: file-c}\nother: {x: file-x}\n",
                         {{"APP_GROUP_C", "env-c"}, {"APP_TOP", "env-top"}, {"BOUND_B", "bound-b"},
                          {"APP_OTHER_Y", "not known"}});
  EXPECT_EQ(r.Get("top")->text, "env-top");
  EXPECT_EQ(r.Get("group.c")->text, "env-c");
  EXPECT_EQ(r.Get("group.b")->text, "bound-b");
  EXPECT_FALSE(r.Get("group.a").has_value());

  const Value all = r.AllSettings();
  const Value* group = all.Find("group");
  ASSERT_NE(group, nullptr);
  // The file's group replaces the default as a whole; variables of known keys apply.
  EXPECT_EQ(group->Find("a"), nullptr);
  EXPECT_EQ(group->Find("c")->text, "env-c");
  EXPECT_EQ(group->Find("b")->text, "bound-b");
  EXPECT_EQ(all.Find("top")->text, "env-top");
  EXPECT_EQ(all.Find("other")->Find("x")->text, "file-x");
  EXPECT_EQ(all.Find("other")->Find("y"), nullptr);
}

TEST_F(LayeredReaderTest, BoundVariableKeepsTheDefaultGroup) {
  LayeredReader r = Make("", {{"BOUND_B", "bound-b"}});
  const Value all = r.AllSettings();
  EXPECT_EQ(all.Find("group")->Find("a")->text, "default-a");
  EXPECT_EQ(all.Find("group")->Find("b")->text, "bound-b");
}

TEST(ParseYAML, Guards) {
  // Aliases share nodes: a few lines naming billions of them must fail, not hang.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, char(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + "]\n";
  }
  auto r = ParseYAML(bomb);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "yaml: document contains excessive aliasing");

  // An alias inside the node it names is a cycle: an error, not a stack overflow.
  for (const char* cycle : {"a: &a [*a]\n", "a:\n  b: &b {c: *b}\n"}) {
    auto c = ParseYAML(cycle);
    ASSERT_FALSE(c.ok()) << cycle;
    EXPECT_TRUE(c.error().Text().ends_with(": document nests too deeply or an alias contains itself"))
        << c.error().Text();
  }

  // As deep as the parser allows, a document without cycles converts.
  EXPECT_TRUE(ParseYAML(std::string(400, '[') + "x" + std::string(400, ']')).ok());

  auto dup = ParseYAML("a: 1\nb:\n  c: 1\n  c: 2\n");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().Text(), "yaml: line 4: mapping key \"c\" already defined");

  EXPECT_FALSE(ParseYAML("? [a]\n: b\n").ok());
  auto empty = ParseYAML("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->IsNull());
}

}  // namespace
}  // namespace trelm::config
