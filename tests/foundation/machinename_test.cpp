/*
 * Tests the machine display-name rules. Display trims the name, collapses runs of Unicode blanks
 * into one space and composes decomposed text. It then returns the name or a ValidationError
 * carrying a code, the refused code point and a fixed message. The limits are 64 grapheme clusters
 * and 255 bytes, with bytes counted after composition. TruncateGraphemes cuts by whole clusters,
 * and FallbackDisplay always returns a name, mending what Display refuses and falling back to
 * "Machine" with an id-based suffix.
 */
#include <gtest/gtest.h>

#include "internal/foundation/machinename/machinename.h"

namespace trelm::foundation::machinename {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

const std::string kGrin = "\xF0\x9F\x98\x80";                                  // one 4-byte character
// One grapheme cluster made of several code points, as TruncateGraphemes(mixed, 1) returning
// exactly this string shows.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                  // regional indicators D E
const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";             // thumbs up, skin tone
const std::string kAcute = "\xCC\x81";                                         // combining acute accent

// The 64-cluster limit counts clusters, not code points. 63 four-byte characters are 252 bytes,
// and 64 would be 256. "x" plus 127 two-byte accents is 1 + 254 = 255. "xy" plus 127 accents is
// 256 bytes raw, but y and the first accent compose into two bytes, giving 1 + 2 + 252 = 255.
TEST(Display, Accepts) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "Mac Studio", "Mac Studio"},
      {"trimmed, inner runs collapsed", "  Mac   Studio 2  ", "Mac Studio 2"},
      {"no-break space inside", "Mac\xC2\xA0Studio", "Mac Studio"},
      {"mixed unicode blanks", "a \xE3\x80\x80\xE2\x80\x83 b", "a b"},
      {"tab and line feed at the ends", "\tMac\n", "Mac"},
      {"decomposed becomes composed", "Cafe" + kAcute, "Caf\xC3\xA9"},
      {"direction marks pass", "a\xE2\x80\x8E" "b\xE2\x80\x8F", "a\xE2\x80\x8E" "b\xE2\x80\x8F"},
      {"zero width space passes", "a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},
      {"emoji sequences", kFamily + " " + kFlag + kThumbTone, kFamily + " " + kFlag + kThumbTone},
      {"64 clusters", repeat("a", 64), repeat("a", 64)},
      {"64 clusters of two code points", repeat("x" + kAcute, 64), repeat("x" + kAcute, 64)},
      {"63 four-byte characters", repeat(kGrin, 63), repeat(kGrin, 63)},
      {"255 bytes in one cluster", "x" + repeat(kAcute, 127), "x" + repeat(kAcute, 127)},
      {"bytes are counted after composition", "xy" + repeat(kAcute, 127),
       "x\xC3\xBD" + repeat(kAcute, 126)},
  };
  for (const auto& c : cases) {
    auto got = Display(c.in);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// The checks run in order: invalid UTF-8 first, even in an otherwise blank name; then empty after
// trimming; then any disallowed character, even in a name already too long; and last the length
// limits. Rune is 0 for every code except DISALLOWED_CHARACTER. A tab or line feed is trimmed at
// the ends but refused inside.
TEST(Display, Refuses) {
  struct Case {
    const char* name;
    std::string in;
    std::string_view code;
    char32_t rune;
    const char* text;
  } cases[] = {
      {"invalid utf-8", "Mac\xFF", INVALID_UTF8, 0, "machine display name is not valid UTF-8"},
      {"invalid utf-8 wins over blank", " \xC3 ", INVALID_UTF8, 0,
       "machine display name is not valid UTF-8"},
      {"empty", "", EMPTY, 0, "machine display name is empty"},
      {"blanks only", " \t\xC2\xA0\n", EMPTY, 0, "machine display name is empty"},
      {"tab inside", "Mac\tStudio", DISALLOWED_CHARACTER, 0x9,
       "machine display name contains disallowed character U+0009"},
      {"line feed inside", "Mac\nStudio", DISALLOWED_CHARACTER, 0xA,
       "machine display name contains disallowed character U+000A"},
      {"next line inside", "a\xC2\x85" "b", DISALLOWED_CHARACTER, 0x85,
       "machine display name contains disallowed character U+0085"},
      {"delete", "a\x7F", DISALLOWED_CHARACTER, 0x7F,
       "machine display name contains disallowed character U+007F"},
      {"line separator inside", "a\xE2\x80\xA8" "b", DISALLOWED_CHARACTER, 0x2028,
       "machine display name contains disallowed character U+2028"},
      {"right-to-left override", "a\xE2\x80\xAE" "b", DISALLOWED_CHARACTER, 0x202E,
       "machine display name contains disallowed character U+202E"},
      {"first isolate", "\xE2\x81\xA8" "a\xE2\x81\xA6", DISALLOWED_CHARACTER, 0x2068,
       "machine display name contains disallowed character U+2068"},
      {"refused before too long", repeat("a", 300) + "\x01", DISALLOWED_CHARACTER, 0x1,
       "machine display name contains disallowed character U+0001"},
      {"65 clusters", repeat("a", 65), TOO_LONG, 0,
       "machine display name exceeds 64 characters or 255 encoded bytes"},
      {"65 clusters of two code points", repeat("x" + kAcute, 65), TOO_LONG, 0,
       "machine display name exceeds 64 characters or 255 encoded bytes"},
      {"64 clusters in 256 bytes", repeat(kGrin, 64), TOO_LONG, 0,
       "machine display name exceeds 64 characters or 255 encoded bytes"},
      {"256 bytes in two clusters", "xx" + repeat(kAcute, 127), TOO_LONG, 0,
       "machine display name exceeds 64 characters or 255 encoded bytes"},
  };
  for (const auto& c : cases) {
    auto got = Display(c.in);
    ASSERT_FALSE(got.ok()) << c.name;
    const auto* v = got.error().As<ValidationError>();
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->Code, c.code) << c.name;
    EXPECT_EQ(v->Rune, c.rune) << c.name;
    EXPECT_EQ(got.error().Text(), c.text) << c.name;
  }
  // An unknown code gets the generic message. The rune is printed as "U+" with at least four hex
  // digits, up to six for 10FFFF.
  EXPECT_EQ(ValidationError("SOMETHING").Text(), "machine display name is invalid");
  EXPECT_EQ(ValidationError(std::string(DISALLOWED_CHARACTER), 0x10FFFF).Text(),
            "machine display name contains disallowed character U+10FFFF");
}

