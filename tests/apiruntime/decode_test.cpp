#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pkg/api/runtime/decode.h"
#include "tests/apiruntime/record.h"

namespace trelm::generated::testing {
namespace {

// Decodes `in` as a Message and writes it back; "error: <text>" on failure.
std::string RoundTrip(std::string_view in, UnknownKeys unknown = UnknownKeys::Refuse) {
  Message m;
  rt::json::Reader r(in);
  if (rt::Error e = m.Decode(r, unknown)) return "error: " + e.Text();
  rt::json::Writer w;
  m.Encode(w);
  return w.Take();
}

TEST(DecodeObject, RecordsInAndOut) {
  struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"minimal", R"({"seq":0,"tags":[]})", R"({"seq":0,"tags":[]})"},
      {"members in any order, written sorted",
       R"({"title":"t","tags":["a","b"],"seq":3,"score":0.5,"blocks":[{"event_type":2}]})",
       R"({"blocks":[{"event_type":2}],"score":0.5,"seq":3,"tags":["a","b"],"title":"t"})"},
      {"empty title is written", R"({"seq":1,"tags":null,"title":""})",
       R"({"seq":1,"tags":null,"title":""})"},
      {"required list null is absent", R"({"seq":1,"tags":null})", R"({"seq":1,"tags":null})"},
      {"nullable list null", R"({"blocks":null,"seq":1,"tags":[]})",
       R"({"blocks":null,"seq":1,"tags":[]})"},
      {"nullable list empty", R"({"blocks":[],"seq":1,"tags":[]})",
       R"({"blocks":[],"seq":1,"tags":[]})"},
      {"raw kept byte for byte", R"({"seq":1,"tags":[],"x_raw":{ "k" : [1, 2.50] }})",
       R"({"seq":1,"tags":[],"x_raw":{ "k" : [1, 2.50] }})"},
      {"raw null kept", R"({"seq":1,"tags":[],"x_raw":null})",
       R"({"seq":1,"tags":[],"x_raw":null})"},
      {"scalar given twice keeps the last", R"({"seq":1,"seq":2,"tags":["x"],"tags":[]})",
       R"({"seq":2,"tags":[]})"},
      {"optional given twice keeps the last", R"({"seq":1,"tags":[],"title":"a","title":"b"})",
       R"({"seq":1,"tags":[],"title":"b"})"},
      {"nullable list given twice keeps the last",
       R"({"blocks":[{"event_type":1}],"blocks":null,"seq":1,"tags":[]})",
       R"({"blocks":null,"seq":1,"tags":[]})"},
      {"key with escapes matched after unescaping", R"({"s\u0065q":4,"tags":[]})",
       R"({"seq":4,"tags":[]})"},
      {"members spaced and out of order", R"({ "tags" : [ ] , "title":"t" ,"seq" : 2 })",
       R"({"seq":2,"tags":[],"title":"t"})"},
      {"members after one left out", R"({"blocks":null,"tags":[],"x_raw":1,"seq":1})",
       R"({"blocks":null,"seq":1,"tags":[],"x_raw":1})"},

      {"empty object: required keys together in order", "{}",
       "error: invalid: seq (field required), tags (field required)"},
      {"one required key missing", R"({"tags":[]})", "error: invalid: seq (field required)"},
      {"undeclared key", R"({"seq":1,"extra":true,"tags":[]})",
       "error: decode Message: callback: unexpected field \"extra\""},
      {"undeclared key even with every required key", R"({"seq":1,"tags":[],"Seq":1})",
       "error: decode Message: callback: unexpected field \"Seq\""},
      {"declared key with a byte more", R"({"seq":1,"tags":[],"titles":"t"})",
       "error: decode Message: callback: unexpected field \"titles\""},
      {"declared key with a byte less", R"({"seq":1,"tag":[]})",
       "error: decode Message: callback: unexpected field \"tag\""},
      {"integer written as 1.0", R"({"seq":1.0,"tags":[]})",
       "error: decode Message: callback: decode field \"seq\": number 1.0 at offset 7 is not an "
       "integer"},
      {"optional sent as null", R"({"seq":1,"tags":[],"title":null})",
       "error: decode Message: callback: decode field \"title\": unexpected null at offset 27, "
       "want string"},
      {"float out of single range", R"({"score":1e39,"seq":1,"tags":[]})",
       "error: decode Message: callback: decode field \"score\": float32 value 1e39 out of range"},
      {"list element fails without index", R"({"seq":1,"tags":["a",2]})",
       "error: decode Message: callback: decode field \"tags\": callback: unexpected number at "
       "offset 21, want string"},
      {"nested record's missing key", R"({"blocks":[{}],"seq":1,"tags":[]})",
       "error: decode Message: callback: decode field \"blocks\": callback: invalid: event_type "
       "(field required)"},
      {"nested record's undeclared key", R"({"blocks":[{"x":1}],"seq":1,"tags":[]})",
       "error: decode Message: callback: decode field \"blocks\": callback: decode Block: "
       "callback: unexpected field \"x\""},
      {"not an object", "[]", "error: decode Message: unexpected array at offset 0, want object"},
      {"malformed after members", R"({"seq":1,"tags":[]x)",
       "error: decode Message: unexpected byte 'x' at offset 18, want ',' or '}'"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.in), c.want) << c.name;
}

