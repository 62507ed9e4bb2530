// cgi_params_test.cpp: URL decoding and the incremental pair parser.
#include "common/cgi_params.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlDecode, AppliesTheHexRuleWithoutValidating) {
  struct Case {
    const char* raw;
    std::string decoded;
  };
  const Case cases[] = {
      {"a%20b", "a b"},
      {"n+m", "n m"},
      {"%41%4a%4A", "AJJ"},
      {"1%2", "1%2"},  // fewer than two bytes after '%'
      {"%", "%"},
      {"%zz", std::string(1, static_cast<char>(16 * ('z' & 0xDF) - 16 * 55 + ('z' & 0xDF) - 55))},
      {"%%41", std::string(1, static_cast<char>(16 * ('%' - 0x30) + ('4' - 0x30))) + "1"},
      {"%\xC3\xA9", std::string(1, static_cast<char>(16 * (-0x3D - 0x30) + (-0x57 - 0x30)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(UrlDecode(c.raw), c.decoded);
  }
}

TEST(CGIParamList, ParsesPairsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // appended one after another
    std::vector<CGIParamList::Pair> pairs;
    std::string pending;
  };
  const Case cases[] = {
      {"simple",
       {"req=GetScanSettings&session=17"},
       {{"req", "GetScanSettings"}, {"session", "17"}},
       ""},
      {"duplicates_kept", {"req=a&req=b"}, {{"req", "a"}, {"req", "b"}}, ""},
      {"amp_in_name", {"a&b=c"}, {{"a&b", "c"}}, ""},
      {"pending_prefixes_body", {"a=1&b", "c=2"}, {{"a", "1"}, {"bc", "2"}}, ""},
      {"empty_name_stops", {"a=1&=x&b=2"}, {{"a", "1"}}, "b=2"},
      {"no_equals_stays_pending", {"abc"}, {}, "abc"},
      {"empty_value", {"a=&b=2"}, {{"a", ""}, {"b", "2"}}, ""},
      {"decoded_names", {"n+m=a%20b&x=1%2"}, {{"n m", "a b"}, {"x", "1%2"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGIParamList list;
    for (const std::string& text : c.texts) list.AppendUrlEncoded(text);
    EXPECT_EQ(list.Pairs(), c.pairs);
    EXPECT_EQ(list.Pending(), c.pending);
  }
}

TEST(CGIParamList, StopsAtItsBoundAndKeepsNothingPending) {
  CGIParamList list;
  list.SetMaxPairs(2);
  list.AppendUrlEncoded("a=1&b");
  list.AppendUrlEncoded("c=2&d=3&e=4");
  EXPECT_EQ(list.Pairs(), (std::vector<CGIParamList::Pair>{{"a", "1"}, {"bc", "2"}}));
  EXPECT_TRUE(list.Overflowed());
  EXPECT_EQ(list.Pending(), "");
  list.AppendUrlEncoded("f=5");
  EXPECT_FALSE(list.Append("g", "6"));
  EXPECT_EQ(list.Pairs().size(), 2u);
  CGIParamList exact;
  exact.SetMaxPairs(2);
  exact.AppendUrlEncoded("a=1&b=2");
  EXPECT_FALSE(exact.Overflowed());
}

TEST(CGIParamList, FirstValueWinsAndNamesAreCaseSensitive) {
  CGIParamList list;
  list.AppendUrlEncoded("req=a&req=b&Session=1");
  EXPECT_EQ(list.GetValue("req"), "a");
  EXPECT_EQ(list.GetValue("session"), "");
  EXPECT_TRUE(list.HasParam("Session"));
  EXPECT_FALSE(list.HasParam("session"));
  list.SetValue("req", "install");
  EXPECT_EQ(list.GetValue("req"), "install");
}

}  // namespace