// mixed has 5 clusters, so any n from 5 up returns all of it, and n of 0 or less returns "". A
// cluster is never split, so n = 3 ends after "e" and its accent.
TEST(TruncateGraphemes, KeepsWholeClusters) {
  const std::string mixed = kFamily + kFlag + "e" + kAcute + kThumbTone + "z";
  struct Case {
    int n;
    std::string want;
  } cases[] = {
      {-1, ""},
      {0, ""},
      {1, kFamily},
      {2, kFamily + kFlag},
      {3, kFamily + kFlag + "e" + kAcute},
      {5, mixed},
      {9, mixed},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateGraphemes(mixed, c.n), c.want) << c.n;
  EXPECT_EQ(TruncateGraphemes("", 3), "");
}

// When Display accepts the name, its result is returned. Otherwise refused characters, invalid
// bytes and blanks become dashes, runs of dashes collapse, and dashes at the ends go. The result
// is then cut to 64 clusters and 255 bytes, dropping whole clusters (70 four-byte characters leave
// 63). If nothing is left, the result is "Machine", followed by the id's first eight lowercased
// letters and digits when it has at least four of them. For a shorter non-blank id, an
// eight-hex-digit digest of the raw name and the case-preserved id follows instead.
TEST(FallbackDisplay, Table) {
  // The first 64 clusters are "ab " 21 times (63 characters) plus "a", with the blanks turned into
  // dashes.
  const std::string words = repeat("ab ", 40);  // 119 clusters once trimmed
  struct Case {
    const char* name;
    std::string raw;
    std::string id;
    std::string want;
  } cases[] = {
      {"accepted name as Display gives it", "  Mac   Studio ", "id", "Mac Studio"},
      {"refused characters become dashes", "Mac\tStudio\x01", "", "Mac-Studio"},
      {"runs of bad bytes and blanks collapse", "a\xFF\xFE b\xC3", "", "a-b"},
      {"leading and trailing dashes go", "--x\x01-", "", "x"},
      {"decomposed is composed", "Cafe" + kAcute + "\n\n1", "", "Caf\xC3\xA9-1"},
      {"too long keeps its first 64 clusters, blanks as dashes", words, "",
       repeat("ab-", 21) + "a"},
      {"byte limit drops whole clusters", repeat(kGrin, 70), "", repeat(kGrin, 63)},
      {"empty text, empty id", "", "", "Machine"},
      {"refused characters and blanks only", " \x01\t\xE2\x80\xAE ", "", "Machine"},
      {"blank id", "", " \t", "Machine"},
      {"long id gives its first eight letters and digits", "", "AbC-DEF_12345", "Machine abcdef12"},
      {"four to eight are enough", "", "Ab1-2c", "Machine ab12c"},
      {"short id gives a digest", "", "x-1", "Machine f03e2efa"},
      {"digest covers the raw name", std::string("\x01\x02"), "x-1", "Machine 0d57c77a"},
      {"digest takes the id unchanged", "", "X-1", "Machine 696c5c4a"},
  };
  for (const auto& c : cases) EXPECT_EQ(FallbackDisplay(c.raw, c.id), c.want) << c.name;
}

}  // namespace
}  // namespace trelm::foundation::machinename