TEST(ValueCodec, RawListElements) {
  std::optional<std::vector<RawJSON>> list;
  rt::json::Reader r(R"([ {"a" : 1} ,null,"x"])");
  ASSERT_FALSE(ReadValue(r, list));
  ASSERT_TRUE(list.has_value());
  list->push_back(RawJSON{});  // an empty value cannot vanish from a list
  rt::json::Writer w;
  ValueCodec<std::optional<std::vector<RawJSON>>>::Encode(w, list);
  EXPECT_EQ(w.data(), R"([{"a" : 1},null,"x",null])");
}

TEST(ValueCodec, FailedElementIsNotKept) {
  std::vector<Block> list;
  rt::json::Reader r(R"([{"event_type":1},{"event_type":2,"x":0}])");
  ASSERT_TRUE(ValueCodec<std::optional<std::vector<Block>>>::DecodeElements(r, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].EventType, 1);
}

// Lists of records are grown by a guess from the input read so far: every
// element must still arrive in order, a failing one must not be kept, and a
// guess far above the count must not stay reserved.
TEST(ValueCodec, RecordListsGrownByAGuess) {
  static_assert(sizeof(Message) >= detail::kLargeElement, "Message must take the guessed growth");
  auto element = [](int seq, size_t titleBytes) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"tags":[],"x_raw":")" + std::string(titleBytes, 'x') + R"("})";
  };
  struct Case {
    const char* name;
    std::vector<size_t> sizes;  // the padding of each element, in order
    std::string after;          // what follows the array in the document
    bool lastFails;
  };
  const Case cases[] = {
      {"first element shortest", {0, 200, 200, 200, 200, 200, 200, 200, 200, 200}, "", false},
      {"first element longest", {400, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "", false},
      {"short list early in a long document", {0, 0, 0}, std::string(200000, ' '), false},
      {"failure after growing", std::vector<size_t>(40, 10), "", true},
  };
  for (const Case& c : cases) {
    std::string doc = "[";
    for (size_t i = 0; i < c.sizes.size(); ++i) doc += (i ? "," : "") + element(static_cast<int>(i), c.sizes[i]);
    if (c.lastFails) doc += R"(,{"seq":-1,"tags":[],"nope":0})";
    doc += "]" + c.after;
    std::vector<Message> list;
    rt::json::Reader r(doc);
    rt::Error err = ValueCodec<std::optional<std::vector<Message>>>::DecodeElements(r, list);
    EXPECT_EQ(static_cast<bool>(err), c.lastFails) << c.name;
    ASSERT_EQ(list.size(), c.sizes.size()) << c.name;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].Seq, static_cast<int64_t>(i)) << c.name;
    EXPECT_LE(list.capacity(), 2 * list.size() + 8) << c.name;
  }
}

