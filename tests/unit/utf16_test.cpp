// utf16_test.cpp: UTF-8/UTF-16 conversion with replacement characters.
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf16, DecodesAndSubstitutes) {
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"two_byte", "\xC3\xA9", u"\u00E9"},
      {"astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone_continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"truncated_three", "\xE2\x82", u"\uFFFD"},
      {"truncated_then_ascii", "\xE2\x82x", u"\uFFFDx"},
      {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above_max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(Utf16, EncodesUnpairedSurrogatesAsReplacement) {
  EXPECT_EQ(platform::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(platform::Utf16ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(Utf16, RoundTripsEveryBmpCharacterOutsideSurrogates) {
  std::u16string all;
  for (char32_t c = 1; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<char16_t>(c));
  EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(all)), all);
}

}  // namespace

namespace {

// A cut never leaves half of a surrogate pair behind.
TEST(Utf16, CopyCutsBeforeASplitPair) {
  char16_t buf[4];
  EXPECT_FALSE(platform::U16Copy(buf, 4, u"ab\U0001F600"));
  EXPECT_EQ(std::u16string(buf), u"ab");
  EXPECT_FALSE(platform::U16Copy(buf, 4, u"a\U0001F600b"));
  EXPECT_EQ(std::u16string(buf), u"a\U0001F600");
  EXPECT_TRUE(platform::U16Copy(buf, 4, u"abc"));
  EXPECT_EQ(std::u16string(buf), u"abc");
}

}  // namespace
