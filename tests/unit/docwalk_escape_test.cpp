// docwalk_escape_test.cpp: page text must stay inside an XML element or a
// quoted attribute; list text inside a single-quoted script-array item.
#include <gtest/gtest.h>

#include "services/docwalk.h"

namespace {

TEST(EscapePageText, EntitiesAndControlCharacters) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  const Case cases[] = {
      {u"Sales", u"Sales"},
      {u"a&b<c>d'e\"f", u"a&amp;b&lt;c&gt;d&apos;e&quot;f"},
      {u"tab\tline\nret\r", u"tab\tline\nret\r"},
      {std::u16string(u"bell\x07"
                      u"esc\x1B"),
       u"bell\uFFFDesc\uFFFD"},
      {u"\u00E9\U0001F600", u"\u00E9\U0001F600"},
      // Not characters in XML 1.0: one of them makes the whole answer ill-formed.
      {u"a\uFFFEb\uFFFFc", u"a\uFFFDb\uFFFDc"},
      {std::u16string{u'x', char16_t{0xD800}, u'y'}, u"x\uFFFDy"},
      {std::u16string{u'x', char16_t{0xDC00}}, u"x\uFFFD"},
      {std::u16string{char16_t{0xD83D}}, u"\uFFFD"},
      {std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, u"\uFFFD\uFFFD"},
      {u"\uFFFD\uE000", u"\uFFFD\uE000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(docwalk::EscapePage(c.in), c.out);
    char16_t dest[260] = {};
    EXPECT_TRUE(EscapePageText(c.in.c_str(), dest, sizeof dest));
    EXPECT_EQ(std::u16string(dest), c.out);
  }
}

TEST(EscapePageText, CutsAtWholeEntitiesAndCharacters) {
  char16_t dest[8] = {};  // 7 characters and the terminator
  EXPECT_TRUE(EscapePageText(u"abcd&e", dest, sizeof dest));
  EXPECT_EQ(std::u16string(dest), u"abcd");  // "&amp;" does not fit whole
  EXPECT_TRUE(EscapePageText(u"abcdef\U0001F600", dest, sizeof dest));
  EXPECT_EQ(std::u16string(dest), u"abcdef");  // the pair is not split
  EXPECT_FALSE(EscapePageText(nullptr, dest, sizeof dest));
}

TEST(EscapeListText, CannotLeaveTheItemOrTheScript) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"PC-01", "PC-01"},
      {u"a'b</script>", "a\\'b\\x3C/script>"},
      {u"back\\slash \"q\"", "back\\\\slash \\\"q\\\""},
      {u"l1\nl2\r", "l1\\nl2\\r"},
      {u"\u2028\u2029", "\\u2028\\u2029"},
      {u"<!--", "\\x3C!--"},
      {std::u16string(u"nul\x01"), "nul\\x01"},
      {u"\u00E9", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(docwalk::EscapeList(c.in), c.out);
    char dest[260] = {};
    EXPECT_TRUE(EscapeListText(c.in.c_str(), dest, sizeof dest));
    EXPECT_EQ(std::string(dest), c.out);
  }
}

TEST(EscapeListText, CutsAtWholeEscapesAndUtf8Sequences) {
  char dest[6] = {};
  EXPECT_TRUE(EscapeListText(u"abcd'", dest, sizeof dest));
  EXPECT_EQ(std::string(dest), "abcd");
  EXPECT_TRUE(EscapeListText(u"abcd\u00E9", dest, sizeof dest));
  EXPECT_EQ(std::string(dest), "abcd");
}

}  // namespace