// A list read into the elements of one handed back before must come out as
// the same list read afresh, whatever the two held: fewer or more elements,
// fields set before and absent now, a failing element.
TEST(ValueCodec, ListReadIntoGivenBackElementsEqualsAFreshOne) {
  using Codec = ValueCodec<std::optional<std::vector<Message>>>;
  const std::string full = R"({"blocks":[{"event_type":2}],"score":0.5,"seq":1,"tags":["a","b"],"title":"long","x_raw":{"k":1}})";
  const std::string bare = R"({"seq":2,"tags":[]})";
  auto list = [](std::initializer_list<std::string> elements) {
    std::string out = "[";
    for (const std::string& e : elements) out += (out.size() > 1 ? "," : "") + e;
    return out + "]";
  };
  // "error: <text>" or the list written back, and the elements kept.
  auto read = [](const std::string& in, std::optional<std::vector<Message>>& v) {
    rt::json::Reader r(in);
    rt::Error err = Codec::Decode(r, v);
    rt::json::Writer w;
    Codec::Encode(w, v);
    return (err ? "error: " + err.Text() + " " : std::string()) + w.Take();
  };
  const struct {
    const char* name;
    std::string before, now;
    bool same_storage;  // the elements handed back hold the new list
  } cases[] = {
      {"fields set before, absent now", list({full, full, full}), list({bare, bare, bare}), true},
      {"fewer elements now", list({full, full, full, full, full}), list({bare, full}), true},
      {"more elements now", list({bare}), list({full, bare, full, bare}), false},
      {"an element fails now", list({full, full, full}), list({bare, R"({"seq":-1,"tags":[],"nope":0})", full}), true},
      {"empty now", list({full}), "[]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::vector<Message>> before;
    ASSERT_EQ(read(c.before, before).rfind("error", 0), std::string::npos);
    const Message* kept = before->data();
    GiveBackElements(std::move(*before));

    std::optional<std::vector<Message>> reused, fresh;
    const std::string got = read(c.now, reused);
    ASSERT_TRUE(detail::SpareElements<Message>().empty());  // taken by that read
    EXPECT_EQ(got, read(c.now, fresh));
    if (c.same_storage) {
      EXPECT_EQ(reused->data(), kept) << "not read into the elements handed back";
    }
  }
}

TEST(ValueCodec, ALargeListHandedBackIsNotKept) {
  detail::SpareElements<Message>().clear();
  GiveBackElements(std::vector<Message>(detail::kMaxSpareElements + 1));
  EXPECT_TRUE(detail::SpareElements<Message>().empty());
  GiveBackElements(std::vector<Message>(3));
  EXPECT_EQ(detail::SpareElements<Message>().size(), 3u);
  detail::SpareElements<Message>().clear();
}

TEST(DecodeObject, TolerantTypesSkipUndeclaredKeys) {
  EXPECT_EQ(RoundTrip(R"({"extra":{"a":[1,{}]},"seq":1,"tags":[]})", UnknownKeys::Skip),
            R"({"seq":1,"tags":[]})");
  // The skipped value is still validated.
  EXPECT_EQ(RoundTrip(R"({"extra":[01],"seq":1,"tags":[]})", UnknownKeys::Skip),
            "error: decode Message: callback: invalid number \"01\" at offset 10");
}

TEST(DecodeObject, MissingKeysAreAValidationErrorNotWrapped) {
  Message m;
  rt::json::Reader r(R"({"title":"x"})");
  rt::Error e = m.Decode(r);
  const auto* v = e.As<ValidationError>();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Fields.size(), 2u);
  EXPECT_EQ(v->Fields[0].Name, "seq");
  EXPECT_TRUE(v->Fields[0].Error.Is(ErrFieldRequired()));
  EXPECT_EQ(m.Title.Value, "x");  // members read so far stay filled
}

TEST(DecodeObject, KeyIndexFindsOnlyExactKeys) {
  EXPECT_EQ(KeyIndex(Message::kKeys, "blocks"), 0u);
  EXPECT_EQ(KeyIndex(Message::kKeys, "x_raw"), 5u);
  EXPECT_EQ(KeyIndex(Message::kKeys, "seq "), 6u);
  EXPECT_EQ(KeyIndex(Message::kKeys, ""), 6u);
  EXPECT_EQ(KeyIndex(Message::kKeys, "zzz"), 6u);
  EXPECT_EQ(KeyIndex(Keys<0>{}, "a"), 0u);
}

TEST(DecodeHelpers, Texts) {
  EXPECT_EQ(WrapDecodeField("a\"b", rt::Error::New("x")).Text(), R"(decode field "a\"b": x)");
  EXPECT_FALSE(WrapDecodeField("a", {}));
  EXPECT_EQ(WrapDecodeType("ChatMessage", rt::Error::New("x")).Text(), "decode ChatMessage: x");
  EXPECT_FALSE(WrapDecodeType("ChatMessage", {}));
  EXPECT_EQ(UnexpectedField("extra").Text(), R"(unexpected field "extra")");
}

TEST(DecodeHelpers, TrailingData) {
  struct {
    const char* in;
    bool trailing;
  } cases[] = {{"{} ", false}, {"{}\n", false}, {"{} {}", true}, {"{},", true}};
  for (const auto& c : cases) {
    rt::json::Reader r(c.in);
    ASSERT_FALSE(r.Skip());
    rt::Error e = CheckTrailing(r);
    EXPECT_EQ(e.Is(ErrUnexpectedTrailingData()), c.trailing) << c.in;
    if (c.trailing) {
      EXPECT_EQ(e.Text(), "unexpected trailing data");
    }
  }
}

}  // namespace
}  // namespace trelm::generated::testing
